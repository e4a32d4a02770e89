#pragma once

#include "internet/fetchpool.h"
#include "internet/urlthumbloader.h"
#include "record/thumbnail.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <vector>

// Downloads the small pictures of the results of one internet search with a
// few loader threads at a time and hands every finished record on. Failed
// downloads are only counted.
class urlThumbLoadDispatcher : public fetchPool
{
    Q_OBJECT
public:
    explicit urlThumbLoadDispatcher(QObject *parent = nullptr);
    ~urlThumbLoadDispatcher() override;

    // Set-up, before start(). The descriptions are taken out of the list
    // that belongs to the service in use.
    void setResults(QList<yahooResult> *yahooResults, QList<flickrPhoto> *flickrPhotos, bool useYahoo);
    void setThumbSize(int size) { m_thumbSize = size; }
    void setPictureServer(const QString &server) { m_pictureServer = server; }
    // Receives every record that downloaded well, on the dispatcher's thread.
    void setDeliver(std::function<void(const thumbnail &)> deliver) { m_deliver = std::move(deliver); }
    // Told of every download that failed, on the dispatcher's thread.
    void setFailureNotice(std::function<void()> notice) { m_failureNotice = std::move(notice); }

    // Read after the thread has finished.
    bool hasFailures() const;
    // Picture address (or the result, when it names none) and why it failed.
    QMap<QString, QString> failures() const;

signals:
    void loaded();

protected:
    qsizetype workSize() const override;
    void begin(int threads) override;
    job nextJob(int slot) override;
    void jobEnded(int slot) override;
    void aborting() override;

private:
    // One loader thread's record and download.
    struct download {
        thumbnail record;
        urlThumbLoader loader;
    };

    QList<yahooResult> *m_yahooResults = nullptr;
    QList<flickrPhoto> *m_flickrPhotos = nullptr;
    bool m_useYahoo = false;
    int m_thumbSize = 128;
    QString m_pictureServer;
    std::function<void(const thumbnail &)> m_deliver;
    std::function<void()> m_failureNotice;

    std::vector<download> m_slots;
    QMap<QString, QString> m_failures;
};
