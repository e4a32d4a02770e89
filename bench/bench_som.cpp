// Time to arrange 1,000 to 100,000 images on the colour map, from initMap
// through all 25 passes, as the worker runs it, against the plain full scan
// that every record made before the search had its tree and, at 40,000 and
// 100,000, against the map as it was before its helper thread (both in
// tests/arrangement). VORLANE_BENCH_SOM_MILLION=1 adds 1,000,000 images.
//
// The vectors come from the real sample photos, measured the way a load
// measures them, plus crops, mirror images and colour shifts of those photos
// (a photo collection holds many similar shots), filled up to the size with
// copies under small Gaussian noise. Everything is drawn from fixed seeds, so
// every run trains on the same data.
//
// The full scan runs completely up to 10,000 images, where its positions must
// equal the map's. At 40,000 and 100,000 it would take many minutes, so it runs
// its first pass only and the whole is estimated from the share of the first
// pass in the largest complete run. The previous map must give the positions
// of the map too.

#include "arrangement/som.h"
#include "collection/imageloader.h"
#include "record/thumbnail.h"
#include "features/features.h"
#include "imaging/array.h"
#include "imaging/imageerror.h"
#include "previoussom.h"
#include "referencesom.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using featureVector = std::array<double, somVectorSize>;

constexpr int ThumbSize = 128;
// Side the crops are cut from, before they are scaled to a thumbnail.
constexpr int CropSourceSize = 512;
// Crops, mirror images and colour shifts made of every photo.
constexpr int VariantsPerPhoto = 31;
// Standard deviation of the jitter, as a share of each component's spread
// over the photos and their variants.
constexpr double JitterShare = 0.05;
constexpr size_t LargestCollection = 100000;
// The opt-in size, and the variable that asks for it.
constexpr size_t MillionCollection = 1000000;
constexpr const char *MillionVariable = "VORLANE_BENCH_SOM_MILLION";
// Largest size the full scan runs completely.
constexpr long LargestFullReference = 10000;

QString photosDir()
{
    return QStringLiteral(VORLANE_SHARED_DIR "/photos");
}

// The picture a load would measure: reduced JPEG decoding, Qt otherwise.
QImage loadPicture(const QString &path, int size)
{
    QImage picture = imageLoader::loadReducedJpeg(path, size);
    if (picture.isNull())
        picture = imageLoader::loadWithQt(path, size);
    return picture;
}

bool measure(const QImage &picture, featureVector &out)
{
    thumbnail record;
    record.image = picture;
    try {
        computeFeatures(record);
    } catch (const imageError &) {
        return false;
    }
    std::copy(std::begin(record.features), std::end(record.features), out.begin());
    return true;
}

void shiftColours(QImage &picture, double red, double green, double blue)
{
    const auto scaled = [](int value, double gain) { return std::clamp(int(std::lround(value * gain)), 0, 255); };
    for (int y = 0; y < picture.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(scaled(qRed(p), red), scaled(qGreen(p), green), scaled(qBlue(p), blue), qAlpha(p));
        }
    }
}

// A crop of 55 to 100 % of each side, mirrored every other time, with the
// channels scaled by 0.8 to 1.2 around a common brightness change.
QImage variantOf(const QImage &source, std::mt19937 &random)
{
    std::uniform_real_distribution<double> share(0.55, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> brightness(0.8, 1.2);
    std::uniform_real_distribution<double> tint(0.9, 1.1);

    const int width = std::max(16, int(source.width() * share(random)));
    const int height = std::max(16, int(source.height() * share(random)));
    const int left = int((source.width() - width) * unit(random));
    const int top = int((source.height() - height) * unit(random));
    QImage picture = scaleToThumbnail(source.copy(left, top, width, height), ThumbSize);
    if (unit(random) < 0.5)
        picture = picture.mirrored(true, false);
    const double b = brightness(random);
    shiftColours(picture, b * tint(random), b * tint(random), b * tint(random));
    return picture;
}

// The photos and their variants, in a fixed order.
std::vector<featureVector> photoVectors()
{
    std::vector<featureVector> out;
    std::mt19937 random(17);
    const QDir dir(photosDir());
    const QStringList names = dir.entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        featureVector v;
        if (!measure(loadPicture(dir.filePath(name), ThumbSize), v))
            continue;
        out.push_back(v);

        const QImage source = loadPicture(dir.filePath(name), CropSourceSize).convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < VariantsPerPhoto; ++i) {
            if (measure(variantOf(source, random), v))
                out.push_back(v);
        }
    }
    return out;
}

