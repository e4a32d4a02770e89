/*
 * Lets the user pick colours from a chooser picture and makes a search example from them. Moving
 * over the picture creates one pending swatch that takes the colour under the pointer, and
 * releasing the left button moves it into chosenColors. Leaving the picture deletes a swatch still
 * pending, and a click on a chosen one removes it. The pending swatch sits in the grid but is not
 * part of colors() until it is chosen.
 */
#include "panels/vlfiltercolor.h"

#include "collection/searchexample.h"
#include "panels/vlcolorlabel.h"

#include <QLabel>
#include <QMouseEvent>

namespace
{

QString chooseText()
{
    return VLFilterColor::tr("<b>Please select up to 4 colors</b>");
}

} // namespace

VLFilterColor::VLFilterColor(QWidget *parent)
    : QWidget(parent)
    , chooserPixmap(QStringLiteral(":/colorChooser1"))
{
    // Move events must arrive with no button pressed, both here and on the chooser label, which
    // passes on the mouse events it does not handle.
    setMouseTracking(true);
    messageLabel = new QLabel(chooseText(), this);
    chooserLabel = new QLabel(this);
    chooserLabel->setCursor(Qt::CrossCursor);
    chooserLabel->setMouseTracking(true);
    chooserLabel->setFixedHeight(105);
    // The label follows the panel, never the picture it shows.
    chooserLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    scaleChooser();

    swatchGrid = new QGridLayout;
    colorLayout.addWidget(messageLabel);
    colorLayout.addLayout(swatchGrid);
    colorLayout.addStretch(150);
    colorLayout.addWidget(chooserLabel);
    setLayout(&colorLayout);
}

QList<QRgb> VLFilterColor::colors() const
{
    QList<QRgb> list;
    for (const VLColorLabel *swatch : chosenColors)
        list << swatch->color();
    return list;
}

QString VLFilterColor::message() const
{
    return messageLabel->text();
}

QRect VLFilterColor::chooserGeometry() const
{
    return chooserLabel->frameGeometry();
}

QImage VLFilterColor::examplePicture(const QList<QRgb> &colors)
{
    return searchExample::colorPicture(colors);
}

thumbnail VLFilterColor::colorExample() const
{
    return searchExample::fromPicture(examplePicture(colors()));
}

void VLFilterColor::clearColors()
{
    // Only chosen swatches go. A pending one stays in the grid and under the pointer's control.
    for (VLColorLabel *swatch : std::as_const(chosenColors)) {
        swatchGrid->removeWidget(swatch);
        swatch->deleteLater();
    }
    chosenColors.clear();
    messageLabel->setText(chooseText());
    colorsFull = false;
}

void VLFilterColor::removeWidget(QWidget *swatch)
{
    auto *label = static_cast<VLColorLabel *>(swatch);
    // A pending swatch is connected to this slot too, but it is not in the list and is ignored.
    if (!chosenColors.contains(label))
        return;
    swatchGrid->removeWidget(label);
    chosenColors.removeOne(label);
    // Deleted later, because the call comes from the swatch's own mousePressEvent(), which still
    // uses the object after the signal returns.
    label->deleteLater();
    placeSwatches();
    if (chosenColors.size() <= 3) {
        messageLabel->setText(chooseText());
        colorsFull = false;
    }
}

void VLFilterColor::placeSwatches()
{
    // In the order chosen, row by row; the pending one comes last.
    QList<VLColorLabel *> shown = chosenColors;
    if (pendingSwatch)
        shown << pendingSwatch;
    // All are taken out before any is put back, so a removed swatch leaves no gap. In two columns,
    // index 2 goes to row 1, column 0 and index 3 to row 1, column 1.
    for (VLColorLabel *swatch : std::as_const(shown))
        swatchGrid->removeWidget(swatch);
    for (qsizetype i = 0; i < shown.size(); ++i)
        swatchGrid->addWidget(shown.at(i), int(i / 2), int(i % 2));
}

void VLFilterColor::dropPendingSwatch()
{
    if (!pendingSwatch)
        return;
    swatchGrid->removeWidget(pendingSwatch);
    delete pendingSwatch;
    pendingSwatch = nullptr;
}

void VLFilterColor::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QRect r = chooserLabel->frameGeometry();
    // The frame geometry is in this widget's coordinates, as is the event position. The first
    // column and row are left out: with left 10 and width 100, x from 11 to 109 counts.
    const bool overChooser
        = pos.x() > r.left() && pos.x() < r.left() + r.width() && pos.y() > r.top() && pos.y() < r.top() + r.height();
    if (overChooser && chosenColors.size() < MaxColors) {
        // Renders the single pixel under the pointer as it appears on screen, so no position has
        // to be mapped back into the unscaled picture.
        grabbedPixel = grab(QRect(pos, QSize(1, 1))).toImage();
        if (!grabbedPixel.isNull())
            hoverColor = grabbedPixel.pixel(0, 0);
        // One swatch is made on entering and recoloured by later moves, so the grid is not laid
        // out again for each of them.
        if (!pendingSwatch) {
            pendingSwatch = new VLColorLabel(this);
            pendingSwatch->setPixmap(QPixmap(QStringLiteral(":/cross")));
            pendingSwatch->setMaximumHeight(18);
            pendingSwatch->setToolTip(tr("Click to remove this color"));
            connect(pendingSwatch, &VLColorLabel::clicked, this, &VLFilterColor::removeWidget);
            placeSwatches();
        }
        pendingSwatch->setSwatchColor(hoverColor);
    } else {
        dropPendingSwatch();
    }
    QWidget::mouseMoveEvent(event);
}

void VLFilterColor::leaveEvent(QEvent *event)
{
    dropPendingSwatch();
    QWidget::leaveEvent(event);
}

void VLFilterColor::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (pendingSwatch) {
            // The swatch already stands last in the grid, so it keeps its place. Clearing the
            // pointer afterwards keeps dropPendingSwatch() from deleting a chosen colour.
            chosenColors.append(pendingSwatch);
            pendingSwatch = nullptr;
        }
        // Tested before the flag is set below: the release that adds the fourth colour only sets
        // it, and the next release with four still chosen changes the message.
        if (colorsFull)
            messageLabel->setText(tr("<b>Please remove a color</b>"));
        if (chosenColors.size() > 3)
            colorsFull = true;
        else
            messageLabel->setText(chooseText());
    }
    QWidget::mouseReleaseEvent(event);
}

void VLFilterColor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scaleChooser();
}

void VLFilterColor::scaleChooser()
{
    // The picture follows the label's width, so the colour under the pointer
    // is the one shown there.
    const int w = std::max(1, chooserLabel->width());
    // The width of at least 1 keeps the scaled pixmap from being empty, and the height matches the
    // fixed height of the label. Fast scaling repeats or skips pixels instead of blending them, so
    // only colours of the picture itself can be picked.
    chooserLabel->setPixmap(chooserPixmap.scaled(w, 105, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
