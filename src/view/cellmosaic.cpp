/*
 * Reduces each record to one colour and paints such colours as small solid cells. A rebuild stores
 * record pointers and colours side by side, one entry per position, so that a lookup can compare
 * the pointer before it uses the colour. The layer works frame by frame: begin() empties it,
 * fill() writes pixels and grows one bounding rectangle, and draw() paints that rectangle, which
 * the next begin() needs to know what to clear.
 */
#include "view/cellmosaic.h"

#include "features/colorlayoutextractor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

int channel(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 255.0)));
}

// The features' colours are full-range YCbCr, the chroma amplified.
QRgb colourFromFeatures(const double *features)
{
    // The DC values are eight times the means of the 8 x 8 cell grid.
    const double y = features[0] / 8;
    const double cb = features[1] / (8 * colorlayout::ChromaGain);
    const double cr = features[2] / (8 * colorlayout::ChromaGain);
    // Chroma is centred on zero here, so no 128 is subtracted: features 1024, 0, 0 give y = 128
    // and the grey 128, 128, 128.
    return qRgb(channel(y + 1.402 * cr), channel(y - 0.344136 * cb - 0.714136 * cr), channel(y + 1.772 * cb));
}

} // namespace

QRgb cellColours::meanColour(const thumbnail &t)
{
    // The features' chroma is clipped for strong colours: the small picture's
    // mean is truer once it is there.
    if (const QRgb colour = t.readySmallPictureColour())
        return colour;
    if (t.testFlag(thumbnail::FeaturesValid))
        return colourFromFeatures(t.features);
    const QImage small = t.smallPicture();
    return thumbnail::meanColour(small.isNull() ? t.picture() : small);
}

void cellColours::clear(size_t reserved)
{
    m_records.clear();
    m_colours.clear();
    m_records.reserve(reserved);
    m_colours.reserve(reserved);
}

void cellColours::add(const thumbnail *t)
{
    m_records.push_back(t);
    // A null record gets the transparent 0 but keeps its place, so later indexes still match the
    // source list.
    m_colours.push_back(t ? meanColour(*t) : 0);
}

template<typename List> void cellColours::rebuildFrom(const List &records)
{
    clear(size_t(records.size()));
    for (const thumbnail *t : records)
        add(t);
    m_valid = true;
}

void cellColours::rebuild(const std::vector<thumbnail *> &records)
{
    rebuildFrom(records);
}

void cellColours::rebuild(const QList<thumbnail *> &records)
{
    rebuildFrom(records);
}

void mosaicLayer::begin(QSize window)
{
    if (m_layer.size() != window) {
        m_layer = QImage(window, QImage::Format_ARGB32_Premultiplied);
        m_layer.fill(Qt::transparent);
    } else if (!m_filled.isEmpty()) {
        // Only what the last frame filled needs clearing.
        const qsizetype bytes = qsizetype(m_filled.width()) * 4;
        for (int y = m_filled.top(); y <= m_filled.bottom(); ++y)
            std::fill_n(m_layer.scanLine(y) + qsizetype(m_filled.left()) * 4, bytes, uchar(0));
    }
    m_filled = QRect();
}

void mosaicLayer::fill(const QRect &r, QRgb colour)
{
    const QRect cell(r.x(), r.y(), std::max(r.width(), 1), std::max(r.height(), 1));
    const QRect clipped = cell & m_layer.rect();
    if (clipped.isEmpty() || qAlpha(colour) == 0)
        return;
    const QRgb premultiplied = qPremultiply(colour);
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(m_layer.scanLine(y));
        // right() is the last column inside the rectangle, so the end pointer lies one past it.
        std::fill(line + clipped.left(), line + clipped.right() + 1, premultiplied);
    }
    m_filled |= clipped;
}

void mosaicLayer::draw(QPainter &painter) const
{
    if (!m_filled.isEmpty())
        painter.drawImage(m_filled.topLeft(), m_layer, m_filled);
}
