/*
 * Reduces a picture to at most 64 numbers that describe its coarse colour arrangement. setImage
 * checks the picture and lays the grid over its ROI; extract then averages each cell, fills cells
 * without a visible pixel from their neighbours and transforms the three planes. getDescriptor
 * runs extract itself and picks coefficients in the fixed order, so setImage is the one call it
 * needs beforehand. The extractor keeps a pointer to the image and moves that image's ROI from
 * cell to cell while it works, so nothing else should depend on the ROI meanwhile.
 */
#include "features/colorlayoutextractor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace colorlayout
{

namespace
{

const char Module[] = "colorlayoutextractor";

// basis[k][x] = 1/2 C(k) cos((2x + 1) k pi / 16), C(0) = 1 / sqrt(2).
struct dctBasis {
    double basis[GridSide][GridSide];

    dctBasis()
    {
        const double pi = std::acos(-1.0);
        for (unsigned k = 0; k < GridSide; ++k) {
            // The smaller factor for k = 0 gives that row unit length like the others: 8 * (0.5 /
            // sqrt(2))^2 = 1.
            const double scale = k == 0 ? 0.5 / std::sqrt(2.0) : 0.5;
            for (unsigned x = 0; x < GridSide; ++x)
                basis[k][x] = scale * std::cos((2.0 * x + 1.0) * k * pi / 16.0);
        }
    }
};

const dctBasis &dct()
{
    // Built on the first call and shared by all extractors; C++ guarantees that a local static is
    // initialised once even when threads race.
    static const dctBasis table;
    return table;
}

} // namespace

// Not the zig-zag order: the list the feature vector and its stored form rely on.
// clang-format off
const descriptorEntry descriptorOrder[DescriptorLength] = {
    { PlaneY, 0, 0 }, { PlaneCb, 0, 0 }, { PlaneCr, 0, 0 },
    { PlaneY, 0, 1 }, { PlaneCb, 0, 1 }, { PlaneCr, 0, 1 },
    { PlaneY, 1, 0 }, { PlaneCb, 1, 0 }, { PlaneCr, 1, 0 },
    { PlaneY, 2, 0 }, { PlaneCb, 2, 0 }, { PlaneCr, 2, 0 },
    { PlaneY, 1, 1 }, { PlaneCb, 1, 1 }, { PlaneCr, 1, 1 },
    { PlaneY, 0, 2 }, { PlaneCb, 0, 2 }, { PlaneCr, 0, 2 },
    { PlaneY, 4, 0 }, { PlaneCb, 4, 0 }, { PlaneCr, 4, 0 },
    { PlaneY, 0, 4 }, { PlaneCb, 0, 4 }, { PlaneCr, 0, 4 },
    { PlaneY, 3, 0 }, { PlaneCb, 3, 0 }, { PlaneCr, 3, 0 },
    { PlaneY, 0, 3 }, { PlaneCb, 0, 3 }, { PlaneCr, 0, 3 },
    { PlaneY, 0, 5 }, { PlaneCb, 0, 5 }, { PlaneCr, 0, 5 },
    { PlaneY, 5, 0 }, { PlaneCb, 5, 0 }, { PlaneCr, 5, 0 },
    { PlaneY, 1, 2 }, { PlaneCb, 1, 2 }, { PlaneCr, 1, 2 },
    { PlaneY, 2, 1 }, { PlaneCb, 2, 1 }, { PlaneCr, 2, 1 },
    { PlaneY, 3, 1 }, { PlaneCb, 3, 1 }, { PlaneCr, 3, 1 },
    { PlaneY, 1, 3 }, { PlaneCb, 1, 3 }, { PlaneCr, 1, 3 },
    { PlaneY, 1, 4 }, { PlaneCb, 1, 4 }, { PlaneCr, 1, 4 },
    { PlaneY, 0, 6 }, { PlaneCb, 0, 6 }, { PlaneCr, 0, 6 },
    { PlaneY, 6, 0 }, { PlaneCb, 6, 0 }, { PlaneCr, 6, 0 },
    { PlaneY, 2, 2 }, { PlaneCb, 2, 2 }, { PlaneCr, 2, 2 },
    { PlaneY, 4, 1 }, { PlaneCb, 4, 1 }, { PlaneCr, 4, 1 },
    { PlaneY, 0, 7 },
};
// clang-format on

void gridSizes(unsigned size, unsigned sizes[GridSide])
{
    const unsigned quotient = size / GridSide;
    const unsigned remainder = size % GridSide;
    // Up to four cells differ from the base; rounding the base to the nearer
    // side keeps the cells as even as possible.
    unsigned base = quotient;
    int adjust = 1;
    unsigned adjusted = remainder;
    // 804 pixels give quotient 100 and remainder 4, so cells 1, 3, 5 and 7 get 101. 805 pixels
    // have remainder 5, so the base becomes 101 and cells 1, 3 and 5 give one back: 5 * 101 + 3 *
    // 100 = 805.
    if (remainder > GridSide / 2) {
        base = quotient + 1;
        adjust = -1;
        adjusted = GridSide - remainder;
    }
    for (unsigned i = 0; i < GridSide; ++i)
        sizes[i] = base;
    // adjusted is at most 4, so the index 2k + 1 stays within 7.
    for (unsigned k = 0; k < adjusted; ++k)
        sizes[2 * k + 1] = unsigned(int(base) + adjust);
}

void forwardDct(const double in[CellCount], double out[CellCount])
{
    // The transform is separable: rows first, then columns of the intermediate result, which takes
    // 2 * 512 multiplications instead of 4096. A plane that is 100 everywhere yields 800 at out[0]
    // and, up to rounding, 0 elsewhere.
    const auto &basis = dct().basis;
    double rows[CellCount];
    for (unsigned y = 0; y < GridSide; ++y) {
        for (unsigned v = 0; v < GridSide; ++v) {
            double sum = 0.0;
            for (unsigned x = 0; x < GridSide; ++x)
                sum += basis[v][x] * in[y * GridSide + x];
            rows[y * GridSide + v] = sum;
        }
    }
    for (unsigned u = 0; u < GridSide; ++u) {
        for (unsigned v = 0; v < GridSide; ++v) {
            double sum = 0.0;
            for (unsigned y = 0; y < GridSide; ++y)
                sum += basis[u][y] * rows[y * GridSide + v];
            out[u * GridSide + v] = sum;
        }
    }
}

void cellColour(int red, int green, int blue, double &y, double &cb, double &cr)
{
    // The luma weights add up to 1, so Y stays in the range of the input. Each chroma row adds up
    // to 0, so any grey has no chroma, whatever the gain.
    y = 0.299 * red + 0.587 * green + 0.114 * blue;
    cb = (-0.168736 * red - 0.331264 * green + 0.5 * blue) * ChromaGain;
    cr = (0.5 * red - 0.418688 * green - 0.081312 * blue) * ChromaGain;
    const double magnitude = std::sqrt(cb * cb + cr * cr);
    // Both components shrink by the same factor, which limits the strength but keeps the hue. Pure
    // red (255, 0, 0) gives about (-215, 637.5) with magnitude 673, and is scaled to about (-70,
    // 208).
    if (magnitude > MaxChroma) {
        const double scale = MaxChroma / magnitude;
        cb *= scale;
        cr *= scale;
    }
}

bool fillPass(double y[CellCount], double cb[CellCount], double cr[CellCount], bool empty[CellCount], bool backward)
{
    bool remaining = false;
    for (unsigned n = 0; n < CellCount; ++n) {
        const unsigned i = backward ? CellCount - 1 - n : n;
        if (!empty[i])
            continue;
        const int row = int(i / GridSide);
        const int column = int(i % GridSide);
        double sumY = 0.0, sumCb = 0.0, sumCr = 0.0;
        int count = 0;
        // The cell itself lies in this block but is still marked empty, so the test below leaves
        // it out of its own mean.
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, int(GridSide) - 1); ++r) {
            for (int c = std::max(column - 1, 0); c <= std::min(column + 1, int(GridSide) - 1); ++c) {
                const unsigned j = unsigned(r) * GridSide + unsigned(c);
                if (empty[j])
                    continue;
                sumY += y[j];
                sumCb += cb[j];
                sumCr += cr[j];
                ++count;
            }
        }
        if (count == 0) {
            // A later cell of this pass may still become a source for this one, but only another
            // pass can use it.
            remaining = true;
            continue;
        }
        y[i] = sumY / count;
        cb[i] = sumCb / count;
        cr[i] = sumCr / count;
        // Clearing the mark here lets colour travel along the scan direction within one pass: with
        // only cell 0 filled, a forward pass reaches all 64 cells. With only cell 63 filled it
        // reaches just a few, and the backward pass does the rest.
        empty[i] = false;
    }
    return remaining;
}

