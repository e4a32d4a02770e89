#include "app/vorlanemainwindow.h"

#include <QAction>
#include <QMenuBar>

vorlaneMainWindow::vorlaneMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(tr("Vorlane v4.0 Beta"));
    setObjectName(QStringLiteral("vorlaneMainWindow"));
    resize(800, 600);

    auto *exitAction = new QAction(tr("Exit"), this);
    exitAction->setToolTip(tr("Exit Vorlane"));
    exitAction->setShortcut(QKeySequence(tr("Ctrl+Q")));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);
    menuBar()->addMenu(tr("File"))->addAction(exitAction);
}

vorlaneMainWindow::~vorlaneMainWindow() = default;