size_t &photoVectorCount()
{
    static size_t count = 0;
    return count;
}

bool millionRequested()
{
    return qEnvironmentVariableIntValue(MillionVariable) > 0;
}

// LargestCollection vectors: every photo vector once, then jittered copies,
// shuffled so that any leading part is a sample of the whole. With the
// million asked for, more jittered copies follow, shuffled among themselves,
// so that the first LargestCollection stay the same.
const std::vector<featureVector> &collection()
{
    static const std::vector<featureVector> vectors = [] {
        const std::vector<featureVector> base = photoVectors();
        photoVectorCount() = base.size();
        std::vector<featureVector> out;
        if (base.empty())
            return out;

        featureVector spread {};
        for (unsigned k = 0; k < somVectorSize; ++k) {
            double sum = 0, squares = 0;
            for (const featureVector &v : base) {
                sum += v[k];
                squares += v[k] * v[k];
            }
            const double mean = sum / double(base.size());
            spread[k] = std::sqrt(std::max(0.0, squares / double(base.size()) - mean * mean));
        }

        std::mt19937 random(4711);
        std::normal_distribution<double> noise(0.0, 1.0);
        const auto jittered = [&](size_t i) {
            featureVector v = base[i % base.size()];
            for (unsigned k = 0; k < somVectorSize; ++k)
                v[k] += JitterShare * spread[k] * noise(random);
            return v;
        };
        out = base;
        for (size_t i = 0; out.size() < LargestCollection; ++i)
            out.push_back(jittered(i));
        out.resize(LargestCollection);
        std::shuffle(out.begin(), out.end(), random);
        if (millionRequested()) {
            random.seed(4712);
            out.reserve(MillionCollection);
            for (size_t i = 0; out.size() < MillionCollection; ++i)
                out.push_back(jittered(i));
            std::shuffle(out.begin() + LargestCollection, out.end(), random);
        }
        return out;
    }();
    return vectors;
}

// Figures of one collection size, for the summary.
struct sizeFigures {
    double seconds = 0; // the map, wall clock
    double cpuSeconds = 0;
    double referenceSeconds = 0; // the full scan, wall clock
    double referenceCpuSeconds = 0;
    bool referenceEstimated = false;
    double previousSeconds = 0; // the previous map, wall clock
    double previousCpuSeconds = 0;
};

std::map<long, sizeFigures> &figures()
{
    static std::map<long, sizeFigures> bySize;
    return bySize;
}

// Positions of the map's last run by size, for the comparison with the scan.
std::map<long, std::vector<std::pair<qint32, qint32>>> &mapPositions()
{
    static std::map<long, std::vector<std::pair<qint32, qint32>>> bySize;
    return bySize;
}

// Share of the first pass in a complete run of the scan, from the largest one.
double &firstPassShare()
{
    static double share = 0;
    return share;
}

bool fillRecords(benchmark::State &state, array<somRecord> &records)
{
    const std::vector<featureVector> &vectors = collection();
    if (vectors.size() < records.count()) {
        state.SkipWithError("no sample photos");
        return false;
    }
    for (size_t i = 0; i < records.count(); ++i)
        std::copy(vectors[i].begin(), vectors[i].end(), records[i].vector);
    return true;
}

std::vector<std::pair<qint32, qint32>> positionsOf(const array<somRecord> &records)
{
    std::vector<std::pair<qint32, qint32>> positions;
    positions.reserve(records.count());
    for (const somRecord &record : records)
        positions.emplace_back(record.x, record.y);
    return positions;
}

