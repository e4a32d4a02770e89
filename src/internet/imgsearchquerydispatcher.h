#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <functional>

class QByteArray;
class QEventLoop;
class imgSearchQueryThread;

// Fetches the remaining result pages of one photo search with a few page
// threads at a time, until the wanted number of results is there, a page
// fails, the search is aborted, a page brings nothing new or the service's
// total is used up. Pages go by number: a short page must not make the next
// request ask for results already there. Subclasses know the service's
// requests and answers and keep every result once.
class imgSearchQueryDispatcher : public QThread
{
    Q_OBJECT
public:
    static constexpr qint64 MaxAnswerBytes = 4 * 1024 * 1024;

    explicit imgSearchQueryDispatcher(QObject *parent = nullptr);
    ~imgSearchQueryDispatcher() override;

    // Set-up, before start().
    void setParallel(unsigned n) { m_parallel = n; }
    void setWanted(unsigned n) { m_wanted = n; }
    void setPerPage(unsigned n) { m_perPage = n; }
    // Results the service says it has; no page starts beyond it (0: unknown).
    void setTotal(unsigned n) { m_total = n; }
    // The number of the first page to ask for (1-based; the caller usually has page 1).
    void setFirstPage(int page) { m_firstPage = page; }
    void setSearchText(const QString &text) { m_searchText = text; }
    void setTimeout(int ms) { m_timeout = ms; }
    // Asked whenever a page has come in, and by the page requests while they
    // wait; true stops further requests and cancels those under way.
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    // Read after the thread has finished.
    // They take the mutex: what the thread wrote (the result list too) is seen after it.
    bool aborted() const;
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

signals:
    void queried();

protected:
    void run() override;

    // The request for the 1-based page `page`.
    virtual QUrl pageUrl(int page) const = 0;
    // Reads one answer into the result list (taking `mutex` for the list):
    // the number of results it held that were not seen before, or -1 with
    // `error` set when it is no answer of the service or the service reports
    // a failure.
    virtual int takeAnswer(const QByteArray &answer, QString *error) = 0;
    // Size of the result list; called with `mutex` held.
    virtual unsigned resultCount() const = 0;

    const QString &searchText() const { return m_searchText; }
    unsigned perPage() const { return m_perPage; }

    // Guards the result list, the seen results, the page counts and the page log.
    mutable QMutex mutex;

private:
    void childFinished(imgSearchQueryThread *thread, QEventLoop *loop);
    bool handOutPage(imgSearchQueryThread *thread);

    unsigned m_parallel = 2;
    unsigned m_wanted = 0;
    unsigned m_perPage = 0;
    unsigned m_total = 0;
    int m_firstPage = 2;
    int m_timeout = 5000;
    QString m_searchText;
    std::function<bool()> m_abortCheck;

    int m_nextPage = 2;
    int m_pagesRequested = 0;
    int m_running = 0;
    bool m_aborted = false;
    bool m_failed = false;
    bool m_exhausted = false;
    QString m_errorText;
    QList<int> m_requestedStarts;
    QStringList m_notices;
};
