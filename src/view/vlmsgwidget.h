#pragma once

#include <QFrame>
#include <QList>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A message floating over the map view with a row of buttons under it.
class VLMsgWidget : public QFrame
{
    Q_OBJECT
public:
    explicit VLMsgWidget(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    // A new button at the end of the row, owned by this frame; the caller
    // connects its clicked() and may change its size limits.
    QPushButton *addButton(const QString &text);
    const QList<QPushButton *> &buttons() const { return m_buttons; }
    // Empties the text and removes every button.
    void clear();

private:
    QList<QPushButton *> m_buttons;
    QLabel *m_label = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QHBoxLayout *m_textRow = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
};
