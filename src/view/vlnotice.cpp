/*
 * Shows one passing message over its parent widget: showText() sets the label, places the frame
 * and starts a one-shot timer whose timeout hides it. A mouse press ends it early. The same frame
 * serves each message, so a new text restarts the timer.
 */
#include "view/vlnotice.h"

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

VLNotice::VLNotice(QWidget *parent)
    : QFrame(parent)
    , m_label(new QLabel(this))
{
    m_label->setObjectName(QStringLiteral("noticeLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_label);
    setCursor(Qt::ArrowCursor);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void VLNotice::showText(const QString &text, int milliseconds)
{
    m_label->setText(text);
    if (parentWidget())
        place(parentWidget()->size());
    show();
    raise();
    m_timer.start(milliseconds);
}

QString VLNotice::text() const
{
    return m_label->text();
}

void VLNotice::place(QSize parentSize)
{
    // A parent 800 wide gives width 460 and x = 170; one 15 wide would give -5, so 1 is used.
    const int width = std::max(1, std::min(460, parentSize.width() - 20));
    // The layout's answer includes the margins and the frame.
    const int height = std::max(layout()->totalHeightForWidth(width), 40);
    setGeometry((parentSize.width() - width) / 2, std::max(0, parentSize.height() - height - 20), width, height);
}

void VLNotice::mousePressEvent(QMouseEvent *event)
{
    m_timer.stop();
    hide();
    // Accepted, so that the press does not go on to the parent.
    event->accept();
}
