// What the map view paints, read back pixel by pixel from offscreen renders.

#include "collection/loadingpipeline.h"
#include "features/features.h"
#include "view/cellmosaic.h"
#include "view/vlmsgwidget.h"
#include "view/vorlanewidget.h"

#include "testsupport.h"

#include <QMutexLocker>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

// A view of the given size past its splash, with nothing loaded.
std::unique_ptr<vorlaneWidget> makeView(QSize size, const QColor &background = QColor(120, 120, 120))
{
    auto view = std::make_unique<vorlaneWidget>();
    view->resize(size);
    view->setBackgroundColor(background);
    QMetaObject::invokeMethod(view.get(), "splashWindowShown");
    return view;
}

// A new QImage has undefined pixels, hence the fill. The format is the one render converts to, so
// colours can be compared exactly.
QImage solid(QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Appends a present record with a one-colour picture at a map cell.
thumbnail *addThumb(vorlaneWidget &view, const QColor &colour, QPoint cell, QSize picture = QSize(64, 48))
{
    // The record is built locally and handed over under the lock. Callers get a pointer to the
    // set's own entry, so later changes through it reach what the view draws. The name list is
    // filled this way; tests that use the size order fill that list themselves.
    thumbnail t;
    t.image = solid(picture, colour);
    t.setFlag(thumbnail::Present);
    t.gridX = cell.x();
    t.gridY = cell.y();
    workingSet &set = view.collection();
    QMutexLocker lock(&set.listMutex);
    return set.append(t);
}

void sizeMapFor(vorlaneWidget &view, unsigned n)
{
    // Sets the map's side and the expected number of records without adding any, so a test can
    // have a map for 50 images and put just four records in it.
    workingSet &set = view.collection();
    QMutexLocker lock(&set.listMutex);
    set.sizeMap(n);
    set.expectedCount = n;
}

QImage render(vorlaneWidget &view)
{
    // grab() paints the widget although it is never shown on screen. The fixed format makes each
    // pixel comparable with a plain colour value.
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor pixel(const QImage &image, QPoint p)
{
    // QColor built from a QRgb ignores the alpha part, so comparisons made through this helper are
    // about red, green and blue.
    return QColor(image.pixel(p));
}

// The default rectangle is null and contains no point, so without a third argument every pixel is
// checked.
bool uniform(const QImage &image, const QColor &colour, const QRect &except = QRect())
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!except.contains(x, y) && image.pixel(x, y) != colour.rgb())
                return false;
    return true;
}

// Where the message overlay is, when it is shown.
QRect messageArea(const vorlaneWidget &view)
{
    const VLMsgWidget *message = view.messageOverlay();
    // isVisibleTo answers for the case that the view were shown, which these tests never do. A
    // hidden overlay yields a null rectangle and thereby excludes nothing.
    return message->isVisibleTo(&view) ? message->geometry() : QRect();
}

// Nine by nine map (50 images) with a few coloured records; the selected one sits at the centre cell.
thumbnail *fillMap(vorlaneWidget &view)
{
    // A side of nine is odd, so the map has a true middle cell, (4, 4). The other records lie at
    // two opposite corners and directly left of the centre.
    sizeMapFor(view, 50);
    addThumb(view, QColor(0, 0, 255), QPoint(0, 0));
    addThumb(view, QColor(0, 255, 0), QPoint(8, 8));
    addThumb(view, QColor(255, 255, 0), QPoint(3, 4));
    thumbnail *centre = addThumb(view, QColor(255, 0, 0), QPoint(4, 4));
    centre->select();
    view.setSortMode(sortByColor, true);
    return centre;
}

} // namespace

