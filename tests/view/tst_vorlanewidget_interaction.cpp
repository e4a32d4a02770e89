// Mouse and keyboard on a map view holding real, loaded thumbnails:
// clicks, double clicks, bands, similarity marking, panning, the overview,
// the wheel, hover, the context menu, the selection slots and dragging out.

#include "viewfixture.h"

#include "features/features.h"
#include "view/vlmimedata.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace viewfixture;

namespace
{

// Records the pointers a signal of the view carries.
struct pointerLog {
    // A nullptr sent by the signal is stored as an entry of its own, so tests can check when the
    // view reports "no image" and how often.
    QList<const thumbnail *> pointers;
    // Context object for connect(). It is declared after the list and so destroyed before it,
    // which cuts the connection while the list still exists. Without it the shared view would go
    // on calling a lambda whose captured log is gone once the test returns.
    QObject scope;
};

// Sends one wheel step through sendEvent, so the view has handled it when this returns. The delta
// goes in as the angle delta, where 120 is one notch; the pixel delta stays empty, and no button,
// modifier or scroll phase is set.
void wheel(QWidget &widget, QPoint position, int delta)
{
    QWheelEvent event(QPointF(position), QPointF(widget.mapToGlobal(position)), QPoint(), QPoint(0, delta),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

// Most tests share m_view, which shows twelve photos, and rely on init() to bring it back to a
// known state. Tests that hide, delete or re-sort images take a view and folder of their own from
// freshView(), because init() brings back neither files nor hidden images.
class tst_vorlanewidget_interaction : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs initTestCase() once before the tests, init() before each test function and again
    // for each data row, and cleanupTestCase() at the end. A slot ending in _data supplies the
    // rows for the slot of the same name.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void clickTogglesAndFocuses_data();
    void clickTogglesAndFocuses();
    void doubleClickKeepsSelection_data();
    void doubleClickKeepsSelection();
    void bandSelectsAndDeselects();
    void ctrlMarksBySimilarity();
    void panMovesMapCentre();
    void overviewDragMovesMapCentre();
    void wheelZoomsByNotches_data();
    void wheelZoomsByNotches();
    void hoverEmitsOnChangeOnly();
    void contextMenuRules_data();
    void contextMenuRules();
    void noMenuOnEmptyViewOrKeyboard();
    void selectionSlotsSkipHiddenAndRemoved();
    void dragPayload();
    void dragOffersCopyOnly();
    void f5WithNothingToLoadRefreshes();

private:
    // A fresh copy of the photo folder, loaded into a new view.
    std::unique_ptr<vorlaneWidget> freshView(const QString &name);

    // Holds the cache and each photo folder used here, and deletes them when destroyed. It is
    // declared before m_view, so even without cleanupTestCase() the view would go first.
    QTemporaryDir m_root;
    QString m_folder;
    std::unique_ptr<vorlaneWidget> m_view;
};

void tst_vorlanewidget_interaction::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Test mode sends QStandardPaths to separate test locations, so it must be on before the first
    // view is made; otherwise the run could touch the user's own settings or caches.
    QStandardPaths::setTestModeEnabled(true);
    testsupport::useCacheDir(m_root.filePath(QStringLiteral("cache")));
    const QString all = m_root.filePath(QStringLiteral("all"));
    // The exact count makes an incomplete photo set fail here rather than as a puzzling mismatch
    // in a later test.
    QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), all).size(), 37);
    m_folder = m_root.filePath(QStringLiteral("photos"));
    QDir().mkpath(m_folder);
    // Sorting by name makes the choice of twelve repeatable. coffee.jpg, flow.jpg and brick.jpg
    // have to be among them, since the tests look them up by name, and several tests have the
    // number 12 written in.
    const QStringList twelve = QDir(all).entryList(QDir::Files, QDir::Name).mid(0, 12);
    for (const QString &name : twelve)
        QVERIFY(QFile::copy(all + QLatin1Char('/') + name, m_folder + QLatin1Char('/') + name));
    m_view = makeView();
    QVERIFY(loadFolder(*m_view, m_folder));
    // allThumbs is read under listMutex here and in the helpers below. The lock is taken after
    // loadFolder() has returned, so it is not held during loading.
    QMutexLocker lock(&m_view->collection().listMutex);
    QCOMPARE(m_view->collection().allThumbs.size(), size_t(12));
}

// Undoes what a test may leave on the shared view: selection, zoom and position, and hover
// previews. The repaint() paints at once instead of waiting for the event loop, so the test that
// follows starts from a view already drawn in its reset state.
void tst_vorlanewidget_interaction::init()
{
    if (!m_view)
        return;
    m_view->undoSelection();
    m_view->resetVisualization(true);
    m_view->enablePreviewOnMouseOver(false);
    m_view->repaint();
}