void fillEmptyCells(double y[CellCount], double cb[CellCount], double cr[CellCount], bool empty[CellCount])
{
    // Without a single filled cell no pass could find a source colour, and the planes would keep
    // whatever they held before.
    if (std::all_of(empty, empty + CellCount, [](bool e) { return e; })) {
        for (unsigned i = 0; i < CellCount; ++i) {
            y[i] = TransparentLuma;
            cb[i] = 0.0;
            cr[i] = 0.0;
            empty[i] = false;
        }
        return;
    }
    // The forward pass always reaches the last cell, so the backward pass
    // that starts there reaches every cell.
    if (fillPass(y, cb, cr, empty, false))
        fillPass(y, cb, cr, empty, true);
}

} // namespace colorlayout

using namespace colorlayout;

template<typename T, typename A>
colorLayoutExtractor<T, A>::colorLayoutExtractor()
    : m_ready(false)
    , m_width(0)
    , m_height(0)
    , m_image(nullptr)
    , m_hasAlpha(false)
    , m_y()
    , m_cb()
    , m_cr()
    , m_coeffY()
    , m_coeffCb()
    , m_coeffCr()
    , m_cellRects()
{
}

template<typename T, typename A> colorLayoutExtractor<T, A>::~colorLayoutExtractor() = default;

