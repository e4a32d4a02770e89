#pragma once

#include "internet/internetservices.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class photoServiceCore;
class photoServiceThread;

// A local HTTP server that answers like the photo search services: Flickr's
// flickr.photos.search under /flickr, the Yahoo image search version 1 under
// /yahoo, the small JPEG pictures of the results under /pictures and the
// photos' web pages under /site. It runs on a thread of its own (so that a
// test may block its own thread) on 127.0.0.1 with an ephemeral port, and can
// be told to misbehave.
class photoServiceTestServer
{
public:
    enum Behaviour {
        Normal,
        Stall, // never answers; the connection stays open until the server ends
        HttpError, // 500 Internal Server Error
        CloseEarly, // headers and part of the body, then the connection closes
        NotXml, // an HTML page in place of the answer
        Oversized, // a body larger than any cap of the program (no length given)
        ServiceFail, // the service's own failure answer (Flickr stat="fail", Yahoo Error)
        NotJpeg // pictures only: bytes that are no picture
    };

    photoServiceTestServer();
    ~photoServiceTestServer();
    photoServiceTestServer(const photoServiceTestServer &) = delete;
    photoServiceTestServer &operator=(const photoServiceTestServer &) = delete;

    bool isListening() const { return m_port != 0; }
    QString baseUrl() const;
    QString flickrEndpoint() const { return baseUrl() + QStringLiteral("/flickr"); }
    QString yahooEndpoint() const { return baseUrl() + QStringLiteral("/yahoo"); }
    QString pictureServer() const { return baseUrl() + QStringLiteral("/pictures"); }
    QString siteAddress() const { return baseUrl() + QStringLiteral("/site"); }
    // Service settings that send everything to this server.
    internetServices services(const QString &flickrKey, const QString &yahooAppId) const
    {
        internetServices services;
        services.flickrApiEndpoint = flickrEndpoint();
        services.flickrPictureServer = pictureServer();
        services.flickrSiteAddress = siteAddress();
        services.flickrApiKey = flickrKey;
        services.yahooApiEndpoint = yahooEndpoint();
        services.yahooAppId = yahooAppId;
        return services;
    }

    // The photos every search finds, in this order (files made into small
    // JPEG pictures on demand). Flickr ids are 1000 + position, secrets
    // secretOf(position).
    void setPhotos(const QStringList &files);
    // The total the answers report; -1 reports the real number.
    void setReportedTotal(int total);
    // How the answer for one page (1-based; Yahoo pages counted by 50) behaves; page 0 sets every page.
    void setPageBehaviour(int page, Behaviour behaviour);
    // How the picture of one photo (position in the list; -1 for all) behaves.
    void setPictureBehaviour(int position, Behaviour behaviour);
    // Every answer and picture is held back this long.
    void setDelay(int ms);
    // The picture of one photo (position in the list) is held back this much longer.
    void setPictureDelay(int position, int ms);
    // The answer for one page (as pageOf counts) is held back this much longer.
    void setPageDelay(int page, int ms);
    // The message of the service's failure answer.
    void setFailMessage(const QString &message);
    // The body sent for one page (as pageOf counts; 0 for every page without
    // its own) in place of the answer made from the photos, for answers as
    // real services gave them. "%BASE%" in it becomes baseUrl().
    void setCannedAnswer(int page, const QByteArray &body);

    // The Flickr secret of the photo at a position (hexadecimal, as the service's).
    static QByteArray secretOf(int position);

    // What arrived: the request targets (path and query, encoded) in order.
    QList<QUrl> searchRequests() const;
    QList<QUrl> pictureRequests() const;
    // Most requests of each kind that were open at the same time.
    int mostOpenSearches() const;
    int mostOpenPictures() const;
    void clearLog();

    // A parameter of a request as the service reads it (form decoding: "+" is a blank).
    static QString parameter(const QUrl &request, const QString &name);
    // Flickr page number or Yahoo start of a request.
    static int pageOf(const QUrl &request);

private:
    friend class photoServiceCore;
    photoServiceCore *m_core; // deleted on its own thread
    std::unique_ptr<photoServiceThread> m_thread;
    quint16 m_port = 0;
};
