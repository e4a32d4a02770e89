#pragma once

#include "imaging/imagefile.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

class rawConverter;
class thumbnail;

// Decoding of thumbnails from image files on the worker thread. Files are
// opened so that opening never blocks (see imageFile) and read whole; the
// decoders work on the bytes.
namespace imageLoader
{

// What a failed read says about the file's bytes.
enum class outcome {
    Decoded,
    // The file was read whole and its bytes make no picture: worth
    // remembering until the file changes.
    Rejected,
    // The file could not be read as it stands (not a regular file, a read
    // error, changed while it was read), or the converter or its cache
    // failed: nothing is known about the file's bytes, so try again next time.
    Unavailable,
};

// How reading a picture from a file ended: Decoded, or why not.
enum class status {
    Decoded,
    UnusableName, // not valid UTF-8: opening it would open another file
    Missing,
    NotRegular, // a FIFO, socket, device or folder
    OpenFailed,
    ReadFailed,
    TooLarge, // more bytes, or more pixels, than a picture may take
    Changed, // written, moved or replaced while it was read
    NotAPicture, // read whole, and no decoder makes a picture of the bytes
    ConverterFailed, // the raw converter or its cache failed
    ConverterRejected, // the raw converter read the file and found it undecodable or damaged
    Unmeasurable, // decoded, but too small for the colour layout
};

outcome outcomeOf(status result);
// Why a read failed, in a few words for a message ("no such file"); empty for Decoded.
QString describe(status result);

// A thumbnail of the image file as a load makes it: raw files through the
// converter (which must stand still while it reads them), everything else as
// loadThumbnail does. Counted by noteFileRead. `state`, when given, is the
// file's state after the read, valid unless the outcome is Unavailable.
status loadImage(
    const QString &path, bool isRaw, int thumbSize, rawConverter &raw, thumbnail &record, fileState *state = nullptr);

// A thumbnail of the file at path, decoded from one read of it: JPEG files
// (by name) at reduced size, everything else (and JPEGs the reduced reader
// declines) through Qt; upright, no side longer than MaxThumbnailSide.
// `state` is the file's state after the read (valid unless Unavailable).
status loadThumbnail(const QString &path, int thumbSize, QImage &picture, fileState &state);

// The same from bytes already read; `path` only tells the format by its name.
// NotAPicture when no decoder makes a picture of them.
status decodeThumbnail(const QByteArray &bytes, const QString &path, int thumbSize, QImage &picture);

// Whether the name says JPEG (.jpg, .jpeg in any letter case).
bool isJpegPath(const QString &path);

// A JPEG decoded by libjpeg at 1/2, 1/4 or 1/8 of its size, with the longer side
// at least thumbSize, turned upright by its EXIF orientation. Null when the file
// is not a readable JPEG, is not larger than thumbSize, or could only be read at
// full size: the Qt reader then takes it.
QImage loadReducedJpeg(const QString &path, int thumbSize);

// The smallest picture libjpeg makes of stored thumbnail bytes (at 1/2, 1/4 or
// 1/8 of their size) whose longer side is still at least minimumLonger, and
// the full size of the stored picture. Null when our reader refuses the bytes.
QImage loadSmallPicture(const QByteArray &jpeg, int minimumLonger, QSize *fullSize);
// The size of the picture in stored thumbnail bytes, from their header alone;
// invalid when our reader refuses the header.
QSize storedPictureSize(const QByteArray &jpeg);

// Any format Qt reads, decoded straight at thumbnail size and upright, and
// HEIC/HEIF, AVIF and JPEG XL through their own libraries. Null on failure.
QImage loadWithQt(const QString &path, int thumbSize);
QImage loadWithQt(const QByteArray &bytes, int thumbSize);

// A whole picture for display (preview, picture layer, full-size cells,
// clipboard), upright. Null on failure.
QImage loadUpright(const QString &path);

// How the file's metadata (EXIF in JPEG and TIFF files) says its pixels must be
// turned to stand upright; TransformationNone when it says nothing or cannot be read.
QImageIOHandler::Transformations orientationOf(const QString &path);
QImageIOHandler::Transformations orientationOf(const QByteArray &bytes);

// Turns a picture as Qt's own readers do: mirror and flip first, then a quarter turn.
QImage applyOrientation(const QImage &picture, QImageIOHandler::Transformations orientation);

// How many pictures were decoded from image files in this process (tests and
// the command-line tool use it to see that caches were used).
quint64 decodeCount();
// Counts a decode made elsewhere (a raw conversion).
void noteDecode();

// Image files read for a thumbnail in this process: those that gave a picture
// and those that could not be read (one each per file, however many decoders tried).
void noteFileRead(bool decoded);
quint64 filesDecoded();
quint64 filesFailed();

} // namespace imageLoader
