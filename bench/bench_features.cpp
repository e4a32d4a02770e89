// Cost of the visual descriptors per thumbnail and of the block distance per
// candidate-example pair, on thumbnails of the real sample photos. The smooth
// 44 x 44 scale that starts the block descriptor is measured on its own as the
// Qt share of that work.

#include "features/features.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <cstdio>
#include <vector>

namespace
{

// Times four steps of the visual features over one shared list of thumbnails, which is loaded on
// first use and then kept for the whole run. Each benchmark walks the list round-robin and skips
// with an error when it holds too few records. The records are handed out by reference and the
// descriptors are computed into them, so what one benchmark stores is still there when the next
// starts.
std::vector<thumbnail> &thumbnails()
{
    static std::vector<thumbnail> records = [] {
        std::vector<thumbnail> out;
        const QDir dir(QStringLiteral(VORLANE_SHARED_DIR "/photos"));
        const QStringList names = dir.entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            const QImage photo(dir.filePath(name));
            // Unreadable files are dropped, so the list can be shorter than the folder or empty.
            if (photo.isNull())
                continue;
            thumbnail t;
            // The longer side becomes 128, so a 4000 x 3000 photo gives 128 x 96.
            t.image = photo.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
            t.fileInfo = QFileInfo(dir.filePath(name));
            out.push_back(t);
        }
        return out;
    }();
    return records;
}

void BM_computeFeatures(benchmark::State &state)
{
    std::vector<thumbnail> &records = thumbnails();
    if (records.empty()) {
        state.SkipWithError("no sample photos");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps: three records are visited as 0, 1, 2, 0.
        thumbnail &t = records[i++ % records.size()];
        computeFeatures(t);
        benchmark::DoNotOptimize(t.features);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(records.size()) + " photo thumbnails");
}
BENCHMARK(BM_computeFeatures);

void BM_scaleTo44(benchmark::State &state)
{
    std::vector<thumbnail> &records = thumbnails();
    if (records.empty()) {
        state.SkipWithError("no sample photos");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const QImage small
            = records[i++ % records.size()].image.scaled(44, 44, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(small.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_scaleTo44);

void BM_computeBlockColorPairs(benchmark::State &state)
{
    std::vector<thumbnail> &records = thumbnails();
    if (records.empty()) {
        state.SkipWithError("no sample photos");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        thumbnail &t = records[i++ % records.size()];
        // Drops the pairs left by an earlier round or benchmark, so every round starts without
        // them. The clearing is part of the measured time.
        t.clearBlockColorPairs();
        computeBlockColorPairs(t);
        benchmark::DoNotOptimize(t.blockColorPairs());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_computeBlockColorPairs);

void BM_blockDistance(benchmark::State &state)
{
    std::vector<thumbnail> &records = thumbnails();
    // With a single record both indices below would be 0 and the thumbnail would be compared with
    // itself.
    if (records.size() < 2) {
        state.SkipWithError("no sample photos");
        return;
    }
    // Done before the timed loop, so only the distance is measured.
    for (thumbnail &t : records)
        computeBlockColorPairs(t);
    size_t i = 0;
    for (auto _ : state) {
        const thumbnail &candidate = records[i % records.size()];
        // The next record, wrapping at the end: three records give the pairs 0-1, 1-2 and 2-0.
        const thumbnail &example = records[(i + 1) % records.size()];
        ++i;
        benchmark::DoNotOptimize(blockDistance(candidate, example));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per candidate-example pair");
}
BENCHMARK(BM_blockDistance);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // This call loads the photos before any benchmark runs, which keeps decoding out of the
    // timings.
    std::printf("sample thumbnails: %zu\n", thumbnails().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