class tst_vorlanewidget_paint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splashFirstThenDispatch();
    void emptyOrHiddenPaintsBackground_data();
    void emptyOrHiddenPaintsBackground();
    void firstStartHintUntilAFolderIsChosen();
    void frameColours_data();
    void frameColours();
    void overview_data();
    void overview();
    void overviewHighlightsVisibleCells();
    void overviewPictureCachedUntilGeometryChanges();
    void gridPaintsSourceOrder();
    void fullImageNearCentre_data();
    void fullImageNearCentre();
    void rawFullImageFromConvertedFile();
    void tinyPicturesShowTheirColour_data();
    void tinyPicturesShowTheirColour();
    void mapDenserThanTheScreenShowsItsColours();
    void meanColourOfAPhoto_data();
    void meanColourOfAPhoto();
    void decodedSmallPicturesBringTheirColours();

private:
    QTemporaryDir m_cache;
    QTemporaryDir m_files;
};

void tst_vorlanewidget_paint::initTestCase()
{
    QVERIFY(m_cache.isValid());
    QVERIFY(m_files.isValid());
    QStandardPaths::setTestModeEnabled(true);
    testsupport::useCacheDir(m_cache.path());
}

void tst_vorlanewidget_paint::splashFirstThenDispatch()
{
    const QColor background(30, 60, 90);
    // Built directly and not through makeView, which would end the splash before it could be
    // observed.
    vorlaneWidget view;
    view.resize(500, 400);
    view.setBackgroundColor(background);
    QVERIFY(view.splashActive());

    QVERIFY(!uniform(render(view), background));
    // The first paint starts the splash timer; after it the normal dispatch paints the (empty) set.
    QTRY_VERIFY_WITH_TIMEOUT(!view.splashActive(), 5000);
    // This paint lets an overlay appear first. In the next line render and messageArea are
    // arguments of one call, and C++ does not fix which is evaluated first.
    render(view);
    QVERIFY(uniform(render(view), background, messageArea(view)));
}

// The mode travels as an int and is cast back in the test, so the enum needs no metatype
// registration for the data table.
void tst_vorlanewidget_paint::emptyOrHiddenPaintsBackground_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withImages");
    QTest::addColumn<bool>("sphere");
    QTest::newRow("empty colour map") << int(sortByColor) << false << false;
    QTest::newRow("empty sphere") << int(sortByColor) << false << true;
    QTest::newRow("empty name grid") << int(sortByName) << false << false;
    QTest::newRow("all hidden colour map") << int(sortByColor) << true << false;
    QTest::newRow("all hidden sphere") << int(sortByColor) << true << true;
    QTest::newRow("all hidden size grid") << int(sortBySize) << true << false;
}

void tst_vorlanewidget_paint::emptyOrHiddenPaintsBackground()
{
    QFETCH(int, mode);
    QFETCH(bool, withImages);
    QFETCH(bool, sphere);
    const QColor background(10, 200, 30);
    auto view = makeView(QSize(320, 240), background);
    if (withImages) {
        sizeMapFor(*view, 3);
        for (int i = 0; i < 3; ++i)
            addThumb(*view, Qt::red, QPoint(i, 0))->hide();
        workingSet &set = view->collection();
        QMutexLocker lock(&set.listMutex);
        // Hiding a record through its pointer does not go through the set, so the set's count of
        // hidden records is set by hand. The lock ends with this block, before the view is used
        // again.
        set.hiddenCount = 3;
        set.bySize = set.byName;
    }
    view->setSortMode(::sortMode(mode), true);
    view->enableSphere(sphere, true);
    render(*view);
    // With no folder chosen the first-start hint floats over the background.
    QVERIFY(uniform(render(*view), background, messageArea(*view)));
}

void tst_vorlanewidget_paint::firstStartHintUntilAFolderIsChosen()
{
    auto view = makeView(QSize(500, 400));
    // Rendered twice so that the hint is checked in a settled state, after the paint that may have
    // brought it up.
    render(*view);
    render(*view);
    const VLMsgWidget *message = view->messageOverlay();
    QVERIFY(message->isVisibleTo(view.get()));
    QVERIFY2(message->text().contains(QStringLiteral("Explorer")), qPrintable(message->text()));
    QVERIFY(message->text().contains(QStringLiteral("Shift")));
    // Drawn in the overlay style: its own backdrop over the map's background.
    const QRect area = message->geometry();
    QVERIFY(!area.isEmpty());
    QVERIFY(!uniform(render(*view).copy(area), QColor(120, 120, 120)));

    const QString folder = m_files.filePath(QStringLiteral("hint"));
    testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("coffee.jpg") });
    view->changeDirs({}, { folder });
    QTRY_COMPARE_WITH_TIMEOUT(view->viewState(), stateAwaitingLoad, 20000);
    render(*view);
    // Two outcomes are accepted: the message is gone, or it is still there with a text that no
    // longer asks for the Explorer.
    QVERIFY(!message->isVisibleTo(view.get()) || !message->text().contains(QStringLiteral("Explorer")));
    QVERIFY(view->startOverlay()->isVisibleTo(view.get()));
}

