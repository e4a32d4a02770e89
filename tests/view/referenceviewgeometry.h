#pragma once

#include "record/thumbnail.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <list>
#include <vector>

// The view's layout arithmetic as it was before its passes walked an array of
// records and handed them to the painter: kept so that the tests can show the
// faster passes put every thumbnail where this one does.
class referenceViewGeometry
{
public:
    static constexpr double minZoom = 1.0;
    static constexpr double maxZoom = 200.0;
    static constexpr double zoomStep = 1.1;
    static constexpr double defaultGapFraction = 0.1;
    static constexpr int overviewMargin = 10;
    static constexpr int sphereTableSize = 1024;

    // One visible cell of the grid: the index into the source list, its
    // thumbnail and the cell's top-left corner on screen.
    struct gridCell {
        int index = 0;
        thumbnail *thumb = nullptr;
        QPoint origin;
    };

    referenceViewGeometry();

    // --- Zoom (1.0 .. 200.0) ---
    double zoom() const { return m_zoom; }
    void setZoom(double zoom); // clamped
    void zoomIn(); // x 1.1
    void zoomOut(); // / 1.1
    void resetZoom();

    // Cell width in pixels at the last layout pass; -1 after a reset.
    double cellSize() const { return m_cellSize; }
    double gapFraction() const { return m_gapFraction; }
    void setGapFraction(double fraction) { m_gapFraction = fraction; }
    bool sphereEnabled() const { return m_sphereEnabled; }
    void setSphereEnabled(bool enable) { m_sphereEnabled = enable; }

    // Map point (in map cells) and grid point (in grid cells) shown at the window centre.
    QPointF mapCentre() const { return m_mapCentre; }
    QPointF gridCentre() const { return m_gridCentre; }

    // Back to zoom 1, plane projection, default gap, no focus, no drag; both
    // layouts recentre at their next pass.
    void resetVisualization();
    // The same, but zoom, projection and gap stay as they are: for a
    // collection that changed under the user's chosen view.
    void resetLayout();

    // --- Geometry, rebuilt on resize, order change and after loads and sorts ---
    // Colour map of side mapSide: overview cells.
    void rebuildMapGeometry(unsigned mapSide, QSize window);
    // Grid for imageCount images: columns, rows and base cell size filling the
    // window exactly at zoom 1 with room for two cells more than images (a
    // cell is at least one pixel even in a window too small for that), and
    // the overview cells.
    void rebuildGridGeometry(unsigned imageCount, QSize window);
    double baseCellWidth() const { return m_baseCellWidth; }
    double baseCellHeight() const { return m_baseCellHeight; }
    unsigned columns() const { return m_columns; }
    unsigned rows() const { return m_rows; }

    // --- Interaction inputs ---
    thumbnail *focusThumb() const { return m_focusThumb; }
    void setFocusThumb(thumbnail *thumb) { m_focusThumb = thumb; }
    // Screen position of the focus thumbnail's cell at the last layout pass.
    QPoint focusPosition() const { return m_focusPosition; }
    bool keepFocusInPlace() const { return m_keepFocusInPlace; }
    // True for a paint whose order differs from the previous paint's: the
    // focus thumbnail then keeps its screen cell and size.
    void setKeepFocusInPlace(bool keep) { m_keepFocusInPlace = keep; }
    QPoint zoomAnchor() const { return m_zoomAnchor; }
    void setZoomAnchor(QPoint position) { m_zoomAnchor = position; }
    // Mouse movement in pixels, applied and cleared by the next layout pass.
    QPointF pendingPan() const { return m_pendingPan; }
    void setPendingPan(QPointF pan) { m_pendingPan = pan; }
    void clearPendingPan() { m_pendingPan = QPointF(); }
    bool overviewDrag() const { return m_overviewDrag; }
    bool viewDrag() const { return m_viewDrag; }
    // The mouse button was released: the next pan decides anew what it drags.
    void endDrags() { m_overviewDrag = m_viewDrag = false; }

    // --- Overview ---
    bool showOverview() const { return m_showOverview; }
    void setShowOverview(bool show) { m_showOverview = show; }
    // Whether a paint draws the overview now.
    bool overviewWanted(bool colourMap) const;
    // Whether the last paint drew it; panning inside it then drags the overview.
    bool overviewShown() const { return m_overviewShown; }
    void setOverviewShown(bool shown) { m_overviewShown = shown; }
    unsigned overviewCellWidth() const { return m_overviewCellWidth; }
    unsigned overviewCellHeight() const { return m_overviewCellHeight; }
    unsigned overviewWidth() const { return m_overviewWidth; }
    unsigned overviewHeight() const { return m_overviewHeight; }
    // Where the overview sits in the window (bottom right, 10 pixels in).
    QRect overviewRect(QSize window) const;
    // Cell of map cell (column, row) or of grid index i, relative to the overview's top left.
    QRect overviewCellRect(int column, int row) const;
    QRect overviewGridCellRect(int index) const;
    // The nearly square centre cut of a picture drawn into an overview cell.
    static QRectF overviewSourceRect(QSize image);

