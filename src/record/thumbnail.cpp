/*
 * Implements the image record: its selection flags, its name and sort size, its picture in several
 * forms and its stream format. A picture is held decoded in `image`, or as JPEG bytes in memory or
 * in a file, and picture() takes the first of these that exists. keepCompressed() leaves a record
 * with the bytes alone and switches on the small picture, which smallPicture() decodes when
 * needed. That small picture is guarded by a lock found from its address; the other fields have no
 * lock here. scaleToThumbnail() and thumbnailTargetSize() share one size rule.
 */
#include "record/thumbnail.h"

#include "record/picturecache.h"

#include <QBuffer>
#include <QDataStream>
#include <QSizeF>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

namespace
{

// The only two formats the feature code reads.
bool is32Bit(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

std::atomic<thumbnail::smallPictureDecoder> smallDecoder { nullptr };

// Few records are asked for at the same moment: a small set of locks will do.
std::mutex &smallPictureLock(const void *slot)
{
    static std::array<std::mutex, 64> locks;
    // One address always gives the same lock, but two slots may share one. Never hold two of these
    // at once: std::mutex is not recursive, and both could be the same mutex.
    return locks[(reinterpret_cast<std::uintptr_t>(slot) >> 4) % locks.size()];
}

// Alpha-weighted mean of the pixels; transparent for a null or clear picture.
QRgb meanColourOf(const QImage &picture)
{
    if (picture.isNull())
        return 0;
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    quint64 red = 0, green = 0, blue = 0, alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint64 a = quint64(qAlpha(line[x]));
            red += a * quint64(qRed(line[x]));
            green += a * quint64(qGreen(line[x]));
            blue += a * quint64(qBlue(line[x]));
            alpha += a;
        }
    }
    if (alpha == 0)
        return 0;
    // Colours are divided by the alpha sum and alpha by the pixel count, with half the divisor
    // added to round to nearest. An opaque pixel of red 200 beside a clear one gives red 200 and
    // alpha (255 + 1) / 2 = 128.
    const quint64 pixels = quint64(image.width()) * quint64(image.height());
    return qRgba(int((red + alpha / 2) / alpha), int((green + alpha / 2) / alpha), int((blue + alpha / 2) / alpha),
        int((alpha + pixels / 2) / pixels));
}

} // namespace

QRgb thumbnail::meanColour(const QImage &picture)
{
    return meanColourOf(picture);
}

void thumbnail::setSmallPictureDecoder(smallPictureDecoder decoder)
{
    smallDecoder.store(decoder);
}

int thumbnail::smallSideFor(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return 0;
    const int longer = std::max(size.width(), size.height());
    // Tries the strongest reduction first and weakens it while the side, rounded up, is below 32.
    // A side of 500 keeps factor 8 and gives 507 / 8 = 63; 128 would give 16, so factor 4 is used
    // and gives 32. A side of 40 ends at factor 1 and stays 40.
    int factor = 8;
    while (factor > 1 && (longer + factor - 1) / factor < SmallPictureSide)
        factor /= 2;
    return (longer + factor - 1) / factor;
}

thumbnail::lazySmallPicture::lazySmallPicture(const lazySmallPicture &other)
{
    // Only the source needs its lock: no other thread can reach the object being built.
    std::lock_guard<std::mutex> lock(smallPictureLock(&other));
    picture = other.picture;
    colour.store(other.colour.load());
    made = other.made;
}

// Moves copy: the picture is shared data, so a copy only counts a reference.
thumbnail::lazySmallPicture::lazySmallPicture(lazySmallPicture &&other) noexcept
    : lazySmallPicture(static_cast<const lazySmallPicture &>(other))
{
}

thumbnail::lazySmallPicture &thumbnail::lazySmallPicture::operator=(const lazySmallPicture &other)
{
    if (this == &other)
        return *this;
    // Read under the source's lock and stored later under this slot's own, because the two
    // addresses may map to one mutex and locking it twice would hang.
    QImage copied;
    QRgb copiedColour = 0;
    bool wasMade = false;
    {
        std::lock_guard<std::mutex> lock(smallPictureLock(&other));
        copied = other.picture;
        copiedColour = other.colour.load();
        wasMade = other.made;
    }
    set(copied, copiedColour, wasMade);
    return *this;
}

thumbnail::lazySmallPicture &thumbnail::lazySmallPicture::operator=(lazySmallPicture &&other) noexcept
{
    return *this = static_cast<const lazySmallPicture &>(other);
}

