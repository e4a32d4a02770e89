/*
 * Paints itself entirely, without the usual button look, as a disc whose fill and opacity depend
 * on the checked state; setColor stores a colour and repaints.
 */
#include "panels/vlpenwidthbutton.h"

#include <QPainter>

VLPenWidthButton::VLPenWidthButton(int width, QWidget *parent)
    : QPushButton(parent)
    , buttonPenWidth(width)
{
    // Leaves 2 pixels around the disc for its outline: width 10 gives 24 x 24, with the centre at
    // 12, 12 in paintEvent.
    setMinimumSize(2 * width + 4, 2 * width + 4);
}

void VLPenWidthButton::setColor(QRgb color)
{
    buttonColor = color;
    update();
}

void VLPenWidthButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    if (isChecked()) {
        painter.setBrush(QColor(buttonColor));
        painter.setOpacity(1.0);
    } else {
        painter.setBrush(Qt::black);
        painter.setOpacity(0.5);
    }
    const QPointF centre(buttonPenWidth + 2, buttonPenWidth + 2);
    painter.drawEllipse(centre, buttonPenWidth, buttonPenWidth);
}
