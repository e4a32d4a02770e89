#include "internet/imgsearchquerydispatcher.h"

#include "internet/answertext.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>
#include <climits>

QString imgSearchQueryDispatcher::repairNotice(int start, unsigned perPage)
{
    // Turns a 1-based first result back into a page number: start 201 with 100 per page gives 200
    // / 100 + 1 = 3.
    const unsigned page = perPage > 0 ? unsigned(start - 1) / perPage + 1 : 1;
    return QCoreApplication::translate("imgSearchQueryDispatcher",
        "Result page %1 held characters that are not UTF-8; they were read as windows-1252.")
        .arg(page);
}

imgSearchQueryDispatcher::imgSearchQueryDispatcher(service pages, QObject *parent)
    : fetchPool(parent)
    , m_service(std::move(pages))
{
}

imgSearchQueryDispatcher::~imgSearchQueryDispatcher()
{
    // The run calls this class's hooks: it must end before this part goes.
    wait();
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

qsizetype imgSearchQueryDispatcher::workSize() const
{
    return m_perPage > 0 ? qsizetype(m_wanted) : 0;
}

void imgSearchQueryDispatcher::begin(int threads)
{
    m_pages.assign(size_t(threads), page());
    m_failed = false;
    m_exhausted = false;
    m_errorText.clear();
    m_requestedStarts.clear();
    m_notices.clear();
    m_nextPage = std::max(m_firstPage, 1);
    m_pagesRequested = 0;
}

fetchPool::job imgSearchQueryDispatcher::nextJob(int slot)
{
    if (m_failed || m_exhausted || m_service.resultCount() >= m_wanted)
        return {};
    const qint64 start = qint64(m_nextPage - 1) * m_perPage + 1;
    if (m_total > 0 && start > qint64(m_total))
        return {};
    if (m_pagesRequested >= pageLimit(m_wanted, m_perPage) || start > INT_MAX)
        return {};
    const int number = m_nextPage++;
    ++m_pagesRequested;
    m_requestedStarts.append(int(start));
    page &target = m_pages[size_t(slot)];
    target.number = number;
    target.start = int(start);
    return [&target, url = m_service.pageUrl(number), ms = timeout(), abort = abortCheck()] {
        target.answer = SyncHTTP::fetch(url, ms, MaxAnswerBytes, abort);
    };
}

void imgSearchQueryDispatcher::jobEnded(int slot)
{
    page &done = m_pages[size_t(slot)];
    // After an abort, a cancelled or broken page is no failure; pages that
    // arrived whole are still kept.
    if (!m_failed && !done.answer.ok) {
        if (!abortSeen()) {
            m_failed = true;
            m_errorText = done.answer.errorText;
        }
    } else if (!m_failed) {
        bool repaired = false;
        const QByteArray answer = answerText::readable(done.answer.body, &repaired);
        QString error;
        const int added = m_service.takeAnswer(done.number, answer, &error);
        if (repaired)
            m_notices.append(repairNotice(done.start, m_perPage));
        if (added < 0 && !abortSeen()) {
            m_failed = true;
            m_errorText = error;
        } else if (added == 0) {
            // The service has nothing more, whatever total it reported.
            m_exhausted = true;
        }
    }
    // The page's bytes are read; the thread's next answer starts afresh.
    done.answer = fetchedAnswer();
}