void tst_vorlanewidget_interaction::cleanupTestCase()
{
    m_view.reset();
}

// Copies m_folder into a new folder under m_root and loads that, so a test may hide or delete
// without harming the shared photos. The name must differ for each call, or files from an earlier
// call would be mixed in. A failed load gives nullptr, so callers check the result before using
// it.
std::unique_ptr<vorlaneWidget> tst_vorlanewidget_interaction::freshView(const QString &name)
{
    const QString folder = m_root.filePath(name);
    testsupport::copyFiles(m_folder, folder);
    auto view = makeView();
    if (!loadFolder(*view, folder))
        return nullptr;
    return view;
}

void tst_vorlanewidget_interaction::clickTogglesAndFocuses_data()
{
    QTest::addColumn<QPoint>("jitter");
    // The two shaky rows both have a Manhattan length of 3 (3 + 0 and 2 + 1) and must still count
    // as a click, neither a pan nor a drag.
    QTest::newRow("still") << QPoint(0, 0);
    QTest::newRow("3 pixels right") << QPoint(3, 0);
    QTest::newRow("3 pixels diagonal") << QPoint(2, -1);
}

void tst_vorlanewidget_interaction::clickTogglesAndFocuses()
{
    QFETCH(QPoint, jitter);
    vorlaneWidget &view = *m_view;
    thumbnail *coffee = thumbNamed(view, QStringLiteral("coffee.jpg"));
    thumbnail *flow = thumbNamed(view, QStringLiteral("flow.jpg"));
    QVERIFY(coffee && flow);
    pointerLog clicked;
    connect(&view, &vorlaneWidget::imageClicked, &clicked.scope, [&](const thumbnail *t) { clicked.pointers << t; });
    QSignalSpy count(&view, &vorlaneWidget::setNumSelected);
    const QPointF centreBefore = view.geometry().mapCentre();

    auto click = [&](QPoint at) {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
        moveTo(view, at + jitter);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at + jitter);
        // A pan may take effect only when the view paints, so painting here makes sure that an
        // unwanted one would show in the map centre compared below.
        view.repaint();
    };
    click(centreOf(view, coffee));
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList { QStringLiteral("coffee.jpg") });
    QCOMPARE(view.geometry().focusThumb(), coffee);
    QCOMPARE(clicked.pointers, QList<const thumbnail *> { coffee });
    QCOMPARE(count.last().first().toString(), QStringLiteral("1"));
    // A shaky click is no pan.
    QCOMPARE(view.geometry().mapCentre(), centreBefore);

    // A second image joins the selection; a click on a selected one takes it out.
    click(centreOf(view, flow));
    QCOMPARE(namesWith(view, thumbnail::Selected),
        QStringList({ QStringLiteral("coffee.jpg"), QStringLiteral("flow.jpg") }));
    QCOMPARE(view.geometry().focusThumb(), flow);
    click(centreOf(view, coffee));
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList { QStringLiteral("flow.jpg") });
    // Taking coffee out clears the focus; it does not fall back to flow, although flow is still
    // selected. The same click reports nullptr through imageClicked, which is the third entry
    // expected below.
    QCOMPARE(view.geometry().focusThumb(), nullptr);
    QCOMPARE(clicked.pointers, QList<const thumbnail *>({ coffee, flow, nullptr }));
    QCOMPARE(count.last().first().toString(), QStringLiteral("1"));
}

void tst_vorlanewidget_interaction::doubleClickKeepsSelection_data()
{
    QTest::addColumn<bool>("selectedBefore");
    QTest::addColumn<bool>("qtestDoubleClick");
    // The rows cover both starting states with both ways of making a double click. The hand-made
    // sequence press, release, double-click, release is the one Qt delivers to a widget for a real
    // double click.
    QTest::newRow("unselected, QTest double click") << false << true;
    QTest::newRow("selected, QTest double click") << true << true;
    QTest::newRow("unselected, press release double-click release") << false << false;
    QTest::newRow("selected, press release double-click release") << true << false;
}

