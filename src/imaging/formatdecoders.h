#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Picture formats that Qt's own readers do not know on Debian 12, each decoded
// by its library from bytes in memory: HEIC/HEIF and AVIF through libheif,
// JPEG XL through libjxl. Recognised by content, whatever the file's name.
namespace formatDecoders
{

enum class format { Unknown, Heif, JpegXl };

// Leading bytes of a file that recognise() needs.
constexpr qsizetype HeadSize = 32;

format recognise(const QByteArray &head);

// Thumbnails are decoded side by side on the loading threads, so each decode
// stays on its thread; a picture for display may use every core.
enum class purpose { Thumbnail, Display };

// The whole picture, upright, in Format_RGB32 or Format_ARGB32. Null when the
// library rejects the bytes; error then says why (for diagnostics only).
QImage decode(format kind, const QByteArray &bytes, purpose use, QString *error = nullptr);

} // namespace formatDecoders
