// The disk search from the search panel to the ranked map, in the real main
// window: the request, the folder dialog, the filters, the searches by
// example, sketch and colours, and the ways out of a search.

#include "panels/vlcolorlabel.h"
#include "panels/vlfiltercolor.h"
#include "panels/vlfilterimages.h"
#include "panels/vlfiltersketch.h"
#include "panels/vlsearchwidget.h"
#include "view/vlmimedata.h"
#include "view/vlmsgwidget.h"
#include "windowfixture.h"

#include "features/features.h"

#include <QComboBox>
#include <QDropEvent>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <functional>
#include <linux/capability.h>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

using namespace windowfixture;

namespace
{

constexpr int longWait = 120000;
const QString askText = QStringLiteral("Please select a search folder from the explorer!");
const QString noneText = QStringLiteral("No images found !");

VLSearchWidget *panelOf(const QWidget &window)
{
    return window.findChild<VLSearchWidget *>(QStringLiteral("searchView"));
}

QStringList buttonTexts(const VLMsgWidget *dialog)
{
    QStringList texts;
    for (const QPushButton *b : dialog->buttons())
        texts << b->text();
    return texts;
}

// File names of the collection, in the order given.
QStringList namesOf(const QList<thumbnail *> &order)
{
    QStringList names;
    for (const thumbnail *t : order)
        names << t->fileInfo.fileName();
    return names;
}

// A record of the map for one photo, as a drag out of the map carries it.
thumbnail recordOf(const QString &path)
{
    thumbnail t;
    t.image = scaleToThumbnail(QImage(path), 128);
    t.fileInfo = QFileInfo(path);
    computeFeatures(t);
    t.setFlag(thumbnail::Present);
    return t;
}

// Fills the sketch canvas with the pen: the widest pen, rows of strokes.
void paintCanvas(VLFilterSketch *sketch)
{
    sketch->findChildren<QPushButton *>().last()->click();
    const QRect canvas = sketch->canvasGeometry().adjusted(2, 2, -2, -2);
    for (int y = canvas.top(); y < canvas.bottom(); y += 8) {
        QTest::mousePress(sketch, Qt::LeftButton, {}, QPoint(canvas.left(), y));
        for (int x = canvas.left(); x < canvas.right(); x += 6)
            QTest::mouseMove(sketch, QPoint(x, y));
        QTest::mouseRelease(sketch, Qt::LeftButton, {}, QPoint(canvas.right() - 1, y));
    }
}

// The pixel of the widget's chooser strip at a share of its width, on its middle row.
QPoint chooserSpot(const QRect &chooser, double share)
{
    return QPoint(chooser.left() + int(share * chooser.width()), chooser.top() + chooser.height() / 2);
}

// Root reads every folder. Without the capabilities that let it, this thread
// and the threads it starts later (the worker) meet the permissions a user meets.
bool honourPermissions()
{
    if (::geteuid() != 0)
        return true;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

class tst_disksearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void filters_data();
    void filters();
    void nothingFound();
    void byDraggedExample();
    void bySketch();
    void byTwoColours();
    void coloursKeepThePanelLayout();
    void escapeInTheDialog();
    void unreadableFolderIsNamed();
    void abortedSearchReturnsToNormal_data();
    void abortedSearchReturnsToNormal();

private:
    // Starts the panel's search and waits for the dialog to ask for a folder.
    bool requestSearch();
    // Chooses the folder in the explorer and presses "Search images".
    bool searchIn(const QString &folder);
    // Waits for the search to end with results shown.
    bool waitForResults();
    QStringList resultNames(bool ranked);

    QTemporaryDir m_root;
    QString m_locked;
    QString m_photos;
    std::unique_ptr<vorlaneMainWindow> m_window;
    vorlaneWidget *m_view = nullptr;
    VLSearchWidget *m_panel = nullptr;
};

void tst_disksearch::initTestCase()
{
    QVERIFY(m_root.isValid());
    isolate(m_root);
    m_photos = m_root.filePath(QStringLiteral("photos"));
    QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), m_photos).size(), 37);
    QVERIFY(QImage(m_photos + QStringLiteral("/coffee.jpg")).save(m_photos + QStringLiteral("/coffee-copy.png")));
    m_locked = m_root.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(m_locked));
    QVERIFY(QFile::copy(m_photos + QStringLiteral("/kay.jpg"), m_locked + QStringLiteral("/kay.jpg")));
    QVERIFY(QFile::setPermissions(m_locked, {}));
    // Before any window starts its threads.
    QVERIFY(honourPermissions());
}

