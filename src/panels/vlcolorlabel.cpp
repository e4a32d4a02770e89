/*
 * Paints a colour swatch with the label's pixmap at its right edge and emits clicked() with itself
 * as argument on a left press, so one slot can serve many swatches.
 */
#include "panels/vlcolorlabel.h"

#include <QMouseEvent>
#include <QPainter>

VLColorLabel::VLColorLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(0);
}

void VLColorLabel::setSwatchColor(QRgb color)
{
    swatchColor = color;
    update();
}

void VLColorLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(this);
    QLabel::mousePressEvent(event);
}

void VLColorLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setBrush(QColor(swatchColor));
    // Leaves 20 pixels on the right for the pixmap. The height is one less because the outline is
    // drawn one pixel beyond the rectangle.
    painter.drawRect(QRect(0, 0, width() - 20, height() - 1));
    const QPixmap picture = pixmap();
    if (!picture.isNull())
        painter.drawPixmap(width() - picture.width(), 0, picture);
}
