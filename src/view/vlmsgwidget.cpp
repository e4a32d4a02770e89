#include "view/vlmsgwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VLMsgWidget::VLMsgWidget(QWidget *parent)
    : QFrame(parent)
    , m_label(new QLabel(this))
    , m_layout(new QVBoxLayout(this))
    , m_textRow(new QHBoxLayout)
    , m_buttonRow(new QHBoxLayout)
{
    m_label->setObjectName(QStringLiteral("msgWidgetLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);

    m_layout->setContentsMargins(10, 10, 10, 10);
    m_textRow->addWidget(m_label);
    m_layout->addLayout(m_textRow);
    m_layout->addLayout(m_buttonRow);

    setCursor(Qt::ArrowCursor);
}

void VLMsgWidget::setText(const QString &text)
{
    m_label->setText(text);
}

QString VLMsgWidget::text() const
{
    return m_label->text();
}

QPushButton *VLMsgWidget::addButton(const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("startButton"));
    button->setMaximumSize(75, 25);
    m_buttons.append(button);
    m_buttonRow->addWidget(button);
    // Appears with the frame, or at once when the frame is already up.
    button->show();
    return button;
}

void VLMsgWidget::clear()
{
    m_label->clear();
    for (QPushButton *button : std::as_const(m_buttons)) {
        // A button's own clicked() handler may clear the frame: it goes away
        // at once on screen and is deleted once its signal has returned.
        m_buttonRow->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
}
