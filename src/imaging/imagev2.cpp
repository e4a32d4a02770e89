/*
 * Keeps a block of interleaved pixels, owned or borrowed, and does the address arithmetic for
 * working on a rectangle and a channel range inside it. create fixes the geometry and setRoi
 * derives the start pointer and row gap from it; fill and copyFrom then walk memory with these
 * values alone. Anything that moves the rectangle must therefore go through setRoi. release
 * returns the object to its empty state, after which create may be called again. A counter shared
 * by the images of one channel type limits how many exist.
 */
#include "imaging/imagev2.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace
{

const char *const moduleName = "imagev2";

constexpr unsigned maxSide = 16384;
constexpr unsigned maxBorder = 10;
// The counter's own maximum, so that counting one more image can never wrap it to 0.
constexpr uint32_t maxLiveImages = std::numeric_limits<uint32_t>::max();

// Position of red, green, blue and alpha inside the active channels, per layout.
constexpr int layoutIndices[8][4] = {
    { -1, -1, -1, -1 }, // LayoutNone
    { -1, -1, -1, -1 }, // LayoutGrey
    { 0, 1, 2, -1 }, // LayoutRgb
    { 2, 1, 0, -1 }, // LayoutBgr
    { 1, 2, 3, 0 }, // LayoutArgb
    { 0, 1, 2, 3 }, // LayoutRgba
    { 3, 2, 1, 0 }, // LayoutAbgr
    { 2, 1, 0, 3 }, // LayoutBgra
};

} // namespace

template<typename T> std::atomic<uint32_t> imagev2<T>::s_liveImages { 0 };

template<typename T> imagev2<T>::imagev2()
{
    uint32_t count = s_liveImages.load();
    // A failed exchange reloads count, so the limit is checked again before each new try. If this
    // throws, the destructor does not run, and nothing was counted either.
    do {
        if (count == maxLiveImages)
            VL_THROW(imageError::TooManyImages, moduleName);
    } while (!s_liveImages.compare_exchange_weak(count, count + 1));
    reset();
}

template<typename T> imagev2<T>::~imagev2()
{
    --s_liveImages;
    release();
}

// Sets every field to its empty value without freeing anything; release frees the buffer first,
// and create calls this when its allocation has failed.
template<typename T> void imagev2<T>::reset()
{
    m_layout = LayoutNone;
    m_created = false;
    m_externalBuffer = false;
    m_origin = nullptr;
    m_channels = 0;
    m_activeChannels = 0;
    m_channelStart = 0;
    m_channelEnd = 0;
    m_xResolution = 300.0;
    m_yResolution = 300.0;
    m_full = roiRect();
    m_roi = roiRect();
    m_roiOrigin = nullptr;
    m_roiStack.clear();
    m_border = 0;
    m_buffer = nullptr;
    m_rowGap = 0;
}

template<typename T>
void imagev2<T>::create(unsigned width, unsigned height, unsigned channels, unsigned border, unsigned channelStart,
    unsigned channelEnd, bool external, T *data)
{
    // All arguments are checked before the first field is written, so a rejected call leaves the
    // image as it was.
    if (m_created)
        VL_THROW(imageError::AlreadyCreated, moduleName);
    if (width == 0 || height == 0 || channels == 0 || (external && !data))
        VL_THROW(imageError::BadParameter, moduleName);
    if (width > maxSide || height > maxSide)
        VL_THROW(imageError::ImageTooBig, moduleName);
    if (border > maxBorder)
        VL_THROW(imageError::BadBorder, moduleName);
    // The pixel stride must not wrap around.
    const uint64_t stride = uint64_t(channels) + channelStart + channelEnd;
    if (stride > std::numeric_limits<unsigned>::max())
        VL_THROW(imageError::BadParameter, moduleName);

    m_activeChannels = channels;
    m_channelStart = channelStart;
    m_channelEnd = channelEnd;
    m_channels = unsigned(stride);
    m_full = { 0, 0, width, height };
    m_border = border;
    m_externalBuffer = external;

    // Pixels in one row including both margins: width 100 with border 2 gives 104. An external
    // buffer must be laid out the same way, margins included.
    const size_t rowPixels = size_t(width) + 2 * border;
    if (external) {
        m_buffer = data;
    } else {
        m_buffer = new (std::nothrow) T[rowPixels * (size_t(height) + 2 * border) * m_channels];
        if (!m_buffer) {
            reset();
            VL_THROW(imageError::NewFailed, moduleName);
        }
    }
    // Skips the top margin rows and the left margin. With width 100, border 2 and 3 channels that
    // is (104 * 2 + 2) * 3 = 630 elements.
    m_origin = m_buffer + (rowPixels * border + border) * m_channels;

    // Set before setRoi, which refuses an image that is not created.
    m_created = true;
    setRoi(m_full);
    // Four channels get LayoutNone, as their order cannot be told from the count; the caller names
    // it with setLayout.
    m_layout = channels == 1 ? LayoutGrey : channels == 3 ? LayoutRgb : LayoutNone;
}

template<typename T> void imagev2<T>::release()
{
    // External memory is only forgotten, never freed. The buffer must go before reset, which
    // clears the pointer and the flag.
    if (m_created && !m_externalBuffer)
        delete[] m_buffer;
    reset();
}