template<typename T, typename A> void colorLayoutExtractor<T, A>::setImage(imagev2<T> &image)
{
    if (!image.isCreated())
        VL_THROW(imageError::NotCreated, Module);
    const bool threeChannels = image.isRgb() || image.isBgr();
    if (!threeChannels && !image.isArgb() && !image.isRgba() && !image.isAbgr() && !image.isBgra())
        VL_THROW(imageError::BadColorspace, Module);
    // All accepted four-channel layouts carry alpha, so the channel count decides.
    m_hasAlpha = !threeChannels;

    const roiRect roi = image.roi();
    // Must be evaluated before m_ready is reset. Cell rectangles are relative to the ROI corner,
    // so a ROI of equal size can reuse them even at another position or in another image.
    const bool sameSize = m_ready && roi.width == m_width && roi.height == m_height;
    // Stays false if the size check below throws, so extract refuses to run and the next setImage
    // lays out the grid again. A picture refused by the checks above leaves the previous one in
    // use.
    m_ready = false;
    m_image = &image;
    m_width = roi.width;
    m_height = roi.height;
    // From 8 pixels per side upwards every cell is at least one pixel wide and high.
    if (m_width < GridSide || m_height < GridSide)
        VL_THROW(imageError::BadImageSize, Module);
    if (!sameSize)
        layOutGrid();
    m_ready = true;
}

template<typename T, typename A> void colorLayoutExtractor<T, A>::layOutGrid()
{
    unsigned columnWidths[GridSide];
    unsigned rowHeights[GridSide];
    gridSizes(m_width, columnWidths);
    gridSizes(m_height, rowHeights);
    // The offsets are running sums of the sizes, so cells adjoin without gap or overlap and cover
    // the ROI exactly.
    unsigned y = 0;
    for (unsigned row = 0; row < GridSide; ++row) {
        unsigned x = 0;
        for (unsigned column = 0; column < GridSide; ++column) {
            m_cellRects[row * GridSide + column] = roiRect { x, y, columnWidths[column], rowHeights[row] };
            x += columnWidths[column];
        }
        y += rowHeights[row];
    }
}

