#pragma once

#include "panels/imageinfo.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QSize>

#include <functional>

class QFileInfo;
class thumbnail;

// Shows one image at the largest size that fits the panel, never enlarged.
class PreviewCanvas : public QFrame
{
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget *parent = nullptr);

    void showFile(const QFileInfo &fileInfo);
    // Where the converted picture of a camera raw file lies (empty when there
    // is none): the preview shows that picture in place of the raw file.
    void setConvertedPictureLookup(std::function<QString(const QString &path)> lookup)
    {
        convertedPicture = std::move(lookup);
    }
    // A null record clears the panel.
    void showThumbnail(const thumbnail *record);
    void clear();
    void setBackgroundColor(const QColor &color);

    QColor backgroundColor() const { return background; }
    bool highResPreviewEnabled() const { return highResPreview; }
    bool lastLoadFailed() const { return loadFailed; }
    const QImage &shownImage() const { return image; }
    // The size of the last paint.
    QSize displaySize() const { return QSize(displayWidth, displayHeight); }

    // "1023 Byte", "2 KByte", "1 MByte": rounded, with the locale's digit grouping.
    static QString fileSizeText(qint64 bytes);

    QSize minimumSizeHint() const override;

public slots:
    void enableHighResPreview(bool bEnable);

signals:
    void showImageInfo(const imageInfo &iInfo);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setImage(const QImage &picture);

    QColor background { 120, 120, 120, 255 };
    QImage image;
    qint32 imageWidth = 0;
    qint32 imageHeight = 0;
    qint32 displayWidth = 0;
    qint32 displayHeight = 0;
    bool highResPreview = false;
    bool loadFailed = false;
    QImage failureImage;
    std::function<QString(const QString &path)> convertedPicture;
};
