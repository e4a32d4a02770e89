/*
 * Threads share one queue under one mutex: post wakes a thread, serve runs the job unlocked, and
 * m_running keeps waitForDone blocked until it ends.
 */
#include "collection/jobpool.h"

#include <algorithm>

jobPool::jobPool(int threads)
{
    // Zero or less still gives one thread; with none, a posted job would block waitForDone
    // forever.
    const int n = std::max(threads, 1);
    m_threads.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        m_threads.emplace_back([this] { serve(); });
}

jobPool::~jobPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.clear();
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void jobPool::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void jobPool::dropPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
    // While a job still runs, serve signals m_idle when the last one ends.
    if (m_running == 0)
        m_idle.notify_all();
}

void jobPool::waitForDone()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && m_running == 0; });
}

void jobPool::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        job();
        // Destroys the job's captures while it still counts as running and the mutex is free, so
        // waitForDone returns only after they are gone.
        job = nullptr;
        lock.lock();
        --m_running;
        if (m_running == 0 && m_jobs.empty())
            m_idle.notify_all();
    }
}
