/*
 * Picks a decoder from a file's leading bytes and passes the whole file to it, HEIF being tested
 * before JPEG XL.
 */
#include "imaging/formatdecoders.h"

#include "imaging/heifdecoder.h"
#include "imaging/jxldecoder.h"

namespace formatDecoders
{

format recognise(const QByteArray &head)
{
    if (heifDecoder::recognises(head))
        return format::Heif;
    if (jxlDecoder::recognises(head))
        return format::JpegXl;
    return format::Unknown;
}

QImage decode(format kind, const QByteArray &bytes, purpose use, QString *error)
{
    switch (kind) {
    case format::Heif:
        // The purpose has no effect here; only the JPEG XL decoder is told about thumbnails.
        return heifDecoder::decode(bytes, error);
    case format::JpegXl:
        return jxlDecoder::decode(bytes, use == purpose::Thumbnail, error);
    case format::Unknown:
        break;
    }
    if (error)
        *error = QStringLiteral("unknown format");
    return QImage();
}

} // namespace formatDecoders
