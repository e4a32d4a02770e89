/*
 * Stacks a text, a bar and a button in a frame and passes text, maximum and value straight on to
 * these children. It keeps no load state itself: the button only emits clickedCancel(), and the
 * receiver has to stop the work. The constructor ends in reset(), so a new overlay and a reset one
 * look the same.
 */
#include "view/vlprogressbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

VLProgressBar::VLProgressBar(QWidget *parent)
    : QFrame(parent)
    , m_bar(new QProgressBar(this))
    , m_label(new QLabel(tr("Loading images..."), this))
{
    m_bar->setObjectName(QStringLiteral("progress"));
    m_bar->setTextVisible(false);
    m_bar->setMinimumHeight(35);

    m_label->setObjectName(QStringLiteral("progressBarLabel"));
    m_label->setAlignment(Qt::AlignCenter);

    auto *stop = new QPushButton(tr("Stop"), this);
    stop->setObjectName(QStringLiteral("loadCancel"));
    stop->setMaximumSize(75, 25);
    connect(stop, &QPushButton::clicked, this, &VLProgressBar::clickedCancel);

    auto *labelRow = new QHBoxLayout;
    labelRow->addWidget(m_label);
    auto *barRow = new QHBoxLayout;
    barRow->addWidget(m_bar);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(stop);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(labelRow);
    layout->addLayout(barRow);
    layout->addLayout(buttonRow);

    setCursor(Qt::ArrowCursor);
    reset();
}

void VLProgressBar::reset()
{
    // With minimum and maximum both 0, Qt shows a busy indicator until setMaximum() gives a real
    // range.
    m_bar->setMaximum(0);
    m_bar->setMinimum(0);
    m_bar->setValue(0);
    m_label->setText(tr("Loading images..."));
}

void VLProgressBar::setText(const QString &text)
{
    m_label->setText(text);
}

int VLProgressBar::maximum() const
{
    return m_bar->maximum();
}

void VLProgressBar::setMaximum(int maximum)
{
    m_bar->setMaximum(maximum);
}

int VLProgressBar::value() const
{
    return m_bar->value();
}

void VLProgressBar::setValue(int value)
{
    // Qt ignores a value outside a set range: with maximum 10, 12 changes nothing.
    m_bar->setValue(value);
}
