/*
 * Builds a fixed-size, window-modal dialog with hand-set positions: a picture from the program's
 * resources and a button that closes it. Both are children the dialog deletes.
 */
#include "app/aboutdialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("About Vorlane"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(572, 380);

    aboutPicture = new QLabel(this);
    aboutPicture->setPixmap(QPixmap(QStringLiteral(":/about3")));
    aboutPicture->setGeometry(0, 0, 616, 345);

    closeBtn = new QPushButton(tr("Close"), this);
    closeBtn->setGeometry(488, 350, 80, 25);
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::close);
}
