#pragma once

#include "internet/fetchpool.h"
#include "internet/synchttp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

// Fetches the remaining result pages of one photo search with a few page
// threads at a time, until the wanted number of results is there, a page
// fails, the search is aborted, a page brings nothing new or the service's
// total is used up. Pages go by number: a short page must not make the next
// request ask for results already there. The service's part (its requests,
// the reading of its answers into the result list, which keeps every result
// once) comes in as functions; they run on the dispatcher's thread.
class imgSearchQueryDispatcher : public fetchPool
{
    Q_OBJECT
public:
    static constexpr qint64 MaxAnswerBytes = 4 * 1024 * 1024;

    struct service {
        // The request for the 1-based page.
        std::function<QUrl(int page)> pageUrl;
        // Reads the answer for the 1-based page into the result list: the
        // number of results it held that were not seen before, or -1 with the
        // error set when it is no answer of the service or the service
        // reports a failure.
        std::function<int(int page, const QByteArray &answer, QString *error)> takeAnswer;
        // Size of the result list.
        std::function<unsigned()> resultCount;
    };

    explicit imgSearchQueryDispatcher(service pages, QObject *parent = nullptr);
    ~imgSearchQueryDispatcher() override;

    // Set-up, before start().
    void setWanted(unsigned n) { m_wanted = n; }
    void setPerPage(unsigned n) { m_perPage = n; }
    // Results the service says it has; no page starts beyond it (0: unknown).
    void setTotal(unsigned n) { m_total = n; }
    // The number of the first page to ask for (1-based; the caller usually has page 1).
    void setFirstPage(int page) { m_firstPage = page; }

    // Read after the thread has finished.
    bool failed() const;
    QString errorText() const;
    // The 1-based first result of every page requested, in request order.
    QList<int> requestedStarts() const;
    // What the user should know about answers that were read in spite of a fault.
    QStringList notices() const;

    // Most page requests of one search: enough for short pages, but a
    // service that keeps sending a little new cannot keep it going for ever.
    static int pageLimit(unsigned wanted, unsigned perPage);
    // The notice for a page read leniently (see answerText).
    static QString repairNotice(int start, unsigned perPage);

protected:
    qsizetype workSize() const override;
    void begin(int threads) override;
    job nextJob(int slot) override;
    void jobEnded(int slot) override;

private:
    // What one page thread fetched last.
    struct page {
        int number = 1;
        int start = 1;
        fetchedAnswer answer;
    };

    service m_service;
    unsigned m_wanted = 0;
    unsigned m_perPage = 0;
    unsigned m_total = 0;
    int m_firstPage = 2;

    std::vector<page> m_pages;
    int m_nextPage = 2;
    int m_pagesRequested = 0;
    bool m_failed = false;
    bool m_exhausted = false;
    QString m_errorText;
    QList<int> m_requestedStarts;
    QStringList m_notices;
};
