#include "internet/imgsearchquerydispatcher.h"

#include "internet/imgsearchquerythread.h"

#include <QEventLoop>
#include <QMutexLocker>

#include <memory>
#include <vector>

imgSearchQueryDispatcher::imgSearchQueryDispatcher(QObject *parent)
    : QThread(parent)
{
}

imgSearchQueryDispatcher::~imgSearchQueryDispatcher()
{
    wait();
}

bool imgSearchQueryDispatcher::aborted() const
{
    QMutexLocker lock(&mutex);
    return m_aborted;
}

bool imgSearchQueryDispatcher::failed() const
{
    QMutexLocker lock(&mutex);
    return m_failed;
}

QString imgSearchQueryDispatcher::errorText() const
{
    QMutexLocker lock(&mutex);
    return m_errorText;
}

QList<int> imgSearchQueryDispatcher::requestedStarts() const
{
    QMutexLocker lock(&mutex);
    return m_requestedStarts;
}

bool imgSearchQueryDispatcher::handOutPage(imgSearchQueryThread *thread)
{
    // Called with the mutex held.
    if (m_aborted || m_failed || m_exhausted || resultCount() >= m_wanted)
        return false;
    if (m_total > 0 && unsigned(m_nextStart) > m_total)
        return false;
    const int start = m_nextStart;
    m_nextStart += int(m_perPage);
    m_requestedStarts.append(start);
    thread->setPage(start, pageUrl(start));
    ++m_running;
    thread->start(QThread::InheritPriority);
    return true;
}

void imgSearchQueryDispatcher::run()
{
    if (m_parallel == 0 || m_wanted == 0 || m_perPage == 0 || m_searchText.isEmpty())
        return;
    QMutexLocker lock(&mutex);
    m_aborted = false;
    m_failed = false;
    m_exhausted = false;
    m_running = 0;
    m_errorText.clear();
    m_requestedStarts.clear();
    m_nextStart = int(resultCount()) + 1;

    // The threads report to this thread's event loop: `context` lives here.
    QEventLoop loop;
    QObject context;
    std::vector<std::unique_ptr<imgSearchQueryThread>> threads;
    const unsigned k = std::min(m_parallel, m_wanted);
    for (unsigned i = 0; i < k; ++i) {
        threads.push_back(std::make_unique<imgSearchQueryThread>(int(i)));
        imgSearchQueryThread *thread = threads.back().get();
        thread->setTimeout(m_timeout);
        thread->setMaxBytes(MaxAnswerBytes);
        connect(
            thread, &QThread::finished, &context, [this, thread, &loop] { childFinished(thread, &loop); },
            Qt::QueuedConnection);
        if (!handOutPage(thread))
            break;
    }
    const bool anyRunning = m_running > 0;
    lock.unlock();
    if (anyRunning)
        loop.exec();
    for (auto &thread : threads)
        thread->wait();
    QMutexLocker end(&mutex);
}

void imgSearchQueryDispatcher::childFinished(imgSearchQueryThread *thread, QEventLoop *loop)
{
    // A finished() signal arrives just before the thread has fully ended.
    thread->wait();
    QMutexLocker lock(&mutex);
    --m_running;
    if (!m_aborted && m_abortCheck)
        m_aborted = m_abortCheck();
    if (!m_failed) {
        if (thread->error()) {
            m_failed = true;
            m_errorText = thread->httpErrorText();
        } else {
            QString error;
            lock.unlock();
            const int read = takeAnswer(thread->answer(), &error);
            lock.relock();
            if (read < 0) {
                m_failed = true;
                m_errorText = error;
            } else if (read == 0) {
                // The service has nothing more, whatever total it reported.
                m_exhausted = true;
            }
        }
    }
    handOutPage(thread);
    if (m_running == 0)
        loop->quit();
}