QImage thumbnail::lazySmallPicture::get() const
{
    std::lock_guard<std::mutex> lock(smallPictureLock(this));
    return picture;
}

void thumbnail::lazySmallPicture::set(const QImage &small, QRgb meanColour, bool isMade)
{
    // The three fields change under one lock, so a copy or smallPicture() never sees `made` with
    // another picture's data.
    std::lock_guard<std::mutex> lock(smallPictureLock(this));
    picture = small;
    colour.store(meanColour);
    made = isMade;
}

QString flickrPhotoPageUrl(const flickrPhoto &photo)
{
    return photo.siteAddress + QLatin1String("/photos/") + photo.owner + QLatin1Char('/') + photo.id;
}

thumbnail::ownedPairs::ownedPairs(const ownedPairs &other)
{
    if (other.data) {
        data.reset(new double[BlockColorPairCount]);
        std::copy_n(other.data.get(), BlockColorPairCount, data.get());
    }
}

thumbnail::ownedPairs &thumbnail::ownedPairs::operator=(const ownedPairs &other)
{
    if (this == &other)
        return *this;
    if (!other.data) {
        data.reset();
        return *this;
    }
    if (!data)
        data.reset(new double[BlockColorPairCount]);
    // An existing array is overwritten in place, so pointers from blockColorPairs() stay valid
    // through this branch; assigning an empty holder frees the array.
    std::copy_n(other.data.get(), BlockColorPairCount, data.get());
    return *this;
}

double *thumbnail::createBlockColorPairs()
{
    // The trailing () zeroes a new array. An existing one is returned with its values untouched.
    if (!m_blockColorPairs.data)
        m_blockColorPairs.data.reset(new double[BlockColorPairCount]());
    return m_blockColorPairs.data.get();
}

void thumbnail::hide()
{
    // A hidden image cannot stay selected, and LeaveMark goes whenever Selected does. JoinMark may
    // survive hiding; unhide() clears it.
    setFlag(Hidden);
    clearFlag(Selected);
    clearFlag(LeaveMark);
}

void thumbnail::unhide()
{
    clearFlag(Hidden);
    setFlag(Selected);
    clearFlag(JoinMark);
}

void thumbnail::select()
{
    setFlag(Selected);
    clearFlag(JoinMark);
}

void thumbnail::deselect()
{
    clearFlag(Selected);
    clearFlag(LeaveMark);
}

void thumbnail::markRemoved()
{
    setFlag(Removed);
    clearFlag(Selected);
    clearFlag(LeaveMark);
}

QString thumbnail::displayName() const
{
    if (!testFlag(InternetImage))
        return fileInfo.fileName();
    if (testFlag(YahooImage))
        return yahooResult.Url;
    return flickrPhotoPageUrl(flickrPhoto);
}

quint64 thumbnail::sortSize() const
{
    // A negative size would turn into a huge unsigned number, hence the lower bound of 0.
    if (!testFlag(InternetImage))
        return quint64(std::max<qint64>(fileInfo.size(), 0));
    // Widened before multiplying: 70000 x 70000 is 4.9 billion, more than 32 bits hold.
    if (testFlag(YahooImage))
        return quint64(yahooResult.Width) * quint64(yahooResult.Height);
    return 0;
}

QImage thumbnail::picture() const
{
    if (!image.isNull())
        return image;
    if (!jpegData.isEmpty())
        return pictureCache::instance().picture(jpegData);
    if (m_stored.isValid())
        return pictureCache::instance().picture(m_stored);
    return image;
}

QSize thumbnail::pictureSize() const
{
    if (!image.isNull() || !hasPicture())
        return image.size();
    // Known only after keepCompressed(). A record fresh from a stream has bytes but no size, so it
    // falls through to a full decode.
    if (m_pictureSize.isValid())
        return m_pictureSize;
    return picture().size();
}

int thumbnail::smallPictureSide() const
{
    return m_compressed ? smallSideFor(m_pictureSize) : 0;
}

QImage thumbnail::readySmallPicture() const
{
    return m_compressed ? m_smallPicture.get() : QImage();
}

QRgb thumbnail::readySmallPictureColour() const
{
    return m_compressed ? m_smallPicture.colour.load(std::memory_order_relaxed) : 0;
}

