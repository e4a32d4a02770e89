// Internet searches: a keyword search on Yahoo or Flickr, plain or by the
// examples in the similarity container, and what their end tells.

#include "collection/collectionsession.h"

#include <QMutexLocker>

// Called from download(options), which has already waited for the worker and put the examples into
// the similarity container. m_loading and the sort mode are set before inetLoad starts the worker.
void collectionSession::startInetSearch(const searchOptions &options)
{
    if (m_search == searchStep::InternetFoundNothing)
        m_search = searchStep::None;
    resetState();
    emit layoutResetRequested();
    m_worker.setSearchText(options.query);
    // After resetState, which switches the filters off.
    m_worker.setFilterActive(true);
    // Kept as a number, 0 for Yahoo and 1 for the other source, so that download() without options
    // can ask the same service again.
    setInetSearchService(options.source == searchOptions::Yahoo ? 0 : 1);
    const bool useYahoo = m_internetSearchService == 0;
    int examples;
    {
        QMutexLocker lock(&m_set.listMutex);
        examples = m_set.similarityResults.exampleCount();
    }
    // With 2 examples the search goes by example and sorts by similarity; with 0 it goes by
    // keyword alone and sorts by name.
    if (examples > 0) {
        m_loading = collectionSource::InternetByExample;
        emit sortModeRequested(sortBySimilarity, true);
        m_worker.inetLoad(true, useYahoo);
    } else {
        m_loading = collectionSource::InternetSearch;
        emit sortModeRequested(sortByName, true);
        m_worker.inetLoad(false, useYahoo);
    }
}

// Searches again with the keyword and service already stored, without looking at the examples. An
// empty keyword returns before anything is reset, so the images on show stay.
void collectionSession::download()
{
    if (m_worker.searchText().isEmpty()) {
        emit answerShown(searchAnswer::KeywordMissing, tr("Please enter a keyword !"));
        return;
    }
    emit previewCleared();
    // Here the wait belongs to this method; startInetSearch relies on its caller for it.
    waitForWorker();
    if (m_search == searchStep::InternetFoundNothing)
        m_search = searchStep::None;
    resetState();
    emit layoutResetRequested();
    emit sortModeRequested(sortByName, true);
    m_loading = collectionSource::InternetSearch;
    emit progressStarted();
    m_worker.inetLoad(false, m_internetSearchService == 0);
}

void collectionSession::endInetLoad(bool aborted)
{
    takeLoadEnd();
    emit deSelectDirs();
    m_shown = collectionSource::InternetSearch;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.sizeMap(unsigned(m_set.allThumbs.size()));
        empty = m_set.allThumbs.empty();
    }
    finishLoad(true, false);
    showInetOutcome(empty, aborted);
}

// Unlike endInetLoad, this judges emptiness by the comparison's results, not by the loaded
// thumbnails, and sizes the map itself only after an abort.
void collectionSession::endInetSimilarLoad(bool aborted)
{
    takeLoadEnd();
    emit deSelectDirs();
    m_shown = collectionSource::InternetByExample;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        if (aborted)
            m_set.sizeMap(unsigned(m_set.allThumbs.size()));
        empty = m_set.similarityResults.resultCount() == 0;
    }
    finishLoad(false, true);
    {
        QMutexLocker lock(&m_set.listMutex);
        // Examples left here would turn the next keyword search into one by example, since
        // startInetSearch goes by their count. The results go too, which is why their number was
        // read earlier.
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
    }
    emit sortModeChanged();
    showInetOutcome(empty, aborted);
}

QString collectionSession::inetNothingFoundText() const
{
    QString text = tr("No images found !");
    const unsigned found = m_worker.inetResultsFound();
    const QMap<QString, QString> &failures = m_worker.inetDownloadFailures();
    // The second test also guards cbegin() on an empty map. One reason stands for all: the value
    // of the smallest key, as QMap is sorted.
    if (found > 0 && !failures.isEmpty()) {
        text += QLatin1Char('\n')
            + tr("The service named %1 images, but none of their pictures could be downloaded (%2).")
                  .arg(found)
                  .arg(failures.cbegin().value());
    }
    for (const QString &notice : m_worker.inetNotices())
        text += QLatin1Char('\n') + notice;
    return text;
}

void collectionSession::showInetOutcome(bool empty, bool aborted)
{
    // A search the user stopped with nothing found needs no explanation.
    if (empty && !aborted) {
        emit answerShown(searchAnswer::InternetFoundNothing, inetNothingFoundText());
        // This step lasts until the answer is dismissed or another internet search starts.
        m_search = searchStep::InternetFoundNothing;
        return;
    }
    if (empty)
        return;
    // Answers read in spite of a fault: the results are there, but the user should know.
    const QStringList &notices = m_worker.inetNotices();
    if (!notices.isEmpty())
        emit answerShown(searchAnswer::InternetNotices, notices.join(QLatin1Char('\n')));
}

void collectionSession::dismissInternetFoundNothing()
{
    m_search = searchStep::None;
    emit messagesHidden();
    emit repaintNeeded();
}
