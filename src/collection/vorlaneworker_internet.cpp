// The worker's internet search run: a keyword search on Yahoo or Flickr, the
// download of every result's small picture, and the hand-over of the records
// to the working set or, for a search by example, to the similarity container.

#include "collection/vorlaneworker.h"

#include "collection/workingset.h"
#include "internet/photosearch.h"
#include "internet/searchrequests.h"
#include "internet/urlthumbloaddispatcher.h"

#include <QDebug>
#include <QMutexLocker>

namespace
{

constexpr unsigned ParallelDownloads = 5;

} // namespace

void vorlaneWorker::inetLoad(bool similar, bool useYahoo)
{
    if (!m_set)
        return;
    // The search text as set; the requests percent-encode it (blanks as "+").
    m_useYahoo = useYahoo;
    post(similar ? InetLoadSimilar : InetLoad);
}

void vorlaneWorker::setInternetServices(const internetServices &services)
{
    {
        QMutexLocker lock(&m_mutex);
        m_services = services;
    }
}

internetServices vorlaneWorker::internetServicesInUse() const
{
    QMutexLocker lock(&m_mutex);
    return m_services;
}

void vorlaneWorker::runInetLoad(bool similar)
{
    m_inetFailed = false;
    m_inetErrorText.clear();
    m_inetDownloadFailures.clear();
    m_inetSearchOrder.clear();
    m_inetNotices.clear();
    m_similarMode = similar;
    const unsigned fetch = similar ? m_nSimilarQueries : m_nQueries;
    const unsigned show = similar ? m_nShowSimilars : m_nQueries;
    int thumbSize;
    {
        QMutexLocker lock(&m_set->listMutex);
        m_set->expectedCount = fetch;
        thumbSize = int(m_set->thumbSize);
    }
    emit loadingStarted();

    photoSearch::request request;
    request.services = internetServicesInUse();
    request.text = m_searchText;
    request.wanted = fetch;
    request.options = m_searchOptions;
    request.options.examples.clear();
    request.aborted = [this] { return abortRequested(); };
    const photoSearch::outcome found
        = m_useYahoo ? photoSearch::yahoo(request, m_yahooResults) : photoSearch::flickr(request, m_flickrPhotos);

    m_inetNotices = found.notices;
    for (const QString &notice : std::as_const(m_inetNotices))
        qWarning().noquote() << "internet search:" << notice;

    // A search the user stopped did not fail, whatever its requests say.
    if (found.failed && !abortRequested()) {
        m_inetFailed = true;
        m_inetErrorText = found.errorText;
    } else if (!found.failed && found.wanted > 0 && !abortRequested()) {
        if (m_useYahoo) {
            for (const yahooResult &result : std::as_const(m_yahooResults))
                m_inetSearchOrder.append(searchRequests::resultKey(result));
        } else {
            for (const flickrPhoto &photo : std::as_const(m_flickrPhotos))
                m_inetSearchOrder.append(searchRequests::resultKey(photo));
        }
        {
            QMutexLocker lock(&m_set->listMutex);
            if (similar) {
                m_set->similarityResults.clearResults();
                m_set->similarityResults.setCapacity(show);
                m_set->expectedCount = found.wanted;
            } else {
                m_set->prepareCollection(found.wanted, false);
            }
        }

        urlThumbLoadDispatcher downloads;
        downloads.setResults(&m_yahooResults, &m_flickrPhotos, m_useYahoo);
        downloads.setParallel(ParallelDownloads);
        downloads.setThumbSize(thumbSize);
        downloads.setPictureServer(request.services.flickrPictureServer);
        downloads.setAbortCheck([this] { return abortRequested(); });
        downloads.setDeliver([this, similar](const thumbnail &record) {
            QMutexLocker lock(&m_set->listMutex);
            if (similar)
                m_set->similarityResults.insertCandidate(record);
            else
                m_set->append(record);
        });
        // The progress ends at the number of pictures that can still arrive.
        downloads.setFailureNotice([this] {
            QMutexLocker lock(&m_set->listMutex);
            if (m_set->expectedCount > 0)
                --m_set->expectedCount;
        });
        // Runs on the dispatcher's thread; the view receives it queued.
        connect(&downloads, &urlThumbLoadDispatcher::loaded, this, &vorlaneWorker::repaintWidget, Qt::DirectConnection);
        downloads.start(QThread::InheritPriority);
        photoSearch::waitFor(downloads);

        m_inetDownloadFailures = downloads.failures();
        for (auto it = m_inetDownloadFailures.cbegin(); it != m_inetDownloadFailures.cend(); ++it)
            qWarning().noquote() << "picture download failed:" << it.key() << "-" << it.value();
        m_yahooResults.clear();
        m_flickrPhotos.clear();
    }

    // The view now shows the internet result, not folders: the next folder
    // change starts from nothing.
    imageFileList empty;
    empty.setRawPatterns(m_files.rawPatterns());
    m_files = empty;
    m_similarMode = false;
}
