/*
 * Turns Qt's asynchronous network replies into blocking calls. The GET and POST methods start a
 * request and pass the reply to run(), which waits in m_loop until the reply finishes. Whatever
 * ends a request early goes through fail(), whose abort() makes the reply finish and so leaves the
 * loop. The outcome stays in members that the next request resets, so one object carries one
 * request at a time.
 */
#include "internet/synchttp.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

SyncHTTP::SyncHTTP(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

SyncHTTP::~SyncHTTP() = default;

bool SyncHTTP::syncGet(const QUrl &url, QIODevice *destination)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(0);
    return run(m_manager->get(request), destination);
}

bool SyncHTTP::syncPost(const QUrl &url, QIODevice *body, QIODevice *destination)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return run(m_manager->post(request, body), destination);
}

bool SyncHTTP::syncPost(const QUrl &url, const QByteArray &body, QIODevice *destination)
{
    // The reply reads from this buffer while uploading; the buffer outlives it because run()
    // deletes the reply before returning.
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    return syncPost(url, &buffer, destination);
}

// The body can hold chunks that arrived before a failure, so `ok` decides whether it is complete.
fetchedAnswer SyncHTTP::fetch(const QUrl &url, int timeout, qint64 maxBytes, const std::function<bool()> &abortCheck)
{
    fetchedAnswer answer;
    QBuffer buffer(&answer.body);
    buffer.open(QIODevice::WriteOnly);
    SyncHTTP http;
    http.setTimeout(timeout);
    http.setMaxBytes(maxBytes);
    http.setAbortCheck(abortCheck);
    answer.ok = http.syncGet(url, &buffer);
    answer.cancelled = http.cancelled();
    answer.errorText = http.errorString();
    return answer;
}

void SyncHTTP::fail(QNetworkReply *reply, QNetworkReply::NetworkError error, const QString &text)
{
    // The first reason wins. abort() gives the reply an error of its own, and run() keeps the text
    // stored here because m_error is set before the abort.
    if (m_error != QNetworkReply::NoError)
        return;
    m_error = error;
    m_errorString = text;
    reply->abort();
}

bool SyncHTTP::run(QNetworkReply *reply, QIODevice *destination)
{
    m_error = QNetworkReply::NoError;
    m_errorString.clear();
    m_timedOut = false;
    m_cancelled = false;
    m_tooLarge = false;
    m_httpStatus = 0;
    // Reported texts name the server, never the query, which may carry a key.
    const QString where = reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toDisplayString();
    qint64 received = 0;

    // The chunk that crosses the limit is not written: with a limit of 100 bytes and chunks of 60
    // and 50, the destination gets 60 and the request fails at 110.
    auto take = [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (m_maxBytes > 0 && received > m_maxBytes) {
            m_tooLarge = true;
            fail(reply, QNetworkReply::UnknownContentError,
                tr("The answer of %1 is larger than %2 bytes.").arg(where).arg(m_maxBytes));
            return;
        }
        if (destination)
            destination->write(chunk);
    };
    // An announced length over the limit ends the request early; an answer without that header is
    // still counted in take().
    connect(reply, &QNetworkReply::metaDataChanged, this, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (m_maxBytes > 0 && length.isValid() && length.toLongLong() > m_maxBytes) {
            m_tooLarge = true;
            fail(reply, QNetworkReply::UnknownContentError,
                tr("The answer of %1 is larger than %2 bytes.").arg(where).arg(m_maxBytes));
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, &m_loop, [this] { m_loop.exit(0); });

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [&] {
        m_timedOut = true;
        fail(reply, QNetworkReply::OperationCanceledError,
            tr("%1 did not answer within %2 ms.").arg(where).arg(m_timeout));
    });
    // Arriving data does not restart the timer, so the limit covers the whole request, not a pause
    // in it.
    if (m_timeout > 0)
        timer.start(m_timeout);
    QTimer abortPoll;
    if (m_abortCheck) {
        connect(&abortPoll, &QTimer::timeout, this, [&] {
            if (!m_abortCheck())
                return;
            m_cancelled = true;
            fail(reply, QNetworkReply::OperationCanceledError, tr("The request to %1 was cancelled.").arg(where));
        });
        abortPoll.start(AbortPollInterval);
    }

    // exit() has no effect on a loop that has yet to start, so a reply already finished must skip
    // exec() or the wait would not end. User input stays queued meanwhile.
    if (!reply->isFinished())
        m_loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    abortPoll.stop();
    // Picks up bytes not yet read; this last chunk can still break the size limit.
    if (m_error == QNetworkReply::NoError && reply->error() == QNetworkReply::NoError)
        take();

    m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_error == QNetworkReply::NoError && reply->error() != QNetworkReply::NoError) {
        m_error = reply->error();
        if (m_httpStatus >= 400) {
            const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            m_errorString = tr("%1 answered with HTTP status %2 %3.").arg(where).arg(m_httpStatus).arg(reason);
        } else {
            // Qt's texts may quote the whole request; the query never goes out in one.
            QString text = reply->errorString();
            text.replace(reply->url().toString(), where);
            text.replace(QString::fromLatin1(reply->url().toEncoded()), where);
            // The query may stand in Qt's text decoded or encoded; if either form is left after
            // the replacements, the error number takes the place of the whole text.
            const QString query = reply->url().query(QUrl::FullyDecoded);
            const QString encodedQuery = reply->url().query(QUrl::FullyEncoded);
            if (!query.isEmpty() && (text.contains(query) || text.contains(encodedQuery)))
                text = tr("network error %1").arg(int(m_error));
            m_errorString = text.contains(where) ? text : tr("%1: %2").arg(where, text);
        }
    }
    // The lambdas refer to locals of this call, so none may run after it returns.
    reply->disconnect(this);
    delete reply;
    return m_error == QNetworkReply::NoError;
}
