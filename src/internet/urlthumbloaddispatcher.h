#pragma once

#include "record/thumbnail.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

#include <functional>

class QEventLoop;
class urlThumbLoader;

// Downloads the small pictures of the results of one internet search with a
// few loader threads at a time and hands every finished record on. Failed
// downloads are only counted.
class urlThumbLoadDispatcher : public QThread
{
    Q_OBJECT
public:
    explicit urlThumbLoadDispatcher(QObject *parent = nullptr);
    ~urlThumbLoadDispatcher() override;

    // Set-up, before start(). The descriptions are taken out of the list
    // that belongs to the service in use.
    void setResults(QList<yahooResult> *yahooResults, QList<flickrPhoto> *flickrPhotos, bool useYahoo);
    void setParallel(unsigned n) { m_parallel = n; }
    void setThumbSize(int size) { m_thumbSize = size; }
    void setTimeout(int ms) { m_timeout = ms; }
    void setPictureServer(const QString &server) { m_pictureServer = server; }
    // Asked whenever a download has ended; true stops further downloads.
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }
    // Receives every record that downloaded well, on the dispatcher's thread.
    void setDeliver(std::function<void(const thumbnail &)> deliver) { m_deliver = std::move(deliver); }
    // Told of every download that failed, on the dispatcher's thread.
    void setFailureNotice(std::function<void()> notice) { m_failureNotice = std::move(notice); }

    // Read after the thread has finished.
    // They take the mutex: what the thread wrote (the records handed on too) is seen after it.
    bool hasFailures() const;
    QMap<QString, QString> failures() const;
    bool aborted() const;
    // Most loaders that ran at the same time.
    int mostRunning() const;

signals:
    void loaded();

protected:
    void run() override;

private:
    void childFinished(urlThumbLoader *loader, QEventLoop *loop);
    bool resultsLeft() const;
    bool startNext(urlThumbLoader *loader);

    QList<yahooResult> *m_yahooResults = nullptr;
    QList<flickrPhoto> *m_flickrPhotos = nullptr;
    bool m_useYahoo = false;
    unsigned m_parallel = 2;
    int m_thumbSize = 128;
    int m_timeout = 5000;
    QString m_pictureServer;
    std::function<bool()> m_abortCheck;
    std::function<void(const thumbnail &)> m_deliver;
    std::function<void()> m_failureNotice;

    mutable QMutex m_mutex;
    int m_running = 0;
    int m_mostRunning = 0;
    bool m_aborted = false;
    QMap<QString, QString> m_failures;
};
