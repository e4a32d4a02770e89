// make_photos: writes COUNT distinct JPEG photos of one size into a folder,
// made from a folder of source photos by crops, flips and colour shifts, with
// optional grain so that large photos cost as much to decode as a camera's.
// The same arguments always give the same files; files already there are
// kept, so an interrupted run resumes where it stopped, and photo N is the
// same file in every collection made with the same options.
//
// Usage: make_photos [--size WxH] [--quality Q] [--grain G] [--portrait-every K]
//                    [--jobs J] SOURCE_DIR OUT_DIR COUNT

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Turns photo numbers into JPEG files with a pool of threads. The sources are decoded into memory
// first and only read after that. Each thread takes the next number from a shared counter, has
// recipeFor derive crop, flips and colours from it, and has writePhoto sample the source straight
// into the encoder. Random numbers are seeded by the photo number, not by thread or order of work,
// so the number of jobs does not change the output. A photo gets its final name only once its file
// is complete.
struct options {
    int width = 640;
    int height = 480;
    int quality = 85;
    int grain = 0;
    int portraitEvery = 3; // every K-th photo portrait; 0 for none
    int count = 0;
    QString outDir;
};

// splitmix64: a small deterministic generator, the same on every machine.
class random64
{
public:
    explicit random64(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next()
    {
        // Unsigned arithmetic wraps, so the state may run past 64 bits without harm. Changing a
        // constant or a shift changes every photo.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // A number in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / double(1ULL << 53); }

private:
    std::uint64_t m_state;
};

// How photo `index` is made from its source.
struct recipe {
    QRectF crop; // in source pixels
    bool flipX = false;
    bool flipY = false;
    double gain[3] = { 1, 1, 1 };
    double offset[3] = { 0, 0, 0 };
    // Output size in pixels, already swapped for a portrait photo.
    int width = 0;
    int height = 0;
};

// Draws from one generator in a fixed order, so adding, removing or moving a draw changes the
// photos that follow from it. The number of sources counts too, as it decides where the first
// round ends.
recipe recipeFor(int index, int sources, const QSize &source, const options &opts)
{
    random64 rng(std::uint64_t(index) * 7919 + 17);
    recipe r;
    // With K = 3, photos 2, 5, 8 and so on are portrait; with K = 0 the first test also prevents a
    // division by zero.
    const bool portrait = opts.portraitEvery > 0 && index % opts.portraitEvery == opts.portraitEvery - 1;
    r.width = portrait ? opts.height : opts.width;
    r.height = portrait ? opts.width : opts.height;
    // The first round of photos shows the sources nearly whole; later rounds
    // crop tighter and shift colours, so that no two photos are alike.
    const bool firstRound = index < sources;
    const double fraction = firstRound ? 1.0 : rng.uniform(0.45, 0.95);
    const double aspect = double(r.width) / r.height;
    // Finds the largest crop of the output's shape inside the allowed fraction. A whole 4000x3000
    // source for a 480x640 portrait starts as 4000x5333, which is too tall, so it becomes
    // 2250x3000.
    double cropW = source.width() * fraction;
    double cropH = cropW / aspect;
    if (cropH > source.height() * fraction) {
        cropH = source.height() * fraction;
        cropW = cropH * aspect;
    }
    // The crop is never larger than the source, so the upper bounds are not negative and the crop
    // stays inside the picture.
    const double x = rng.uniform(0, source.width() - cropW);
    const double y = rng.uniform(0, source.height() - cropH);
    r.crop = QRectF(x, y, cropW, cropH);
    if (!firstRound) {
        // Separate bits of one number decide the flips: bit 0 mirrors half of the photos, bits 1
        // and 2 together turn over a quarter.
        const std::uint64_t bits = rng.next();
        r.flipX = bits & 1;
        r.flipY = (bits & 6) == 6; // upside down now and then
        for (int c = 0; c < 3; ++c) {
            r.gain[c] = rng.uniform(0.8, 1.2);
            r.offset[c] = rng.uniform(-24, 24);
        }
    }
    return r;
}

// Samples the crop bilinearly, row by row, into the JPEG encoder.
bool writePhoto(const QImage &source, const recipe &r, const options &opts, int index, const QString &path)
{
    // Written under another name, so that an interrupted run leaves no half photo that the next
    // run would take for a finished one.
    const QString partial = path + QStringLiteral(".part");
    FILE *file = std::fopen(QFile::encodeName(partial).constData(), "wb");
    if (!file)
        return false;

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(r.width);
    cinfo.image_height = JDIMENSION(r.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before; they also overwrite
    // quality and sampling, so those are set after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, opts.quality, TRUE);
    // 4:2:2 chroma, as most cameras write.
    cinfo.comp_info[0].h_samp_factor = 2;
    // The library's default is 2 here, which would halve the chroma vertically as well.
    cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);

    // Seeded apart from the recipe, so turning grain on or off leaves crop and colours as they
    // were.
    random64 grain(std::uint64_t(index) * 104729 + 3);
    std::vector<JSAMPLE> row(std::size_t(r.width) * 3);
    // Fixed point: weights in 1/256, colours (after gain and offset) in 1/16 levels.
    std::vector<int> x0(r.width), x1(r.width), wx(r.width);
    const double scaleX = r.crop.width() / r.width;
    const double scaleY = r.crop.height() / r.height;
    const int maxX = source.width() - 1;
    const int maxY = source.height() - 1;
    for (int x = 0; x < r.width; ++x) {
        const int column = r.flipX ? r.width - 1 - x : x;
        // Maps pixel centres to pixel centres. With a scale of 2 and a crop starting at 0, column
        // 0 samples at 0.5, halfway between source pixels 0 and 1, giving a weight of 128. The
        // clamp catches samples that fall half a pixel outside the edge when enlarging.
        const double sx = std::clamp(r.crop.left() + (column + 0.5) * scaleX - 0.5, 0.0, double(maxX));
        // Offsets are in bytes, three to a pixel. At the last column both neighbours are the same
        // pixel, so nothing is read past the row.
        x0[x] = int(sx) * 3;
        x1[x] = std::min(int(sx) + 1, maxX) * 3;
        wx[x] = int((sx - int(sx)) * 256);
    }
    // Gain and offset are worked out once per channel and level, not per pixel. Entries may lie
    // below 0 or above 255 levels; they are clamped only after blending and grain.
    int lut[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            lut[c][v] = int(std::lround((v * r.gain[c] + r.offset[c]) * 16));

    for (int y = 0; y < r.height; ++y) {
        const int line = r.flipY ? r.height - 1 - y : y;
        const double sy = std::clamp(r.crop.top() + (line + 0.5) * scaleY - 0.5, 0.0, double(maxY));
        const int y0 = int(sy);
        const int y1 = std::min(y0 + 1, maxY);
        const int wy = int((sy - y0) * 256);
        const uchar *top = source.constScanLine(y0);
        const uchar *bottom = source.constScanLine(y1);
        JSAMPLE *out = row.data();
        for (int x = 0; x < r.width; ++x) {
            const uchar *a = top + x0[x], *b = top + x1[x];
            const uchar *c = bottom + x0[x], *d = bottom + x1[x];
            // One random number gives the grain of all three channels.
            const std::uint64_t noise = opts.grain > 0 ? grain.next() : 0;
            for (int ch = 0; ch < 3; ++ch) {
                const int upper = lut[ch][a[ch]] * 256 + (lut[ch][b[ch]] - lut[ch][a[ch]]) * wx[x];
                const int lower = lut[ch][c[ch]] * 256 + (lut[ch][d[ch]] - lut[ch][c[ch]]) * wx[x];
                // The largest entry is (255 * 1.2 + 24) * 16 = 5280, and 5280 * 65536 is about 346
                // million, which leaves room in an int for the grain.
                int value = upper * 256 + (lower - upper) * wy; // 1/16 levels times 65536
                // Each channel takes its own 16 bits, centred on zero. One level is 16 * 65536 = 1
                // << 20 here, and 32768 * 32 is the same number, so a grain of 10 adds between -10
                // and +10 levels.
                if (opts.grain > 0)
                    value += (int((noise >> (ch * 16)) & 0xffff) - 32768) * opts.grain * 32;
                // Adding half a level before the shift rounds to the nearest level.
                out[x * 3 + ch] = JSAMPLE(std::clamp((value + (1 << 19)) >> 20, 0, 255));
            }
        }
        JSAMPROW rows[1] = { out };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The error flag must be read before the stream is closed, and closing can fail too, when the
    // last buffered bytes do not fit on the disk.
    const bool written = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !written) {
        QFile::remove(partial);
        return false;
    }
    // Does not replace an existing file: if the name has been taken meanwhile, this returns false
    // and the photo counts as failed.
    return QFile::rename(partial, path);
}

// Accepts exactly two numbers around a lower-case x, each from 8 to 20000. The outputs are
// overwritten even when it returns false.
bool parseSize(const QString &text, int &width, int &height)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return false;
    bool okW = false, okH = false;
    width = parts[0].toInt(&okW);
    height = parts[1].toInt(&okH);
    return okW && okH && width >= 8 && height >= 8 && width <= 20000 && height <= 20000;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.setApplicationDescription(
        QStringLiteral("Writes COUNT distinct JPEG photos made from SOURCE_DIR into OUT_DIR."));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Landscape size, WxH."),
        QStringLiteral("WxH"), QStringLiteral("640x480"));
    const QCommandLineOption qualityOption(
        QStringLiteral("quality"), QStringLiteral("JPEG quality."), QStringLiteral("Q"), QStringLiteral("85"));
    const QCommandLineOption grainOption(QStringLiteral("grain"), QStringLiteral("Grain amplitude in levels."),
        QStringLiteral("G"), QStringLiteral("0"));
    const QCommandLineOption portraitOption(QStringLiteral("portrait-every"),
        QStringLiteral("Every K-th photo is portrait (0: none)."), QStringLiteral("K"), QStringLiteral("3"));
    const QCommandLineOption jobsOption(QStringLiteral("jobs"), QStringLiteral("Threads (default: every core)."),
        QStringLiteral("J"), QString::number(QThread::idealThreadCount()));
    parser.addOptions({ sizeOption, qualityOption, grainOption, portraitOption, jobsOption });
    parser.addPositionalArgument(QStringLiteral("SOURCE_DIR"), QStringLiteral("Folder of source JPEG photos."));
    parser.addPositionalArgument(QStringLiteral("OUT_DIR"), QStringLiteral("Folder the photos are written to."));
    parser.addPositionalArgument(QStringLiteral("COUNT"), QStringLiteral("Number of photos."));
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    options opts;
    bool countOk = false;
    bool qualityOk = false, grainOk = false, portraitOk = false, jobsOk = false;
    if (args.size() == 3)
        opts.count = args[2].toInt(&countOk);
    opts.quality = parser.value(qualityOption).toInt(&qualityOk);
    opts.grain = parser.value(grainOption).toInt(&grainOk);
    opts.portraitEvery = parser.value(portraitOption).toInt(&portraitOk);
    const int jobs = parser.value(jobsOption).toInt(&jobsOk);
    // The argument count is tested first, and parseSize fills in the size as a side effect. The
    // grain limit of 128 also keeps the sums in writePhoto within an int.
    if (args.size() != 3 || !countOk || opts.count < 1 || !parseSize(parser.value(sizeOption), opts.width, opts.height)
        || !qualityOk || opts.quality < 1 || opts.quality > 100 || !grainOk || opts.grain < 0 || opts.grain > 128
        || !portraitOk || opts.portraitEvery < 0 || !jobsOk || jobs < 1) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }

    const QDir sourceDir(args[0]);
    // Sorted by name, because a photo's source is chosen by position in this list.
    const QStringList names = sourceDir.entryList(
        { QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.JPG") }, QDir::Files, QDir::Name);
    std::vector<QImage> sources;
    for (const QString &name : names) {
        QImageReader reader(sourceDir.filePath(name));
        // Applies the orientation stored in the photo, so that crops are planned on the upright
        // picture.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "make_photos: cannot read %s: %s\n", qPrintable(sourceDir.filePath(name)),
                qPrintable(reader.errorString()));
            return 1;
        }
        // writePhoto steps through the rows at three bytes per pixel and relies on this format.
        sources.push_back(image.convertToFormat(QImage::Format_RGB888));
    }
    if (sources.empty()) {
        std::fprintf(stderr, "make_photos: no JPEG photos in %s\n", qPrintable(args[0]));
        return 1;
    }
    opts.outDir = args[1];
    if (!QDir().mkpath(opts.outDir)) {
        std::fprintf(stderr, "make_photos: cannot make %s\n", qPrintable(opts.outDir));
        return 1;
    }

    // Six digits whatever the count: photo N has one name in every collection.
    const int digits = std::max(6, int(std::to_string(opts.count - 1).size()));
    std::atomic<int> next { 0 };
    // The number of a photo that failed, or -1 while none has.
    std::atomic<int> failed { -1 };
    auto work = [&] {
        // The increment is atomic, so no two threads get the same photo. After a failure the other
        // threads finish the photo in hand and then stop.
        for (int index = next++; index < opts.count && failed < 0; index = next++) {
            const QString path
                = QDir(opts.outDir).filePath(QStringLiteral("photo-%1.jpg").arg(index, digits, 10, QLatin1Char('0')));
            if (QFileInfo::exists(path))
                continue;
            const int s = index % int(sources.size());
            const recipe r = recipeFor(index, int(sources.size()), sources[s].size(), opts);
            if (!writePhoto(sources[s], r, opts, index, path))
                failed = index;
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the main thread works too: 8 jobs for 3 photos start two extra threads.
    for (int i = 1; i < std::min(jobs, opts.count); ++i)
        threads.emplace_back(work);
    work();
    // The threads use local variables by reference, so they must end before main returns.
    for (std::thread &t : threads)
        t.join();
    if (failed >= 0) {
        std::fprintf(stderr, "make_photos: cannot write photo %d into %s\n", int(failed), qPrintable(opts.outDir));
        return 1;
    }
    return 0;
}