void tst_vorlanewidget_interaction::doubleClickKeepsSelection()
{
    QFETCH(bool, selectedBefore);
    QFETCH(bool, qtestDoubleClick);
    vorlaneWidget &view = *m_view;
    thumbnail *coffee = thumbNamed(view, QStringLiteral("coffee.jpg"));
    const QPoint at = centreOf(view, coffee);
    if (selectedBefore)
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    // Taken after the optional first click, this is the selection the double click has to leave
    // behind. A lone click on coffee toggles it, so a double click that was treated as one more
    // click would show up as a difference.
    const QStringList before = namesWith(view, thumbnail::Selected);
    QCOMPARE(before.contains(QStringLiteral("coffee.jpg")), selectedBefore);
    QSignalSpy layer(&view, &vorlaneWidget::openLayer);

    if (qtestDoubleClick) {
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    } else {
        mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
        mouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    QCOMPARE(layer.count(), 1);
    QCOMPARE(layer.first().first().toString(), m_folder + QStringLiteral("/coffee.jpg"));
    QCOMPARE(namesWith(view, thumbnail::Selected), before);
    QCOMPARE(view.numSelected(), unsigned(before.size()));

    // On empty space a double click does nothing.
    const QPoint empty = emptyPoint(view);
    // A negative x is taken to mean that no empty spot was found; going on would then double click
    // outside the view and prove nothing.
    QVERIFY(empty.x() >= 0);
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, empty);
    QCOMPARE(layer.count(), 1);
    QCOMPARE(namesWith(view, thumbnail::Selected), before);
}

void tst_vorlanewidget_interaction::bandSelectsAndDeselects()
{
    vorlaneWidget &view = *m_view;
    const QPoint from(view.width() / 2 - 120, view.height() / 2 - 100);
    const QPoint to(view.width() / 2 + 40, view.height() / 2 + 60);
    const QRect band = QRect(from, to).normalized().adjusted(0, 0, -1, -1);
    // Works out the expected names from the thumbnails' own screen rectangles. Overlapping the
    // band is enough, an image need not lie wholly inside, and images not on screen are left out.
    // The names are sorted so that they can be compared as a list.
    auto touched = [&](const QRect &r) {
        QStringList names;
        QMutexLocker lock(&view.collection().listMutex);
        for (const thumbnail &t : view.collection().allThumbs) {
            if (t.testFlag(thumbnail::OnScreen) && t.screenRect.intersects(QRect(r.topLeft(), r.size())))
                names << t.fileInfo.fileName();
        }
        names.sort();
        return names;
    };
    // The band is made of the press and the current position, width = larger - smaller.
    const QRect spanned(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
        QSize(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())));
    // Here the band is 160 by 160 pixels: from 120 left to 40 right of the middle, and from 100
    // above to 60 below. Its last column is therefore 39 right of the middle. QRect(from, to)
    // would include both corners, be 161 wide and could count an image that the band just misses.
    const QStringList expected = touched(spanned);
    QVERIFY(!expected.isEmpty());
    // The band must take some images but not all twelve; otherwise a band that selects nothing, or
    // everything, could pass.
    QVERIFY(expected.size() < 12);
    Q_UNUSED(band);

    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, from);
    moveTo(view, to, Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, to);
    QCOMPARE(namesWith(view, thumbnail::Selected), expected);
    QCOMPARE(view.numSelected(), unsigned(expected.size()));

    // With Alt at the press the band deselects.
    view.selectAll();
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier, from);
    moveTo(view, to, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier, to);
    // selectAll() gave twelve selected images, since none is hidden or removed in the shared view.
    // If the band touches 5, for example, 12 - 5 = 7 must remain.
    QCOMPARE(view.numSelected(), unsigned(12 - expected.size()));
    for (const QString &name : expected)
        QVERIFY(!namesWith(view, thumbnail::Selected).contains(name));

    // Shift let go before the button: no band, the image under the pointer toggles.
    view.undoSelection();
    thumbnail *coffee = thumbNamed(view, QStringLiteral("coffee.jpg"));
    const QPoint target = centreOf(view, coffee);
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, from);
    moveTo(view, target, Qt::LeftButton, Qt::ShiftModifier);
    // The modifiers held at the release decide here. Shift was down for the press and the move,
    // yet the images between the two points stay unselected and only the one under the release
    // point toggles.
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, target);
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList { QStringLiteral("coffee.jpg") });
}

