#pragma once

#include "collection/imageloader.h"
#include "record/thumbnail.h"

#include <QImage>
#include <QList>
#include <QRgb>
#include <QStringList>

class rawConverter;

// Example records: a drawing or chosen colours, as the search panel and
// vorlane-cli make them, and image files as vorlane-cli reads them.
namespace searchExample
{

// Side of the colour example picture.
constexpr int ColorPictureSide = 44;
constexpr int MaxColors = 4;
// The smallest picture the colour layout measures: one pixel per cell of its grid.
constexpr int MinPictureSide = 8;

inline bool largeEnough(const QImage &picture)
{
    return picture.width() >= MinPictureSide && picture.height() >= MinPictureSide;
}

// The picture of one to four colours: one colour fills it, two make a
// checkerboard of 11-pixel squares, three diagonal bands of 7-pixel blocks,
// four rows of 5-pixel blocks. Null for no colour or more than four.
QImage colorPicture(const QList<QRgb> &colors);

// A record of the picture with Present set and its features measured; an empty
// record (no picture, no flags) for a null picture, so that nothing unmeasured
// passes for an example.
thumbnail fromPicture(const QImage &picture);

// The file loaded as a load makes it (a name that matches rawPatterns goes
// through the converter) and measured, with its path as its key and Present
// set; Decoded, or why not.
imageLoader::status fromFile(
    const QString &path, const QStringList &rawPatterns, int thumbSize, rawConverter &raw, thumbnail &example);

} // namespace searchExample