template<typename T> void imagev2<T>::setRoi(const roiRect &r)
{
    if (!m_created)
        VL_THROW(imageError::NotCreated, moduleName);
    // Written so that no sum can wrap around.
    if (r.width == 0 || r.height == 0 || r.x >= m_full.width || r.y >= m_full.height || r.width > m_full.width - r.x
        || r.height > m_full.height - r.y)
        VL_THROW(imageError::BadRoi, moduleName);
    // For 3 channels, width 100, border 2 and a ROI 40 wide, the gap is (104 - 40) * 3 = 192
    // elements: the rest of this row, its margins and the start of the next row up to the ROI.
    const size_t rowPixels = size_t(m_full.width) + 2 * m_border;
    m_roi = r;
    m_roiOrigin = m_origin + (rowPixels * r.y + r.x) * m_channels;
    m_rowGap = ptrdiff_t(rowPixels - r.width) * m_channels;
}

template<typename T> void imagev2<T>::pushRoi()
{
    m_roiStack.push_back(m_roi);
}

template<typename T> void imagev2<T>::popRoi()
{
    if (m_roiStack.empty())
        VL_THROW(imageError::RoiStackUnderflow, moduleName);
    // Goes through setRoi so that the start pointer and the row gap follow the restored rectangle.
    setRoi(m_roiStack.back());
    m_roiStack.pop_back();
}

template<typename T> void imagev2<T>::setChannelStart(unsigned n)
{
    if (!m_created)
        VL_THROW(imageError::NotCreated, moduleName);
    // At least one channel stays active. The pixel stride is fixed: with 4 channels and no end
    // offset, a start of 1 leaves 3 active.
    if (n >= m_channels - m_channelEnd)
        VL_THROW(imageError::BadParameter, moduleName);
    m_channelStart = n;
    m_activeChannels = m_channels - m_channelStart - m_channelEnd;
}

template<typename T> void imagev2<T>::setChannelEnd(unsigned n)
{
    if (!m_created)
        VL_THROW(imageError::NotCreated, moduleName);
    if (n >= m_channels - m_channelStart)
        VL_THROW(imageError::BadParameter, moduleName);
    m_channelEnd = n;
    m_activeChannels = m_channels - m_channelStart - m_channelEnd;
}

// Position of a colour (0 red, 1 green, 2 blue, 3 alpha) counted from the first active channel, or
// -1 if the layout has none or the pixel stride is too small. Red in LayoutBgra is 2.
template<typename T> int imagev2<T>::layoutIndex(int colour) const
{
    const unsigned needed = colour == 3 ? 4 : 3;
    if (m_channels < needed || m_layout < LayoutNone || m_layout > LayoutBgra)
        return -1;
    return layoutIndices[m_layout][colour];
}

template<typename T> int imagev2<T>::redIndex() const
{
    return layoutIndex(0);
}

template<typename T> int imagev2<T>::greenIndex() const
{
    return layoutIndex(1);
}

template<typename T> int imagev2<T>::blueIndex() const
{
    return layoutIndex(2);
}

template<typename T> int imagev2<T>::alphaIndex() const
{
    return layoutIndex(3);
}

template<typename T> void imagev2<T>::fill(const T *value)
{
    if (!m_created)
        VL_THROW(imageError::NotCreated, moduleName);
    if (!value)
        VL_THROW(imageError::BadParameter, moduleName);
    T *p = m_roiOrigin + m_channelStart;
    // After the inner loop p stands just past the ROI's last pixel, still offset by the channel
    // start, so adding the gap lands on the same channel in the next row.
    for (unsigned y = 0; y < m_roi.height; ++y, p += m_rowGap) {
        for (unsigned x = 0; x < m_roi.width; ++x, p += m_channels)
            std::copy(value, value + m_activeChannels, p);
    }
}

template<typename T> void imagev2<T>::copyFrom(const imagev2 &other)
{
    if (&other == this)
        return;
    if (!m_created || !other.m_created)
        VL_THROW(imageError::NotCreated, moduleName);
    // Only the ROI size and the number of active channels must match. The layouts are not
    // compared, and channels are copied in the order they are stored.
    if (m_roi.width != other.m_roi.width || m_roi.height != other.m_roi.height
        || m_activeChannels != other.m_activeChannels)
        VL_THROW(imageError::NotSameLayout, moduleName);

    const bool offsets = m_channelStart || m_channelEnd || other.m_channelStart || other.m_channelEnd;
    // Inactive channels in the target must keep their values, so pixels are copied one at a time.
    if (offsets) {
        const T *src = other.m_roiOrigin + other.m_channelStart;
        T *dst = m_roiOrigin + m_channelStart;
        for (unsigned y = 0; y < m_roi.height; ++y, src += other.m_rowGap, dst += m_rowGap) {
            for (unsigned x = 0; x < m_roi.width; ++x, src += other.m_channels, dst += m_channels)
                std::copy(src, src + m_activeChannels, dst);
        }
    } else if (m_roi != m_full || other.m_roi != other.m_full || m_border || other.m_border) {
        // Both strides equal activeChannels here.
        const size_t rowElements = size_t(m_roi.width) * m_channels;
        const T *src = other.m_roiOrigin;
        T *dst = m_roiOrigin;
        for (unsigned y = 0; y < m_roi.height; ++y, src += other.rowStride(), dst += rowStride())
            std::memmove(dst, src, rowElements * sizeof(T));
    } else {
        // Without margins, offsets or a smaller ROI the pixels are contiguous in both images, so
        // one move covers them, even if the two wrap overlapping memory.
        std::memmove(m_origin, other.m_origin, size_t(m_full.width) * m_full.height * m_channels * sizeof(T));
    }
}

// The member definitions live in this file, so each channel type in use needs an instantiation
// here, matching the extern declaration in the header.
template class imagev2<unsigned char>;
