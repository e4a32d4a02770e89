#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

// Progress of a load floating over the map view, with a "Stop" button.
class VLProgressBar : public QFrame
{
    Q_OBJECT
public:
    explicit VLProgressBar(QWidget *parent = nullptr);

    // Empty bar and the default text.
    void reset();
    // Rich text allowed.
    void setText(const QString &text);
    int maximum() const;
    void setMaximum(int maximum);
    int value() const;

public slots:
    void setValue(int value);

signals:
    void clickedCancel();

private:
    QProgressBar *m_bar = nullptr;
    QLabel *m_label = nullptr;
};
