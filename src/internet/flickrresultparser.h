#pragma once

#include "collection/thumbnail.h"

#include <QList>
#include <QString>
#include <QXmlStreamReader>

class QIODevice;
class QMutex;

// Reads one answer of flickr.photos.search ("rsp" with "photos" and its
// "photo" elements) and appends its photos to a list, under the mutex when
// one is given.
class flickrResultParser : public QXmlStreamReader
{
public:
    explicit flickrResultParser(QList<flickrPhoto> *photos, QMutex *mutex = nullptr);

    // True when the whole answer was read. total and ok, when given, receive
    // the "total" attribute of "photos" and whether it was a number.
    bool read(QIODevice *device, bool *ok = nullptr, unsigned *total = nullptr);

    // Photos the answer held (all of them were appended).
    int photosRead() const { return m_photosRead; }
    // The service said stat="fail"; its own message, when it gave one.
    bool serviceFailed() const { return m_serviceFailed; }
    QString serviceMessage() const { return m_serviceMessage; }

private:
    void readRsp(bool *ok, unsigned *total);
    void readPhotos(bool *ok, unsigned *total);
    void readFail();

    QList<flickrPhoto> *m_photos;
    QMutex *m_mutex;
    int m_photosRead = 0;
    bool m_serviceFailed = false;
    QString m_serviceMessage;
};
