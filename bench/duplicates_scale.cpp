// duplicates_scale: grouping a large collection whose near-duplicate
// signatures are stored. "write" fills a signature cache with COUNT images in
// folders of 1,000; "group" (a fresh process, so that its peak memory is its
// own) reads every folder's signatures back and groups them, and prints the
// times.
//
// The signatures are real ones: windows of the test photos at random places
// and sizes, mirrored now and then, each made distinct by flipping a random
// set of bits in all its hashes alike (as another picture of the same kind
// would differ); one image in ten gets one to three near-duplicates (a few
// bits flipped). Fixed seeds: every run groups the same data.
//
// Usage: duplicates_scale write CACHE_DIR COUNT [PHOTOS_DIR]
//        duplicates_scale group CACHE_DIR COUNT

#include "collection/duplicatefinder.h"
#include "collection/duplicatesignaturestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{

constexpr int FolderSize = 1000;
constexpr int RealSignatures = 4000;

QString folderName(int folder)
{
    return QStringLiteral("/collection/folder%1").arg(folder, 4, 10, QLatin1Char('0'));
}

QString keyOf(int image)
{
    return folderName(image / FolderSize) + QStringLiteral("/img%1.jpg").arg(image, 6, 10, QLatin1Char('0'));
}

// Colour of image i: a function of the picture it shows (its base) and a little noise.
duplicateSignature::colourSummary colourOf(int base, int image)
{
    std::mt19937 pick(quint32(base) * 2654435761u);
    std::uniform_real_distribution<float> luma(20, 230), chroma(-150, 150), detail(20, 400);
    duplicateSignature::colourSummary c;
    c.luma = luma(pick);
    c.cb = chroma(pick);
    c.cr = chroma(pick);
    c.detail = detail(pick);
    std::mt19937 noise(quint32(image) * 40503u + 7);
    std::uniform_real_distribution<float> small(-2, 2);
    c.luma += small(noise);
    c.cb += small(noise);
    c.cr += small(noise);
    return c;
}

std::vector<duplicateSignature::windowHashes> realSignatures(const QString &photos)
{
    std::vector<QImage> sources;
    const QDir dir(photos);
    for (const QString &name : dir.entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name)) {
        QImageReader reader(dir.filePath(name));
        reader.setScaledSize(reader.size().scaled(256, 256, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull())
            sources.push_back(image.convertToFormat(QImage::Format_RGB32));
    }
    if (sources.empty())
        return {};
    std::vector<duplicateSignature::windowHashes> out(RealSignatures);
    const int threads = std::max(1, QThread::idealThreadCount());
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = t; i < RealSignatures; i += threads) {
                std::mt19937 rng(quint32(i) * 7919u + 17);
                const QImage &source = sources[size_t(i) % sources.size()];
                std::uniform_real_distribution<double> share(0.4, 1.0), place(0, 1);
                const int w = int(source.width() * share(rng)), h = int(source.height() * share(rng));
                const int x = int((source.width() - w) * place(rng)), y = int((source.height() - h) * place(rng));
                QImage window
                    = source.copy(x, y, w, h)
                          .scaled(128, 128 * h / std::max(1, w), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                if (rng() % 4 == 0)
                    window = window.mirrored(true, false);
                out[size_t(i)] = duplicateSignature::computeWindows(window);
            }
        });
    for (std::thread &thread : pool)
        thread.join();
    return out;
}

duplicateSignature::windowHashes flipped(duplicateSignature::windowHashes hashes, std::mt19937_64 &rng, int bits)
{
    quint64 mask = 0;
    while (__builtin_popcountll(mask) < bits)
        mask |= quint64(1) << (rng() % 64);
    for (quint64 &hash : hashes)
        hash ^= mask;
    return hashes;
}

int writeCollection(const QString &cacheDir, int count, const QString &photos)
{
    qputenv("VORLANE_CACHE_DIR", cacheDir.toLocal8Bit());
    const auto real = realSignatures(photos);
    if (real.empty()) {
        std::fprintf(stderr, "duplicates_scale: no photos in %s\n", qPrintable(photos));
        return 1;
    }
    duplicateSignatureStore store;
    if (!store.open())
        return 1;
    std::mt19937_64 rng(12345);
    duplicateSignatureStore::folderMap folder;
    int image = 0;
    while (image < count) {
        // A distinct picture, and now and then its copies.
        const int base = image;
        const auto hashes = flipped(real[size_t(rng() % real.size())], rng, 10 + int(rng() % 20));
        const int copies = rng() % 10 == 0 ? 1 + int(rng() % 3) : 0;
        for (int c = 0; c <= copies && image < count; ++c, ++image) {
            duplicateSignatureStore::entry e;
            e.hashes = c == 0 ? hashes : flipped(hashes, rng, int(rng() % 6));
            e.width = 640 >> c;
            e.height = 480 >> c;
            folder.insert(keyOf(image), e);
            (void)base;
            if ((image + 1) % FolderSize == 0 || image + 1 == count) {
                store.write(folderName(image / FolderSize), folder);
                folder.clear();
            }
        }
    }
    std::printf("wrote %d signatures in %d folders\n", count, (count + FolderSize - 1) / FolderSize);
    return 0;
}

int groupCollection(const QString &cacheDir, int count)
{
    qputenv("VORLANE_CACHE_DIR", cacheDir.toLocal8Bit());
    QElapsedTimer total;
    total.start();
    duplicateSignatureStore store;
    if (!store.open())
        return 1;
    std::vector<duplicateCandidate> candidates;
    candidates.reserve(size_t(count));
    const int folders = (count + FolderSize - 1) / FolderSize;
    for (int f = 0; f < folders; ++f) {
        const duplicateSignatureStore::folderMap entries = store.read(folderName(f));
        for (int i = f * FolderSize; i < std::min(count, (f + 1) * FolderSize); ++i) {
            const auto it = entries.constFind(keyOf(i));
            if (it == entries.cend())
                continue;
            duplicateCandidate c;
            c.hashes = it->hashes;
            c.pixels = quint64(it->width) * it->height;
            c.fileSize = 100000 + i;
            c.path = keyOf(i);
            candidates.push_back(std::move(c));
        }
    }
    // Copies share their picture's colour; the base is the first image of a run
    // with equal size steps, so find it from the stored sizes.
    int base = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].pixels == 640u * 480u)
            base = int(i);
        candidates[i].colour = colourOf(base, int(i));
    }
    const qint64 readMs = total.elapsed();
    QElapsedTimer grouping;
    grouping.start();
    const auto groups = duplicateFinder::group(candidates, {});
    const qint64 groupMs = grouping.elapsed();
    size_t duplicates = 0;
    for (const auto &g : groups)
        duplicates += g.members.size() - 1;
    std::printf("%zu images: read %.2f s, grouped %.2f s, total %.2f s; %zu groups, %zu duplicates\n",
        candidates.size(), readMs / 1000.0, groupMs / 1000.0, total.elapsed() / 1000.0, groups.size(), duplicates);
    return candidates.size() == size_t(count) ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("write"))
        return writeCollection(args[2], args[3].toInt(), args.value(4, QStringLiteral(VORLANE_TEST_PHOTOS)));
    if (args.size() == 4 && args[1] == QLatin1String("group"))
        return groupCollection(args[2], args[3].toInt());
    std::fprintf(stderr,
        "usage: duplicates_scale write CACHE_DIR COUNT [PHOTOS_DIR]\n"
        "       duplicates_scale group CACHE_DIR COUNT\n");
    return 2;
}