void tst_vorlanewidget_interaction::ctrlMarksBySimilarity()
{
    vorlaneWidget &view = *m_view;
    thumbnail *anchor = thumbNamed(view, QStringLiteral("coffee.jpg"));
    const QPoint press = centreOf(view, anchor);
    // The images within a feature distance of the anchor, computed here.
    auto within = [&](double limit) {
        QStringList names;
        QMutexLocker lock(&view.collection().listMutex);
        for (const thumbnail &t : view.collection().allThumbs) {
            // A join mark is for images on screen that are not yet selected. The limit itself is
            // excluded: with a limit of 100, a distance of exactly 100 stays out.
            if (t.testFlag(thumbnail::OnScreen) && !t.testFlag(thumbnail::Selected)
                && featureDistance(*anchor, t) < limit)
                names << t.fileInfo.fileName();
        }
        names.sort();
        return names;
    };
    // 20 pixels to the right: 5 * 20 = 100.
    const QStringList near100 = within(100.0);
    QVERIFY(near100.contains(QStringLiteral("coffee.jpg")));
    // A nearer limit that marks fewer images: just above the third smallest distance.
    QList<double> distances;
    {
        QMutexLocker lock(&view.collection().listMutex);
        for (const thumbnail &t : view.collection().allThumbs)
            distances << featureDistance(*anchor, t);
    }
    std::sort(distances.begin(), distances.end());
    // Cutting off the fraction and adding 1 gives a whole number strictly above the third smallest
    // distance: 41.7 and 41.0 both become 42. That image is therefore inside the "less than" test
    // of within(), and whole pixels can express the limit.
    const int nearLimit = int(distances.at(2)) + 1;
    const QStringList nearer = within(nearLimit);
    QVERIFY(nearer.size() >= 2);
    // The same rounding just above the ninth smallest distance. The check that follows makes sure
    // this limit really reaches more images than the near one, so that moving back has marks to
    // remove.
    const int farLimit = int(distances.at(8)) + 1;
    const QStringList farther = within(farLimit);
    QVERIFY(farther.size() > nearer.size());
    // A move of (dx, dy) from the press asks for 5 |dx| + |dy|.
    auto offsetFor = [](int limit) { return QPoint(limit / 5, limit % 5); };

    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, press);
    moveTo(view, press + QPoint(20, 0), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(namesWith(view, thumbnail::JoinMark), near100);
    // offsetFor() splits a limit so that the move asks for exactly that value. A limit of 47 gives
    // QPoint(9, 2), and 5 * 9 + 2 = 47.
    moveTo(view, press + offsetFor(farLimit), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(namesWith(view, thumbnail::JoinMark), farther);
    // Back towards the anchor: the farther ones lose their mark.
    moveTo(view, press - offsetFor(nearLimit), Qt::LeftButton, Qt::ControlModifier);
    // The offset was subtracted this time, so the pointer went left and up. With a limit of 47 the
    // move is (-9, -2), which still asks for 45 + 2 = 47, because absolute distances count. The
    // marks follow the current position and do not pile up from one move to the next.
    QCOMPARE(namesWith(view, thumbnail::JoinMark), nearer);
    moveTo(view, press + QPoint(4, 80), Qt::LeftButton, Qt::ControlModifier); // 20 + 80 = 100
    QCOMPARE(namesWith(view, thumbnail::JoinMark), near100);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, press + QPoint(4, 80));
    // The release turns the join marks into selection and clears them, so marks and selection must
    // not both be set afterwards.
    QCOMPARE(namesWith(view, thumbnail::Selected), near100);
    QVERIFY(namesWith(view, thumbnail::JoinMark).isEmpty());
    QCOMPARE(view.numSelected(), unsigned(near100.size()));

    // Ctrl+Alt from a selected anchor marks selected images to leave.
    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, press);
    moveTo(view, press + offsetFor(nearLimit), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    QStringList leaving = namesWith(view, thumbnail::LeaveMark);
    QStringList expectedLeaving;
    // nearer was collected while nothing was selected, and nearLimit may be above 100. In that
    // case it holds images the first gesture did not select, and these cannot be marked to leave,
    // so just the names in both lists are expected.
    for (const QString &name : nearer) {
        if (near100.contains(name))
            expectedLeaving << name;
    }
    QCOMPARE(leaving, expectedLeaving);
    QVERIFY(!leaving.isEmpty());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, press + offsetFor(nearLimit));
    QStringList left = near100;
    for (const QString &name : std::as_const(leaving))
        left.removeAll(name);
    QCOMPARE(namesWith(view, thumbnail::Selected), left);
    QVERIFY(namesWith(view, thumbnail::LeaveMark).isEmpty());

    // Released with Ctrl+Shift: the marks go, the click rule toggles the image under the pointer.
    view.undoSelection();
    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, press);
    moveTo(view, press + QPoint(20, 0), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(!namesWith(view, thumbnail::JoinMark).isEmpty());
    // The release is back at the press point, over coffee. Adding Shift at that moment drops the
    // join marks without selecting the marked images, and what remains is a plain click on coffee.
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, press);
    QVERIFY(namesWith(view, thumbnail::JoinMark).isEmpty());
    QCOMPARE(namesWith(view, thumbnail::Selected), QStringList { QStringLiteral("coffee.jpg") });
}

