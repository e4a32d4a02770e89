#pragma once

#include "record/storedpicture.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

class QDataStream;

// What the Yahoo image search returned for one image.
struct yahooResult {
    QString Url;
    QString ClickUrl;
    QString RefererUrl;
    QString Thumbnail;
    quint32 Height = 0;
    quint32 Width = 0;
};

// What the Flickr photo search returned for one photo.
struct flickrPhoto {
    QString id;
    QString owner;
    QString secret;
    QString server;
    QString farm;
    QString title;
    bool ispublic = false;
    bool isfriend = false;
    bool isfamily = false;
    // The web site of the photo's page (without a trailing slash), from the
    // settings of the search that found it: the page address, and with it the
    // record's name and key, stays what it was when settings change. Not stored.
    QString siteAddress;
};

// siteAddress + "/photos/" + owner + "/" + id.
QString flickrPhotoPageUrl(const flickrPhoto &photo);

// One image of the collection: a file on disk or an internet search result.
// A plain value; copying is cheap apart from the block descriptor, which every
// copy owns on its own.
class thumbnail
{
public:
    enum Flag : quint32 {
        Present = 0x1,
        OnScreen = 0x2,
        Hidden = 0x8,
        Selected = 0x10,
        FeaturesValid = 0x20,
        JoinMark = 0x40,
        LeaveMark = 0x80,
        Removed = 0x100,
        LoadFailed = 0x200,
        InternetImage = 0x400,
        RawImage = 0x800,
        FeaturesOutdated = 0x1000,
        YahooImage = 0x2000
    };

    static constexpr int FeatureCount = 24;
    static constexpr int BlockColorPairCount = 486;
    // The version written by operator<<; versions 1 to 3 are read.
    static constexpr quint32 RecordVersion = 3;
    static constexpr int JpegQuality = 30;
    // The longer side a record's small picture keeps at least.
    static constexpr int SmallPictureSide = 32;

    // Makes the small picture of stored JPEG bytes; null when it cannot. The
    // record layer has no JPEG reader of its own, so the loading code sets it.
    using smallPictureDecoder = QImage (*)(const QByteArray &jpeg);
    static void setSmallPictureDecoder(smallPictureDecoder decoder);
    // The longer side of the small picture made of a picture of `size`: the
    // JPEG reader reduces by 8, 4 or 2, as far as the side stays at least
    // SmallPictureSide. 0 for an invalid size.
    static int smallSideFor(QSize size);

    thumbnail() = default;
    thumbnail(const thumbnail &other) = default;
    thumbnail(thumbnail &&other) noexcept = default;
    thumbnail &operator=(const thumbnail &other) = default;
    thumbnail &operator=(thumbnail &&other) noexcept = default;
    ~thumbnail() = default;

    bool testFlag(Flag flag) const { return (flags & flag) != 0; }
    void setFlag(Flag flag) { flags |= flag; }
    void clearFlag(Flag flag) { flags &= ~quint32(flag); }
    void setFlag(Flag flag, bool on) { on ? setFlag(flag) : clearFlag(flag); }

    void hide();
    // An image that is shown again comes back selected.
    void unhide();
    void select();
    void deselect();
    void markRemoved();

    // The file name, the Yahoo result's address or the Flickr photo page.
    QString displayName() const;
    // File size in bytes, pixels of a Yahoo result, 0 for Flickr.
    quint64 sortSize() const;

    // The thumbnail picture: `image` when the record holds one (internet
    // results, examples, load failures), else the stored JPEG bytes decoded
    // through the shared picture cache. Null when there is neither.
    QImage picture() const;
    bool hasPicture() const { return !image.isNull() || !jpegData.isEmpty() || m_stored.isValid(); }
    // The JPEG bytes of the thumbnail: jpegData, or the bytes the record
    // keeps in the database file it was read from, read now. Empty when
    // there are none or the file no longer gives them.
    QByteArray jpegBytes() const { return jpegData.isEmpty() ? m_stored.read() : jpegData; }
    // Whether the JPEG bytes stay in a file (the database the record was
    // read from, or the load's scratch file) rather than in memory.
    bool keepsBytesInFile() const { return jpegData.isEmpty() && m_stored.isValid(); }
    // Where in that file they are (invalid when they are in memory).
    const storedPicture &storedBytes() const { return m_stored; }
    // The bytes of jpegData now lie at `stored`: jpegData is dropped.
    void keepBytesIn(const storedPicture &stored)
    {
        m_stored = stored;
        jpegData = QByteArray();
    }
    // The size of picture(), without decoding when it is known.
    QSize pictureSize() const;
    // A reduced copy of the picture for cells drawn small, decoded from the
    // JPEG bytes the first time it is asked for (from any thread; a warm
    // start decodes none). Null when the record has none or it cannot be made.
    QImage smallPicture() const;
    // The small picture if it is decoded already; never decodes, so that a
    // caller that must not wait can draw something else meanwhile.
    QImage readySmallPicture() const;
    // The mean colour of the small picture, measured once when it is made;
    // transparent (0) until then or when there is none. Never decodes or locks.
    QRgb readySmallPictureColour() const;
    // Alpha-weighted mean colour of a picture; transparent for a null one.
    static QRgb meanColour(const QImage &picture);
    // The longer side smallPicture() has, known without decoding; 0 when the
    // record keeps no small picture.
    int smallPictureSide() const;
    // What to draw in a cell whose longer side is `side` pixels: the small
    // picture while it is large enough, else picture().
    QImage pictureForSide(int side) const;
    // Keeps the picture only in compressed form: the JPEG bytes (encoded from
    // `image` unless the record has them) and the picture size, with `small`
    // as the small picture or, when it is null, one made on first use.
    // Drops `image`.
    void keepCompressed(const QImage &small, QSize size);
    // The JPEG bytes the record stores: jpegBytes(), or `image` encoded.
    QByteArray encodedPicture() const;

