#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>

class QByteArray;
class QEventLoop;
class imgSearchQueryThread;

// Fetches the remaining result pages of one photo search with a few page
// threads at a time, until the wanted number of results is there, a page
// fails, the search is aborted, a page brings nothing new or the service's
// total is used up. Subclasses know the service's requests and answers.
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
    void setSearchText(const QString &text) { m_searchText = text; }
    void setTimeout(int ms) { m_timeout = ms; }
    // Asked whenever a page has come in; true stops further requests.
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    // Read after the thread has finished.
    // They take the mutex: what the thread wrote (the result list too) is seen after it.
    bool aborted() const;
    bool failed() const;
    QString errorText() const;
    // The 1-based first result of every page requested, in request order.
    QList<int> requestedStarts() const;

signals:
    void queried();

protected:
    void run() override;

    // The request for the page that starts at the 1-based result `start`.
    virtual QUrl pageUrl(int start) const = 0;
    // Reads one answer into the result list (taking `mutex` for the list):
    // the number of results it held, or -1 with `error` set when it is no
    // answer of the service or the service reports a failure.
    virtual int takeAnswer(const QByteArray &answer, QString *error) = 0;
    // Size of the result list; called with `mutex` held.
    virtual unsigned resultCount() const = 0;

    const QString &searchText() const { return m_searchText; }
    unsigned perPage() const { return m_perPage; }

    // Guards the result list, nextStart and the page log.
    mutable QMutex mutex;

private:
    void childFinished(imgSearchQueryThread *thread, QEventLoop *loop);
    bool handOutPage(imgSearchQueryThread *thread);

    unsigned m_parallel = 2;
    unsigned m_wanted = 0;
    unsigned m_perPage = 0;
    unsigned m_total = 0;
    int m_timeout = 5000;
    QString m_searchText;
    std::function<bool()> m_abortCheck;

    int m_nextStart = 1;
    int m_running = 0;
    bool m_aborted = false;
    bool m_failed = false;
    bool m_exhausted = false;
    QString m_errorText;
    QList<int> m_requestedStarts;
};
