/*
 * Paints a square sheet of mapSide by mapSide cells, with each placed picture centred in its cell
 * on a grey ground.
 */
#include "contactsheet.h"

#include "record/thumbnail.h"

#include <QPainter>

QImage renderContactSheet(const std::list<thumbnail> &records, unsigned mapSide, int cellSize)
{
    const int side = int(mapSide) * cellSize;
    QImage sheet(side, side, QImage::Format_RGB32);
    if (sheet.isNull())
        return sheet;
    sheet.fill(QColor(64, 64, 64));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int box = cellSize - 2; // a one-pixel gap keeps neighbours apart
    for (const thumbnail &record : records) {
        if (!record.hasPicture() || record.gridX < 0 || record.gridY < 0)
            continue;
        const QImage picture = record.picture();
        if (picture.isNull())
            continue;
        // With cellSize 96 the box is 94: a 128x64 picture shrinks to 94x47 and starts 1 pixel
        // right and 24 pixels down in its cell.
        const QSize fitted = picture.size().scaled(box, box, Qt::KeepAspectRatio);
        const QPoint cell(record.gridX * cellSize, record.gridY * cellSize);
        const QRect target(cell + QPoint((cellSize - fitted.width()) / 2, (cellSize - fitted.height()) / 2), fitted);
        painter.drawImage(target, picture);
    }
    return sheet;
}
