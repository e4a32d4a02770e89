#pragma once

#include <QFrame>

class QLabel;

// One picture shown large over the main window until it is clicked or
// Escape is pressed. A dark backdrop covers what lies under it, which takes
// no input while the layer is up.
class VLLayer : public QFrame
{
    Q_OBJECT
public:
    explicit VLLayer(QWidget *parent = nullptr);

    // Shows the file at its own size when it fits the frame, else scaled to
    // the frame less 100 pixels each way.
    void showPicture(const QString &path);

    // The label the picture is shown in (and the close cross on it).
    QLabel *pictureLabel() const { return m_picture; }
    QLabel *closeLabel() const { return m_close; }
    // What lies under the picture is drawn through this colour.
    static QColor backdropColor() { return QColor(0, 0, 0, 170); }

public slots:
    void closeLayer();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QLabel *m_picture = nullptr;
    QLabel *m_close = nullptr;
};
