// paint_frame: loads a folder into the real map view as the program does
// (through the worker, from the caches in $VORLANE_CACHE_DIR when they are
// warm) and times one offscreen raster frame of the whole collection on the
// colour map (plane and sphere), zoomed in on the plane, and on the grid.
//
// Usage: paint_frame [--benchmark_...] [--save DIR] [--copies K] FOLDER [WIDTHxHEIGHT]
//   --save DIR    also writes the first frame of each layout to DIR/<layout>.png
//   --copies K    adds K - 1 copies of every loaded record (each with its own
//                 JPEG bytes, as a loaded record has), laid out as K tiles of
//                 the loaded map: frames of K times the collection without
//                 writing and loading that many photos

#include "view/vorlanewidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{

// Measures how long the map view takes to draw itself into an image. One view is created, loaded
// with the folder until its worker is idle, and shown; then a benchmark per layout is registered
// and run on that same view. Since the benchmarks share it, each sets sort order, sphere and zoom
// anew and draws one untimed frame before the timed ones. Loading comes before registration
// because the image count is part of the benchmark names.
constexpr int loadTimeout = 3600 * 1000;

// A field of /proc/self/status in kB, or -1.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match, not just the start of a longer one.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // From "VmHWM:   51200 kB" this leaves "51200 kB" after trimming and returns 51200.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Waits until the view is ready and its worker idle, several times over, because the events
// handled in between may start new work. The last check covers the events of the last round.
bool settle(vorlaneWidget &view)
{
    for (int i = 0; i < 3; ++i) {
        if (!QTest::qWaitFor([&] { return view.viewState() == stateReady && view.worker()->isIdle(); }, loadTimeout))
            return false;
        QCoreApplication::processEvents();
    }
    return view.viewState() == stateReady && view.worker()->isIdle();
}

// Loading may start only once the view has taken in the new folder and waits for the go-ahead.
// Returns false on a timeout or when the load does not start.
bool loadFolder(vorlaneWidget &view, const QString &folder)
{
    view.changeDirs({}, QSet<QString> { folder });
    if (!QTest::qWaitFor([&] { return view.viewState() == stateAwaitingLoad; }, loadTimeout))
        return false;
    return view.load() && settle(view);
}

enum class layout { plane, sphere, planeZoomed, grid };

void setLayout(vorlaneWidget &view, layout how)
{
    view.setSortMode(how == layout::grid ? sortByName : sortByColor, true);
    view.enableSphere(how == layout::sphere, true);
    // Zoom is reset before zooming in, so the steps do not add up over repeated calls.
    view.resetZoom(true);
    if (how == layout::planeZoomed) {
        for (int i = 0; i < 20; ++i) // 1.1^20: about 7 times the whole map
            view.zoomIn(true);
    }
    QCoreApplication::processEvents();
}

