#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// JPEG XL pictures through libjxl, decoded from bytes in memory.
namespace jxlDecoder
{

// Whether the bytes start like a JPEG XL code stream or container.
bool recognises(const QByteArray &head);

// The first frame, turned upright as the file's orientation says, in
// Format_RGB32 or Format_ARGB32. singleThread keeps the decode on the calling
// thread (thumbnails are decoded side by side already); otherwise it uses
// every core. Null when libjxl rejects the bytes or the picture would pass
// Qt's image allocation limit; error then says why.
QImage decode(const QByteArray &bytes, bool singleThread, QString *error = nullptr);

} // namespace jxlDecoder
