#include "imaging/heifdecoder.h"

#include "imaging/allocationlimit.h"

#include <libheif/heif.h>

#include <climits>
#include <memory>

namespace heifDecoder
{

namespace
{

struct contextDeleter {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct handleDeleter {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct optionsDeleter {
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

// Once per process: libheif registers its decoders here. Never undone, as
// pictures may be decoded until the very end.
void initialise()
{
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)done;
}

QImage fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return QImage();
}

QImage fail(QString *error, const heif_error &failure)
{
    return fail(error, QString::fromUtf8(failure.message ? failure.message : "libheif failed"));
}

void releaseImage(void *image)
{
    heif_image_release(static_cast<heif_image *>(image));
}

} // namespace

bool recognises(const QByteArray &head)
{
    if (head.size() < 12)
        return false;
    const heif_filetype_result kind
        = heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()));
    // Also a HEIF file that this libheif has no decoder for: it then fails as
    // a picture of ours instead of going to readers that cannot know it.
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

QImage decode(const QByteArray &bytes, QString *error)
{
    initialise();
    const std::unique_ptr<heif_context, contextDeleter> context(heif_context_alloc());
    if (!context)
        return fail(error, QStringLiteral("out of memory"));
    heif_error result
        = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr);
    if (result.code != heif_error_Ok)
        return fail(error, result);

    heif_image_handle *rawHandle = nullptr;
    result = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (result.code != heif_error_Ok)
        return fail(error, result);
    const std::unique_ptr<heif_image_handle, handleDeleter> handle(rawHandle);

    // The size after the file's transformations.
    if (!withinAllocationLimit(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        return fail(error, QStringLiteral("picture too large"));

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, optionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return fail(error, QStringLiteral("out of memory"));
    // Rotation, mirroring and cropping stay on: they make the picture upright.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;

    heif_image *image = nullptr;
    result = heif_decode_image(handle.get(), &image, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (result.code != heif_error_Ok || !image)
        return fail(error, result);

    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0 || stride < width * (alpha ? 4 : 3)
        || heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved) != 8) {
        heif_image_release(image);
        return fail(error, QStringLiteral("unexpected pixel layout"));
    }

    // The decoded plane as it is; converting makes our own copy, after which
    // the wrapper releases libheif's image.
    const QImage plane(const_cast<uchar *>(pixels), width, height, stride,
        alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888, releaseImage, image);
    if (plane.isNull()) {
        heif_image_release(image);
        return fail(error, QStringLiteral("unexpected pixel layout"));
    }
    QImage picture = plane.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return fail(error, QStringLiteral("out of memory"));
    return picture;
}

} // namespace heifDecoder
