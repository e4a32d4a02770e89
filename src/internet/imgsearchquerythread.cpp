/*
 * Performs one blocking download per run and keeps its outcome for the dispatcher to read. The
 * same object is started again for later pages, so each run first resets the previous outcome.
 */
#include "internet/imgsearchquerythread.h"

#include "internet/synchttp.h"

#include <QBuffer>
#include <QMutexLocker>

imgSearchQueryThread::imgSearchQueryThread(int index, QObject *parent)
    : QThread(parent)
    , m_index(index)
{
}

// Not locked, so call it only while the thread is not running; the dispatcher waits for the
// previous run first.
void imgSearchQueryThread::setPage(int start, const QUrl &url)
{
    m_start = start;
    m_url = url;
}

void imgSearchQueryThread::run()
{
    fetch();
    QMutexLocker lock(&m_resultMutex);
}

bool imgSearchQueryThread::error() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_error;
}

bool imgSearchQueryThread::timedOut() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_timedOut;
}

int imgSearchQueryThread::httpError() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_httpError;
}

QString imgSearchQueryThread::httpErrorText() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_httpErrorText;
}

QByteArray imgSearchQueryThread::answer() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_answer;
}

void imgSearchQueryThread::fetch()
{
    m_error = true;
    // The buffer overwrites from position 0, so without this a shorter answer would keep the tail
    // of the previous page.
    m_answer.clear();
    m_httpError = 0;
    m_httpErrorText.clear();
    m_timedOut = false;

    QBuffer buffer(&m_answer);
    buffer.open(QIODevice::WriteOnly);
    SyncHTTP http;
    http.setTimeout(m_timeout);
    http.setMaxBytes(m_maxBytes);
    http.setAbortCheck(m_abortCheck);
    const bool ok = http.syncGet(m_url, &buffer);
    m_timedOut = http.timedOut();
    m_httpError = int(http.error());
    m_httpErrorText = http.errorString();
    m_error = !ok;
}