// On the sphere the frame is the background with each channel moved by 128, wrapping at 256: 200
// becomes 328 - 256 = 72, 100 becomes 228 and 50 becomes 178. On the plane it is the text colour
// Qt derives for a palette of that background.
void tst_vorlanewidget_paint::frameColours_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("sphere");
    QTest::addColumn<QColor>("frame");
    QTest::newRow("sphere on black") << QColor(0, 0, 0) << true << QColor(128, 128, 128);
    QTest::newRow("sphere on 200,100,50") << QColor(200, 100, 50) << true << QColor(72, 228, 178);
    QTest::newRow("plane on 200,100,50") << QColor(200, 100, 50) << false
                                         << QPalette(QColor(200, 100, 50)).color(QPalette::WindowText);
    QTest::newRow("plane on black") << QColor(0, 0, 0) << false
                                    << QPalette(QColor(0, 0, 0)).color(QPalette::WindowText);
}

void tst_vorlanewidget_paint::frameColours()
{
    QFETCH(QColor, background);
    QFETCH(bool, sphere);
    QFETCH(QColor, frame);
    auto view = makeView(QSize(400, 300), background);
    thumbnail *selected = fillMap(*view);
    view->enableSphere(sphere, true);

    const QImage image = render(*view);
    // The flag and screenRect are results of painting, so they are read after the render and not
    // before.
    QVERIFY(selected->testFlag(thumbnail::OnScreen));
    const QRect r = selected->screenRect;
    // The outline is taken from the geometry. On the sphere it must lie two pixels outside the
    // picture on each side; on the plane no fixed distance is demanded.
    const QRect outline = view->geometry().mapFrameRect(r);
    if (sphere)
        QCOMPARE(outline, r.adjusted(-2, -2, 2, 2));
    // The middles of the left and the top edge are sampled, away from the corners.
    QCOMPARE(pixel(image, QPoint(outline.left(), outline.center().y())), frame);
    QCOMPARE(pixel(image, QPoint(outline.center().x(), outline.top())), frame);
    QCOMPARE(pixel(image, r.center()), QColor(255, 0, 0));
    // Outside the sphere the palette is black; on the plane the background shows.
    QCOMPARE(pixel(image, QPoint(2, 2)), sphere ? QColor(Qt::black) : background);
    // The point (200, 250) is 100 pixels below the middle of the 400 x 300 view. It is inside the
    // sphere, over cells of the map that have no record, so the background shows.
    if (sphere)
        QCOMPARE(pixel(image, QPoint(200, 150 + 100)), background);
}

// The sphere shows the overview even at zoom 1, while plane and grid show it once zoomed. The last
// row pins that the sphere setting has no effect on a grid.
void tst_vorlanewidget_paint::overview_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("sphere");
    QTest::addColumn<int>("zoomSteps");
    QTest::addColumn<bool>("shown");
    QTest::newRow("plane at zoom 1") << int(sortByColor) << false << 0 << false;
    QTest::newRow("sphere at zoom 1") << int(sortByColor) << true << 0 << true;
    QTest::newRow("plane zoomed") << int(sortByColor) << false << 1 << true;
    QTest::newRow("grid at zoom 1") << int(sortByName) << false << 0 << false;
    QTest::newRow("grid zoomed") << int(sortByName) << false << 3 << true;
    QTest::newRow("grid ignores the sphere") << int(sortByName) << true << 0 << false;
}

