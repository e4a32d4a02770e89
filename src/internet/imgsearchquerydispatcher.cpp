/*
 * Runs a paged search from its own thread, whose event loop receives the finished signals of the
 * page threads. run() starts the first requests, then childFinished() takes in each answer and
 * gives the same page thread its next page. The loop ends when no request is running. Answers are
 * processed one at a time on this thread, while the mutex protects the state that other threads
 * may read.
 */
#include "internet/imgsearchquerydispatcher.h"

#include "internet/answertext.h"
#include "internet/imgsearchquerythread.h"

#include <QCoreApplication>

#include <QEventLoop>
#include <QMutexLocker>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

QString imgSearchQueryDispatcher::repairNotice(int start, unsigned perPage)
{
    // Turns a 1-based first result back into a page number: start 201 with 100 per page gives 200
    // / 100 + 1 = 3.
    const unsigned page = perPage > 0 ? unsigned(start - 1) / perPage + 1 : 1;
    return QCoreApplication::translate("imgSearchQueryDispatcher",
        "Result page %1 held characters that are not UTF-8; they were read as windows-1252.")
        .arg(page);
}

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

QStringList imgSearchQueryDispatcher::notices() const
{
    QMutexLocker lock(&mutex);
    return m_notices;
}

int imgSearchQueryDispatcher::pageLimit(unsigned wanted, unsigned perPage)
{
    // Rounds up: 250 wanted at 100 per page makes 3 full pages, hence a limit of 16 requests.
    const unsigned fullPages = perPage > 0 ? (wanted + perPage - 1) / perPage : 0;
    return int(4 * fullPages + 4);
}

bool imgSearchQueryDispatcher::handOutPage(imgSearchQueryThread *thread)
{
    // Called with the mutex held.
    if (m_aborted || m_failed || m_exhausted || resultCount() >= m_wanted)
        return false;
    // Computed in 64 bits so that the INT_MAX test below comes before the narrowing to int. Page 3
    // at 100 per page starts at 201, so a total of 200 ends the search here.
    const qint64 start = qint64(m_nextPage - 1) * m_perPage + 1;
    if (m_total > 0 && start > qint64(m_total))
        return false;
    if (m_pagesRequested >= pageLimit(m_wanted, m_perPage) || start > INT_MAX)
        return false;
    const int page = m_nextPage++;
    ++m_pagesRequested;
    m_requestedStarts.append(int(start));
    thread->setPage(int(start), pageUrl(page));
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
    m_notices.clear();
    m_nextPage = std::max(m_firstPage, 1);
    m_pagesRequested = 0;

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
        // Page threads and this thread share the check, so it must tolerate calls from several
        // threads.
        thread->setAbortCheck(m_abortCheck);
        // With `context` as receiver the handler runs in this thread; the dispatcher object itself
        // belongs to the thread that created it. Signals sent before exec() wait in the queue.
        connect(
            thread, &QThread::finished, &context, [this, thread, &loop] { childFinished(thread, &loop); },
            Qt::QueuedConnection);
        if (!handOutPage(thread))
            break;
    }
    // If no page was handed out, no finished signal would come to quit the loop.
    const bool anyRunning = m_running > 0;
    lock.unlock();
    if (anyRunning)
        loop.exec();
    for (auto &thread : threads)
        thread->wait();
    // Taking and releasing the mutex last makes this thread's writes visible to readers that lock
    // it afterwards.
    QMutexLocker end(&mutex);
}

void imgSearchQueryDispatcher::childFinished(imgSearchQueryThread *thread, QEventLoop *loop)
{
    // A finished() signal arrives just before the thread has fully ended.
    thread->wait();
    QMutexLocker lock(&mutex);
    --m_running;
    // The check is called with the mutex held, so it must not call aborted(), failed() or the
    // other locking readers: the mutex is not recursive.
    if (!m_aborted && m_abortCheck)
        m_aborted = m_abortCheck();
    // After an abort, a cancelled or broken page is no failure; pages that
    // arrived whole are still kept.
    if (!m_failed && thread->error()) {
        if (!m_aborted) {
            m_failed = true;
            m_errorText = thread->httpErrorText();
        }
    } else if (!m_failed) {
        QString error;
        // takeAnswer() locks the mutex itself and would deadlock if it were still held. No other
        // childFinished() can slip in, as they all run in this event loop.
        lock.unlock();
        bool repaired = false;
        const QByteArray answer = answerText::readable(thread->answer(), &repaired);
        const int added = takeAnswer(answer, &error);
        lock.relock();
        if (repaired)
            m_notices.append(repairNotice(thread->pageStart(), m_perPage));
        if (added < 0 && !m_aborted) {
            m_failed = true;
            m_errorText = error;
        } else if (added == 0) {
            // The service has nothing more, whatever total it reported.
            m_exhausted = true;
        }
    }
    // A new page raises m_running again, so the loop quits only when nothing was handed out and no
    // other page is under way.
    handOutPage(thread);
    if (m_running == 0)
        loop->quit();
}