QImage thumbnail::smallPicture() const
{
    if (!m_compressed)
        return QImage();
    {
        std::lock_guard<std::mutex> lock(smallPictureLock(&m_smallPicture));
        if (m_smallPicture.made)
            return m_smallPicture.picture;
    }
    // Decoded outside the lock; two threads that race decode the same bytes
    // to the same picture, and the first one's stays.
    const smallPictureDecoder decoder = smallDecoder.load();
    // This may read the file as well as decode, and the lock may also serve other records, which
    // would have to wait.
    const QImage small = decoder ? decoder(jpegBytes()) : QImage();
    const QRgb colour = meanColourOf(small);
    std::lock_guard<std::mutex> lock(smallPictureLock(&m_smallPicture));
    if (!m_smallPicture.made) {
        m_smallPicture.picture = small;
        m_smallPicture.colour.store(colour);
        // Set for a null picture too, so bytes that gave none are not decoded again on each call.
        m_smallPicture.made = true;
    }
    return m_smallPicture.picture;
}

QImage thumbnail::pictureForSide(int side) const
{
    // A record without a small picture reports side 0, so any real cell goes on to picture(). For
    // a 500-pixel picture, cells up to 63 pixels use the small one.
    if (side <= smallPictureSide()) {
        const QImage small = smallPicture();
        if (!small.isNull())
            return small;
    }
    return picture();
}

QByteArray thumbnail::encodedPicture() const
{
    // Existing bytes are passed on as they are, since encoding a decoded JPEG again would lose
    // more quality.
    if (!jpegData.isEmpty() || m_stored.isValid() || image.isNull())
        return jpegBytes();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", thumbnail::JpegQuality);
    return encoded;
}

void thumbnail::keepCompressed(const QImage &small, QSize size)
{
    if (jpegData.isEmpty() && !m_stored.isValid()) {
        jpegData = encodedPicture();
        // Kept for the record's whole life: no spare capacity.
        jpegData.squeeze();
    }
    // Nothing could be encoded, so `image` is kept: it may be the only picture the record has.
    if (jpegData.isEmpty() && !m_stored.isValid())
        return;
    image = QImage();
    // With a null `small` the slot is left unmade, and smallPicture() decodes it on first use.
    m_smallPicture.set(small, meanColourOf(small), !small.isNull());
    m_pictureSize = size;
    m_compressed = true;
}

QDataStream &operator<<(QDataStream &out, const thumbnail &record)
{
    // The order of these writes is the format, and read() must follow it field by field. The
    // marker after the version is 1 when no picture bytes follow.
    out << thumbnail::RecordVersion;
    const bool noImage = !record.hasPicture();
    out << quint32(noImage ? 1 : 0);
    if (!noImage)
        out << record.encodedPicture();
    out << record.flags;
    for (double value : record.features)
        out << value;
    if (record.testFlag(thumbnail::InternetImage)) {
        out << record.yahooResult.Url << record.yahooResult.ClickUrl << record.yahooResult.RefererUrl
            << record.yahooResult.Thumbnail;
    }
    return out;
}

namespace
{

// Steps over a QByteArray in the stream as operator>> would read it, and
// tells where its bytes are; the stream fails the same way on a short file.
void skipByteArray(QDataStream &in, qint64 &offset, qint32 &length)
{
    offset = 0;
    length = 0;
    quint32 stored = 0;
    in >> stored;
    // Both a null array, marked by 0xffffffff, and an empty one have no bytes after the length.
    if (in.status() != QDataStream::Ok || stored == 0xffffffffu || stored == 0)
        return;
    // This device position is later used as an offset into the pictureFile, so the device must
    // count from the start of that same file.
    offset = in.device()->pos();
    // Stepped over in pieces: a damaged length must not allocate its size.
    char skipped[16384];
    quint32 left = stored;
    while (left > 0) {
        const int piece = int(std::min<quint32>(left, sizeof skipped));
        if (in.readRawData(skipped, piece) != piece) {
            in.setStatus(QDataStream::ReadPastEnd);
            offset = 0;
            return;
        }
        left -= quint32(piece);
    }
    if (stored > quint32(std::numeric_limits<qint32>::max())) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    length = qint32(stored);
}

} // namespace

QDataStream &operator>>(QDataStream &in, thumbnail &record)
{
    thumbnail::read(in, record, nullptr);
    return in;
}

