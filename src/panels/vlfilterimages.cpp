/*
 * Collects dropped thumbnails, shows them scaled in a grid and removes one on a left click.
 * dropEvent extends exampleList and exampleKeys together, layoutExamples then writes a rectangle
 * into each record's screenRect, and both painting and hit testing read it. Adding, removing or
 * resizing therefore has to be followed by layoutExamples before the next paint or click.
 * hoverExample points into the list and has to be reset when its element goes.
 */
#include "panels/vlfilterimages.h"

#include "features/similaritycontainer.h"
#include "view/vlmimedata.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

VLFilterImages::VLFilterImages(QWidget *parent)
    : QFrame(parent)
{
    setAcceptDrops(true);
    setMouseTracking(true);
}

void VLFilterImages::clearExamples()
{
    exampleList.clear();
    exampleKeys.clear();
    hoverExample = nullptr;
    unsetCursor();
    update();
}

// Looks for the largest whole side s at which n squares fit the panel, starting from the side that
// would use up the whole area. For 200 x 100 and three examples s starts at 81, where only 2 x 1
// fit, and ends at 66 with 3 x 1 cells of about 66.7 x 100. Planning for at least two keeps a
// single example from taking the whole panel.
void VLFilterImages::layoutExamples()
{
    const int w = width();
    const int h = height();
    const int n = std::max(2, int(exampleList.size()));
    if (w > 0 && h > 0) {
        int s = int(std::sqrt(double(w) * h / n));
        while (s > 0 && (w / s) * (h / s) < n)
            --s;
        if (s > 0) {
            gridColumns = w / s;
            gridRows = h / s;
            cellWidth = double(w) / gridColumns;
            cellHeight = double(h) / gridRows;
            // Rows that would stay empty give their height to the others: five examples in 100 x
            // 100 get 3 x 3 at s = 33, then 3 x 2 with cells 50 high.
            while ((gridRows - 1) * gridColumns >= n) {
                --gridRows;
                cellHeight = double(h) / gridRows;
            }
        }
    }

    int c = 0;
    int r = 0;
    for (thumbnail &t : exampleList) {
        const QSize size = t.pictureSize();
        const double w0 = size.width();
        const double h0 = size.height();
        // A grid too fine for the area, or nothing to show, leaves no place to hit.
        if (gridColumns <= 0 || gridRows <= 0 || w0 <= 0 || h0 <= 0 || w <= 0 || h <= 0) {
            t.screenRect = QRect();
        } else {
            double maxW = cellWidth * 0.9;
            const double maxH = cellHeight * 0.9;
            // Capping maxW at the picture's own width keeps scale at 1 or more, so small pictures
            // are not enlarged. A 180 x 90 picture in a 100 x 100 cell gets scale 2 and lands as
            // 90 x 45 at 5, 27.
            if (w0 < maxW)
                maxW = w0;
            const double sx = w0 / maxW;
            const double sy = h0 / maxH;
            const double scale = sx > sy ? sx : sy;
            const double sw = w0 / scale;
            const double sh = h0 / scale;
            t.screenRect = QRect(int(c * cellWidth + (cellWidth - sw) / 2), int(r * cellHeight + (cellHeight - sh) / 2),
                int(sw), int(sh));
        }
        if (c >= gridColumns - 1) {
            c = 0;
            ++r;
        } else {
            ++c;
        }
    }
}

// The result stays valid while other examples come and go, as std::list does not move its
// elements, but dangles once this one is erased.
const thumbnail *VLFilterImages::exampleAt(const QPoint &pos) const
{
    for (const thumbnail &t : exampleList) {
        const QRect &r = t.screenRect;
        if (pos.x() > r.left() && pos.x() < r.left() + r.width() && pos.y() > r.top() && pos.y() < r.top() + r.height())
            return &t;
    }
    return nullptr;
}

void VLFilterImages::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const thumbnail *hit = exampleAt(event->position().toPoint());
        if (hit) {
            const auto it
                = std::find_if(exampleList.begin(), exampleList.end(), [hit](const thumbnail &t) { return &t == hit; });
            // The key is found by list position, so it goes first, while the iterator can still
            // tell the index.
            exampleKeys.removeAt(int(std::distance(exampleList.begin(), it)));
            exampleList.erase(it);
            hoverExample = nullptr;
            layoutExamples();
            unsetCursor();
            update();
        }
    }
    QFrame::mousePressEvent(event);
}

void VLFilterImages::mouseMoveEvent(QMouseEvent *event)
{
    if (!exampleList.empty()) {
        const thumbnail *hit = exampleAt(event->position().toPoint());
        if (hit != hoverExample) {
            hoverExample = hit;
            if (hit)
                setCursor(Qt::PointingHandCursor);
            else
                unsetCursor();
            update();
        }
    }
    QFrame::mouseMoveEvent(event);
}

void VLFilterImages::leaveEvent(QEvent *event)
{
    hoverExample = nullptr;
    unsetCursor();
    update();
    QFrame::leaveEvent(event);
}

void VLFilterImages::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    for (const thumbnail &t : exampleList) {
        if (t.screenRect.isEmpty())
            continue;
        if (&t == hoverExample) {
            painter.setOpacity(0.5);
            painter.drawImage(t.screenRect, t.picture());
            painter.setOpacity(1.0);
            painter.drawPixmap(
                t.screenRect.x() + t.screenRect.width() - 15, t.screenRect.y(), QPixmap(QStringLiteral(":/cross")));
        } else {
            painter.drawImage(t.screenRect, t.picture());
        }
    }
}

void VLFilterImages::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The examples follow the panel's size: no clipped pictures, no stale places to click.
    layoutExamples();
    hoverExample = nullptr;
}

void VLFilterImages::dragEnterEvent(QDragEnterEvent *event)
{
    // The cast yields null for drags that carry no VLMimeData object, such as files from another
    // program, and these are refused.
    const auto *payload = qobject_cast<const VLMimeData *>(event->mimeData());
    if (payload && !exampleKeys.contains(similarityContainer::exampleKey(payload->thumb())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VLFilterImages::dropEvent(QDropEvent *event)
{
    const auto *payload = qobject_cast<const VLMimeData *>(event->mimeData());
    if (!payload)
        return;
    const QString key = similarityContainer::exampleKey(payload->thumb());
    if (exampleKeys.contains(key))
        return;
    thumbnail example = payload->thumb();
    // An example is compared by its thumbnail; the full picture would only weigh on memory.
    example.fullImage = QImage();
    // Both appends belong together: mousePressEvent uses an example's list position as the index
    // of its key.
    exampleKeys.append(key);
    exampleList.push_back(std::move(example));
    layoutExamples();
    update();
    event->acceptProposedAction();
}
