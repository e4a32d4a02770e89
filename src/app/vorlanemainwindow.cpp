#include "app/vorlanemainwindow.h"

vorlaneMainWindow::vorlaneMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(tr("Vorlane v4.0 Beta"));
    setObjectName(QStringLiteral("vorlaneMainWindow"));
    resize(800, 600);
}

vorlaneMainWindow::~vorlaneMainWindow() = default;
