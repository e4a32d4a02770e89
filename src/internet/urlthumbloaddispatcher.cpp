/*
 * Feeds search results to a pool of loader threads, one slot per thread. begin() creates the
 * slots, nextJob() moves a description from the caller's list into a slot and returns the download
 * as a job, and jobEnded() delivers that slot's record or notes why it failed. A slot must stay
 * untouched between its nextJob() and jobEnded(), since the job works on it through pointers.
 */
#include "internet/urlthumbloaddispatcher.h"

#include <QMutexLocker>

urlThumbLoadDispatcher::urlThumbLoadDispatcher(QObject *parent)
    : fetchPool(parent)
{
}

urlThumbLoadDispatcher::~urlThumbLoadDispatcher()
{
    // The run calls this class's hooks: it must end before this part goes.
    wait();
}

bool urlThumbLoadDispatcher::hasFailures() const
{
    QMutexLocker lock(&mutex);
    return !m_failures.isEmpty();
}

QMap<QString, QString> urlThumbLoadDispatcher::failures() const
{
    QMutexLocker lock(&mutex);
    return m_failures;
}

// The lists are neither copied nor owned: they must outlive the run, which empties the one in use.
// A null list counts as no work.
void urlThumbLoadDispatcher::setResults(
    QList<yahooResult> *yahooResults, QList<flickrPhoto> *flickrPhotos, bool useYahoo)
{
    m_yahooResults = yahooResults;
    m_flickrPhotos = flickrPhotos;
    m_useYahoo = useYahoo;
}

qsizetype urlThumbLoadDispatcher::workSize() const
{
    if (m_useYahoo)
        return m_yahooResults ? m_yahooResults->size() : 0;
    return m_flickrPhotos ? m_flickrPhotos->size() : 0;
}

void urlThumbLoadDispatcher::begin(int threads)
{
    // Sized once for the whole run: growing the vector later would move the slots and leave
    // running jobs with dangling pointers.
    m_slots = std::vector<download>(size_t(threads));
    m_failures.clear();
}

fetchPool::job urlThumbLoadDispatcher::nextJob(int index)
{
    // Refills the slot's record with the next description.
    if (workSize() == 0)
        return {};
    download &next = m_slots[size_t(index)];
    next.record = thumbnail();
    if (m_useYahoo) {
        next.record.setFlag(thumbnail::YahooImage);
        next.record.yahooResult = m_yahooResults->takeFirst();
    } else {
        next.record.flickrPhoto = m_flickrPhotos->takeFirst();
    }
    next.loader.setThumbSize(m_thumbSize);
    next.loader.setAbortCheck(abortCheck());
    next.loader.setTarget(&next.record, timeout(), m_pictureServer);
    return [loader = &next.loader] { loader->load(); };
}

// With the list empty, workSize() is 0 and nextJob() returns an empty job.
void urlThumbLoadDispatcher::aborting()
{
    // Nothing more is downloaded.
    if (m_useYahoo)
        m_yahooResults->clear();
    else
        m_flickrPhotos->clear();
}

// A cancelled download is neither delivered nor listed as a failure.
void urlThumbLoadDispatcher::jobEnded(int index)
{
    const download &done = m_slots[size_t(index)];
    if (!done.loader.error()) {
        if (m_deliver)
            m_deliver(done.record);
        emit loaded();
    } else if (!done.loader.cancelled()) {
        QString address = done.loader.url().toString();
        // The loader has no URL when setTarget() refused the address. A Flickr photo with id 42 is
        // then listed as "flickr photo 42". Equal keys share one entry, which keeps the latest
        // text.
        if (address.isEmpty()) {
            address = done.record.testFlag(thumbnail::YahooImage)
                ? done.record.yahooResult.Thumbnail
                : QStringLiteral("flickr photo ") + done.record.flickrPhoto.id;
        }
        m_failures.insert(address, done.loader.errorText());
        if (m_failureNotice)
            m_failureNotice();
    }
}
