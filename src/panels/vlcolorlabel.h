#pragma once

#include <QLabel>
#include <QRgb>

// One chosen colour of the colour filter: a swatch with a cross; a click on it
// asks for its removal.
class VLColorLabel : public QLabel
{
    Q_OBJECT
public:
    explicit VLColorLabel(QWidget *parent = nullptr);

    QRgb color() const { return swatchColor; }
    void setSwatchColor(QRgb color);

signals:
    void clicked(QWidget *label);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRgb swatchColor = 0;
};
