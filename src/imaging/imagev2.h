#pragma once

#include "imaging/imageerror.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

// Order of the colour channels inside the active channels of a pixel.
enum channelLayout : int32_t {
    LayoutNone = 0,
    LayoutGrey = 1,
    LayoutRgb = 2,
    LayoutBgr = 3,
    LayoutArgb = 4,
    LayoutRgba = 5,
    LayoutAbgr = 6,
    LayoutBgra = 7
};

struct roiRect {
    unsigned x = 0;
    unsigned y = 0;
    unsigned width = 0;
    unsigned height = 0;

    bool operator==(const roiRect &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const roiRect &o) const { return !(*this == o); }
};

// Image container over channel type T. Owns its pixel memory or wraps memory
// that belongs to the caller (e.g. a QImage's bits), so pictures can be read
// and written in place. Pixels are interleaved; every row carries `border`
// pixels of margin on both sides, and there are `border` margin rows above and
// below. Operations touch only the region of interest (ROI) and, inside each
// pixel, only the active channels [channelStart, channels - channelEnd).
template<typename T> class imagev2
{
public:
    imagev2();
    virtual ~imagev2();
    imagev2(const imagev2 &) = delete;
    imagev2 &operator=(const imagev2 &) = delete;

    // `channels` is the active channel count; the pixel stride becomes
    // channels + channelStart + channelEnd. With `external`, `data` is used as
    // the buffer and is never freed here.
    virtual void create(unsigned width, unsigned height, unsigned channels, unsigned border = 0,
        unsigned channelStart = 0, unsigned channelEnd = 0, bool external = false, T *data = nullptr);
    void release();
    bool isCreated() const { return m_created; }

    void setRoi(const roiRect &r);
    void pushRoi();
    void popRoi();

    void setChannelStart(unsigned n);
    void setChannelEnd(unsigned n);

    void setLayout(channelLayout layout) { m_layout = layout; }
    channelLayout layout() const { return m_layout; }
    int redIndex() const;
    int greenIndex() const;
    int blueIndex() const;
    int alphaIndex() const;
    bool isRgb() const { return m_layout == LayoutRgb && m_activeChannels == 3; }
    bool isBgr() const { return m_layout == LayoutBgr && m_activeChannels == 3; }
    bool isArgb() const { return m_layout == LayoutArgb && m_activeChannels == 4; }
    bool isRgba() const { return m_layout == LayoutRgba && m_activeChannels == 4; }
    bool isAbgr() const { return m_layout == LayoutAbgr && m_activeChannels == 4; }
    bool isBgra() const { return m_layout == LayoutBgra && m_activeChannels == 4; }

    // Copies activeChannels elements of `value` into every ROI pixel.
    void fill(const T *value);
    // Copies the other image's ROI into this image's ROI.
    virtual void copyFrom(const imagev2 &other);

    unsigned width() const { return m_full.width; }
    unsigned height() const { return m_full.height; }
    unsigned channels() const { return m_channels; }
    unsigned activeChannels() const { return m_activeChannels; }
    unsigned channelStart() const { return m_channelStart; }
    unsigned channelEnd() const { return m_channelEnd; }
    unsigned border() const { return m_border; }
    roiRect full() const { return m_full; }
    roiRect roi() const { return m_roi; }
    T *origin() const { return m_origin; }
    T *roiOrigin() const { return m_roiOrigin; }
    // Elements from the end of one ROI row to the start of the next.
    ptrdiff_t rowGap() const { return m_rowGap; }
    // Elements from one row to the next.
    size_t rowStride() const { return size_t(m_full.width + 2 * m_border) * m_channels; }
    double xResolution() const { return m_xResolution; }
    double yResolution() const { return m_yResolution; }

    // Number of imagev2 objects in existence, created or not.
    static uint32_t liveImages() { return s_liveImages.load(); }

private:
    void reset();
    int layoutIndex(int colour) const;

    channelLayout m_layout;
    bool m_created;
    bool m_externalBuffer;
    T *m_origin;
    unsigned m_channels;
    unsigned m_activeChannels;
    unsigned m_channelStart;
    unsigned m_channelEnd;
    double m_xResolution;
    double m_yResolution;
    roiRect m_full;
    roiRect m_roi;
    T *m_roiOrigin;
    std::deque<roiRect> m_roiStack;
    unsigned m_border;
    T *m_buffer;
    ptrdiff_t m_rowGap;

    static std::atomic<uint32_t> s_liveImages;
};

extern template class imagev2<unsigned char>;
