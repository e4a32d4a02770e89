#pragma once

#include "imaging/imagev2.h"

// Colour layout descriptor: the picture is cut into an 8 x 8 grid of cells,
// each cell is reduced to its mean colour, the three colour planes (Y, Cb, Cr)
// are transformed with an 8 x 8 DCT and a fixed list of low-frequency
// coefficients is handed out.
namespace colorlayout
{

constexpr unsigned GridSide = 8;
constexpr unsigned CellCount = GridSide * GridSide;
constexpr unsigned DescriptorLength = 64;
// Y of the cells of a picture that is transparent everywhere.
constexpr double TransparentLuma = 220.0;
// Largest chroma magnitude of a cell after the chroma gain.
constexpr double MaxChroma = 220.0;
constexpr double ChromaGain = 5.0;

enum colourPlane : unsigned char { PlaneY = 0, PlaneCb = 1, PlaneCr = 2 };

// One value of the descriptor: the plane and the coefficient (vertical,
// horizontal frequency) it is taken from.
struct descriptorEntry {
    colourPlane plane;
    unsigned char vertical;
    unsigned char horizontal;
};

// The order in which getDescriptor hands out coefficients.
extern const descriptorEntry descriptorOrder[DescriptorLength];

// Splits `size` pixels into eight cells that add up to `size` exactly; the
// cells that differ from the base size are the odd ones.
void gridSizes(unsigned size, unsigned sizes[GridSide]);

// Orthonormal two-dimensional 8 x 8 DCT-II. `in` is indexed row x 8 + column,
// `out` vertical frequency x 8 + horizontal frequency.
void forwardDct(const double in[CellCount], double out[CellCount]);

// Cell colour from a mean RGB colour: luminance plus the amplified, limited
// chroma.
void cellColour(int red, int green, int blue, double &y, double &cb, double &cr);

// One pass over the grid that gives every empty cell the mean colour of its
// non-empty neighbours (3 x 3 block, clipped at the edges); a filled cell
// counts at once. The backward pass runs from the last cell to the first.
// Returns whether some cell is still empty.
bool fillPass(double y[CellCount], double cb[CellCount], double cr[CellCount], bool empty[CellCount], bool backward);

// Fills every empty cell: all empty gives the transparent colour, otherwise a
// forward and, when needed, a backward pass.
void fillEmptyCells(double y[CellCount], double cb[CellCount], double cr[CellCount], bool empty[CellCount]);

} // namespace colorlayout

// T is the pixel type, A the accumulator of the cell sums.
template<typename T, typename A> class colorLayoutExtractor
{
public:
    colorLayoutExtractor();
    virtual ~colorLayoutExtractor();
    colorLayoutExtractor(const colorLayoutExtractor &) = delete;
    colorLayoutExtractor &operator=(const colorLayoutExtractor &) = delete;

    // Checks the image (created, RGB/BGR with 3 or a 4-channel layout with
    // alpha, at least 8 x 8) and lays out the grid over its ROI. The image
    // must stay alive while the extractor uses it.
    void setImage(imagev2<T> &image);

    // Computes the cell colours and the three coefficient planes.
    virtual void extract();

    // Recomputes and writes the first min(n, 64) descriptor values to out.
    void getDescriptor(double *out, unsigned n);

    bool isReady() const { return m_ready; }
    bool hasAlpha() const { return m_hasAlpha; }
    // Cell rectangle relative to the ROI's top-left corner, index row x 8 + column.
    const roiRect &cellRect(unsigned index) const { return m_cellRects[index]; }
    // Cell colours of the last extract, index row x 8 + column.
    const double *cells(colorlayout::colourPlane p) const;
    // Coefficients of the last extract, index vertical x 8 + horizontal frequency.
    const double *coefficients(colorlayout::colourPlane p) const;

private:
    void layOutGrid();
    // Mean colour of the current ROI; false when no pixel counts (alpha 0 everywhere).
    bool meanColour(int redIndex, int greenIndex, int blueIndex, int alphaIndex, int rgb[3]) const;

    bool m_ready;
    unsigned m_width;
    unsigned m_height;
    imagev2<T> *m_image;
    bool m_hasAlpha;
    double m_y[colorlayout::CellCount];
    double m_cb[colorlayout::CellCount];
    double m_cr[colorlayout::CellCount];
    double m_coeffY[colorlayout::CellCount];
    double m_coeffCb[colorlayout::CellCount];
    double m_coeffCr[colorlayout::CellCount];
    roiRect m_cellRects[colorlayout::CellCount];
};

extern template class colorLayoutExtractor<unsigned char, double>;
