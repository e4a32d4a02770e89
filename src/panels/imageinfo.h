#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// What the preview reports to the info panel about the image it shows.
struct imageInfo {
    QString path; // absolute file path, or the web address of an internet image
    QString name; // file name without folder; empty for internet images
    QString sizeText; // formatted file size; empty for internet images
    QDateTime date; // not filled in by the panels
    qint32 width = 0;
    qint32 height = 0;
    bool loadFailed = false;
    bool isInternet = false;
    bool valid = false; // false: nothing to show
};

Q_DECLARE_METATYPE(imageInfo)
