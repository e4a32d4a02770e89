#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The second thread of the map's training, kept for all its passes: it runs
// one job at a time, handed over by run() and awaited by wait().
class somHelperThread
{
public:
    somHelperThread();
    ~somHelperThread();

    somHelperThread(const somHelperThread &) = delete;
    somHelperThread &operator=(const somHelperThread &) = delete;

    // Starts job on the helper; the previous one must have been awaited.
    void run(std::function<void()> job);
    // Returns once the job handed to run has returned.
    void wait();

    // Threads the training uses when told 0: VORLANE_MAP_THREADS when that
    // is a positive number, else two where the process may use two cores.
    static unsigned defaultThreadCount();
    // One short breath in a spin-wait loop.
    static void pause();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};