void tst_vorlanewidget_interaction::panMovesMapCentre()
{
    vorlaneWidget &view = *m_view;
    // The press has to land on empty space: on a thumbnail, a move this long would drag the image
    // out instead of panning.
    const QPoint start = emptyPoint(view);
    QVERIFY(start.x() >= 0);
    const QPointF before = view.geometry().mapCentre();
    const double cell = view.geometry().cellSize();
    QVERIFY(cell > 0);

    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start);
    // Below the drag distance nothing moves.
    moveTo(view, start + QPoint(2, 1));
    // Paint before comparing, so that a pan waiting for the next paint could not go unnoticed.
    view.repaint();
    QCOMPARE(view.geometry().mapCentre(), before);
    // Two moves before one paint: both count.
    moveTo(view, start + QPoint(25, 10));
    moveTo(view, start + QPoint(40, 30));
    view.repaint();
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 30));
    const QPointF after = view.geometry().mapCentre();
    // The map follows the pointer, so its centre moves the opposite way. With a cell of 80 pixels,
    // 40 right and 30 down lower it by 0.5 and 0.375. The whole way from the press counts,
    // including the first pixels below the drag distance. The tolerance allows for floating-point
    // rounding.
    QVERIFY(qAbs(after.x() - (before.x() - 40 / cell)) < 1e-9);
    QVERIFY(qAbs(after.y() - (before.y() - 30 / cell)) < 1e-9);
    QVERIFY(namesWith(view, thumbnail::Selected).isEmpty());
}

void tst_vorlanewidget_interaction::overviewDragMovesMapCentre()
{
    vorlaneWidget &view = *m_view;
    // The overview has to be on screen before it can be dragged, so the view is zoomed in first
    // and repainted before the overview's rectangle is read.
    for (int i = 0; i < 4; ++i)
        view.zoomIn(false);
    view.repaint();
    QVERIFY(view.geometry().overviewShown());
    const QRect overview = view.geometry().overviewRect(view.size());
    const QPoint start = overview.center();
    view.repaint();
    const QPointF before = view.geometry().mapCentre();
    const double step = view.geometry().overviewCellWidth();
    QVERIFY(step > 0);

    // A press there grabs the overview, not a thumbnail lying under it.
    QSignalSpy drags(&view, &vorlaneWidget::startDrag);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start);
    moveTo(view, start + QPoint(12, 8));
    view.repaint();
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, start + QPoint(12, 8));
    QCOMPARE(drags.count(), 0);
    const QPointF after = view.geometry().mapCentre();
    // The signs are the reverse of those for panning: in the overview the centre moves with the
    // pointer. With an overview cell of 4 pixels, a move of (12, 8) adds 3 and 2.
    QVERIFY(qAbs(after.x() - (before.x() + 12 / step)) < 1e-9);
    QVERIFY(qAbs(after.y() - (before.y() + 8 / step)) < 1e-9);
}

void tst_vorlanewidget_interaction::wheelZoomsByNotches_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<double>("zoom");
    // The expected factors count from a zoom of 1.0, which init() restores before each row. One
    // notch multiplies by 1.1.
    QTest::newRow("one notch in") << QList<int> { 120 } << 1.1;
    // Small steps add up across events: 4 * 30 = 120 is a full notch, while the 90 of the next row
    // is not enough for any zoom.
    QTest::newRow("four quarter notches") << QList<int> { 30, 30, 30, 30 } << 1.1;
    QTest::newRow("three quarter notches") << QList<int> { 30, 30, 30 } << 1.0;
    QTest::newRow("two notches at once") << QList<int> { 240 } << 1.1 * 1.1;
    QTest::newRow("in and out") << QList<int> { 120, -120 } << 1.0;
    // 120 + 60 - 30 + 60 = 210, which is short of the 240 that a second notch needs, so one step
    // of 1.1 remains.
    QTest::newRow("half in, then a quarter out") << QList<int> { 120, 60, -30, 60 } << 1.1;
    // The zoom does not go below 1.0, so a notch out from there changes nothing.
    QTest::newRow("out below 1") << QList<int> { -120 } << 1.0;
}

void tst_vorlanewidget_interaction::wheelZoomsByNotches()
{
    QFETCH(QList<int>, deltas);
    QFETCH(double, zoom);
    vorlaneWidget &view = *m_view;
    const QPoint at(view.width() / 2, view.height() / 2);
    for (int delta : std::as_const(deltas))
        wheel(view, at, delta);
    // The comparison is relative, because going in and out by 1.1 need not give exactly 1.0 in
    // floating point.
    QVERIFY2(qFuzzyCompare(view.zoom(), zoom), qPrintable(QString::number(view.zoom())));
}

