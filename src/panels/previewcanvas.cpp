/*
 * Paints one picture centred in a frame and reports what it shows through showImageInfo.
 * showThumbnail() sends records of local files on to showFile() and handles internet results
 * itself; both store the picture with setImage(), emit the info and request a repaint. Scaling is
 * left to paintEvent(), so a resized panel fits the picture anew.
 */
#include "panels/previewcanvas.h"

#include "collection/imageloader.h"
#include "record/thumbnail.h"

#include <QFileInfo>
#include <QPainter>
#include <QPalette>

#include <algorithm>

PreviewCanvas::PreviewCanvas(QWidget *parent)
    : QFrame(parent)
    , failureImage(QStringLiteral(":/loadFailureImage"))
{
    setAutoFillBackground(true);
    setPalette(QPalette(background));
}

QSize PreviewCanvas::minimumSizeHint() const
{
    return QSize(50, 50);
}

void PreviewCanvas::enableHighResPreview(bool bEnable)
{
    highResPreview = bEnable;
    update();
}

void PreviewCanvas::setBackgroundColor(const QColor &color)
{
    background = color;
    setPalette(QPalette(background));
    update();
}

// The step to MByte comes at 1000 KByte, not 1024, which keeps the number below four digits:
// 1,024,000 bytes are 1000 KByte and read "1 MByte".
QString PreviewCanvas::fileSizeText(qint64 bytes)
{
    const double n = double(bytes);
    if (n < 1024.0)
        return QStringLiteral("%L1").arg(n, 0, 'f', 0) + QLatin1String(" Byte");
    const double k = n / 1024.0;
    if (k < 1000.0)
        return QStringLiteral("%L1").arg(k, 0, 'f', 0) + QLatin1String(" KByte");
    return QStringLiteral("%L1").arg(k / 1024.0, 0, 'f', 0) + QLatin1String(" MByte");
}

// paintEvent() divides by the stored width and height, so the picture should change only through
// here.
void PreviewCanvas::setImage(const QImage &picture)
{
    image = picture;
    imageWidth = image.width();
    imageHeight = image.height();
}

void PreviewCanvas::showFile(const QFileInfo &fileInfo)
{
    // A fresh look at the file: the caller's info may carry a size cached long ago.
    const QFileInfo file(fileInfo.absoluteFilePath());
    QString picturePath = file.absoluteFilePath();
    // Only the pixels come from the converted picture; the path, name and file size reported below
    // remain those of the file asked for.
    if (convertedPicture) {
        const QString converted = convertedPicture(picturePath);
        if (!converted.isEmpty())
            picturePath = converted;
    }
    QImage picture = imageLoader::loadUpright(picturePath);
    loadFailed = picture.isNull();
    setImage(loadFailed ? failureImage : picture);

    imageInfo info;
    info.path = file.absoluteFilePath();
    info.name = file.fileName();
    info.sizeText = fileSizeText(file.size());
    info.width = imageWidth;
    info.height = imageHeight;
    info.loadFailed = loadFailed;
    info.isInternet = false;
    info.valid = true;
    emit showImageInfo(info);
    update();
}

void PreviewCanvas::showThumbnail(const thumbnail *record)
{
    if (!record) {
        clear();
        return;
    }
    if (!record->testFlag(thumbnail::InternetImage)) {
        showFile(record->fileInfo);
        return;
    }
    // The canvas shows the picture held in the record, while the size reported for a Yahoo result
    // is the one the service gave. For Flickr the size stays 0.
    setImage(record->picture());
    loadFailed = false;

    imageInfo info;
    if (record->testFlag(thumbnail::YahooImage)) {
        info.path = record->yahooResult.Url;
        info.width = qint32(record->yahooResult.Width);
        info.height = qint32(record->yahooResult.Height);
    } else {
        info.path = flickrPhotoPageUrl(record->flickrPhoto);
    }
    info.isInternet = true;
    info.loadFailed = false;
    info.valid = true;
    emit showImageInfo(info);
    update();
}

void PreviewCanvas::clear()
{
    setImage(QImage());
    loadFailed = false;
    update();
    imageInfo info;
    info.valid = false;
    emit showImageInfo(info);
}

void PreviewCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!image.isNull()) {
        // The smallest factor makes both sides fit, and 1.0 rules out enlarging. A 1600 x 900
        // picture in a 400 x 300 panel gives 0.25 and 0.33, so it is drawn at 400 x 225, 38 pixels
        // from the top. The null check above also keeps the divisors from being 0.
        const double f = std::min({ double(width()) / imageWidth, double(height()) / imageHeight, 1.0 });
        displayWidth = qint32(imageWidth * f);
        displayHeight = qint32(imageHeight * f);
        const QRect target(
            width() / 2 - displayWidth / 2, height() / 2 - displayHeight / 2, displayWidth, displayHeight);
        // The smooth copy is computed again on each paint; the other branch leaves scaling to the
        // painter, which is quicker but coarser.
        if (highResPreview) {
            const QImage scaled
                = image.scaled(displayWidth, displayHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(target, scaled);
        } else {
            painter.drawImage(target, image);
        }
    }
    // This override replaces QFrame's own painting, so the frame has to be drawn here, last, to
    // lie over the picture.
    drawFrame(&painter);
}