template<typename T, typename A>
bool colorLayoutExtractor<T, A>::meanColour(
    int redIndex, int greenIndex, int blueIndex, int alphaIndex, int rgb[3]) const
{
    const imagev2<T> &image = *m_image;
    const roiRect roi = image.roi();
    const size_t stride = image.channels();
    // Counted in elements of T, not bytes, because it is added to a T pointer.
    const ptrdiff_t rowStep = ptrdiff_t(roi.width * stride) + image.rowGap();
    const T *row = image.roiOrigin() + image.channelStart();
    A red = A(0), green = A(0), blue = A(0);
    size_t count = 0;
    for (unsigned y = 0; y < roi.height; ++y) {
        // Step to the next row only when there is one, so the pointer never
        // leaves the buffer.
        if (y > 0)
            row += rowStep;
        for (unsigned x = 0; x < roi.width; ++x) {
            const T *pixel = row + x * stride;
            // Only fully transparent pixels are left out; partly transparent ones count in full,
            // without weighting by alpha.
            if (alphaIndex >= 0 && pixel[alphaIndex] == T(0))
                continue;
            red += A(pixel[redIndex]);
            green += A(pixel[greenIndex]);
            blue += A(pixel[blueIndex]);
            ++count;
        }
    }
    if (count == 0)
        return false;
    // The conversion drops the fraction: a mean of 127.9 becomes 127.
    rgb[0] = int(red / A(count));
    rgb[1] = int(green / A(count));
    rgb[2] = int(blue / A(count));
    return true;
}

template<typename T, typename A> void colorLayoutExtractor<T, A>::extract()
{
    if (!m_ready)
        VL_THROW(imageError::NotInitialized, Module);
    imagev2<T> &image = *m_image;
    const int redIndex = image.redIndex();
    const int greenIndex = image.greenIndex();
    const int blueIndex = image.blueIndex();
    // An index of -1 switches off the transparency test in meanColour.
    const int alphaIndex = m_hasAlpha ? image.alphaIndex() : -1;
    // The position is read now, but the cell sizes date from setImage, so the ROI must not have
    // changed its size in between.
    const roiRect base = image.roi();

    bool empty[CellCount];
    image.pushRoi();
    try {
        for (unsigned i = 0; i < CellCount; ++i) {
            roiRect cell = m_cellRects[i];
            cell.x += base.x;
            cell.y += base.y;
            image.setRoi(cell);
            int rgb[3];
            empty[i] = !meanColour(redIndex, greenIndex, blueIndex, alphaIndex, rgb);
            // An empty cell keeps the values of an earlier run in the planes until fillEmptyCells
            // overwrites them.
            if (!empty[i])
                cellColour(rgb[0], rgb[1], rgb[2], m_y[i], m_cb[i], m_cr[i]);
        }
    } catch (...) {
        // The ROI has to be restored on failure too, or the caller would be left with a single
        // cell as its ROI.
        image.popRoi();
        throw;
    }
    image.popRoi();

    // Without alpha no pixel is skipped, so no cell can be empty.
    if (m_hasAlpha)
        fillEmptyCells(m_y, m_cb, m_cr, empty);

    forwardDct(m_y, m_coeffY);
    forwardDct(m_cb, m_coeffCb);
    forwardDct(m_cr, m_coeffCr);
}

template<typename T, typename A> void colorLayoutExtractor<T, A>::getDescriptor(double *out, unsigned n)
{
    if (!m_ready)
        VL_THROW(imageError::NotInitialized, Module);
    if (!out || n == 0)
        VL_THROW(imageError::BadParameter, Module);
    // Runs on every call, so the values follow the current pixels; the call is virtual, so a
    // subclass may supply its own planes.
    extract();
    // With n above 64 the rest of out is left untouched.
    const unsigned count = std::min(n, DescriptorLength);
    for (unsigned i = 0; i < count; ++i) {
        const descriptorEntry &entry = descriptorOrder[i];
        // Entry 6, { PlaneY, 1, 0 }, reads index 1 * 8 + 0 = 8 of the Y coefficients.
        out[i] = coefficients(entry.plane)[entry.vertical * GridSide + entry.horizontal];
    }
}

template<typename T, typename A> const double *colorLayoutExtractor<T, A>::cells(colourPlane p) const
{
    return p == PlaneY ? m_y : p == PlaneCb ? m_cb : m_cr;
}

template<typename T, typename A> const double *colorLayoutExtractor<T, A>::coefficients(colourPlane p) const
{
    return p == PlaneY ? m_coeffY : p == PlaneCb ? m_coeffCb : m_coeffCr;
}

// The member definitions are in this source file, so another pixel or accumulator type needs its
// own instantiation here.
template class colorLayoutExtractor<unsigned char, double>;