    // Reads a record as operator>> does; with a file (the one the stream
    // reads), its JPEG bytes stay there and only their place is kept.
    static void read(QDataStream &in, thumbnail &record, const std::shared_ptr<const pictureFile> &file);

    bool hasBlockColorPairs() const { return m_blockColorPairs.data != nullptr; }
    // The descriptor values, or null when there is none.
    const double *blockColorPairs() const { return m_blockColorPairs.data.get(); }
    double *blockColorPairs() { return m_blockColorPairs.data.get(); }
    // Creates the descriptor (all zero) unless there is one; returns it.
    double *createBlockColorPairs();
    void clearBlockColorPairs() { m_blockColorPairs.data.reset(); }

private:
    // Deep-copying holder of the block descriptor, so that the record itself
    // can use the compiler's copy operations.
    struct ownedPairs {
        std::unique_ptr<double[]> data;

        ownedPairs() = default;
        ownedPairs(const ownedPairs &other);
        ownedPairs(ownedPairs &&other) noexcept = default;
        ownedPairs &operator=(const ownedPairs &other);
        ownedPairs &operator=(ownedPairs &&other) noexcept = default;
    };
    // The small picture, made once on first use. Copies and the first
    // decode lock a mutex chosen by the slot's address, so that threads
    // asking for the same record's picture agree on it.
    struct lazySmallPicture {
        QImage picture;
        // Read without the lock by painting.
        std::atomic<QRgb> colour { 0 };
        bool made = false;

        lazySmallPicture() = default;
        lazySmallPicture(const lazySmallPicture &other);
        lazySmallPicture(lazySmallPicture &&other) noexcept;
        lazySmallPicture &operator=(const lazySmallPicture &other);
        lazySmallPicture &operator=(lazySmallPicture &&other) noexcept;
        QImage get() const;
        void set(const QImage &small, QRgb meanColour, bool made);
    };
    ownedPairs m_blockColorPairs;
    friend QDataStream &operator>>(QDataStream &in, thumbnail &record);
    mutable lazySmallPicture m_smallPicture;
    storedPicture m_stored;
    QSize m_pictureSize;
    bool m_compressed = false;

public:
    ::yahooResult yahooResult;
    ::flickrPhoto flickrPhoto;
    QImage image;
    QImage fullImage;
    QFileInfo fileInfo;
    qint32 gridX = 0;
    qint32 gridY = 0;
    QRect screenRect;
    // The compressed thumbnail: the bytes the database stores, unless they
    // stay in its file (see jpegBytes()). A record that has them keeps no
    // decoded `image` (see picture()).
    QByteArray jpegData;
    double features[FeatureCount] = {};
    quint32 flags = 0;
};

// Writes record version 3. The caller sets the stream version (8 in the
// thumbnail database).
QDataStream &operator<<(QDataStream &out, const thumbnail &record);
// Reads versions 1 to 3; any other version marks the stream as corrupt and
// leaves the record unchanged.
QDataStream &operator>>(QDataStream &in, thumbnail &record);

// The longest side a thumbnail may have. The features are measured on it
// through the imaging library, which takes 16384 pixels a side, and it is
// stored as a JPEG, which holds 65500. Only a very thin picture (more than
// 2048 times longer than wide, at its 8-pixel minimum) would need more; its
// thumbnail is squeezed along the long side instead.
constexpr int MaxThumbnailSide = 16384;

// The picture fitted into size x size (but never thinner than 8 pixels nor
// longer than MaxThumbnailSide), as 32-bit RGB or ARGB.
QImage scaleToThumbnail(const QImage &image, int size);
// The size scaleToThumbnail gives an image of imageSize (the loaders ask
// Qt's readers for it directly).
QSize thumbnailTargetSize(const QSize &imageSize, int size);