void BM_somArrange(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    array<somRecord> records(n);
    if (!fillRecords(state, records))
        return;

    unsigned cells = 0;
    unsigned width = 0;
    bool trained = true;
    for (auto _ : state) {
        som<double> map;
        map.setMapAreaFactor(1.3);
        map.initMap(records);
        trained = map.train() && trained;
        cells = map.cellCount();
        width = map.width();
    }

    // A figure for a map that lost images would be worthless.
    std::vector<bool> taken(cells, false);
    for (const somRecord &record : records) {
        const size_t cell = size_t(record.y) * width + size_t(record.x);
        if (!trained || record.x < 0 || record.y < 0 || unsigned(record.x) >= width || cell >= cells || taken[cell]) {
            state.SkipWithError("records do not hold distinct cells");
            return;
        }
        taken[cell] = true;
    }
    mapPositions()[long(n)] = positionsOf(records);

    state.counters["images/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cells"] = double(cells);
    state.SetLabel(std::to_string(n) + " images, 25 passes");
}
BENCHMARK(BM_somArrange)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_somArrange)->Arg(4000)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_somArrange)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_somArrange)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_somArrange)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The map before its helper thread; its positions must be the map's.
void BM_previousArrange(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    array<somRecord> records(n);
    if (!fillRecords(state, records))
        return;

    bool trained = true;
    for (auto _ : state) {
        previousSom<double> map;
        map.setMapAreaFactor(1.3);
        map.initMap(records);
        trained = map.train() && trained;
    }
    const auto found = mapPositions().find(long(n));
    if (!trained || (found != mapPositions().end() && found->second != positionsOf(records))) {
        state.SkipWithError("the map's positions differ from the previous map's");
        return;
    }
    state.counters["images/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(n) + " images, 25 passes, previous map");
}
BENCHMARK(BM_previousArrange)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_previousArrange)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Seconds from the start of train to the end of its first pass.
struct firstPassClock {
    std::chrono::steady_clock::time_point start;
    double seconds = 0;
    int calls = 0;
    // Set to stop the scan after its first pass.
    QMutex *mutex = nullptr;
    bool *abortFlag = nullptr;

    static void hook(void *userData)
    {
        auto *self = static_cast<firstPassClock *>(userData);
        if (self->calls++ == 0) {
            self->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - self->start).count();
            if (self->mutex) {
                QMutexLocker locker(self->mutex);
                *self->abortFlag = true;
            }
        }
    }
};

// The full scan, all 25 passes; its positions must be the map's.
void BM_referenceArrange(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    array<somRecord> records(n);
    if (!fillRecords(state, records))
        return;

    firstPassClock clock;
    bool trained = true;
    for (auto _ : state) {
        referenceSom<double> map;
        map.setMapAreaFactor(1.3);
        map.setProgressHook(&firstPassClock::hook, &clock, 1);
        clock.calls = 0;
        clock.start = std::chrono::steady_clock::now();
        map.initMap(records);
        trained = map.train() && trained;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock.start).count();
        firstPassShare() = clock.seconds / seconds;
    }
    const auto found = mapPositions().find(long(n));
    if (!trained || (found != mapPositions().end() && found->second != positionsOf(records))) {
        state.SkipWithError("the map's positions differ from the full scan's");
        return;
    }
    state.counters["images/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(n) + " images, 25 passes, full scan");
}
BENCHMARK(BM_referenceArrange)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_referenceArrange)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_referenceArrange)->Arg(LargestFullReference)->Iterations(1)->Unit(benchmark::kMillisecond);

