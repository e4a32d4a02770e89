#include "imaging/imageio.h"

#include "imaging/array.h"
#include "imaging/imagefile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <jpeglib.h>
// After jpeglib.h, whose configuration decides which messages exist.
#include <jerror.h>

namespace
{

const char *const moduleName = "imageio";

static_assert(int(JpegGrey) == int(JCS_GRAYSCALE) && int(JpegRgb) == int(JCS_RGB) && int(JpegYCbCr) == int(JCS_YCbCr));

// libjpeg's error exit must not unwind through libjpeg's C frames, so it jumps
// back to the step that called libjpeg, which then throws.
struct errorManager {
    jpeg_error_mgr std; // first: libjpeg only knows this part
    std::jmp_buf jump;
    bool corrupt;
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<errorManager *>(info->err)->jump, 1);
}

// Quiet. libjpeg reports damaged or truncated data only as warnings and goes
// on with made-up pixels, for a truncated progressive file through every block
// of the image; such a warning ends the decode at once. Harmless warnings
// (odd JFIF version, padding bytes) are ignored.
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto *error = reinterpret_cast<errorManager *>(info->err);
    ++error->std.num_warnings;
    switch (error->std.msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
        error->corrupt = true;
        // As an error exit: libjpeg's state is only ever destroyed after this.
        std::longjmp(error->jump, 1);
    default:
        break;
    }
}

// libjpeg's own bound, past our estimate of the coefficient buffers, for the
// rest of what it allocates; beyond it a decode fails instead of growing.
constexpr long LibjpegMemoryLimit = long(jpegReader::MaxWorkingMemory + (size_t(256) << 20));

} // namespace

struct jpegReader::decoder {
    errorManager error {};
    jpeg_decompress_struct info {};
    FILE *file = nullptr;

    // Safe after any failure: destroying a zeroed or half-built state is a no-op.
    ~decoder()
    {
        jpeg_destroy_decompress(&info);
        if (file)
            std::fclose(file);
    }

    // Runs one call sequence into libjpeg. The step must not own anything that
    // needs destruction, since a longjmp skips its frame.
    template<typename Step> void run(const Step &step)
    {
        if (setjmp(error.jump))
            VL_THROW(imageError::JpegFailed, moduleName);
        step();
        if (error.corrupt)
            VL_THROW(imageError::JpegFailed, moduleName);
    }

    void decodeScanlines(imagev2<unsigned char> &image);
};

jpegReader::jpegReader()
    : m_decoder(new decoder)
{
}

jpegReader::~jpegReader() = default;

unsigned jpegReader::imageWidth() const
{
    return m_decoder->info.image_width;
}

unsigned jpegReader::imageHeight() const
{
    return m_decoder->info.image_height;
}

unsigned jpegReader::components() const
{
    return unsigned(m_decoder->info.num_components);
}

unsigned jpegReader::outputWidth() const
{
    return m_decoder->info.output_width;
}

unsigned jpegReader::outputHeight() const
{
    return m_decoder->info.output_height;
}

unsigned jpegReader::outputComponents() const
{
    return unsigned(m_decoder->info.output_components);
}

void jpegReader::setOutputColorSpace(jpegColorSpace space)
{
    m_decoder->info.out_color_space = J_COLOR_SPACE(space);
}

void jpegReader::setFancyUpsampling(bool on)
{
    m_decoder->info.do_fancy_upsampling = on;
}

void jpegReader::setBlockSmoothing(bool on)
{
    m_decoder->info.do_block_smoothing = on;
}

void jpegReader::setDctMethod(int method)
{
    m_decoder->info.dct_method = method == 1 ? JDCT_IFAST : method == 2 ? JDCT_FLOAT : JDCT_ISLOW;
}

bool jpegReader::chooseReduction(unsigned targetSize, unsigned minimumSide)
{
    if (targetSize == 0)
        VL_THROW(imageError::BadParameter, moduleName);
    jpeg_decompress_struct &info = m_decoder->info;
    const unsigned longer = std::max(info.image_width, info.image_height);
    const unsigned shorter = std::min(info.image_width, info.image_height);

    unsigned factor = 1;
    if (targetSize < longer || shorter < minimumSide) {
        const double ratio = double(longer) / targetSize;
        factor = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
        if (minimumSide != 0) {
            while (factor > 1 && minimumSide > double(shorter) / factor)
                factor /= 2;
        }
        if (factor == 1)
            return false;
    }
    info.scale_num = 1;
    info.scale_denom = factor;
    m_decoder->run([&info] { jpeg_calc_output_dimensions(&info); });
    return true;
}

size_t jpegReader::workingMemory() const
{
    const jpeg_decompress_struct &info = m_decoder->info;
    // What libjpeg's jpeg_has_multiple_scans says, without a call that could
    // end in its error exit.
    if (!info.progressive_mode && info.comps_in_scan >= info.num_components)
        return 0;
    // As libjpeg sizes its whole-image coefficient arrays: per component, the
    // blocks rounded up to whole sampling units, 64 coefficients each.
    size_t bytes = 0;
    for (int ci = 0; ci < info.num_components; ++ci) {
        const jpeg_component_info &component = info.comp_info[ci];
        const auto roundUp = [](size_t value, size_t unit) { return unit ? (value + unit - 1) / unit * unit : value; };
        const size_t columns = roundUp(component.width_in_blocks, size_t(component.h_samp_factor));
        const size_t rows = roundUp(component.height_in_blocks, size_t(component.v_samp_factor));
        bytes += columns * rows * sizeof(JBLOCK);
    }
    return bytes;
}