void tst_vorlanewidget_paint::overview()
{
    QFETCH(int, mode);
    QFETCH(bool, sphere);
    QFETCH(int, zoomSteps);
    QFETCH(bool, shown);
    const QColor background(200, 100, 50);
    const QColor contrast(72, 228, 178);
    auto view = makeView(QSize(600, 300), background);
    fillMap(*view);
    view->setSortMode(::sortMode(mode), true);
    view->enableSphere(sphere, true);
    for (int i = 0; i < zoomSteps; ++i)
        view->zoomIn(true);

    const QImage image = render(*view);
    QCOMPARE(view->geometry().overviewShown(), shown);
    // The rectangle is available even when the overview is not shown, so the same spot is sampled
    // in each row and must then not have the frame's colour.
    const QRect overview = view->geometry().overviewRect(view->size());
    QVERIFY(overview.width() > 2 && overview.height() > 2);
    // The frame, or the frame lightened where a visible cell's highlight covers it.
    const QColor edge = pixel(image, QPoint(overview.left(), overview.center().y()));
    // The second form is the contrast colour mixed half and half with white: (72 + 255) / 2 is
    // about 164, (228 + 255) / 2 about 242 and (178 + 255) / 2 about 217. The tolerance of 2
    // absorbs rounding in the blend.
    const bool frame = edge == contrast
        || (qAbs(edge.red() - 164) <= 2 && qAbs(edge.green() - 242) <= 2 && qAbs(edge.blue() - 217) <= 2);
    QVERIFY2(frame == shown, qPrintable(edge.name()));
}

void tst_vorlanewidget_paint::overviewHighlightsVisibleCells()
{
    // On the sphere only the centre of the map shows: its overview cell is
    // lightened, a cell far outside the sphere keeps its picture's colour.
    auto view = makeView(QSize(600, 300), QColor(200, 100, 50));
    fillMap(*view);
    view->enableSphere(true, true);
    const QImage image = render(*view);

    const QRect overview = view->geometry().overviewRect(view->size());
    // Truncated to whole pixels, so the sampling points are computed from an integer cell; the
    // check below demands at least four pixels to aim at.
    const int cell = int(view->geometry().overviewCellWidth());
    QVERIFY(cell >= 4);
    auto cellCentre
        = [&](int x, int y) { return overview.topLeft() + QPoint(x * cell + cell / 2, y * cell + cell / 2); };

    // Half white over the red centre picture gives (255, 128, 128), again with 2 for rounding. The
    // corner cell is compared exactly, because no highlight may touch it.
    const QColor lit = pixel(image, cellCentre(4, 4));
    QVERIFY2(qAbs(lit.red() - 255) <= 2 && qAbs(lit.green() - 128) <= 2 && qAbs(lit.blue() - 128) <= 2,
        qPrintable(lit.name()));
    QCOMPARE(pixel(image, cellCentre(8, 8)), QColor(0, 255, 0));
}

void tst_vorlanewidget_paint::overviewPictureCachedUntilGeometryChanges()
{
    auto view = makeView(QSize(600, 300));
    fillMap(*view);
    // On the plane the overview appears once zoomed, so one step is needed before there is a
    // picture to look at.
    view->zoomIn(true);
    render(*view);
    QVERIFY(!view->overviewPixmap().isNull());
    // A pixmap's cache key changes when its contents are replaced. The same key after another zoom
    // step means the picture was reused; a different one after the resize means it was drawn anew.
    const qint64 key = view->overviewPixmap().cacheKey();
    view->zoomIn(true);
    render(*view);
    QCOMPARE(view->overviewPixmap().cacheKey(), key);

    view->resize(700, 350);
    render(*view);
    QVERIFY(view->overviewPixmap().cacheKey() != key);
    QCOMPARE(view->overviewPixmap().size(),
        QSize(int(view->geometry().overviewWidth()), int(view->geometry().overviewHeight())));
}

