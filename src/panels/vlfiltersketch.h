#pragma once

#include "record/thumbnail.h"

#include <QFrame>
#include <QImage>
#include <QRgb>
#include <QWidget>

class QLabel;

// The "Sketch" tab: a small canvas to draw on with three pen widths and a
// colour strip. The drawing becomes one example picture of a search.
class VLFilterSketch : public QWidget
{
    Q_OBJECT
public:
    // Size of the drawing, whatever size the canvas is shown at.
    static constexpr int SketchWidth = 185;
    static constexpr int SketchHeight = 99;

    explicit VLFilterSketch(QWidget *parent = nullptr);

    // The drawing as an example record: with picture and features once
    // something was drawn, an empty record otherwise.
    thumbnail sketchExample() const;
    void clearSketch();

    bool sketchPresent() const { return hasSketch; }
    const QImage &sketch() const { return sketchImage; }
    int currentPenWidth() const { return penWidth; }
    QRgb currentPenColor() const { return penColor; }
    // Where the drawing is shown and where the colours are picked, in this widget.
    QRect canvasGeometry() const;
    QRect chooserGeometry() const;

signals:
    void colorChanged(QRgb color);

private slots:
    void setPenWidth();
    void setPenWidth(int w);
    void showColorDialog();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool insideCanvas(const QPoint &pos) const;
    QRgb colorAt(const QPoint &pos);
    void drawDot(const QPoint &pos);

    int penWidth = 10;
    bool hasSketch = false;
    QFrame canvasFrame;
    QImage sketchImage;
    QLabel *chooserLabel = nullptr;
    QRgb penColor = 0;
};
