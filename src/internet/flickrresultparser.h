#pragma once

#include "record/thumbnail.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

class QIODevice;

// Reads one answer of flickr.photos.search ("rsp" with "photos" and its
// "photo" elements) and appends its photos to a list. A photo whose id,
// secret, server or farm holds anything but the characters the service uses
// for them is dropped: those fields make up the picture's address. With a set
// of seen ids, a photo already seen is left out too.
class flickrResultParser : public QXmlStreamReader
{
public:
    explicit flickrResultParser(QList<flickrPhoto> *photos, QSet<QString> *seen = nullptr);

    // The web site the photos' pages are on, given to every photo read.
    void setSiteAddress(const QString &address) { m_siteAddress = address; }

    // True when the whole answer was read. total and ok, when given, receive
    // the "total" attribute of "photos" and whether it was a number.
    bool read(QIODevice *device, bool *ok = nullptr, unsigned *total = nullptr);

    // Photos the answer held, and those of them that were appended.
    int photosRead() const { return m_photosRead; }
    int photosNew() const { return m_photosNew; }
    // Photos dropped for fields no picture address can be made of.
    int photosInvalid() const { return m_photosInvalid; }

    // Whether the fields that make up the picture's address are as the
    // service writes them: digits for id, server and farm (farm may be
    // missing), hexadecimal digits for the secret.
    static bool validPhoto(const flickrPhoto &photo);
    // The service said stat="fail"; its own message, when it gave one.
    bool serviceFailed() const { return m_serviceFailed; }
    QString serviceMessage() const { return m_serviceMessage; }

private:
    void readRsp(bool *ok, unsigned *total);
    void readPhotos(bool *ok, unsigned *total);
    void readFail();

    QList<flickrPhoto> *m_photos;
    QSet<QString> *m_seen;
    QString m_siteAddress;
    int m_photosRead = 0;
    int m_photosNew = 0;
    int m_photosInvalid = 0;
    bool m_serviceFailed = false;
    QString m_serviceMessage;
};
