/*
 * Keeps one long-lived thread and passes it jobs through a single slot guarded by a mutex. run()
 * fills the slot and sets m_busy, loop() takes the job and clears the flag once it has returned,
 * and wait() sleeps until then.
 */
#include "arrangement/somhelper.h"

#include <QThread>
#include <QtGlobal>

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

somHelperThread::somHelperThread()
{
    // Started in the body, when the mutex, condition variable and both flags already exist for
    // loop() to use.
    m_thread = std::thread([this] { loop(); });
}

somHelperThread::~somHelperThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void somHelperThread::run(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
}

void somHelperThread::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
}

void somHelperThread::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_busy; });
        if (m_quit)
            return;
        std::function<void()> job = std::move(m_job);
        // The job runs unlocked; m_busy stays true meanwhile, so wait() keeps sleeping.
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        // The same condition variable serves both directions; this wakes a caller in wait().
        m_changed.notify_all();
    }
}

unsigned somHelperThread::defaultThreadCount()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("VORLANE_MAP_THREADS", &ok);
    if (ok && fromEnvironment > 0)
        return unsigned(fromEnvironment);
    // Cores this process may run on (the affinity mask), as for the loading
    // threads: a helper on a process held to one core only takes turns.
    return QThread::idealThreadCount() >= 2 ? 2 : 1;
}

void somHelperThread::pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}
