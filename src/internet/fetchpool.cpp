#include "internet/fetchpool.h"

#include <QEventLoop>
#include <QMutexLocker>

#include <algorithm>
#include <memory>
#include <vector>

// One thread of the pool; it runs one job at a time and is started again for the next.
class fetchThread : public QThread
{
public:
    explicit fetchThread(int slot)
        : m_slot(slot)
    {
    }

    int slot() const { return m_slot; }
    // Before start().
    void setJob(fetchPool::job job) { m_job = std::move(job); }
    // After wait(): what the job wrote is seen from here on. QThread::wait()
    // orders it too, but inside Qt, where ThreadSanitizer cannot see it.
    void settle() { QMutexLocker lock(&m_doneMutex); }

protected:
    void run() override
    {
        m_job();
        QMutexLocker lock(&m_doneMutex);
    }

private:
    const int m_slot;
    fetchPool::job m_job;
    QMutex m_doneMutex;
};

fetchPool::fetchPool(QObject *parent)
    : QThread(parent)
{
}

fetchPool::~fetchPool()
{
    wait();
}

bool fetchPool::aborted() const
{
    QMutexLocker lock(&mutex);
    return m_aborted;
}

int fetchPool::mostRunning() const
{
    QMutexLocker lock(&mutex);
    return m_mostRunning;
}

void fetchPool::run()
{
    QMutexLocker lock(&mutex);
    const qsizetype work = workSize();
    if (m_parallel == 0 || work <= 0)
        return;
    m_aborted = false;
    m_running = 0;
    m_mostRunning = 0;
    const int count = int(std::min<qsizetype>(work, qsizetype(m_parallel)));
    begin(count);

    // The threads report to this thread's event loop: `context` lives here.
    QEventLoop loop;
    QObject context;
    std::vector<std::unique_ptr<fetchThread>> threads;
    for (int i = 0; i < count; ++i) {
        threads.push_back(std::make_unique<fetchThread>(i));
        fetchThread *thread = threads.back().get();
        connect(
            thread, &QThread::finished, &context, [this, thread, &loop] { threadFinished(thread, &loop); },
            Qt::QueuedConnection);
        if (!startNext(thread))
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

bool fetchPool::startNext(fetchThread *thread)
{
    // Called with the mutex held.
    if (m_aborted)
        return false;
    job next = nextJob(thread->slot());
    if (!next)
        return false;
    thread->setJob(std::move(next));
    ++m_running;
    m_mostRunning = std::max(m_mostRunning, m_running);
    thread->start(QThread::InheritPriority);
    return true;
}

void fetchPool::threadFinished(fetchThread *thread, QEventLoop *loop)
{
    // A finished() signal arrives just before the thread has fully ended.
    thread->wait();
    thread->settle();
    QMutexLocker lock(&mutex);
    --m_running;
    if (!m_aborted && m_abortCheck && m_abortCheck()) {
        m_aborted = true;
        aborting();
    }
    jobEnded(thread->slot());
    startNext(thread);
    if (m_running == 0)
        loop->quit();
}
