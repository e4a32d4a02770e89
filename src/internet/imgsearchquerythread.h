#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>

// Fetches one result page of a photo search on a thread of its own, with a
// time limit and a size limit. A dispatcher hands it one page after another.
class imgSearchQueryThread : public QThread
{
    Q_OBJECT
public:
    explicit imgSearchQueryThread(int index, QObject *parent = nullptr);

    // Set before start().
    void setPage(int start, const QUrl &url);
    void setTimeout(int ms) { m_timeout = ms; }
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    // Asked while the request waits; true cancels it.
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    // Read after the thread has finished.
    int index() const { return m_index; }
    int pageStart() const { return m_start; }
    bool error() const;
    bool timedOut() const;
    int httpError() const;
    QString httpErrorText() const;
    QByteArray answer() const;

protected:
    void run() override;

private:
    void fetch();

    // Taken at the end of a run and by the readers: QThread::wait() orders
    // them too, but inside Qt, where ThreadSanitizer cannot see it.
    mutable QMutex m_resultMutex;
    int m_index;
    int m_start = 1;
    QUrl m_url;
    int m_timeout = 5000;
    qint64 m_maxBytes = 0;
    std::function<bool()> m_abortCheck;
    bool m_error = true;
    bool m_timedOut = false;
    int m_httpError = 0;
    QString m_httpErrorText;
    QByteArray m_answer;
};