// The full scan's first pass, from initMap on.
void BM_referenceFirstPass(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    array<somRecord> records(n);
    if (!fillRecords(state, records))
        return;
    QMutex mutex;
    bool abortFlag = false;
    firstPassClock clock;
    clock.mutex = &mutex;
    clock.abortFlag = &abortFlag;
    for (auto _ : state) {
        referenceSom<double> map;
        map.setMapAreaFactor(1.3);
        map.setProgressHook(&firstPassClock::hook, &clock, 1);
        abortFlag = false;
        clock.calls = 0;
        map.initMap(records, &mutex, &abortFlag);
        map.train();
    }
    state.SetLabel(std::to_string(n) + " images, first pass of the full scan");
}
BENCHMARK(BM_referenceFirstPass)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_referenceFirstPass)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The console output, plus the seconds of every finished run for the summary.
class summaryReporter : public benchmark::ConsoleReporter
{
public:
    explicit summaryReporter(OutputOptions options)
        : ConsoleReporter(options)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            const std::string name = run.run_name.function_name;
            const long size = std::stol(run.run_name.args);
            const double seconds = run.real_accumulated_time / double(run.iterations);
            const double cpuSeconds = run.cpu_accumulated_time / double(run.iterations);
            sizeFigures &f = figures()[size];
            if (name == "BM_somArrange") {
                f.seconds = seconds;
                f.cpuSeconds = cpuSeconds;
            } else if (name == "BM_referenceArrange") {
                f.referenceSeconds = seconds;
                f.referenceCpuSeconds = cpuSeconds;
            } else if (name == "BM_previousArrange") {
                f.previousSeconds = seconds;
                f.previousCpuSeconds = cpuSeconds;
            } else if (name == "BM_referenceFirstPass" && firstPassShare() > 0) {
                f.referenceSeconds = seconds / firstPassShare();
                f.referenceCpuSeconds = cpuSeconds / firstPassShare();
                f.referenceEstimated = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSummary()
{
    std::printf("\nmap arrangement (25 passes, 1.3 cells per image), wall clock and process CPU time:\n");
    std::printf("  %7s  %9s %9s %10s  %10s %10s  %9s %9s  %10s %10s  %9s %9s\n", "images", "map s", "cpu s",
        "images/s", "scan s", "scan cpu s", "speed-up", "cpu", "before s", "before cpu", "speed-up", "cpu");
    bool estimated = false;
    for (const auto &[size, f] : figures()) {
        if (f.seconds <= 0)
            continue;
        std::printf("  %7ld  %9.3f %9.3f %10.0f", size, f.seconds, f.cpuSeconds, double(size) / f.seconds);
        if (f.referenceSeconds > 0) {
            const char *mark = f.referenceEstimated ? "*" : " ";
            std::printf("  %9.1f%s %9.1f%s  %8.1fx %8.1fx", f.referenceSeconds, mark, f.referenceCpuSeconds, mark,
                f.referenceSeconds / f.seconds, f.referenceCpuSeconds / f.cpuSeconds);
            estimated = estimated || f.referenceEstimated;
        } else if (f.previousSeconds > 0) {
            std::printf("  %10s %10s  %9s %9s", "", "", "", "");
        }
        if (f.previousSeconds > 0)
            std::printf("  %10.3f %10.3f  %8.2fx %8.2fx", f.previousSeconds, f.previousCpuSeconds,
                f.previousSeconds / f.seconds, f.previousCpuSeconds / f.cpuSeconds);
        std::printf("\n");
    }
    std::printf("  before: the map before its helper thread (one thread), whose positions the map's equal; the map ran "
                "on %u thread(s)\n",
        som<double>().threadCount());
    if (estimated)
        std::printf("  * estimated: the scan's first pass, measured, divided by the first pass's share (%.3f) of the "
                    "complete %ld-image run\n",
            firstPassShare(), LargestFullReference);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (millionRequested()) {
        // About 1.2 GB of map; some minutes on two cores.
        benchmark::RegisterBenchmark("BM_somArrange", BM_somArrange)
            ->Arg(long(MillionCollection))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime();
    }
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const size_t count = collection().size();
    std::printf("collection: %zu vectors, %zu of them measured on the photos in %s and their variants\n", count,
        photoVectorCount(), qPrintable(photosDir()));
    // Colour only on a terminal, as the library's own console output does.
    summaryReporter reporter(
        isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary();
    return 0;
}
