#include "view/vllayer.h"

#include "collection/imageloader.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

VLLayer::VLLayer(QWidget *parent)
    : QFrame(parent)
    , m_picture(new QLabel(this))
    , m_close(new QLabel(m_picture))
{
    setObjectName(QStringLiteral("layer"));
    setFocusPolicy(Qt::StrongFocus);
    setFocus();

    m_picture->setAlignment(Qt::AlignCenter);
    auto *row = new QHBoxLayout;
    row->addWidget(m_picture);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);

    m_close->setPixmap(QPixmap(QStringLiteral(":/crossRed")));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(tr("Click to close"));

    // Escape closes the layer wherever the focus is in its window: focus can
    // still reach a widget under it (a click in another dock, a program that
    // moves it).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &VLLayer::closeLayer);
}

void VLLayer::showPicture(const QString &path)
{
    m_picture->clear();
    const QPixmap picture = QPixmap::fromImage(imageLoader::loadUpright(path));

    int shownWidth = picture.width();
    // A picture wider than the frame would be cut off as surely as a taller one.
    if (picture.height() < height() && picture.width() < width()) {
        m_picture->setPixmap(picture);
        m_picture->setMaximumSize(picture.size());
    } else {
        const QSize room(std::max(1, width() - 100), std::max(1, height() - 100));
        const QPixmap scaled = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_picture->setPixmap(scaled);
        m_picture->setMaximumSize(scaled.size());
        shownWidth = scaled.width();
    }
    // The cross sits on the picture's top-right corner.
    m_close->move(shownWidth - 16, 0);
}

void VLLayer::closeLayer()
{
    const bool wasShown = !isHidden();
    setVisible(false);
    m_picture->clear();
    if (wasShown)
        emit closed();
}

void VLLayer::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.fillRect(rect(), backdropColor());
    }
    QFrame::paintEvent(event);
}

void VLLayer::mousePressEvent(QMouseEvent *event)
{
    closeLayer();
    event->accept();
}

void VLLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeLayer();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool VLLayer::focusNextPrevChild(bool)
{
    // Tab must not walk the focus to the widgets under the backdrop.
    return true;
}