void jpegReader::reduceBy(unsigned factor)
{
    if (factor != 1 && factor != 2 && factor != 4 && factor != 8)
        VL_THROW(imageError::BadParameter, moduleName);
    jpeg_decompress_struct &info = m_decoder->info;
    info.scale_num = 1;
    info.scale_denom = factor;
    m_decoder->run([&info] { jpeg_calc_output_dimensions(&info); });
}

std::unique_ptr<jpegReader> openJpeg(const char *path)
{
    if (!path)
        VL_THROW(imageError::BadParameter, moduleName);
    std::unique_ptr<jpegReader> reader(new jpegReader);
    jpegReader::decoder &d = *reader->m_decoder;
    const int fd = imageFile::openRegular(path);
    if (fd < 0)
        VL_THROW(imageError::JpegFailed, moduleName);
    d.file = fdopen(fd, "rb");
    if (!d.file) {
        ::close(fd);
        VL_THROW(imageError::JpegFailed, moduleName);
    }

    d.info.err = jpeg_std_error(&d.error.std);
    d.error.std.error_exit = errorExit;
    d.error.std.emit_message = emitMessage;
    d.run([&d] {
        jpeg_create_decompress(&d.info);
        d.info.mem->max_memory_to_use = LibjpegMemoryLimit;
        jpeg_stdio_src(&d.info, d.file);
        jpeg_read_header(&d.info, TRUE);
    });
    return reader;
}

std::unique_ptr<jpegReader> openJpegData(const unsigned char *data, size_t size)
{
    if (!data || size == 0)
        VL_THROW(imageError::BadParameter, moduleName);
    std::unique_ptr<jpegReader> reader(new jpegReader);
    jpegReader::decoder &d = *reader->m_decoder;
    d.info.err = jpeg_std_error(&d.error.std);
    d.error.std.error_exit = errorExit;
    d.error.std.emit_message = emitMessage;
    d.run([&d, data, size] {
        jpeg_create_decompress(&d.info);
        d.info.mem->max_memory_to_use = LibjpegMemoryLimit;
        jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&d.info, TRUE);
    });
    return reader;
}

// Into the image's memory directly when its rows are plain RGB rows, else
// through one reused block of rows.
void jpegReader::decoder::decodeScanlines(imagev2<unsigned char> &image)
{
    run([this] { jpeg_start_decompress(&info); });

    const bool bgr = image.layout() == LayoutBgr;
    const bool offsets = image.channelStart() || image.channelEnd();
    const bool direct = !bgr && !offsets && !image.border() && image.roi() == image.full();
    const unsigned rowsPerCall = std::max(info.rec_outbuf_height, 1);
    const size_t rowBytes = size_t(info.output_width) * unsigned(info.output_components);
    array<JSAMPROW> rows(rowsPerCall);
    array<JSAMPLE> scratch(direct ? 0 : rowBytes * rowsPerCall);
    for (unsigned i = 0; i < rowsPerCall && !direct; ++i)
        rows[i] = scratch.data() + i * rowBytes;

    const int red = bgr ? 2 : 0;
    const int blue = bgr ? 0 : 2;
    while (info.output_scanline < info.output_height) {
        const unsigned first = info.output_scanline;
        const unsigned lines = std::min(rowsPerCall, info.output_height - first);
        if (direct) {
            for (unsigned i = 0; i < lines; ++i)
                rows[i] = image.origin() + (first + i) * image.rowStride();
        }
        JDIMENSION got = 0;
        run([&] { got = jpeg_read_scanlines(&info, rows.data(), lines); });
        if (got == 0)
            VL_THROW(imageError::JpegFailed, moduleName);
        if (direct)
            continue;

        for (unsigned i = 0; i < got; ++i) {
            const JSAMPLE *src = rows[i];
            unsigned char *dst = image.roiOrigin() + (first + i) * image.rowStride();
            if (!bgr && !offsets) {
                std::memcpy(dst, src, rowBytes);
                continue;
            }
            dst += image.channelStart();
            for (unsigned x = 0; x < info.output_width; ++x, src += 3, dst += image.channels()) {
                dst[red] = src[0];
                dst[1] = src[1];
                dst[blue] = src[2];
            }
        }
    }
}

void decodeInto(std::unique_ptr<jpegReader> reader, imagev2<unsigned char> *image)
{
    if (!reader || !image)
        VL_THROW(imageError::BadParameter, moduleName);
    jpegReader::decoder &d = *reader->m_decoder;
    jpeg_decompress_struct &info = d.info;
    // The settings may have changed since chooseReduction (RGB output turns a
    // grey file into three components).
    d.run([&info] { jpeg_calc_output_dimensions(&info); });
    if (!reader->withinMemoryBound())
        VL_THROW(imageError::JpegFailed, moduleName);

    const bool createdHere = !image->isCreated();
    if (!createdHere) {
        const roiRect roi = image->roi();
        // The pixel-wise copy handles exactly three channels.
        if (roi.width != info.output_width || roi.height != info.output_height
            || image->activeChannels() != unsigned(info.output_components) || !(image->isRgb() || image->isBgr()))
            VL_THROW(imageError::BadParameter, moduleName);
    } else {
        image->create(info.output_width, info.output_height, unsigned(info.output_components));
    }

    try {
        d.decodeScanlines(*image);
    } catch (...) {
        if (createdHere)
            image->release();
        VL_THROW(imageError::JpegFailed, moduleName);
    }
}
