#pragma once

#include <QPushButton>
#include <QRgb>

// A pen width of the sketch: a disc of that radius, filled with the pen
// colour when chosen.
class VLPenWidthButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VLPenWidthButton(int width, QWidget *parent = nullptr);

    int penWidth() const { return buttonPenWidth; }
    QRgb color() const { return buttonColor; }

public slots:
    void setColor(QRgb color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRgb buttonColor = 0;
    int buttonPenWidth;
};
