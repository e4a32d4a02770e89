#pragma once

#include "record/thumbnail.h"

#include <QGridLayout>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRgb>
#include <QVBoxLayout>
#include <QWidget>

class QLabel;
class VLColorLabel;

// The "Color" tab: up to four colours picked from a chooser picture; they
// become one synthetic example picture of a search.
class VLFilterColor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxColors = 4;

    explicit VLFilterColor(QWidget *parent = nullptr);

    // The chosen colours as an example record: a 44 x 44 picture with its
    // features, or an empty record when no colour is chosen.
    thumbnail colorExample() const;
    void clearColors();

    // The example picture of the colours, in the order they were chosen.
    static QImage examplePicture(const QList<QRgb> &colors);

    QList<QRgb> colors() const;
    QList<VLColorLabel *> swatches() const { return chosenColors; }
    const VLColorLabel *pending() const { return pendingSwatch; }
    QString message() const;
    QRect chooserGeometry() const;

private slots:
    void removeWidget(QWidget *swatch);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSwatches();
    void dropPendingSwatch();
    void scaleChooser();

    QPixmap chooserPixmap;
    QLabel *chooserLabel = nullptr;
    QRgb hoverColor = qRgb(255, 255, 255);
    QImage grabbedPixel;
    QVBoxLayout colorLayout;
    // The swatches, two to a row: four fit where the sketch tab has its
    // canvas, so choosing colours never grows the tab.
    QGridLayout *swatchGrid = nullptr;
    QLabel *messageLabel = nullptr;
    QList<VLColorLabel *> chosenColors;
    VLColorLabel *pendingSwatch = nullptr;
    bool colorsFull = false;
};
