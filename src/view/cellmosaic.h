#pragma once

#include "record/thumbnail.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <vector>

class QPainter;

// The colour a picture shows as when it is drawn only a few pixels large, for
// every record in the order a paint meets them. Measured once when the layout
// or the order changes, so that a frame of the whole collection neither
// touches nor needs the records' pictures.
class cellColours
{
public:
    // The mean colour of the record's picture: its small picture's once that
    // is decoded, else from the DC values of its features when they are valid
    // (every measured record has them), else from its small picture or its
    // picture; transparent when it has none.
    static QRgb meanColour(const thumbnail &t);

    bool isValid() const { return m_valid; }
    void invalidate() { m_valid = false; }
    // Measures the colours of these records, indexed as given.
    void rebuild(const std::vector<thumbnail *> &records);
    void rebuild(const QList<thumbnail *> &records);
    // Colour of the record met at `index`: the stored one while that is still
    // the record stored there, else measured now.
    QRgb colour(size_t index, const thumbnail &t) const
    {
        if (index < m_records.size() && m_records[index] == &t)
            return m_colours[index];
        return meanColour(t);
    }

private:
    void clear(size_t reserved);
    void add(const thumbnail *t);
    template<typename List> void rebuildFrom(const List &records);

    std::vector<const thumbnail *> m_records;
    std::vector<QRgb> m_colours;
    bool m_valid = false;
};

// Pictures drawn so small that nothing of them but their colour would show
// become solid rectangles, written straight into a transparent layer that is
// put on the frame in one go. Scaling a hundred thousand small pictures down
// to two or three pixels each costs far more, most of it in waiting for the
// pictures' memory.
class mosaicLayer
{
public:
    // Longest side, in pixels, of a picture drawn as its colour.
    static constexpr int maxSide = 3;
    static bool holds(const QRect &r) { return r.width() <= maxSide && r.height() <= maxSide; }

    // Starts a frame of the window's size with nothing filled.
    void begin(QSize window);
    // Fills r, clipped to the window. A side shorter than one pixel still
    // gets one, so that a map denser than the screen shows its colours.
    void fill(const QRect &r, QRgb colour);
    // Draws what was filled since begin().
    void draw(QPainter &painter) const;
    bool isEmpty() const { return m_filled.isEmpty(); }

private:
    QImage m_layer;
    QRect m_filled;
};