void tst_vorlanewidget_paint::gridPaintsSourceOrder()
{
    // 800 x 600 with 4 images: a 3 x 2 grid of 266.67 x 300 cells at zoom 1.
    auto view = makeView(QSize(800, 600));
    // The records all get cell (0, 0), since the grid places them by their position in the sorted
    // list and not by gridX and gridY.
    sizeMapFor(*view, 4);
    const QList<QColor> colours { Qt::red, Qt::green, Qt::blue, Qt::yellow };
    for (const QColor &c : colours)
        addThumb(*view, c, QPoint());
    {
        workingSet &set = view->collection();
        QMutexLocker lock(&set.listMutex);
        set.bySize = set.byName;
        // Appended as red, green, blue, yellow, the size list now begins with yellow. Cell i
        // therefore shows colours.at(3 - i), which tells this order from the name order.
        std::reverse(set.bySize.begin(), set.bySize.end());
    }
    view->setSortMode(sortBySize, true);
    const QImage image = render(*view);
    QCOMPARE(view->geometry().columns(), 3u);
    const double a = view->geometry().gridCellWidth();
    const double b = view->geometry().gridCellHeight();
    for (int i = 0; i < 4; ++i) {
        // Record 3 is in column 3 % 3 = 0 of row 3 / 3 = 1, so its centre is at about x 133, y
        // 450. The empty cell sampled after the loop is the one to its right, near x 400, y 450.
        const QPoint centre(int(a * (i % 3) + a / 2), int(b * (i / 3) + b / 2));
        QCOMPARE(pixel(image, centre), colours.at(3 - i));
    }
    // The fifth and sixth cells are empty.
    QCOMPARE(pixel(image, QPoint(int(a * 1.5), int(b * 1.5))), QColor(120, 120, 120));
}

void tst_vorlanewidget_paint::fullImageNearCentre_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("zoomSteps");
    // Map: 3 x 3 cells of 100 pixels; 15 steps make the 90 x 67 picture 376 x 281 (sum above 600).
    QTest::newRow("colour map") << int(sortByColor) << 15;
    // Grid: 2 x 2 cells of 200 x 150; 6 steps make the picture area 319 pixels wide.
    QTest::newRow("name grid") << int(sortByName) << 6;
}

void tst_vorlanewidget_paint::fullImageNearCentre()
{
    QFETCH(int, mode);
    QFETCH(int, zoomSteps);
    const QString path = m_files.filePath(QStringLiteral("full.png"));
    // The file is red and the thumbnail blue, so the colour at the centre tells which of the two
    // was painted.
    QVERIFY(solid(QSize(800, 600), Qt::red).save(path));

    auto view = makeView(QSize(400, 300));
    // Five images give a map of side 3, which puts cell (1, 1) at the centre of the view, where
    // zooming keeps the picture in sight.
    sizeMapFor(*view, 5);
    thumbnail *t = addThumb(*view, Qt::blue, QPoint(1, 1), QSize(128, 96));
    t->fileInfo = QFileInfo(path);
    view->setSortMode(::sortMode(mode), true);
    QSignalSpy started(view.get(), &vorlaneWidget::startWorking);
    QSignalSpy stopped(view.get(), &vorlaneWidget::stoppedWorking);

    QImage image = render(*view);
    QCOMPARE(pixel(image, t->screenRect.center()), QColor(Qt::blue));
    QVERIFY(t->fullImage.isNull());
    QCOMPARE(started.count(), 0);

    for (int i = 0; i < zoomSteps; ++i)
        view->zoomIn(false);
    image = render(*view);
    // The full image is there as soon as render returns, so the view read it during the paint,
    // announcing the work once at each end.
    QCOMPARE(t->fullImage.size(), QSize(800, 600));
    QCOMPARE(pixel(image, t->screenRect.center()), QColor(Qt::red));
    QCOMPARE(started.count(), 1);
    QCOMPARE(stopped.count(), 1);

    // Held while large: no second read.
    render(*view);
    QCOMPARE(started.count(), 1);

    view->resetZoom(false);
    image = render(*view);
    // Back at the small size the full image has been dropped again, so it is not held for pictures
    // drawn from their thumbnails.
    QVERIFY(t->fullImage.isNull());
    QCOMPARE(pixel(image, t->screenRect.center()), QColor(Qt::blue));
}

