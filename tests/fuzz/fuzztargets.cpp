/*
 * Feeds raw bytes to the image decoders, cache readers and search answer parsers, one function per
 * reader. Most functions wrap the input without copying, set up a stream or buffer over it, run
 * the reader and drop what it produced. They return 0 even for input the reader rejects, so only a
 * crash, a sanitizer report or an escaping exception counts as a failure. Two things outlive a
 * call: Qt's image allocation limit and the in-memory file of the JPEG target, which is refilled
 * for each input.
 */
#include "fuzztargets.h"

#include "collection/duplicatesignaturestore.h"
#include "collection/imageloader.h"
#include "collection/mastercache.h"
#include "collection/sortcache.h"
#include "record/thumbnail.h"
#include "collection/thumbnaildatabase.h"
#include "imaging/formatdecoders.h"
#include "imaging/heifdecoder.h"
#include "imaging/imageerror.h"
#include "imaging/imageio.h"
#include "imaging/jxldecoder.h"
#include "internet/flickrresultparser.h"
#include "internet/yahooresultparser.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QImageReader>
#include <QString>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzzTargets
{

namespace
{

// The array borrows the caller's memory, so it must not outlive the call. Having no copy also
// means that a read past the end leaves the caller's own buffer, where a sanitizer can notice it.
QByteArray wrap(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The JPEG reader opens files by name: hand it an in-memory file.
class memoryFile
{
public:
    // A failed creation leaves m_fd at -1, which fill() reports as false.
    memoryFile()
        : m_fd(memfd_create("fuzz-input", 0))
    {
    }
    ~memoryFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Replaces the whole content. Truncating drops the tail of a longer previous input, and
    // rewinding is needed as well because ftruncate does not move the offset: after 100 bytes, a
    // 40-byte input would otherwise land behind a gap of 100 zeros.
    bool fill(const std::uint8_t *data, std::size_t size)
    {
        if (m_fd < 0 || ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0)
            return false;
        std::size_t done = 0;
        while (done < size) {
            // A write may take fewer bytes than asked, so the loop continues from where it
            // stopped. A result of 0 counts as failure, which keeps the loop from spinning.
            const ssize_t n = write(m_fd, data + done, size - done);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }
    // Opening this Linux path gives the reader its own offset starting at 0, although m_fd stands
    // at the end after fill().
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

// Larger pictures are legal but only slow the search down.
constexpr unsigned long MaxPixels = 768ul * 768ul;

// The decoders refuse pictures above Qt's allocation limit before they
// decode: a small limit keeps each input quick.
void limitPictureSize()
{
    static const bool done = [] {
        // The limit is in megabytes and holds for the whole process. 768 x 768 pixels of 4 bytes
        // are 2.25 MB; the division gives 2, and the added 1 makes 3, so a picture of the maximum
        // size still fits.
        QImageReader::setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 1);
        return true;
    }();
    (void)done;
}

// What the loader does with a picture it was handed.
void touch(const QImage &picture)
{
    // Reading the last pixel reaches the far end of the pixel data, which exposes a buffer smaller
    // than the stated size. Rejected input gives a null picture and is skipped.
    if (!picture.isNull())
        (void)picture.pixel(picture.width() - 1, picture.height() - 1);
}

} // namespace

// The leading :: below selects the global heifDecoder, since this function hides that name inside
// the namespace. The JPEG and JPEG XL targets do the same.
int heifDecoder(const std::uint8_t *data, std::size_t size)
{
    limitPictureSize();
    const QByteArray bytes = wrap(data, size);
    // Only what the loader would hand to libheif.
    if (formatDecoders::recognise(bytes.left(formatDecoders::HeadSize)) == formatDecoders::format::Heif)
        touch(::heifDecoder::decode(bytes));
    return 0;
}

int jxlDecoder(const std::uint8_t *data, std::size_t size)
{
    limitPictureSize();
    const QByteArray bytes = wrap(data, size);
    if (formatDecoders::recognise(bytes.left(formatDecoders::HeadSize)) == formatDecoders::format::JpegXl)
        touch(::jxlDecoder::decode(bytes, true));
    return 0;
}

int jpegReader(const std::uint8_t *data, std::size_t size)
{
    // One descriptor serves all inputs, so calls must not overlap.
    static memoryFile file;
    if (!file.fill(data, size))
        return 0;
    const QString path = file.path();
    const QByteArray nativePath = path.toLocal8Bit();
    // Stays 0 until the header has been read. The catch block uses this to tell an unreadable file
    // from one whose pixel data failed.
    unsigned longer = 0;
    try {
        std::unique_ptr<::jpegReader> reader = openJpeg(nativePath.constData());
        if (static_cast<unsigned long>(reader->imageWidth()) * reader->imageHeight() > MaxPixels)
            return 0;
        // Must be read before the reader is moved into decodeInto().
        longer = std::max(reader->imageWidth(), reader->imageHeight());
        // Full size, in the file's own colour space.
        imagev2<unsigned char> full;
        decodeInto(std::move(reader), &full);
    } catch (const imageError &) {
        // With no known size there is nothing to reduce. A failure during decoding goes on
        // instead, because the reduced path opens the file afresh and may take a different course.
        if (longer == 0)
            return 0;
    }
    // The thumbnail path at 1/2, 1/4 and 1/8.
    for (unsigned factor : { 2u, 4u, 8u }) {
        // A longer side of 700 gives 350, 175 and 87. A side of 5 divided by 8 gives 0, which is
        // raised to 1.
        const unsigned target = std::max(1u, longer / factor);
        imageLoader::loadReducedJpeg(path, int(target));
    }
    return 0;
}

int thumbnailRecord(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = wrap(data, size);
    QDataStream in(bytes);
    in.setVersion(thumbnailDatabase::RecordStreamVersion);
    thumbnail record;
    in >> record;
    // The embedded picture is only decoded from a record that was read completely.
    if (in.status() == QDataStream::Ok) {
        const QImage picture = record.picture();
        if (!picture.isNull())
            (void)picture.pixel(0, 0);
    }
    return 0;
}

int thumbnailDatabaseFile(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = wrap(data, size);
    QDataStream in(bytes);
    // The version decides how Qt types are laid out in the stream, so it has to be set before the
    // first read.
    in.setVersion(masterCache::StreamVersion);
    thumbnailDatabase database;
    in >> database;
    return 0;
}

int sortCacheFile(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = wrap(data, size);
    QDataStream in(bytes);
    in.setVersion(masterCache::StreamVersion);
    positionMap positions;
    in >> positions;
    return 0;
}

int duplicateCacheFile(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = wrap(data, size);
    QDataStream in(bytes);
    in.setVersion(masterCache::StreamVersion);
    duplicateSignatureStore::folderMap entries;
    in >> entries;
    return 0;
}

int cacheIndex(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = wrap(data, size);
    QDataStream in(bytes);
    QHash<QString, masterCache::cacheEntry> index;
    QList<quint32> numbers;
    masterCache::parseIndex(in, index, numbers);
    return 0;
}

int flickrAnswer(const std::uint8_t *data, std::size_t size)
{
    // Not const, because QBuffer takes a pointer to a modifiable array. The array must outlive the
    // device; opening it read-only keeps the borrowed input unwritten.
    QByteArray bytes = wrap(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QList<flickrPhoto> photos;
    flickrResultParser parser(&photos);
    parser.setSiteAddress(QStringLiteral("https://site.example"));
    bool ok = false;
    unsigned total = 0;
    // The ok flag is not consulted, so photos collected before a parse error also go through the
    // page address code below.
    parser.read(&device, &ok, &total);
    // What the search does with every photo it was handed.
    for (const flickrPhoto &photo : std::as_const(photos))
        (void)flickrPhotoPageUrl(photo);
    return 0;
}

int yahooAnswer(const std::uint8_t *data, std::size_t size)
{
    // Guards both data[0] and size - 1, which would wrap around for an empty input.
    if (size == 0)
        return 0;
    // The filters come from separate parts of the byte, so the values 0 to 11 already give all 12
    // combinations: 11 gives size filter 3 and orientation filter 2. The answer itself starts at
    // the second byte.
    const int sizeFilter = data[0] % 4;
    const int orientationFilter = (data[0] / 4) % 3;
    QByteArray bytes = wrap(data + 1, size - 1);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QList<yahooResult> results;
    yahooResultParser parser(&results, sizeFilter, orientationFilter);
    bool ok = false;
    unsigned total = 0;
    parser.read(&device, &ok, &total);
    return 0;
}

} // namespace fuzzTargets