void tst_vorlanewidget_interaction::hoverEmitsOnChangeOnly()
{
    vorlaneWidget &view = *m_view;
    thumbnail *coffee = thumbNamed(view, QStringLiteral("coffee.jpg"));
    thumbnail *flow = thumbNamed(view, QStringLiteral("flow.jpg"));
    pointerLog hovered;
    connect(&view, &vorlaneWidget::imageHovered, &hovered.scope, [&](const thumbnail *t) { hovered.pointers << t; });

    moveTo(view, centreOf(view, coffee), Qt::NoButton);
    QVERIFY2(hovered.pointers.isEmpty(), "preview on mouse over is off");
    view.enablePreviewOnMouseOver(true);
    const QPoint c = centreOf(view, coffee);
    // The pointer was already over coffee while previews were off, yet this move must report
    // coffee. The hover state from before switching on must not swallow the first signal.
    moveTo(view, c, Qt::NoButton);
    moveTo(view, c + QPoint(1, 0), Qt::NoButton);
    moveTo(view, c + QPoint(2, 1), Qt::NoButton);
    moveTo(view, centreOf(view, flow), Qt::NoButton);
    moveTo(view, emptyPoint(view), Qt::NoButton);
    moveTo(view, emptyPoint(view) + QPoint(1, 0), Qt::NoButton);
    // The pointer is already over empty space, which was reported as nullptr once. Neither the
    // extra move before this nor leaving the widget may report it again.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    QCOMPARE(hovered.pointers, QList<const thumbnail *>({ coffee, flow, nullptr }));
}

void tst_vorlanewidget_interaction::contextMenuRules_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QList<bool>>("enabled");
    // Hide, Copy, Move, Delete | Show all, Resort | Open, Clipboard | Select all, Clear, Invert
    const bool T = true;
    const bool F = false;
    // The flags follow the menu entries in order, separators left out, thirteen in all. The fourth
    // is for the trash and the fifth for deleting; the last, Select duplicates, is off in every
    // row.
    QTest::newRow("nothing selected") << "none" << QList<bool> { F, F, F, F, F, F, F, F, F, T, F, T, F };
    // Copying to the clipboard, the ninth flag, needs exactly one selected image: it is on here
    // and off for two or for all.
    QTest::newRow("one selected") << "one" << QList<bool> { T, T, T, T, T, F, F, T, T, T, T, T, F };
    QTest::newRow("two selected") << "two" << QList<bool> { T, T, T, T, T, F, F, T, F, T, T, T, F };
    QTest::newRow("all selected: nothing to hide") << "all" << QList<bool> { F, T, T, T, T, F, F, T, F, T, T, T, F };
    // Hiding the one selected image also empties the selection, so the entries that need one are
    // off. Show all images and Resort are both on; in the next row the re-sort has already run,
    // and Resort is off again.
    QTest::newRow("one hidden") << "hidden" << QList<bool> { F, F, F, F, F, T, T, F, F, T, F, T, F };
    QTest::newRow("one hidden, resorted at once")
        << "hiddenResorted" << QList<bool> { F, F, F, F, F, T, F, F, F, T, F, T, F };
    // A deleted image cannot be shown again, so Show all images stays off, but Resort is on
    // because the map has changed since it was last sorted.
    QTest::newRow("one deleted") << "deleted" << QList<bool> { F, F, F, F, F, F, T, F, F, T, F, T, F };
}

void tst_vorlanewidget_interaction::contextMenuRules()
{
    QFETCH(QString, setup);
    QFETCH(QList<bool>, enabled);
    auto view = freshView(QStringLiteral("menu-") + setup);
    QVERIFY(view);
    const QPoint coffee = centreOf(*view, thumbNamed(*view, QStringLiteral("coffee.jpg")));
    const QPoint flow = centreOf(*view, thumbNamed(*view, QStringLiteral("flow.jpg")));
    // The hidden, hiddenResorted and deleted setups also begin with coffee selected, as their
    // actions work on the selection.
    if (setup != QLatin1String("none") && setup != QLatin1String("all"))
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, coffee);
    if (setup == QLatin1String("two"))
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, flow);
    if (setup == QLatin1String("all"))
        view->selectAll();
    if (setup == QLatin1String("hidden"))
        QVERIFY(trigger(*view, QStringLiteral("Hide selected images")));
    if (setup == QLatin1String("hiddenResorted")) {
        // Switched on before the hide, so that the hide itself starts the re-sort. settle() then
        // waits for it, and the menu is not asked for halfway through.
        view->enableResortOnHideMoveDelete(true);
        QVERIFY(trigger(*view, QStringLiteral("Hide selected images")));
        QVERIFY(settle(*view));
    }
    if (setup == QLatin1String("deleted")) {
        view->disableWarnings(true);
        QVERIFY(trigger(*view, QStringLiteral("Delete selected images")));
    }

    // Looked up after the setup, because hiding, deleting or re-sorting can change which spots are
    // empty.
    const QPoint at = emptyPoint(*view);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view.get(), &event);
    // The menu is already visible when sendEvent() returns, so it must be opened without a
    // blocking loop; with one, the test would hang in the line before.
    QVERIFY(view->contextMenu()->isVisible());
    QList<bool> shown;
    const QList<QAction *> actions = view->contextMenu()->actions();
    QStringList texts;
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        shown << action->isEnabled();
        texts << action->text();
    }
    // Closed before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the popup open for the next row.
    view->contextMenu()->hide();
    // The texts are compared first, so that each flag in the next check is known to belong to the
    // right entry.
    QCOMPARE(texts,
        QStringList({ "Hide selected images", "Copy selected images", "Move selected images",
            "Move selected images to the trash", "Delete selected images", "Show all images", "Resort",
            "Open selected images", "Copy selected image to clipboard", "Select all", "Clear selection",
            "Invert selection", "Select duplicates" }));
    QCOMPARE(shown, enabled);
}