void tst_vorlanewidget_paint::rawFullImageFromConvertedFile()
{
    const QString folder = m_files.filePath(QStringLiteral("raw"));
    const QStringList copied
        = testsupport::copyFiles(testsupport::rawDir(), folder, { QStringLiteral("IMG_0001.DNG") });
    QCOMPARE(copied.size(), 1);

    auto view = makeView(QSize(400, 300));
    vorlaneWorker *worker = view->worker();
    worker->setDcrawOptions({}, true);
    thumbnail record;
    // Converts directly, without a load, so that the converted file exists before the view needs
    // it.
    QVERIFY(worker->rawConversion().convert(copied.first(), 128, record));
    const QString converted = worker->convertedFilePath(copied.first());
    QVERIFY(!converted.isEmpty());
    const QSize convertedSize = QImage(converted).size();
    QVERIFY(!convertedSize.isEmpty());

    sizeMapFor(*view, 5);
    thumbnail *t = addThumb(*view, Qt::blue, QPoint(1, 1), QSize(128, 96));
    t->image = record.image;
    // Merged with |= and not assigned, so the Present flag set by addThumb stays. The file info
    // names the raw file itself; a full image of the converted file's size shows that the view
    // found the conversion from there.
    t->flags |= record.flags;
    t->fileInfo = QFileInfo(copied.first());
    view->setSortMode(sortByColor, true);
    for (int i = 0; i < 15; ++i)
        view->zoomIn(false);
    render(*view);
    QCOMPARE(t->fullImage.size(), convertedSize);
}

// A warm start draws tiny pictures in their features' colour; once the small
// pictures are decoded after the load, the next report of the load brings
// their truer colours to the screen.
void tst_vorlanewidget_paint::decodedSmallPicturesBringTheirColours()
{
    auto view = makeView(QSize(200, 160), QColor(120, 120, 120));
    const int n = 2000;
    sizeMapFor(*view, unsigned(n));
    {
        workingSet &set = view->collection();
        QMutexLocker lock(&set.listMutex);
        for (int i = 0; i < n; ++i) {
            thumbnail t;
            // A strong orange, whose chroma the features clip.
            t.image = solid(QSize(64, 48), QColor(255, 120, 0));
            // Measured before the picture is compressed, so the record has features and a packed
            // small picture but nothing decoded, as in the warm start described above.
            QVERIFY(measureFeatures(t));
            loadingPipeline::compressPicture(t);
            t.setFlag(thumbnail::Present);
            t.gridX = i % int(set.mapSide);
            t.gridY = i / int(set.mapSide);
            set.append(t);
        }
    }
    view->setSortMode(sortByColor, true);
    const thumbnail *first = &view->collection().allThumbs.front();
    QVERIFY(first->readySmallPicture().isNull());
    const QRgb fromFeatures = cellColours::meanColour(*first);
    const QImage before = render(*view);
    // Establishes that the cell is small enough for the mosaic; otherwise the pixel below would
    // say nothing about the colour of solid cells.
    QVERIFY(mosaicLayer::holds(first->screenRect));
    QCOMPARE(QColor(before.pixel(first->screenRect.topLeft())), QColor(fromFeatures));

    // Asking for the small picture is what decodes it. From then on the ready accessors return its
    // data, even on a const record.
    for (const thumbnail &t : view->collection().allThumbs)
        QVERIFY(!t.smallPicture().isNull());
    const QRgb decoded = first->readySmallPictureColour();
    // The two colours must differ, or the final comparison would also pass if the view had kept
    // the old one.
    QVERIFY(QColor(decoded) != QColor(fromFeatures));
    // Stands in for the load's next report; render alone is not what this test relies on to bring
    // in the new colours.
    emit view->session()->loadProgressed(unsigned(n));
    const QImage after = render(*view);
    QCOMPARE(QColor(after.pixel(first->screenRect.topLeft())), QColor(decoded));
}

