/*
 * Lets the user draw dots into a fixed-size image that is shown stretched over the canvas frame.
 * Mouse events arrive in widget coordinates: over the canvas they become dots in sketchImage, over
 * the chooser they read a colour from the screen. colorChanged carries both a picked colour and a
 * mere preview to the pen buttons, while penColor changes on a click alone. hasSketch decides
 * whether there is anything to paint or to hand to a search.
 */
#include "panels/vlfiltersketch.h"

#include "collection/searchexample.h"
#include "panels/vlpenwidthbutton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

VLFilterSketch::VLFilterSketch(QWidget *parent)
    : QWidget(parent)
    , canvasFrame(this)
    , sketchImage(SketchWidth, SketchHeight, QImage::Format_RGB32)
{
    sketchImage.fill(Qt::white);
    setMouseTracking(true);

    canvasFrame.setMinimumHeight(100);
    canvasFrame.setStyleSheet(QStringLiteral("border: 1px solid black; background-color: none;"));
    // Without a pressed button, moves are delivered only where tracking is on, so the frame and
    // the chooser need it as well as this widget for hovering to reach mouseMoveEvent.
    canvasFrame.setMouseTracking(true);

    chooserLabel = new QLabel(this);
    chooserLabel->setPixmap(QPixmap(QStringLiteral(":/colorChooser2")));
    chooserLabel->setScaledContents(true);
    chooserLabel->setCursor(Qt::CrossCursor);
    chooserLabel->setMouseTracking(true);
    chooserLabel->setToolTip(tr("Click left button to select a color"));

    auto *pens = new QHBoxLayout;
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    pens->addStretch();
    const int widths[] = { 10, 15, 20 };
    const int gaps[] = { 3, 11 };
    for (int i = 0; i < 3; ++i) {
        auto *button = new VLPenWidthButton(widths[i], this);
        button->setCheckable(true);
        button->setChecked(i == 0);
        group->addButton(button);
        pens->addWidget(button);
        if (i < 2)
            pens->addSpacing(gaps[i]);
        // The empty qOverload picks the slot without arguments, which asks sender() for the button
        // and takes its width. The first button starts checked because its width, 10, equals the
        // initial penWidth.
        connect(button, &QPushButton::clicked, this, qOverload<>(&VLFilterSketch::setPenWidth));
        connect(this, &VLFilterSketch::colorChanged, button, &VLPenWidthButton::setColor);
    }
    pens->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(&canvasFrame);
    layout->addSpacing(10);
    layout->addLayout(pens);
    layout->addSpacing(10);
    layout->addWidget(chooserLabel);
}

QRect VLFilterSketch::canvasGeometry() const
{
    return canvasFrame.frameGeometry();
}

QRect VLFilterSketch::chooserGeometry() const
{
    return chooserLabel->frameGeometry();
}

// The flag counts, not the pixels: a sketch drawn in white on the white ground still yields a
// record.
thumbnail VLFilterSketch::sketchExample() const
{
    return hasSketch ? searchExample::fromPicture(sketchImage) : thumbnail();
}

void VLFilterSketch::clearSketch()
{
    sketchImage.fill(Qt::white);
    hasSketch = false;
    update();
}

void VLFilterSketch::setPenWidth()
{
    if (auto *button = qobject_cast<VLPenWidthButton *>(sender()))
        penWidth = button->penWidth();
}

void VLFilterSketch::setPenWidth(int w)
{
    penWidth = w;
}

void VLFilterSketch::showColorDialog() { }

bool VLFilterSketch::insideCanvas(const QPoint &pos) const
{
    const QRect r = canvasFrame.frameGeometry();
    return pos.x() > r.left() && pos.x() < r.left() + r.width() && pos.y() > r.top() && pos.y() < r.top() + r.height();
}

// Renders one pixel of this widget with its children, so the result is the colour as displayed,
// whatever the chooser's scaling. If nothing could be grabbed, the current pen colour stands in.
QRgb VLFilterSketch::colorAt(const QPoint &pos)
{
    const QImage pixel = grab(QRect(pos, QSize(1, 1))).toImage();
    return pixel.isNull() ? penColor : pixel.pixel(0, 0);
}

// Converts the pointer position into the drawing's own pixels. With a frame 370 wide starting at x
// = 10, a pointer at x = 195 gives 185 * 185 / 370 = 92.5. An empty frame is left out, as it would
// mean dividing by zero.
void VLFilterSketch::drawDot(const QPoint &pos)
{
    const QRect frame = canvasFrame.frameGeometry();
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    // The canvas may be shown at another size than the drawing: strokes land
    // under the pointer whatever the scale.
    const QPointF at(double(pos.x() - frame.left()) * SketchWidth / frame.width(),
        double(pos.y() - frame.top()) * SketchHeight / frame.height());
    hasSketch = true;
    QPainter painter(&sketchImage);
    // The outline is as wide as the ellipse itself, so pen width 10 paints a dot 20 across,
    // matching the radius 10 disc on its button. The initial penColor 0 draws black, since QColor
    // ignores the alpha of a QRgb.
    painter.setPen(QPen(QColor(penColor), penWidth));
    painter.setBrush(QColor(penColor));
    painter.drawEllipse(QRectF(at, QSizeF(penWidth, penWidth)));
    painter.end();
    update();
}

void VLFilterSketch::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (insideCanvas(pos)) {
            drawDot(pos);
        } else if (chooserLabel->frameGeometry().contains(pos)) {
            penColor = colorAt(pos);
            emit colorChanged(penColor);
        }
    }
    QWidget::mousePressEvent(event);
}

// Over the chooser the buttons preview the colour under the pointer; outside both areas they
// return to penColor. Drawing needs the left button alone, not combined with another.
void VLFilterSketch::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (insideCanvas(pos)) {
        if (event->buttons() == Qt::LeftButton)
            drawDot(pos);
    } else if (chooserLabel->frameGeometry().contains(pos)) {
        emit colorChanged(colorAt(pos));
    } else {
        emit colorChanged(penColor);
    }
    QWidget::mouseMoveEvent(event);
}

// The image is painted on this widget, and the frame, being a child, draws its border on top.
void VLFilterSketch::paintEvent(QPaintEvent *)
{
    if (!hasSketch)
        return;
    QPainter painter(this);
    painter.drawImage(canvasFrame.frameGeometry(), sketchImage);
}

void VLFilterSketch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}
