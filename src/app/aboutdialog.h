#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The picture with the program's name and makers, and a button to close it.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    QLabel *pictureLabel() const { return aboutPicture; }
    QPushButton *closeButton() const { return closeBtn; }

private:
    QLabel *aboutPicture = nullptr;
    QPushButton *closeBtn = nullptr;
};