// Test functions are defined below this point as well. The macro and the moc include need just the
// class declaration above, so the order does not matter to the build.
QTEST_MAIN(tst_vorlanewidget_paint)
#include "tst_vorlanewidget_paint.moc"

namespace
{

// n records of one colour each, all different, in map cells row by row.
QList<QRgb> fillWithColours(vorlaneWidget &view, int n)
{
    sizeMapFor(view, unsigned(n));
    unsigned side;
    {
        // The lock is confined to this block because addThumb takes listMutex itself in the loop
        // below.
        QMutexLocker lock(&view.collection().listMutex);
        side = view.collection().mapSide;
    }
    QList<QRgb> colours;
    for (int i = 0; i < n; ++i) {
        // The steps 37, 13 and 7 share no factor with 360, 170 and 190, so the combination of hue,
        // saturation and value repeats only after 116,280 records. Saturation stays within 80 to
        // 249 and value within 60 to 249; record 1 gets 37, 93 and 67.
        const QColor colour = QColor::fromHsv((i * 37) % 360, 80 + (i * 13) % 170, 60 + (i * 7) % 190);
        // Portrait and landscape pictures.
        addThumb(view, colour, QPoint(i % int(side), i / int(side)), i % 3 == 0 ? QSize(48, 64) : QSize(64, 48));
        colours.append(colour.rgb());
    }
    return colours;
}

// Averages each channel over all pixels and rounds to the nearest integer by adding 0.5. The
// picture must not be empty, since the sums are divided by its pixel count; callers check for that
// first.
QRgb meanOf(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    double red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p);
            green += qGreen(p);
            blue += qBlue(p);
        }
    const double n = double(image.width()) * image.height();
    return qRgb(int(red / n + 0.5), int(green / n + 0.5), int(blue / n + 0.5));
}

} // namespace

void tst_vorlanewidget_paint::tinyPicturesShowTheirColour_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("sphere");
    QTest::addColumn<int>("zoomSteps");
    // 2,000 pictures in 200 x 160 pixels: cells of about three pixels.
    QTest::newRow("plane") << int(sortByColor) << false << 0;
    QTest::newRow("plane, zoomed to pictures of some pixels") << int(sortByColor) << false << 8;
    QTest::newRow("sphere: larger at the centre") << int(sortByColor) << true << 0;
    QTest::newRow("grid") << int(sortByName) << false << 0;
    QTest::newRow("grid, zoomed") << int(sortByName) << false << 8;
}

// Whether drawn as a solid cell or from its picture, each record shows its
// own colour where the layout put it.
void tst_vorlanewidget_paint::tinyPicturesShowTheirColour()
{
    QFETCH(int, mode);
    QFETCH(bool, sphere);
    QFETCH(int, zoomSteps);
    const QColor background(120, 120, 120);
    auto view = makeView(QSize(200, 160), background);
    const QList<QRgb> colours = fillWithColours(*view, 2000);
    view->setSortMode(::sortMode(mode), true);
    view->enableSphere(sphere, true);
    for (int i = 0; i < zoomSteps; ++i)
        view->zoomIn(true);
    const QImage image = render(*view);

    int tiny = 0;
    int checked = 0;
    workingSet &set = view->collection();
    QMutexLocker lock(&set.listMutex);
    int i = 0;
    for (const thumbnail &t : set.allThumbs) {
        const QRect r = t.screenRect;
        // Advanced before any record is skipped, so that the colours stay in step with the
        // records.
        const QRgb colour = colours.at(i++);
        // Records that were not drawn, have no area or reach past the image are left out, because
        // both of their corners are sampled below.
        if (!t.testFlag(thumbnail::OnScreen) || r.isEmpty() || !image.rect().contains(r))
            continue;
        tiny += mosaicLayer::holds(r) ? 1 : 0;
        ++checked;
        QCOMPARE(QColor(image.pixel(r.topLeft())), QColor(colour));
        QCOMPARE(QColor(image.pixel(r.bottomRight())), QColor(colour));
    }
    // Guards against a run in which nearly every record was skipped and the loop proved nothing.
    QVERIFY(checked > 100);
    // Without zoom some cells must be small enough for the mosaic; after eight steps none may be.
    // The rows thus cover both ways of drawing.
    QCOMPARE(tiny > 0, zoomSteps == 0);
}

