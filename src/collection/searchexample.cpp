/*
 * Makes thumbnail records that serve as search examples, from a few colours, a picture or an image
 * file. colorPicture only draws; its result becomes a record through fromPicture. Both record
 * makers set Present after measureFeatures has succeeded, so a failed measurement never yields a
 * flagged example.
 */
#include "collection/searchexample.h"

#include "collection/imagefilelist.h"
#include "features/colorlayoutextractor.h"
#include "features/features.h"

#include <QFileInfo>

namespace searchExample
{

static_assert(MinPictureSide == int(colorlayout::GridSide), "the colour layout needs a pixel per cell");

QImage colorPicture(const QList<QRgb> &colors)
{
    const int k = int(colors.size());
    if (k < 1 || k > MaxColors)
        return QImage();
    QImage picture(ColorPictureSide, ColorPictureSide, QImage::Format_RGB32);
    for (int y = 0; y < ColorPictureSide; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < ColorPictureSide; ++x) {
            // One colour keeps index 0. For three, 44 % 3 is 2, so each block row starts two
            // colours on: 0 1 2, then 2 0 1. For four, odd rows shift by two: 0 1 2 3, then 2 3 0
            // 1.
            int i = 0;
            if (k == 2)
                i = (x / 11 + y / 11) % 2;
            else if (k == 3)
                i = ((y / 7) * 44 + x / 7) % 3;
            else if (k == 4)
                i = (2 * ((y / 5) % 2) + x / 5) % 4;
            // Alpha is forced to opaque, since a caller's colour may carry any alpha value.
            line[x] = colors.at(i) | 0xff000000u;
        }
    }
    return picture;
}

thumbnail fromPicture(const QImage &picture)
{
    thumbnail example;
    if (picture.isNull())
        return example;
    // copy() gives the record pixels of its own, even if the picture wraps a caller's buffer.
    example.image
        = picture.format() == QImage::Format_RGB32 ? picture.copy() : picture.convertToFormat(QImage::Format_RGB32);
    // Too small for the colour layout: no example rather than one with made-up features.
    if (!measureFeatures(example))
        return thumbnail();
    example.setFlag(thumbnail::Present);
    return example;
}

imageLoader::status fromFile(
    const QString &path, const QStringList &rawPatterns, int thumbSize, rawConverter &raw, thumbnail &example)
{
    const QFileInfo file(path);
    imageFileList patterns;
    patterns.setRawPatterns(rawPatterns);
    const imageLoader::status loaded
        = imageLoader::loadImage(file.absoluteFilePath(), patterns.isRawSuffix(file.suffix()), thumbSize, raw, example);
    if (loaded != imageLoader::status::Decoded)
        return loaded;
    if (!measureFeatures(example))
        return imageLoader::status::Unmeasurable;
    example.fileInfo = file;
    example.setFlag(thumbnail::Present);
    return loaded;
}

} // namespace searchExample
