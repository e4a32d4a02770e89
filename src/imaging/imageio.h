#pragma once

#include "imaging/imagev2.h"

#include <memory>

// Output colour spaces of the JPEG reader (libjpeg's J_COLOR_SPACE values).
enum jpegColorSpace {
    JpegGrey = 1,
    JpegRgb = 2,
    JpegYCbCr = 3,
};

// One open JPEG file, decoded through libjpeg. libjpeg can scale by 1/2, 1/4
// and 1/8 while it decodes, which makes thumbnails of large photographs cheap.
// Destroying the reader closes it (libjpeg state and file). Every failure is an
// imageError from module "imageio": cause 35 for anything the file or libjpeg
// gets wrong, cause 2 for bad arguments.
class jpegReader
{
public:
    ~jpegReader();
    jpegReader(const jpegReader &) = delete;
    jpegReader &operator=(const jpegReader &) = delete;

    // From the header.
    unsigned imageWidth() const;
    unsigned imageHeight() const;
    unsigned components() const;

    // Valid after chooseReduction; decodeInto recomputes them from the settings.
    unsigned outputWidth() const;
    unsigned outputHeight() const;
    unsigned outputComponents() const;

    void setOutputColorSpace(jpegColorSpace space);
    void setFancyUpsampling(bool on);
    void setBlockSmoothing(bool on);
    // 1 integer fast, 2 floating point, anything else integer slow.
    void setDctMethod(int method);

    // Picks the scale 1/1, 1/2, 1/4 or 1/8 that keeps the longer side at least
    // targetSize and the shorter side at least minimumSide. False when only the
    // full size would do although the image is larger than targetSize.
    bool chooseReduction(unsigned targetSize, unsigned minimumSide);
    // Decodes at 1/factor (1, 2, 4 or 8) of the size.
    void reduceBy(unsigned factor);

    // What a decode may take for libjpeg's own buffers. A progressive (or
    // otherwise multi-scan) file holds the coefficients of the whole image in
    // memory whatever the reduction: a few bytes of header can ask for gigabytes.
    static constexpr size_t MaxWorkingMemory = size_t(2) << 30;
    // The bytes the header asks libjpeg to hold for the whole image (0 for a
    // single-scan file, which is decoded a few rows at a time).
    size_t workingMemory() const;
    bool withinMemoryBound() const { return workingMemory() <= MaxWorkingMemory; }

private:
    jpegReader();
    struct decoder;
    std::unique_ptr<decoder> m_decoder;

    friend std::unique_ptr<jpegReader> openJpeg(const char *path);
    friend std::unique_ptr<jpegReader> openJpegData(const unsigned char *data, size_t size);
    friend void decodeInto(std::unique_ptr<jpegReader> reader, imagev2<unsigned char> *image);
};

// Opens the file and reads its header. Only a regular file is read: opening
// never waits (on a FIFO, say).
std::unique_ptr<jpegReader> openJpeg(const char *path);
// Reads the header of a JPEG held in memory; the bytes must outlive the reader.
std::unique_ptr<jpegReader> openJpegData(const unsigned char *data, size_t size);

// Decodes every scanline into the image, creating it when it is not created.
// A created image must match the output size and be RGB or BGR with three
// active channels. A file beyond the memory bound fails before anything is
// allocated. The reader is consumed: it is closed also when this throws.
void decodeInto(std::unique_ptr<jpegReader> reader, imagev2<unsigned char> *image);