// A map of 6,000 cells in 50 x 50 pixels has cells of half a pixel: each
// pixel shows the colour of one of the records drawn there.
void tst_vorlanewidget_paint::mapDenserThanTheScreenShowsItsColours()
{
    const QColor background(120, 120, 120);
    auto view = makeView(QSize(60, 50), background);
    const QList<QRgb> colours = fillWithColours(*view, 6000);
    const QSet<QRgb> known(colours.cbegin(), colours.cend());
    view->setSortMode(sortByColor, true);
    const QImage image = render(*view);

    QSet<QRgb> seen;
    // The square map takes the full height of 50 pixels and is centred in the width of 60, so it
    // spans x from 5 to 54.
    for (int y = 0; y < 50; ++y)
        for (int x = 5; x < 55; ++x) {
            const QRgb p = image.pixel(x, y);
            // Exact membership rules out blends of neighbouring records. The background is allowed
            // because the map has more cells than records.
            QVERIFY2(p == background.rgb() || known.contains(p), qPrintable(QString::number(p, 16)));
            seen.insert(p);
        }
    // Out of 2,500 pixels more than 1,500 different colours must appear, so a map that is mostly
    // background or repeats a few records does not pass.
    QVERIFY2(seen.size() > 1500, qPrintable(QString::number(seen.size())));
}

void tst_vorlanewidget_paint::meanColourOfAPhoto_data()
{
    QTest::addColumn<QString>("photo");
    for (const char *name : { "coffee.jpg", "chelsea.jpg", "astronaut.jpg", "brick.jpg", "color.jpg" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The colour a measured record is drawn in when tiny comes from its features;
// it is its picture's mean colour, within what the features' clipped chroma
// takes off a strongly coloured picture (coffee's orange).
void tst_vorlanewidget_paint::meanColourOfAPhoto()
{
    QFETCH(QString, photo);
    QImage picture(testsupport::photosDir() + QLatin1Char('/') + photo);
    QVERIFY(!picture.isNull());
    thumbnail t;
    t.image = scaleToThumbnail(picture, 128);
    const QRgb exact = meanOf(t.image);
    QCOMPARE(cellColours::meanColour(t), exact); // no features: the picture's own mean

    QVERIFY(measureFeatures(t));
    const QRgb fromFeatures = cellColours::meanColour(t);
    // The largest of the three channel differences, so one channel that is far off cannot be
    // hidden by two good ones.
    const int off = std::max({ std::abs(qRed(fromFeatures) - qRed(exact)),
        std::abs(qGreen(fromFeatures) - qGreen(exact)), std::abs(qBlue(fromFeatures) - qBlue(exact)) });
    QVERIFY2(off <= 12,
        qPrintable(QStringLiteral("%1 from the features, %2 measured")
                       .arg(QColor(fromFeatures).name(), QColor(exact).name())));

    // Once the small picture is decoded (as after every load), its own mean
    // counts, strong colours and all.
    loadingPipeline::compressPicture(t);
    // Zero marks a small picture that is not decoded yet. It cannot be mistaken for a real mean,
    // because qRgb sets full alpha and even black is then not zero.
    QCOMPARE(t.readySmallPictureColour(), QRgb(0));
    QCOMPARE(cellColours::meanColour(t), fromFeatures);
    // This call decodes the picture and so changes what meanColour returns for the same record
    // from here on.
    const QImage small = t.smallPicture();
    QVERIFY(!small.isNull());
    QCOMPARE(cellColours::meanColour(t), meanOf(small));
    // A copied record must keep the decoded colour and not fall back to zero, since records are
    // copied when they are added to a set.
    const thumbnail copy = t;
    QCOMPARE(copy.readySmallPictureColour(), meanOf(small));
}
