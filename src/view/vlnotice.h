#pragma once

#include <QFrame>
#include <QTimer>

class QLabel;

// A short note over the map that goes away by itself (or at a click): what
// an operation did, when it needs no answer.
class VLNotice : public QFrame
{
    Q_OBJECT
public:
    explicit VLNotice(QWidget *parent = nullptr);

    // Shows text for `milliseconds`, replacing a note still up.
    void showText(const QString &text, int milliseconds = 5000);
    QString text() const;
    // Places the note at the bottom centre of a parent of that size.
    void place(QSize parentSize);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_label = nullptr;
    QTimer m_timer;
};
