#pragma once

#include "panels/imageinfo.h"

#include <QFrame>

class QFormLayout;
class QLabel;

// File name, file size and pixel size of the image in the preview.
class VLInfoWidget : public QFrame
{
    Q_OBJECT
public:
    explicit VLInfoWidget(QWidget *parent = nullptr, Qt::WindowFlags f = {});

    QLabel *nameLabel() const { return nameValue; }
    QLabel *sizeLabel() const { return sizeValue; }
    QLabel *dimensionsLabel() const { return dimensionsValue; }
    QLabel *duplicateLabel() const { return duplicateValue; }

    // The last part of an address, broken into lines of 25 characters when it
    // is longer than 10; HTML-escaped, as the label shows it as rich text.
    static QString brokenAddressTail(const QString &address);

public slots:
    void showImageInfo(const imageInfo &info);
    // Why the image is in its group of duplicates; the row hides when empty.
    void showDuplicateNote(const QString &note);

protected:
    virtual void initLayout();

private:
    QFormLayout *formLayout = nullptr;
    QLabel *nameValue = nullptr;
    QLabel *sizeValue = nullptr;
    QLabel *dimensionsValue = nullptr;
    QLabel *duplicateValue = nullptr;
};
