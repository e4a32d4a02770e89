/*
 * Downloads the small pictures for a list of search results with a limited number of loader
 * threads. run() creates the loaders and then sits in an event loop; each finished loader is
 * handled by childFinished(), which delivers its record or notes the failure and reuses the loader
 * for the next description. The caller's list is the work queue and is emptied on the way.
 * m_running counts the busy loaders, and the thread ends when it reaches zero. The mutex guards
 * the state that other threads read through the getters.
 */
#include "internet/urlthumbloaddispatcher.h"

#include "internet/urlthumbloader.h"

#include <QEventLoop>
#include <QMutexLocker>

#include <memory>
#include <vector>

urlThumbLoadDispatcher::urlThumbLoadDispatcher(QObject *parent)
    : QThread(parent)
{
}

// A QThread must not be destroyed while it runs, and the loaders' reports still use this object's
// members.
urlThumbLoadDispatcher::~urlThumbLoadDispatcher()
{
    wait();
}

bool urlThumbLoadDispatcher::hasFailures() const
{
    QMutexLocker lock(&m_mutex);
    return !m_failures.isEmpty();
}

QMap<QString, QString> urlThumbLoadDispatcher::failures() const
{
    QMutexLocker lock(&m_mutex);
    return m_failures;
}

bool urlThumbLoadDispatcher::aborted() const
{
    QMutexLocker lock(&m_mutex);
    return m_aborted;
}

int urlThumbLoadDispatcher::mostRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_mostRunning;
}

// The lists are borrowed and must stay alive until the thread ends. Set them before start(), since
// run() takes descriptions off their front.
void urlThumbLoadDispatcher::setResults(
    QList<yahooResult> *yahooResults, QList<flickrPhoto> *flickrPhotos, bool useYahoo)
{
    m_yahooResults = yahooResults;
    m_flickrPhotos = flickrPhotos;
    m_useYahoo = useYahoo;
}

bool urlThumbLoadDispatcher::resultsLeft() const
{
    return m_useYahoo ? !m_yahooResults->isEmpty() : !m_flickrPhotos->isEmpty();
}

bool urlThumbLoadDispatcher::startNext(urlThumbLoader *loader)
{
    // Called with the mutex held; refills the loader's record with the next description.
    if (m_aborted || !resultsLeft())
        return false;
    // The record is reused, so it is reset first; a flag or picture left from the previous result
    // would otherwise show up in the next.
    thumbnail *record = loader->record();
    *record = thumbnail();
    if (m_useYahoo) {
        record->setFlag(thumbnail::YahooImage);
        record->yahooResult = m_yahooResults->takeFirst();
    } else {
        record->flickrPhoto = m_flickrPhotos->takeFirst();
    }
    loader->setTarget(record, m_timeout, m_pictureServer);
    ++m_running;
    // Keeps the peak, not the current number: counts of 1, 2, 3, 2 leave 3.
    m_mostRunning = std::max(m_mostRunning, m_running);
    loader->start(QThread::InheritPriority);
    return true;
}

void urlThumbLoadDispatcher::run()
{
    if (m_parallel == 0 || (m_useYahoo ? !m_yahooResults : !m_flickrPhotos))
        return;
    QMutexLocker lock(&m_mutex);
    m_aborted = false;
    m_running = 0;
    m_mostRunning = 0;
    m_failures.clear();

    // The loaders report to this thread's event loop: `context` lives here.
    QEventLoop loop;
    QObject context;
    std::vector<std::unique_ptr<thumbnail>> records;
    // Declared after the records, so the loaders are destroyed first and never point at a record
    // that is gone.
    std::vector<std::unique_ptr<urlThumbLoader>> loaders;
    // No more loaders than results: 3 results with a limit of 5 make 3 loaders, while 10 results
    // with a limit of 4 make 4 that are started again and again.
    const qsizetype n
        = std::min<qsizetype>(m_useYahoo ? m_yahooResults->size() : m_flickrPhotos->size(), qsizetype(m_parallel));
    for (qsizetype i = 0; i < n; ++i) {
        records.push_back(std::make_unique<thumbnail>());
        loaders.push_back(std::make_unique<urlThumbLoader>(int(i)));
        urlThumbLoader *loader = loaders.back().get();
        loader->setThumbSize(m_thumbSize);
        loader->setAbortCheck(m_abortCheck);
        // Points the loader at its record; startNext fills it.
        loader->setTarget(records.back().get(), m_timeout, m_pictureServer);
        // Queued delivery runs the handler in this thread's loop and not in the loader's thread,
        // so reports are handled one by one. A loader that finishes during this setup simply waits
        // in the queue.
        connect(
            loader, &QThread::finished, &context, [this, loader, &loop] { childFinished(loader, &loop); },
            Qt::QueuedConnection);
        startNext(loader);
    }
    const bool anyRunning = m_running > 0;
    // Released before the loop, because childFinished() takes the mutex for each report and the
    // getters need it during the run. With an empty list nothing would ever quit the loop, hence
    // the test.
    lock.unlock();
    if (anyRunning)
        loop.exec();
    for (auto &loader : loaders)
        loader->wait();
    QMutexLocker end(&m_mutex);
}

void urlThumbLoadDispatcher::childFinished(urlThumbLoader *loader, QEventLoop *loop)
{
    // A finished() signal arrives just before the thread has fully ended.
    loader->wait();
    QMutexLocker lock(&m_mutex);
    // The count drops first, and startNext() below raises it again if work is left.
    --m_running;
    if (!m_aborted && m_abortCheck && m_abortCheck()) {
        // The flag and the emptied list both keep startNext() from starting anything. Loaders
        // still at work report as usual, and the last one ends the loop.
        m_aborted = true;
        // Nothing more is downloaded.
        if (m_useYahoo)
            m_yahooResults->clear();
        else
            m_flickrPhotos->clear();
    }
    // The record must be delivered or read for the failure text before startNext() overwrites it.
    // m_deliver runs in this thread with the mutex held.
    if (!loader->error()) {
        if (m_deliver)
            m_deliver(*loader->record());
        emit loaded();
    } else if (!loader->cancelled()) {
        // Failures are keyed by address, so a second failure of the same address replaces the
        // first. A record without a usable URL is named by its raw Yahoo address or its Flickr id.
        QString address = loader->url().toString();
        if (address.isEmpty()) {
            const thumbnail &record = *loader->record();
            address = record.testFlag(thumbnail::YahooImage) ? record.yahooResult.Thumbnail
                                                             : QStringLiteral("flickr photo ") + record.flickrPhoto.id;
        }
        m_failures.insert(address, loader->httpErrorText());
        if (m_failureNotice)
            m_failureNotice();
    }
    startNext(loader);
    // Tested only after the refill: with two loaders busy and no results left, the count goes from
    // 2 to 1 to 0, and the second report quits the loop.
    if (m_running == 0)
        loop->quit();
}
