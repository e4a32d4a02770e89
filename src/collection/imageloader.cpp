#include "collection/imageloader.h"

#include "collection/thumbnail.h"
#include "imaging/formatdecoders.h"
#include "imaging/imageerror.h"
#include "imaging/imageio.h"

#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <atomic>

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

// HEIC/HEIF, AVIF and JPEG XL, which Qt does not read: recognised by their
// first bytes. Null when the file is none of them or its library rejects it.
QImage loadWithLibrary(const QString &path, formatDecoders::purpose use)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const formatDecoders::format kind = formatDecoders::recognise(file.peek(formatDecoders::HeadSize));
    if (kind == formatDecoders::format::Unknown)
        return QImage();
    ++decodes;
    return formatDecoders::decode(kind, file.readAll(), use);
}

} // namespace

QImage loadReducedJpeg(const QString &path, int thumbSize)
{
    try {
        std::unique_ptr<jpegReader> reader = openJpeg(QFile::encodeName(path).constData());
        const unsigned longer = std::max(reader->imageWidth(), reader->imageHeight());
        if (unsigned(thumbSize) >= longer || !reader->chooseReduction(unsigned(thumbSize), MinimumSide))
            return QImage();

        reader->setOutputColorSpace(JpegRgb);
        reader->setFancyUpsampling(false);
        reader->setBlockSmoothing(false);
        reader->setDctMethod(FloatingPointDct);

        QImage picture(int(reader->outputWidth()), int(reader->outputHeight()), QImage::Format_RGB32);
        if (picture.isNull())
            return QImage();
        picture.fill(0xffffffffu); // alpha 255; the decoder writes only blue, green and red

        // Decode straight into the QImage: its 32-bit pixels are blue, green,
        // red, alpha in memory, so wrap them as three active channels plus one.
        imagev2<unsigned char> target;
        target.create(unsigned(picture.width()), unsigned(picture.height()), 3, 0, 0, 1, true, picture.bits());
        target.setLayout(LayoutBgr);
        ++decodes;
        decodeInto(std::move(reader), &target);
        return applyOrientation(picture, orientationOf(path));
    } catch (const imageError &) {
        return QImage();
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
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // The scaled size applies before the turn, so fit the stored size; the
    // thumbnail rule is symmetric in width and height.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) {
        // Scaled as Qt's reader scales for formats that cannot decode smaller.
        const QImage picture = loadWithLibrary(path, formatDecoders::purpose::Thumbnail);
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
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    return picture.isNull() ? loadWithLibrary(path, formatDecoders::purpose::Display) : picture;
}

QImageIOHandler::Transformations orientationOf(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.transformation();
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
