#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// HEIC/HEIF and AVIF pictures through libheif, decoded from bytes in memory.
namespace heifDecoder
{

// Whether the bytes start with the file-type box of a HEIF or AVIF file.
// Twelve bytes are enough.
bool recognises(const QByteArray &head);

// The primary picture, turned and cropped as the file's transformations say
// (so it stands upright), in Format_RGB32 or Format_ARGB32. Deep colour comes
// out at 8 bits. Null when libheif rejects the bytes or the picture would pass
// Qt's image allocation limit; error then says why.
QImage decode(const QByteArray &bytes, QString *error = nullptr);

} // namespace heifDecoder