void thumbnail::read(QDataStream &in, thumbnail &record, const std::shared_ptr<const pictureFile> &file)
{
    quint32 version = 0;
    in >> version;
    // Checked before the record is touched, so a refused version leaves it as it was.
    if (version == 0 || version > thumbnail::RecordVersion) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }

    quint32 noImage = 0;
    in >> noImage;
    // The picture stays compressed until something draws or measures it.
    record.image = QImage();
    // The record may be a reused one, so every trace of its former picture goes before the new
    // bytes are taken.
    record.jpegData.clear();
    record.m_stored = storedPicture();
    record.m_smallPicture.set(QImage(), 0, false);
    record.m_pictureSize = QSize();
    record.m_compressed = false;
    if (noImage == 0) {
        if (file && in.device()) {
            storedPicture stored;
            skipByteArray(in, stored.offset, stored.length);
            if (stored.length > 0) {
                stored.file = file;
                record.m_stored = stored;
            }
        } else {
            in >> record.jpegData;
        }
    }

    in >> record.flags;
    record.clearFlag(thumbnail::Present);
    record.unhide();
    // Must come after unhide(), which selects the image; the other way round, loaded records would
    // all come back selected.
    record.deselect();
    record.clearFlag(thumbnail::JoinMark);
    record.clearFlag(thumbnail::LeaveMark);

    if (version == 3) {
        for (double &value : record.features)
            in >> value;
        record.setFlag(thumbnail::FeaturesValid);
    } else {
        // Versions 1 and 2 held an older descriptor of 16 values.
        double skipped = 0;
        // The old values are read only to move the stream on to what follows them; `features` is
        // left alone.
        for (int i = 0; i < 16; ++i)
            in >> skipped;
        record.clearFlag(thumbnail::FeaturesValid);
        record.setFlag(thumbnail::FeaturesOutdated);
    }

    record.yahooResult = ::yahooResult();
    if (version >= 2 && record.testFlag(thumbnail::InternetImage)) {
        in >> record.yahooResult.Url >> record.yahooResult.ClickUrl >> record.yahooResult.RefererUrl
            >> record.yahooResult.Thumbnail;
    }
}

namespace
{

// The thumbnail rule before the longest side is bounded.
QSize unboundedTargetSize(const QSize &imageSize, int size)
{
    QSizeF target(imageSize);
    target.scale(size, size, Qt::KeepAspectRatio);
    // Keeps the divisions below from dividing by zero. A quotient that overflows to infinity is
    // cut by the limit further down.
    if (target.width() == 0.0)
        target.setWidth(std::numeric_limits<double>::min());
    if (target.height() == 0.0)
        target.setHeight(std::numeric_limits<double>::min());
    // The thin side is raised to 8 and the other grows in proportion: 1000 x 10 at size 128 fits
    // as 128 x 1.28 and becomes 800 x 8.
    if (target.width() < 8.0)
        target = QSizeF(8.0, target.height() * 8.0 / target.width());
    else if (target.height() < 8.0)
        target = QSizeF(target.width() * 8.0 / target.height(), 8.0);

    // Keep the rounding below defined for absurd aspect ratios.
    const double limit = double(std::numeric_limits<int>::max() / 2);
    target = QSizeF(std::min(target.width(), limit), std::min(target.height(), limit));
    return target.toSize();
}

} // namespace

QSize thumbnailTargetSize(const QSize &imageSize, int size)
{
    const QSize target = unboundedTargetSize(imageSize, size);
    return QSize(std::min(target.width(), MaxThumbnailSide), std::min(target.height(), MaxThumbnailSide));
}

QImage scaleToThumbnail(const QImage &image, int size)
{
    if (image.isNull())
        return QImage();
    QImage result = is32Bit(image.format()) ? image : image.convertToFormat(QImage::Format_RGB32);
    const QSize whole = thumbnailTargetSize(result.size(), size);
    // Squeezed: the aspect ratio cannot be kept.
    if (whole != unboundedTargetSize(result.size(), size))
        return result.scaled(whole, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    // Only the longer side is set, and Qt derives the other from the aspect ratio. Small pictures
    // are enlarged too: 64 x 48 at size 128 becomes 128 x 96.
    if (result.width() > result.height()) {
        if (result.width() != whole.width())
            result = result.scaledToWidth(whole.width(), Qt::FastTransformation);
    } else if (result.height() != whole.height()) {
        result = result.scaledToHeight(whole.height(), Qt::FastTransformation);
    }
    return result;
}