void tst_vorlanewidget_interaction::noMenuOnEmptyViewOrKeyboard()
{
    auto empty = makeView();
    empty->show();
    // With the window really on screen, a menu that stays away is due to the empty view and not to
    // a hidden widget.
    QVERIFY(QTest::qWaitForWindowExposed(empty.get()));
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(50, 50), empty->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(empty.get(), &byMouse);
    QVERIFY(!empty->contextMenu()->isVisible());

    // This one goes to the loaded view, where a mouse event on empty space does open the menu, so
    // the keyboard reason is what keeps it closed.
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(50, 50), m_view->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(m_view.get(), &byKey);
    QVERIFY(!m_view->contextMenu()->isVisible());
}

void tst_vorlanewidget_interaction::selectionSlotsSkipHiddenAndRemoved()
{
    auto owned = freshView(QStringLiteral("slots"));
    QVERIFY(owned);
    vorlaneWidget &view = *owned;
    view.disableWarnings(true);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, "coffee.jpg")));
    QVERIFY(trigger(view, QStringLiteral("Hide selected images")));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, thumbNamed(view, "flow.jpg")));
    QVERIFY(trigger(view, QStringLiteral("Delete selected images")));
    QCOMPARE(namesWith(view, thumbnail::Hidden), QStringList { "coffee.jpg" });
    // Hiding coffee took it out of the selection; otherwise this delete would have caught it as
    // well as flow.
    QCOMPARE(namesWith(view, thumbnail::Removed), QStringList { "flow.jpg" });

    QStringList order;
    // Declared after order and destroyed before it, so the connections end while the list they
    // write to still exists.
    QObject scope;
    connect(&view, &vorlaneWidget::selectionChanged, &scope, [&] { order << QStringLiteral("selectionChanged"); });
    connect(&view, &vorlaneWidget::setNumSelected, &scope,
        [&](const QString &n) { order << QStringLiteral("setNumSelected ") + n; });

    view.selectAll();
    // Twelve images less one hidden and one removed leave 10.
    QCOMPARE(order, QStringList({ "selectionChanged", "setNumSelected 10" }));
    QCOMPARE(namesWith(view, thumbnail::Selected).size(), 10);
    QVERIFY(!namesWith(view, thumbnail::Selected).contains("coffee.jpg"));
    QVERIFY(!namesWith(view, thumbnail::Selected).contains("flow.jpg"));

    order.clear();
    view.invertSelection();
    // The order of the two signals is checked too, and it differs: invertSelection() sends the
    // count first, while selectAll() and undoSelection() send selectionChanged first.
    QCOMPARE(order, QStringList({ "setNumSelected 0", "selectionChanged" }));
    QVERIFY(namesWith(view, thumbnail::Selected).isEmpty());

    order.clear();
    view.invertSelection();
    QCOMPARE(order, QStringList({ "setNumSelected 10", "selectionChanged" }));

    order.clear();
    view.undoSelection();
    QCOMPARE(order, QStringList({ "selectionChanged", "setNumSelected 0" }));
    QVERIFY(namesWith(view, thumbnail::Selected).isEmpty());
    order.clear();
    view.undoSelection();
    // With nothing selected, undoSelection() stays silent, so listeners are not told of a change
    // that did not happen.
    QVERIFY(order.isEmpty());
}

