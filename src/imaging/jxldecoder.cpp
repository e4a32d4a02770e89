#include "imaging/jxldecoder.h"

#include "imaging/allocationlimit.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h> // JxlColorEncodingSetToSRGB
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>

namespace jxlDecoder
{

namespace
{

QImage fail(QString *error, const char *why)
{
    if (error)
        *error = QString::fromLatin1(why);
    return QImage();
}

} // namespace

bool recognises(const QByteArray &head)
{
    const JxlSignature signature
        = JxlSignatureCheck(reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size()));
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

QImage decode(const QByteArray &bytes, bool singleThread, QString *error)
{
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder)
        return fail(error, "out of memory");
    JxlDecoder *dec = decoder.get();
    JxlResizableParallelRunnerPtr runner;
    if (!singleThread) {
        runner = JxlResizableParallelRunnerMake(nullptr);
        if (runner && JxlDecoderSetParallelRunner(dec, JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
            return fail(error, "no parallel runner");
    }
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE)
        != JXL_DEC_SUCCESS)
        return fail(error, "decoder refused its settings");
    // The decoder's default, said here because the picture must stand upright.
    JxlDecoderSetKeepOrientation(dec, JXL_FALSE);
    // Straight alpha, as Format_ARGB32 holds it.
    JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE);
    if (JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()))
        != JXL_DEC_SUCCESS)
        return fail(error, "decoder refused the input");
    JxlDecoderCloseInput(dec);

    JxlBasicInfo info {};
    // Four 8-bit channels whatever the file holds: grey is spread over red,
    // green and blue, a missing alpha comes out opaque.
    const JxlPixelFormat format { 4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0 };
    QImage picture;
    for (;;) {
        switch (JxlDecoderProcessInput(dec)) {
        case JXL_DEC_BASIC_INFO:
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
                return fail(error, "no basic information");
            // With the orientation applied, xsize and ysize are those of the output.
            if (!withinAllocationLimit(info.xsize, info.ysize))
                return fail(error, "picture too large");
            if (runner)
                JxlResizableParallelRunnerSetThreads(
                    runner.get(), JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
            break;
        case JXL_DEC_COLOR_ENCODING:
            // Pictures stored in the codec's own colour space could come out in
            // linear light, which 8 bits render too dark: ask for sRGB.
            if (!info.uses_original_profile) {
                JxlColorEncoding srgb {};
                JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
                JxlDecoderSetPreferredColorProfile(dec, &srgb);
            }
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t needed = 0;
            if (JxlDecoderImageOutBufferSize(dec, &format, &needed) != JXL_DEC_SUCCESS)
                return fail(error, "no output size");
            picture = QImage(int(info.xsize), int(info.ysize),
                info.alpha_bits > 0 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
            if (picture.isNull() || size_t(picture.sizeInBytes()) != needed)
                return fail(error, "no memory for the picture");
            if (JxlDecoderSetImageOutBuffer(dec, &format, picture.bits(), needed) != JXL_DEC_SUCCESS)
                return fail(error, "decoder refused the output buffer");
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture, also of an animation.
            if (picture.isNull())
                return fail(error, "frame without pixels");
            return picture.convertToFormat(info.alpha_bits > 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        case JXL_DEC_SUCCESS:
            return fail(error, "no frame");
        case JXL_DEC_NEED_MORE_INPUT:
            return fail(error, "the data ends early");
        case JXL_DEC_ERROR:
        default:
            return fail(error, "libjxl rejected the data");
        }
    }
}

} // namespace jxlDecoder
