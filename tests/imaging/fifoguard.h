#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// FIFOs standing where image files were. A reader that opens one for reading
// without O_NONBLOCK waits for a writer for ever; these helpers notice such a
// reader and let it go again, so that a test fails instead of hanging.
namespace fifoGuard
{

inline bool make(const QString &path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// Opening a FIFO for reading and writing never waits, and wakes every reader
// waiting in open(); closing it again gives them end of file.
inline void release(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

// Runs `call` on a thread of its own. False when it is still running after
// the wait: then it is stuck on the FIFO at fifoPath, which is released so
// that the call returns before this does.
template<typename Call> bool returnsWithoutWaiting(const QString &fifoPath, Call call)
{
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
        return true;
    while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        release(fifoPath);
    return false;
}

} // namespace fifoGuard
