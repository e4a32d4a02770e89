#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

// Decoding of thumbnails from image files on the worker thread.
namespace imageLoader
{

// A JPEG decoded by libjpeg at 1/2, 1/4 or 1/8 of its size, with the longer side
// at least thumbSize, turned upright by its EXIF orientation. Null when the file
// is not a readable JPEG, is not larger than thumbSize, or could only be read at
// full size: the Qt reader then takes it.
QImage loadReducedJpeg(const QString &path, int thumbSize);

// The smallest picture libjpeg makes of stored thumbnail bytes (at 1/2, 1/4 or
// 1/8 of their size) whose longer side is still at least minimumLonger, and
// the full size of the stored picture. Null when our reader refuses the bytes.
QImage loadSmallPicture(const QByteArray &jpeg, int minimumLonger, QSize *fullSize);

// Any format Qt reads, decoded straight at thumbnail size and upright, and
// HEIC/HEIF, AVIF and JPEG XL through their own libraries. Null on failure.
QImage loadWithQt(const QString &path, int thumbSize);

// A whole picture for display (preview, picture layer, full-size cells,
// clipboard), upright. Null on failure.
QImage loadUpright(const QString &path);

// How the file's metadata (EXIF in JPEG and TIFF files) says its pixels must be
// turned to stand upright; TransformationNone when it says nothing or cannot be read.
QImageIOHandler::Transformations orientationOf(const QString &path);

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