// The benchmark library may call this several times while it looks for a suitable number of
// iterations, so the setup is repeated; only the loop over the state is timed.
void paintFrames(benchmark::State &state, vorlaneWidget *view, layout how, unsigned images, QString savePath)
{
    setLayout(*view, how);
    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&frame); // the first frame after a change lays out and draws the overview
    // After this error the loop below runs no iterations, and the benchmark is reported as failed.
    if (!savePath.isEmpty() && !frame.save(savePath))
        state.SkipWithError("cannot save the frame");
    for (auto _ : state) {
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["images"] = images;
    // A rate is divided by the measured time: 50 frames in 2 seconds show as 25.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Appends copies - 1 copies of every record and lays the map out anew: the
// loaded map repeated in tiles, squeezed into the larger map's side.
void multiplyCollection(vorlaneWidget &view, int copies)
{
    workingSet &set = view.collection();
    QMutexLocker lock(&set.listMutex);
    const unsigned side = set.mapSide;
    const std::vector<thumbnail *> originals = [&] {
        std::vector<thumbnail *> records;
        for (thumbnail &t : set.allThumbs)
            records.push_back(&t);
        return records;
    }();
    const unsigned tiles = unsigned(std::ceil(std::sqrt(double(copies))));
    set.sizeMap(unsigned(originals.size()) * unsigned(copies));
    const unsigned newSide = set.mapSide;
    auto place = [&](thumbnail &t, unsigned x, unsigned y, int copy) {
        const quint64 tiledX = x + quint64(side) * unsigned(copy % int(tiles));
        const quint64 tiledY = y + quint64(side) * unsigned(copy / int(tiles));
        t.gridX = qint32(tiledX * newSide / (quint64(side) * tiles));
        t.gridY = qint32(tiledY * newSide / (quint64(side) * tiles));
    };
    for (int copy = 1; copy < copies; ++copy) {
        for (const thumbnail *original : originals) {
            thumbnail *t = set.append(*original);
            // Bytes of its own (the original's may stay in the database file).
            const QByteArray bytes = original->jpegBytes();
            t->jpegData = QByteArray(bytes.constData(), bytes.size());
            place(*t, unsigned(original->gridX), unsigned(original->gridY), copy);
        }
    }
    for (thumbnail *t : originals)
        place(*t, unsigned(t->gridX), unsigned(t->gridY), 0);
    set.expectedCount = unsigned(set.allThumbs.size());
    view.session()->placeMap();
}

// Leaves the size alone unless the text has exactly two parts. Both sides must be at least 100.
bool parseSize(const QString &text, QSize &size)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    if (parts.size() == 2)
        size = QSize(parts[0].toInt(&okW), parts[1].toInt(&okH));
    return okW && okH && size.width() >= 100 && size.height() >= 100;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QStandardPaths::setTestModeEnabled(true); // keeps the user's settings out of it
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString saveDir;
    int copies = 1;
    while (args.size() >= 2 && (args[0] == QLatin1String("--save") || args[0] == QLatin1String("--copies"))) {
        if (args[0] == QLatin1String("--save"))
            saveDir = args[1];
        else
            copies = std::max(args[1].toInt(), 0);
        args = args.mid(2);
    }
    QSize windowSize(1280, 800);
    if (copies < 1 || args.isEmpty() || args.size() > 2 || !QFileInfo(args[0]).isDir()
        || (args.size() == 2 && !parseSize(args[1], windowSize))) {
        std::fputs("usage: paint_frame [--benchmark_...] [--save DIR] [--copies K] FOLDER [WIDTHxHEIGHT]\n"
                   "Caches are read from and written to $VORLANE_CACHE_DIR.\n",
            stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("VORLANE_CACHE_DIR"))
        std::fputs("paint_frame: VORLANE_CACHE_DIR is not set; the caches go beside the program\n", stderr);

    auto view = std::make_unique<vorlaneWidget>();
    view->resize(windowSize);
    QMetaObject::invokeMethod(view.get(), "splashWindowShown");
    QElapsedTimer clock;
    clock.start();
    if (!loadFolder(*view, QFileInfo(args[0]).absoluteFilePath())) {
        std::fprintf(stderr, "paint_frame: loading %s did not finish\n", qPrintable(args[0]));
        return 1;
    }
    if (copies > 1) {
        multiplyCollection(*view, copies);
        // A new size lays the view out anew.
        view->resize(windowSize + QSize(1, 1));
        view->resize(windowSize);
    }
    const qint64 loadMs = clock.elapsed();
    unsigned images = 0;
    {
        QMutexLocker lock(&view->collection().listMutex);
        images = unsigned(view->collection().allThumbs.size());
    }
    if (images == 0) {
        std::fprintf(stderr, "paint_frame: no images loaded from %s\n", qPrintable(args[0]));
        return 1;
    }
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        std::fputs("paint_frame: the view was never shown\n", stderr);
        return 1;
    }
    std::printf("paint_frame: %u images loaded into the view in %.2f s, peak resident memory %ld MB, "
                "%.1f KB per image; frames of %dx%d pixels\n",
        images, loadMs / 1000.0, statusKb("VmHWM") / 1024, double(statusKb("VmHWM")) / images, windowSize.width(),
        windowSize.height());
    std::fflush(stdout);

    const struct {
        const char *name;
        layout how;
    } layouts[] = { { "plane", layout::plane }, { "sphere", layout::sphere },
        { "plane_zoomed_7x", layout::planeZoomed }, { "grid", layout::grid } };
    for (const auto &entry : layouts) {
        benchmark::RegisterBenchmark(
            (QByteArrayLiteral("frame/") + entry.name + '/' + QByteArray::number(images)).constData(), paintFrames,
            view.get(), entry.how, images,
            saveDir.isEmpty() ? QString() : saveDir + QLatin1Char('/') + QLatin1String(entry.name) + ".png")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