void tst_disksearch::cleanupTestCase()
{
    QFile::setPermissions(m_locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_disksearch::init()
{
    clearSettings();
    m_window = std::make_unique<vorlaneMainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_view = view(*m_window);
    m_panel = panelOf(*m_window);
    QVERIFY(m_view && m_panel);
}

void tst_disksearch::cleanup()
{
    m_window.reset();
}

bool tst_disksearch::requestSearch()
{
    if (!waitForWorker(m_view))
        return false;
    m_panel->findChild<QPushButton *>(QStringLiteral("searchBtn"))->click();
    return m_view->viewState() == stateSearchDialog && m_view->diskSearchActive()
        && m_view->messageOverlay()->text() == askText && !m_view->messageOverlay()->isHidden();
}

bool tst_disksearch::searchIn(const QString &folder)
{
    m_window->selectDirs({ folder });
    VLMsgWidget *dialog = m_view->messageOverlay();
    if (!QTest::qWaitFor([dialog] { return dialog->buttons().size() == 2; }, longWait))
        return false;
    if (buttonTexts(dialog) != QStringList { "Search images", "Stop" })
        return false;
    dialog->buttons().first()->click();
    return true;
}

bool tst_disksearch::waitForResults()
{
    const bool ended = QTest::qWaitFor(
        [this] {
            return !m_view->diskSearchActive() && m_view->viewState() == stateReady && m_view->worker()->isIdle();
        },
        longWait);
    return ended && waitForWorker(m_view);
}

QStringList tst_disksearch::resultNames(bool ranked)
{
    QMutexLocker lock(&m_view->collection().listMutex);
    QStringList names = namesOf(ranked ? m_view->collection().bySimilarity : m_view->collection().byName);
    if (!ranked)
        names.sort();
    return names;
}

void tst_disksearch::filters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("fileType");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QStringList>("expected");

    const QStringList jpegs = QDir(m_photos).entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
    QStringList portraitJpegs;
    for (const QString &name : jpegs) {
        const QSize size = QImageReader(m_photos + QLatin1Char('/') + name).size();
        if (size.height() > size.width())
            portraitJpegs << name;
    }
    QVERIFY(portraitJpegs.size() >= 4);

    QTest::newRow("name coffee") << "coffee" << 0 << 0 << QStringList { "coffee-copy.png", "coffee.jpg" };
    QTest::newRow("expression ^kay") << "^kay" << 0 << 0
                                     << QStringList { "kay-dark.jpg", "kay-portrait.jpg", "kay.jpg" };
    // Only * and ? as special characters: wildcards for the whole name.
    QTest::newRow("wildcard *.jpg") << "*.jpg" << 0 << 0 << jpegs;
    QTest::newRow("wildcard kite?jpg") << "kite?jpg" << 0 << 0 << QStringList { "kite.jpg" };
    QTest::newRow("wildcard K?Y*") << "K?Y*" << 0 << 0 << QStringList { "kay-dark.jpg", "kay-portrait.jpg", "kay.jpg" };
    QTest::newRow("wildcard *PORTRAIT.jpg")
        << "*PORTRAIT.jpg" << 0 << 0
        << QStringList { "altai-portrait.jpg", "kay-portrait.jpg", "patak-portrait.jpg", "shell-portrait.jpg" };
    QTest::newRow("type png") << "" << 2 << 0 << QStringList { "coffee-copy.png" };
    QTest::newRow("type jpeg, portrait") << "" << 1 << 1 << portraitJpegs;
}

void tst_disksearch::filters()
{
    QFETCH(QString, query);
    QFETCH(int, fileType);
    QFETCH(int, orientation);
    QFETCH(QStringList, expected);

    m_panel->queryLine()->setText(query);
    m_panel->fileTypeSelector()->setCurrentIndex(fileType);
    m_panel->orientationSelector()->setCurrentIndex(orientation);
    QVERIFY(requestSearch());
    // The explorer and the preview are cleared before the view asks.
    QVERIFY(explorer(*m_window)->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!m_panel->isEnabled());
    QVERIFY(searchIn(m_photos));
    QVERIFY(waitForResults());

    // A plain search is a load of the matching files, arranged on the colour map.
    QCOMPARE(resultNames(false), expected);
    QCOMPARE(m_view->sortMode(), sortByColor);
    QVERIFY(m_panel->isEnabled());
    // The search mode is over: the next folder is offered for a normal load.
    QVERIFY(!m_view->worker()->filterActive());
}

void tst_disksearch::nothingFound()
{
    m_panel->queryLine()->setText(QStringLiteral("zebra"));
    QVERIFY(requestSearch());
    QVERIFY(searchIn(m_photos));
    VLMsgWidget *dialog = m_view->messageOverlay();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->text(), noneText, longWait);
    // The search deselects its folders; the answer stays up after that scan.
    QVERIFY(waitForWorker(m_view));
    QTRY_COMPARE_WITH_TIMEOUT(m_view->viewState(), stateSearchDialog, longWait);
    QVERIFY(explorer(*m_window)->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(dialog->text(), noneText);
    QVERIFY(!dialog->isHidden());
    QCOMPARE(buttonTexts(dialog), QStringList { "OK" });
    dialog->buttons().first()->click();
    QVERIFY(!m_view->diskSearchActive());
    QCOMPARE(m_view->viewState(), stateReady);
    QVERIFY(dialog->isHidden());
}

void tst_disksearch::byDraggedExample()
{
    // Starting a drag on the map shows the drop area; the example lands there.
    m_panel->visualFilterTabs()->setCurrentIndex(2);
    emit m_view->startDrag();
    QCOMPARE(m_panel->visualFilterTabs()->currentIndex(), 0);
    VLFilterImages *area = m_panel->imagesFilterPanel();
    VLMimeData payload(recordOf(m_photos + QStringLiteral("/patak.jpg")));
    QDragEnterEvent enter(area->rect().center(), Qt::MoveAction, &payload, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(area->rect().center(), Qt::MoveAction, &payload, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
    QCOMPARE(area->examples().size(), size_t(1));

    QVERIFY(requestSearch());
    QVERIFY(searchIn(m_photos));
    QVERIFY(waitForResults());
    QCOMPARE(m_view->sortMode(), sortBySimilarity);
    const QStringList ranked = resultNames(true);
    QVERIFY(!ranked.isEmpty());
    QCOMPARE(ranked.first(), QStringLiteral("patak.jpg"));
    // The default number of results shown.
    QCOMPARE(ranked.size(), 38);
    // The examples stay in the panel for the next search.
    QCOMPARE(area->examples().size(), size_t(1));
}

void tst_disksearch::bySketch()
{
    m_panel->resize(m_panel->width(), 700);
    m_panel->visualFilterTabs()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    VLFilterSketch *sketch = m_panel->sketchFilterPanel();
    // Orange-yellow from the colour strip, over the whole canvas.
    const QPoint spot = chooserSpot(sketch->chooserGeometry(), 0.11);
    QTest::mouseClick(sketch, Qt::LeftButton, {}, spot);
    const QColor pen(sketch->currentPenColor());
    QVERIFY2(pen.hsvHue() >= 25 && pen.hsvHue() <= 50 && pen.hsvSaturation() > 180, qPrintable(pen.name()));
    paintCanvas(sketch);

    QVERIFY(requestSearch());
    QVERIFY(searchIn(m_photos));
    QVERIFY(waitForResults());
    QCOMPARE(m_view->sortMode(), sortBySimilarity);
    const QStringList ranked = resultNames(true);
    QVERIFY(!ranked.isEmpty());
    // The yellow-orange mosaic.
    QCOMPARE(ranked.first(), QStringLiteral("grid-l.jpg"));
}

void tst_disksearch::byTwoColours()
{
    m_panel->visualFilterTabs()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    VLFilterColor *colours = m_panel->colorFilter();
    const QRect chooser = colours->chooserGeometry();
    // Orange and green, as in the orange and green logo.
    for (const double share : { 30.0 / 360 * 240 / 256, 90.0 / 360 * 240 / 256 }) {
        const QPoint at = chooserSpot(chooser, share);
        QTest::mouseMove(colours, at);
        QTest::mouseClick(colours, Qt::LeftButton, {}, at);
    }
    QCOMPARE(colours->colors().size(), 2);
    QVERIFY2(QColor(colours->colors().at(0)).hsvHue() < 45, qPrintable(QColor(colours->colors().at(0)).name()));
    QVERIFY2(QColor(colours->colors().at(1)).hsvHue() > 70, qPrintable(QColor(colours->colors().at(1)).name()));

    QVERIFY(requestSearch());
    QVERIFY(searchIn(m_photos));
    QVERIFY(waitForResults());
    const QStringList ranked = resultNames(true);
    QVERIFY(!ranked.isEmpty());
    QCOMPARE(ranked.first(), QStringLiteral("logo.jpg"));
}

void tst_disksearch::coloursKeepThePanelLayout()
{
    m_panel->visualFilterTabs()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    QPushButton *search = m_panel->findChild<QPushButton *>(QStringLiteral("searchBtn"));
    const auto buttonPlace = [search, this] { return QRect(search->mapTo(m_window.get(), QPoint()), search->size()); };
    const QRect button = buttonPlace();
    const QRect tabs = m_panel->visualFilterTabs()->geometry();

    // Four colours, each first shown as a swatch under the pointer.
    VLFilterColor *colours = m_panel->colorFilter();
    const QRect chooser = colours->chooserGeometry();
    for (int i = 0; i < 4; ++i) {
        const QPoint at = chooserSpot(chooser, 0.1 + 0.2 * i);
        QTest::mouseMove(colours, at);
        QVERIFY(colours->pending());
        QCoreApplication::processEvents();
        QCOMPARE(buttonPlace(), button);
        QTest::mouseClick(colours, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QCOMPARE(buttonPlace(), button);
        QCOMPARE(m_panel->visualFilterTabs()->geometry(), tabs);
    }
    QCOMPARE(colours->colors().size(), 4);
    // Every swatch shows in full, and the chooser stays where it was.
    for (const VLColorLabel *swatch : colours->swatches())
        QVERIFY(swatch->height() >= 16 && colours->rect().contains(swatch->geometry()));
    QCOMPARE(colours->chooserGeometry(), chooser);
}

void tst_disksearch::escapeInTheDialog()
{
    // Escape while the dialog asks for a folder, and again once it offers the search.
    for (const bool folderChosen : { false, true }) {
        QVERIFY(requestSearch());
        if (folderChosen) {
            m_window->selectDirs({ m_photos });
            QTRY_COMPARE_WITH_TIMEOUT(m_view->messageOverlay()->buttons().size(), 2, longWait);
        }
        m_window->setFocus();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!m_view->diskSearchActive());
        QTRY_COMPARE(m_view->viewState(), stateReady);
        QVERIFY(m_view->messageOverlay()->isHidden());
        // Searching and sorting are usable again.
        QVERIFY(m_panel->isEnabled());
        QVERIFY(action(*m_window, QStringLiteral("Sort By Color"))->isEnabled());
        QVERIFY(waitForWorker(m_view));
    }
    // A folder chosen now is offered for a normal load.
    m_window->selectDirs({ m_photos });
    QTRY_COMPARE_WITH_TIMEOUT(m_view->viewState(), stateAwaitingLoad, longWait);
}

void tst_disksearch::unreadableFolderIsNamed()
{
    QVERIFY(requestSearch());
    // Alone it offers nothing to search, and says why.
    m_window->selectDirs({ m_locked });
    VLMsgWidget *dialog = m_view->messageOverlay();
    const QString note = QStringLiteral("Could not read %1.").arg(m_locked);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->text().startsWith(note), longWait);
    QCOMPARE(buttonTexts(dialog), QStringList { "Stop" });
    // Beside a readable folder, its images are offered and the unreadable one is named.
    m_window->selectDirs({ m_locked, m_photos });
    QTRY_COMPARE_WITH_TIMEOUT(buttonTexts(dialog), (QStringList { "Search images", "Stop" }), longWait);
    QVERIFY2(dialog->text().startsWith(QStringLiteral("Folder contains 38 images.")) && dialog->text().endsWith(note),
        qPrintable(dialog->text()));
    dialog->buttons().last()->click();
    QVERIFY(!m_view->diskSearchActive());
}

void tst_disksearch::abortedSearchReturnsToNormal_data()
{
    QTest::addColumn<bool>("byExample");
    QTest::newRow("plain") << false;
    QTest::newRow("by example") << true;
}

void tst_disksearch::abortedSearchReturnsToNormal()
{
    QFETCH(bool, byExample);
    // Enough files that the load is still running when Escape comes: every
    // photo under twenty names (hard links cost no space).
    const QString big = m_root.filePath(QStringLiteral("big"));
    QVERIFY(QDir().mkpath(big));
    const QStringList jpegs = QDir(m_photos).entryList({ QStringLiteral("*.jpg") }, QDir::Files);
    for (int i = 0; i < 20; ++i) {
        for (const QString &name : jpegs) {
            const QString from = m_photos + QLatin1Char('/') + name;
            const QString to = big + QStringLiteral("/%1-%2").arg(i).arg(name);
            QVERIFY(QFile::exists(to)
                || ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0);
        }
    }

    if (byExample) {
        VLMimeData payload(recordOf(m_photos + QStringLiteral("/kay.jpg")));
        VLFilterImages *area = m_panel->imagesFilterPanel();
        QDragEnterEvent enter(area->rect().center(), Qt::MoveAction, &payload, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enter);
        QDropEvent drop(area->rect().center(), Qt::MoveAction, &payload, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &drop);
        QCOMPARE(area->examples().size(), size_t(1));
    }
    workerSignals aborted(
        m_view->worker(), byExample ? &vorlaneWorker::loadSimilarAborted : &vorlaneWorker::loadAborted);
    workerSignals progress(m_view->worker(), &vorlaneWorker::repaintWidget);
    QVERIFY(requestSearch());
    QVERIFY(searchIn(big));
    // Stopped once something was found.
    QVERIFY(waitForSignals(progress, 1, longWait));
    m_window->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(waitForSignals(aborted, 1, longWait));
    QVERIFY(waitForWorker(m_view));
    // Whatever was found so far is shown, with nothing left to dismiss.
    QVERIFY(!m_view->diskSearchActive());
    QVERIFY(m_view->messageOverlay()->isHidden());
    QVERIFY(!m_view->worker()->filterActive());
    QTRY_VERIFY(m_view->viewState() == stateReady);
    QVERIFY(m_panel->isEnabled());
    {
        workingSet &found = m_view->collection();
        QMutexLocker lock(&found.listMutex);
        QVERIFY(!found.allThumbs.empty());
        QCOMPARE(size_t(found.byName.size()), found.allThumbs.size());
    }
    if (!byExample) {
        // Each on its own cell of the map, which "Sort By Color" arranges next.
        workingSet &found = m_view->collection();
        QMutexLocker lock(&found.listMutex);
        const auto placed = std::count_if(found.mapGrid.cbegin(), found.mapGrid.cend(), [](thumbnail *t) { return t; });
        QCOMPARE(size_t(placed), found.allThumbs.size());
        std::set<std::pair<int, int>> cells;
        for (const thumbnail &t : found.allThumbs) {
            QVERIFY(
                t.gridX >= 0 && t.gridY >= 0 && unsigned(t.gridX) < found.mapSide && unsigned(t.gridY) < found.mapSide);
            cells.insert({ t.gridX, t.gridY });
        }
        QCOMPARE(size_t(cells.size()), found.allThumbs.size());
    }
    QCOMPARE(m_view->sortMode(), byExample ? sortBySimilarity : sortByColor);

    // The next folder change is a normal one, not a search dialog.
    m_window->selectDirs({ m_photos });
    QTRY_COMPARE_WITH_TIMEOUT(m_view->viewState(), stateAwaitingLoad, longWait);
    QVERIFY(m_view->messageOverlay()->text() != askText);
}

QTEST_MAIN(tst_disksearch)
#include "tst_disksearch.moc"