    // --- Layout passes ---
    // Non-null, present, neither hidden nor removed.
    static bool isDrawable(const thumbnail *thumb);
    // Colour map of side mapSide: applies the pending pan and zoom, then sets
    // OnScreen and screenRect of every drawable thumbnail that shows. While
    // the worker is loading, thumbnails sit in list order and OnScreen flags
    // from earlier passes stay.
    void layoutMap(std::list<thumbnail> &allThumbs, unsigned mapSide, QSize window, bool workerLoading);
    // Grid of the source list (entry i in cell i mod columns, i div columns);
    // returns the visible cells in source order.
    std::vector<gridCell> layoutGrid(
        std::list<thumbnail> &allThumbs, const QList<thumbnail *> &source, QSize window, bool workerLoading);
    // Grid cell size at the last grid pass.
    double gridCellWidth() const { return m_gridCellWidth; }
    double gridCellHeight() const { return m_gridCellHeight; }
    // The picture fitted into the grid cell at origin, keeping its aspect
    // ratio (the painter calls it again when it draws a full-size picture).
    QRect gridImageRect(QPoint origin, QSize picture) const;

    // The first on-screen thumbnail whose stored rectangle holds the point strictly inside.
    static thumbnail *hitTest(std::list<thumbnail> &allThumbs, QPoint point);

    // --- Sphere ---
    static const std::array<double, sphereTableSize> &sphereTable();
    // Magnification of a point dx, dy cells from the centre of a map of side
    // mapSide; -1 outside the sphere.
    static double sphereFactor(double dx, double dy, unsigned mapSide);

    // --- What painting draws where ---
    static QColor contrastColor(const QColor &background);
    QRect sphereDiscRect(QSize window) const;
    // Selection frame of a thumbnail drawn at r on the colour map.
    QRect mapFrameRect(const QRect &r) const;
    // Selection frame of the grid cell at origin.
    QRect gridFrameRect(QPoint origin) const;
    // Whether a thumbnail is drawn from its full-size picture.
    static bool mapWantsFullImage(const QRect &r, QSize window);
    bool gridWantsFullImage(QPoint origin, QSize window) const;
    // Where the view puts each of its 300 x 150 overlays.
    static QRect overlayRect(QSize window);

private:
    struct mapFrame {
        int width, height, cx, cy;
        unsigned side;
        double e; // cell size
        double span; // map width in pixels
        qint64 x0, y0;
        int offX, offY;
    };
    void computeMapOrigin(mapFrame &f) const;
    QPoint mapCellOrigin(const mapFrame &f, qint64 gx, qint64 gy) const;
    int wrapShift(const mapFrame &f, int cellStart, int windowSize, int value) const;
    // Applies a pan and a zoom step to centre: through the overview when the
    // drag runs there, else through the view (step pixels per cell).
    void updateCentre(QPointF &centre, double &previousZoom, QPointF pan, QSize window, const QRect &overview,
        QSizeF overviewCell, double stepX, double stepY);
    void clampGrid(QSize window, QPointF before, bool revert, double &left, double &top);

    double m_zoom = 1.0;
    double m_cellSize = -1.0;
    double m_gapFraction = defaultGapFraction;
    bool m_sphereEnabled = false;

    QPointF m_mapCentre;
    double m_previousMapZoom = 1.0;
    QPointF m_gridCentre;
    double m_previousGridZoom = 1.0;
    bool m_mapReset = true;
    bool m_gridReset = true;

    double m_baseCellWidth = 1.0;
    double m_baseCellHeight = 1.0;
    unsigned m_columns = 1;
    unsigned m_rows = 1;
    double m_gridCellWidth = 1.0;
    double m_gridCellHeight = 1.0;

    thumbnail *m_focusThumb = nullptr;
    QPoint m_focusPosition;
    bool m_keepFocusInPlace = false;
    QPoint m_zoomAnchor;
    QPointF m_pendingPan;

    bool m_overviewDrag = false;
    bool m_viewDrag = false;
    bool m_overviewShown = false;
    bool m_showOverview = true;
    unsigned m_overviewCellWidth = 0;
    unsigned m_overviewCellHeight = 0;
    unsigned m_overviewWidth = 0;
    unsigned m_overviewHeight = 0;
};