void tst_vorlanewidget_interaction::dragPayload()
{
    vorlaneWidget &view = *m_view;
    thumbnail *coffee = thumbNamed(view, QStringLiteral("coffee.jpg"));
    thumbnail *flow = thumbNamed(view, QStringLiteral("flow.jpg"));
    thumbnail *brick = thumbNamed(view, QStringLiteral("brick.jpg"));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, coffee));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(view, flow));

    // No QDrag takes over the payload here, so the test owns it and frees it through the
    // unique_ptr.
    std::unique_ptr<VLMimeData> selected(view.dragPayload(*coffee));
    QCOMPARE(selected->text(), QStringLiteral("Vorlane thumbnail"));
    QCOMPARE(selected->thumb().fileInfo.fileName(), QStringLiteral("coffee.jpg"));
    QVERIFY(selected->thumb().image == coffee->image);
    QVERIFY(selected->hasFormat(QStringLiteral("text/uri-list")));
    QList<QUrl> urls = selected->urls();
    // The dragged image has to come first in the list. The order of the others is left open, which
    // is why the list is sorted before it is compared as a whole.
    QCOMPARE(urls.first(), QUrl::fromLocalFile(m_folder + QStringLiteral("/coffee.jpg")));
    std::sort(urls.begin(), urls.end());
    QCOMPARE(urls,
        QList<QUrl>({ QUrl::fromLocalFile(m_folder + QStringLiteral("/coffee.jpg")),
            QUrl::fromLocalFile(m_folder + QStringLiteral("/flow.jpg")) }));

    // An unselected image travels alone.
    std::unique_ptr<VLMimeData> single(view.dragPayload(*brick));
    // coffee and flow are still selected at this point, yet neither joins the drag, because brick
    // is not part of the selection.
    QCOMPARE(single->urls(), QList<QUrl> { QUrl::fromLocalFile(m_folder + QStringLiteral("/brick.jpg")) });

    // An internet result has no file to offer.
    thumbnail result;
    result.setFlag(thumbnail::InternetImage);
    result.setFlag(thumbnail::YahooImage);
    std::unique_ptr<VLMimeData> remote(view.dragPayload(result));
    QVERIFY(!remote->hasUrls());
    QCOMPARE(remote->text(), QStringLiteral("Vorlane thumbnail"));
}

void tst_vorlanewidget_interaction::dragOffersCopyOnly()
{
    vorlaneWidget &view = *m_view;
    thumbnail *coffee = thumbNamed(view, QStringLiteral("coffee.jpg"));
    const QPoint at = centreOf(view, coffee);
    QSignalSpy started(&view, &vorlaneWidget::startDrag);
    Qt::DropActions offered;
    // Ignore, like the empty action set above it, differs from the expected copy action, so values
    // that were never filled in make the test fail.
    Qt::DropAction proposed = Qt::IgnoreAction;
    QString carried;
    // The drag's own loop ends at the next release; the drag object is looked at while it runs.
    QTimer during;
    // The drag runs its own event loop inside the moveTo() below, so code after that call cannot
    // look at it in progress. This timer fires within that loop, reads the drag, and then sends
    // the release that ends it. The null check covers a tick with no drag object present.
    connect(&during, &QTimer::timeout, &view, [&] {
        if (QDrag *drag = view.findChild<QDrag *>()) {
            offered = drag->supportedActions();
            proposed = drag->defaultAction();
            if (auto *data = qobject_cast<VLMimeData *>(drag->mimeData()))
                carried = data->thumb().fileInfo.fileName();
        }
        mouse(view, QEvent::MouseButtonRelease, at + QPoint(30, 0), Qt::NoButton);
    });
    // The timer repeats, so if one release does not end the drag, the next tick sends another.
    during.start(20);
    moveTo(view, at, Qt::NoButton);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
    moveTo(view, at + QPoint(30, 0));
    // Stopped as soon as the drag is over, so that no further releases reach the view during the
    // checks.
    during.stop();
    QCOMPARE(started.count(), 1);
    if (carried.isEmpty()) {
        // The platform ended the drag at once; the object is still there to be read.
        QDrag *drag = view.findChild<QDrag *>();
        QVERIFY(drag);
        offered = drag->supportedActions();
        proposed = drag->defaultAction();
        carried = qobject_cast<VLMimeData *>(drag->mimeData())->thumb().fileInfo.fileName();
    }
    QCOMPARE(carried, QStringLiteral("coffee.jpg"));
    QCOMPARE(offered, Qt::DropActions(Qt::CopyAction));
    QCOMPARE(proposed, Qt::CopyAction);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 0));
    // The press began on coffee and ended in a drag, so the final release must not count as a
    // click that selects it.
    QVERIFY(namesWith(view, thumbnail::Selected).isEmpty());
}

void tst_vorlanewidget_interaction::f5WithNothingToLoadRefreshes()
{
    vorlaneWidget &view = *m_view;
    QSignalSpy refresh(&view, &vorlaneWidget::refreshFileSystem);
    // Everything is already loaded, so F5 is passed on once as refreshFileSystem, and the view
    // stays ready instead of starting a load.
    QTest::keyClick(&view, Qt::Key_F5);
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(view.viewState(), stateReady);
}

// Supplies main() with the application object that the widgets need. The class with Q_OBJECT is
// defined in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(tst_vorlanewidget_interaction)
#include "tst_vorlanewidget_interaction.moc"
