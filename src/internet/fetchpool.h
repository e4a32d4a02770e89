#pragma once

#include <QMutex>
#include <QThread>

#include <functional>

class QEventLoop;
class fetchThread;

// Runs the downloads of one search on a few threads of its own, from a thread
// of its own: a thread that is done gets the next job at once, until there is
// none left or the abort check says stop. What a job is and what becomes of
// its result is the subclass's part; the pool calls it on the pool's thread
// with `mutex` held. A job runs on its thread alone and writes only its
// slot's own data, which the pool hands to jobEnded once the thread is done.
class fetchPool : public QThread
{
    Q_OBJECT
public:
    using job = std::function<void()>;

    explicit fetchPool(QObject *parent = nullptr);
    ~fetchPool() override;

    // Set-up, before start().
    void setParallel(unsigned n) { m_parallel = n; }
    void setTimeout(int ms) { m_timeout = ms; }
    // Asked whenever a job has ended; true stops further jobs. The jobs'
    // requests ask it too while they wait, and are cancelled by it.
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    // Read after the thread has finished.
    // They take the mutex: what the thread wrote is seen after it.
    bool aborted() const;
    // Most jobs that ran at the same time.
    int mostRunning() const;

protected:
    void run() final;

    // How many jobs the work can keep going at once (the pool starts at most
    // that many threads); 0 does nothing.
    virtual qsizetype workSize() const = 0;
    // Before the first job, with the number of threads (slots 0 .. threads - 1).
    virtual void begin(int threads) = 0;
    // The next job for the thread of `slot`, or an empty one when there is
    // nothing more to do. Not asked after an abort.
    virtual job nextJob(int slot) = 0;
    // The job of `slot` has ended; what it wrote can be read.
    virtual void jobEnded(int slot) = 0;
    // The abort check has just said stop.
    virtual void aborting() { }

    int timeout() const { return m_timeout; }
    const std::function<bool()> &abortCheck() const { return m_abortCheck; }
    // aborted() for the hooks, which have the mutex already.
    bool abortSeen() const { return m_aborted; }

    // Guards the pool's state and whatever the subclass keeps beside it.
    mutable QMutex mutex;

private:
    bool startNext(fetchThread *thread);
    void threadFinished(fetchThread *thread, QEventLoop *loop);

    unsigned m_parallel = 2;
    int m_timeout = 5000;
    std::function<bool()> m_abortCheck;

    int m_running = 0;
    int m_mostRunning = 0;
    bool m_aborted = false;
};
