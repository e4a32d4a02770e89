#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkAccessManager;

// What one blocking GET made by SyncHTTP::fetch came to.
struct fetchedAnswer {
    bool ok = false;
    // The abort check cancelled the request: the user's doing, no failure.
    bool cancelled = false;
    // Why there is no body, for the user (see SyncHTTP::errorString).
    QString errorText;
    QByteArray body;
};

// A blocking HTTP request: issues one GET or POST and returns when it has
// ended, running a local event loop meanwhile so that the calling thread
// keeps handling its events. Every object has its own network manager and
// belongs to the thread that made it. A request ends with an error when the
// transfer fails, the server answers with an HTTP error status, the time
// limit passes (the request is then aborted) or the answer grows past the
// size limit.
class SyncHTTP : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeout = 5000;
    static constexpr int AbortPollInterval = 20;

    explicit SyncHTTP(QObject *parent = nullptr);
    ~SyncHTTP() override;

    // Milliseconds; 0 waits for ever.
    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }
    // Largest answer body accepted, in bytes; 0 for no limit.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    // Asked every few milliseconds while a request waits; true cancels the
    // request at once (an abort must not wait for the time limit).
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    // The body of the answer goes to `destination` (may be null).
    bool syncGet(const QUrl &url, QIODevice *destination);
    bool syncPost(const QUrl &url, QIODevice *body, QIODevice *destination);
    bool syncPost(const QUrl &url, const QByteArray &body, QIODevice *destination);
    // One GET on the calling thread with its own object: the body in memory,
    // or why there is none.
    static fetchedAnswer fetch(const QUrl &url, int timeout, qint64 maxBytes, const std::function<bool()> &abortCheck);

    // Of the last request: NoError after success.
    QNetworkReply::NetworkError error() const { return m_error; }
    // A sentence for the user; it names the host but never the query of the request.
    QString errorString() const { return m_errorString; }
    bool timedOut() const { return m_timedOut; }
    // The abort check cancelled the last request.
    bool cancelled() const { return m_cancelled; }
    // HTTP status of the answer, 0 when none arrived.
    int httpStatus() const { return m_httpStatus; }

private:
    bool run(QNetworkReply *reply, QIODevice *destination);
    void fail(QNetworkReply *reply, QNetworkReply::NetworkError error, const QString &text);

    QNetworkAccessManager *m_manager;
    QEventLoop m_loop;
    int m_timeout = DefaultTimeout;
    qint64 m_maxBytes = 0;
    std::function<bool()> m_abortCheck;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
    bool m_timedOut = false;
    bool m_cancelled = false;
    bool m_tooLarge = false;
    int m_httpStatus = 0;
};
