#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that take jobs in the order they were posted. Built
// on the standard library's threads and locks so that ThreadSanitizer sees
// every hand-over.
class jobPool
{
public:
    explicit jobPool(int threads);
    // Drops the jobs not yet started and waits for the running ones.
    ~jobPool();

    jobPool(const jobPool &) = delete;
    jobPool &operator=(const jobPool &) = delete;

    void post(std::function<void()> job);
    // Forgets the jobs no thread has taken yet.
    void dropPending();
    // Returns when no job is queued or running.
    void waitForDone();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    int m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
