#include "collection/imageloader.h"

#include "collection/imagefilelist.h"
#include "collection/rawconverter.h"
#include "imaging/formatdecoders.h"
#include "imaging/imageerror.h"
#include "imaging/imageio.h"
#include "record/thumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace imageLoader
{

namespace
{

std::atomic<quint64> decodes { 0 };
std::atomic<quint64> filesRead { 0 };
std::atomic<quint64> filesUnreadable { 0 };

// The shorter side of a reduced picture never drops below this.
constexpr unsigned MinimumSide = 8;
constexpr int IntegerFastDct = 1;
constexpr int FloatingPointDct = 2;

enum class jpegResult {
    Decoded,
    Declined, // not for this reader: Qt takes the file
    TooLarge, // beyond the memory a decode may take: no reader takes it
};

// A picture wider or higher than a thumbnail may be, squeezed to fit. Only a
// very thin picture, whose shorter side is already at its smallest, gets there.
QImage withinThumbnailSide(const QImage &picture)
{
    if (picture.width() <= MaxThumbnailSide && picture.height() <= MaxThumbnailSide)
        return picture;
    const QSize fitted(std::min(picture.width(), MaxThumbnailSide), std::min(picture.height(), MaxThumbnailSide));
    return picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

jpegResult reducedJpeg(const QByteArray &bytes, int thumbSize, QImage &result)
{
    result = QImage();
    if (bytes.isEmpty())
        return jpegResult::Declined;
    try {
        std::unique_ptr<jpegReader> reader
            = openJpegData(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
        // Qt's reader would need the same memory, and take as long.
        if (!reader->withinMemoryBound())
            return jpegResult::TooLarge;
        const unsigned longer = std::max(reader->imageWidth(), reader->imageHeight());
        if (unsigned(thumbSize) >= longer || !reader->chooseReduction(unsigned(thumbSize), MinimumSide))
            return jpegResult::Declined;

        reader->setOutputColorSpace(JpegRgb);
        reader->setFancyUpsampling(false);
        reader->setBlockSmoothing(false);
        reader->setDctMethod(FloatingPointDct);

        QImage picture(int(reader->outputWidth()), int(reader->outputHeight()), QImage::Format_RGB32);
        if (picture.isNull())
            return jpegResult::Declined;
        picture.fill(0xffffffffu); // alpha 255; the decoder writes only blue, green and red

        // Decode straight into the QImage: its 32-bit pixels are blue, green,
        // red, alpha in memory, so wrap them as three active channels plus one.
        imagev2<unsigned char> target;
        target.create(unsigned(picture.width()), unsigned(picture.height()), 3, 0, 0, 1, true, picture.bits());
        target.setLayout(LayoutBgr);
        ++decodes;
        decodeInto(std::move(reader), &target);
        result = applyOrientation(picture, orientationOf(bytes));
        return jpegResult::Decoded;
    } catch (const imageError &) {
        return jpegResult::Declined;
    }
}

// A reader over bytes that decides the format from them, as for a file.
class bytesReader
{
public:
    explicit bytesReader(const QByteArray &bytes)
    {
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_reader.setDevice(&m_buffer);
        m_reader.setDecideFormatFromContent(true);
    }
    QImageReader &reader() { return m_reader; }

private:
    QBuffer m_buffer;
    QImageReader m_reader;
};

// HEIC/HEIF, AVIF and JPEG XL, which Qt does not read: recognised by their
// first bytes. Null when the bytes are none of them or their library rejects them.
QImage decodeWithLibrary(const QByteArray &bytes, formatDecoders::purpose use)
{
    const formatDecoders::format kind = formatDecoders::recognise(bytes.left(formatDecoders::HeadSize));
    if (kind == formatDecoders::format::Unknown)
        return QImage();
    ++decodes;
    return formatDecoders::decode(kind, bytes, use);
}

// The loader's word for how reading the file ended.
status statusOf(imageFile::status read)
{
    switch (read) {
    case imageFile::status::Ok:
        return status::Decoded;
    case imageFile::status::Missing:
        return status::Missing;
    case imageFile::status::NotRegular:
        return status::NotRegular;
    case imageFile::status::OpenFailed:
        return status::OpenFailed;
    case imageFile::status::ReadFailed:
        return status::ReadFailed;
    case imageFile::status::TooLarge:
        return status::TooLarge;
    case imageFile::status::Changed:
        return status::Changed;
    }
    return status::ReadFailed;
}

status readImage(const QString &path, bool isRaw, int thumbSize, rawConverter &raw, thumbnail &record, fileState &state)
{
    state = fileState();
    if (!imageFileList::isUsablePath(path))
        return status::UnusableName;
    if (!isRaw)
        return loadThumbnail(path, thumbSize, record.image, state);

    // dcraw reads the file itself: make sure it is a file (a FIFO would hold
    // dcraw until its time-out) and that it stood still while dcraw read it.
    fileState before;
    const imageFile::status probe = imageFile::probe(path, before);
    if (probe != imageFile::status::Ok)
        return statusOf(probe);
    bool fileAtFault = false;
    const bool converted = raw.convert(path, thumbSize, record, &fileAtFault);
    fileState after;
    if (imageFile::probe(path, after) != imageFile::status::Ok || after != before) {
        record.image = QImage();
        record.clearFlag(thumbnail::RawImage);
        return status::Changed;
    }
    if (converted) {
        state = after;
        return status::Decoded;
    }
    if (!fileAtFault)
        return status::ConverterFailed;
    state = after;
    return status::ConverterRejected;
}

} // namespace

outcome outcomeOf(status result)
{
    switch (result) {
    case status::Decoded:
        return outcome::Decoded;
    // A file too large to read is known by its size: that much is remembered.
    case status::TooLarge:
    case status::NotAPicture:
    case status::ConverterRejected:
    case status::Unmeasurable:
        return outcome::Rejected;
    default:
        return outcome::Unavailable;
    }
}

QString describe(status result)
{
    switch (result) {
    case status::Decoded:
        return QString();
    case status::UnusableName:
        return QStringLiteral("the name is not valid UTF-8");
    case status::Missing:
        return QStringLiteral("no such file");
    case status::NotRegular:
        return QStringLiteral("not a regular file");
    case status::OpenFailed:
        return QStringLiteral("the file cannot be opened");
    case status::ReadFailed:
        return QStringLiteral("read error");
    case status::TooLarge:
        return QStringLiteral("too large");
    case status::Changed:
        return QStringLiteral("the file changed while it was read");
    case status::NotAPicture:
        return QStringLiteral("not a picture, or damaged");
    case status::ConverterFailed:
        return QStringLiteral("the raw converter failed");
    case status::ConverterRejected:
        return QStringLiteral("the raw converter cannot decode it");
    case status::Unmeasurable:
        return QStringLiteral("too small to measure");
    }
    return QString();
}

bool isJpegPath(const QString &path)
{
    return path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

status decodeThumbnail(const QByteArray &bytes, const QString &path, int thumbSize, QImage &picture)
{
    picture = QImage();
    // One line per decoder of our own, by the file's name; Qt's readers take the rest.
    if (isJpegPath(path)) {
        const jpegResult jpeg = reducedJpeg(bytes, thumbSize, picture);
        if (jpeg == jpegResult::TooLarge)
            return status::TooLarge;
        if (jpeg == jpegResult::Decoded) {
            picture = withinThumbnailSide(picture);
            return status::Decoded;
        }
    }
    picture = withinThumbnailSide(loadWithQt(bytes, thumbSize));
    return picture.isNull() ? status::NotAPicture : status::Decoded;
}

status loadThumbnail(const QString &path, int thumbSize, QImage &picture, fileState &state)
{
    picture = QImage();
    QByteArray bytes;
    const imageFile::status read = imageFile::readAll(path, bytes, state);
    if (read != imageFile::status::Ok)
        return statusOf(read);
    return decodeThumbnail(bytes, path, thumbSize, picture);
}

status loadImage(const QString &path, bool isRaw, int thumbSize, rawConverter &raw, thumbnail &record, fileState *state)
{
    fileState read;
    const status result = readImage(path, isRaw, thumbSize, raw, record, read);
    noteFileRead(result == status::Decoded);
    if (state)
        *state = read;
    return result;
}

QImage loadReducedJpeg(const QString &path, int thumbSize)
{
    QByteArray bytes;
    fileState state;
    if (imageFile::readAll(path, bytes, state) != imageFile::status::Ok)
        return QImage();
    QImage picture;
    reducedJpeg(bytes, thumbSize, picture);
    return picture;
}

QSize storedPictureSize(const QByteArray &jpeg)
{
    try {
        const std::unique_ptr<jpegReader> reader
            = openJpegData(reinterpret_cast<const unsigned char *>(jpeg.constData()), size_t(jpeg.size()));
        return QSize(int(reader->imageWidth()), int(reader->imageHeight()));
    } catch (const imageError &) {
        return QSize();
    }
}

QImage loadSmallPicture(const QByteArray &jpeg, int minimumLonger, QSize *fullSize)
{
    try {
        std::unique_ptr<jpegReader> reader
            = openJpegData(reinterpret_cast<const unsigned char *>(jpeg.constData()), size_t(jpeg.size()));
        const unsigned longer = std::max(reader->imageWidth(), reader->imageHeight());
        unsigned factor = 8;
        while (factor > 1 && (longer + factor - 1) / factor < unsigned(minimumLonger))
            factor /= 2;
        reader->reduceBy(factor);
        reader->setOutputColorSpace(JpegRgb);
        // Only ever drawn a few pixels large: the fastest decode will do.
        reader->setDctMethod(IntegerFastDct);
        reader->setFancyUpsampling(false);
        if (fullSize)
            *fullSize = QSize(int(reader->imageWidth()), int(reader->imageHeight()));

        QImage picture(int(reader->outputWidth()), int(reader->outputHeight()), QImage::Format_RGB32);
        if (picture.isNull())
            return QImage();
        picture.fill(0xffffffffu);
        imagev2<unsigned char> target;
        target.create(unsigned(picture.width()), unsigned(picture.height()), 3, 0, 0, 1, true, picture.bits());
        target.setLayout(LayoutBgr);
        decodeInto(std::move(reader), &target);
        return picture;
    } catch (const imageError &) {
        return QImage();
    }
}

QImage loadWithQt(const QString &path, int thumbSize)
{
    QByteArray bytes;
    fileState state;
    if (imageFile::readAll(path, bytes, state) != imageFile::status::Ok)
        return QImage();
    return loadWithQt(bytes, thumbSize);
}

QImage loadWithQt(const QByteArray &bytes, int thumbSize)
{
    bytesReader source(bytes);
    QImageReader &reader = source.reader();
    // The scaled size applies before the turn, so fit the stored size; the
    // thumbnail rule is symmetric in width and height.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) {
        // Scaled as Qt's reader scales for formats that cannot decode smaller.
        const QImage picture = decodeWithLibrary(bytes, formatDecoders::purpose::Thumbnail);
        return picture.isNull() ? picture
                                : picture.scaled(thumbnailTargetSize(picture.size(), thumbSize), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);
    }
    reader.setScaledSize(thumbnailTargetSize(size, thumbSize));
    ++decodes;
    QImage picture = reader.read();
    if (picture.isNull())
        return QImage();
    if (picture.depth() != 32)
        picture = picture.convertToFormat(QImage::Format_ARGB32);
    return picture;
}

QImage loadUpright(const QString &path)
{
    QByteArray bytes;
    fileState state;
    if (imageFile::readAll(path, bytes, state) != imageFile::status::Ok)
        return QImage();
    bytesReader source(bytes);
    source.reader().setAutoTransform(true);
    const QImage picture = source.reader().read();
    return picture.isNull() ? decodeWithLibrary(bytes, formatDecoders::purpose::Display) : picture;
}

QImageIOHandler::Transformations orientationOf(const QString &path)
{
    // Only the header is needed: read through the descriptor, not whole.
    const int fd = imageFile::openRegular(QFile::encodeName(path).constData());
    if (fd < 0)
        return QImageIOHandler::TransformationNone;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QImageIOHandler::TransformationNone;
    }
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    return reader.transformation();
}

QImageIOHandler::Transformations orientationOf(const QByteArray &bytes)
{
    bytesReader source(bytes);
    return source.reader().transformation();
}

QImage applyOrientation(const QImage &picture, QImageIOHandler::Transformations orientation)
{
    if (orientation == QImageIOHandler::TransformationNone || picture.isNull())
        return picture;
    QImage turned = picture.mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
        orientation.testFlag(QImageIOHandler::TransformationFlip));
    // A quarter turn is an exact pixel permutation, no resampling.
    if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
        turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

quint64 decodeCount()
{
    return decodes.load();
}

void noteDecode()
{
    ++decodes;
}

void noteFileRead(bool decoded)
{
    ++(decoded ? filesRead : filesUnreadable);
}

quint64 filesDecoded()
{
    return filesRead.load();
}

quint64 filesFailed()
{
    return filesUnreadable.load();
}

} // namespace imageLoader
