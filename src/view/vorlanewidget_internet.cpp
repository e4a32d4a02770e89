// The view's side of internet searches: a keyword search on Yahoo or Flickr,
// plain or by the examples in the similarity container.

#include "view/vorlanewidget.h"

#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QMutexLocker>
#include <QPushButton>

// Shown by download in place of a search when there is no text to search for.
void vorlaneWidget::showKeywordMissing()
{
    m_msgWidget->clear();
    m_msgWidget->setText(tr("Please enter a keyword !"));
    connect(m_msgWidget->addButton(tr("Stop")), &QPushButton::clicked, this, &vorlaneWidget::hideMsgWidgets);
    m_msgWidget->show();
}

void vorlaneWidget::startInetSearch(const searchOptions &options)
{
    m_inetNothingFound = false;
    resetState();
    resetVisualization(true);
    m_worker.setSearchText(options.query);
    // After resetState, which switches the filters off.
    m_worker.setFilterActive(true);
    // Service 0 is Yahoo; any other source in the options becomes 1. The worker is told by a flag
    // derived from the stored number.
    setInetSearchService(options.source == searchOptions::Yahoo ? 0 : 1);
    const bool useYahoo = m_internetSearchService == 0;
    int examples;
    {
        QMutexLocker lock(&m_set.listMutex);
        examples = m_set.similarityResults.exampleCount();
    }
    // Examples in the similarity container make this a search ordered by likeness, otherwise the
    // results come in name order. Each branch sets its own started flag before the worker begins.
    if (examples > 0) {
        m_inetSimilarStarted = true;
        setSortMode(sortBySimilarity, true);
        m_worker.inetLoad(true, useYahoo);
    } else {
        m_inetSearchStarted = true;
        setSortMode(sortByName, true);
        m_worker.inetLoad(false, useYahoo);
    }
}

void vorlaneWidget::download()
{
    if (m_worker.searchText().isEmpty()) {
        showKeywordMissing();
        return;
    }
    emit imageClicked(nullptr);
    // The worker has to be at rest before resetState clears the state of the last load.
    waitForWorker();
    m_inetNothingFound = false;
    resetState();
    resetVisualization(true);
    setSortMode(sortByName, true);
    m_inetSearchStarted = true;
    m_msgWidget->hide();
    m_msgStart->hide();
    m_progressBar->reset();
    m_progressBar->show();
    // The first argument is false here, so this path runs a plain keyword search even if there are
    // examples.
    m_worker.inetLoad(false, m_internetSearchService == 0);
}

// Ends a plain search, completed or aborted. The map is sized to the images that arrived before
// finishLoad takes over.
void vorlaneWidget::endInetLoad(bool aborted)
{
    takeLoadEnd();
    emit deSelectDirs();
    m_inetMode = true;
    m_similarityMode = false;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.sizeMap(unsigned(m_set.allThumbs.size()));
        empty = m_set.allThumbs.empty();
    }
    finishLoad(true, false);
    showInetOutcome(empty, aborted);
}

// Ends a search by examples. Whether it found anything is judged by the similarity results, not by
// the length of the list.
void vorlaneWidget::endInetSimilarLoad(bool aborted)
{
    takeLoadEnd();
    emit deSelectDirs();
    m_inetMode = true;
    m_similarityMode = true;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        // Only an aborted search sizes the map here, to the images received so far.
        if (aborted)
            m_set.sizeMap(unsigned(m_set.allThumbs.size()));
        // Must be read before the results are cleared below, or each search would count as empty.
        empty = m_set.similarityResults.resultCount() == 0;
    }
    finishLoad(false, true);
    {
        QMutexLocker lock(&m_set.listMutex);
        // Cleared only after finishLoad. With the examples gone too, the next startInetSearch is a
        // plain one unless new examples are added.
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
    }
    emit sortModeChanged();
    showInetOutcome(empty, aborted);
}

// Puts the message together from a fixed first line, a line on failed downloads if there is one,
// and one line per notice from the worker.
QString vorlaneWidget::inetNothingFoundText() const
{
    QString text = tr("No images found !");
    const unsigned found = m_worker.inetResultsFound();
    const QMap<QString, QString> &failures = m_worker.inetDownloadFailures();
    // Tells a search without hits from one whose hits could not be fetched. Of several failures
    // the message quotes the one with the lowest key, as QMap is sorted.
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

// An empty search that ran to its end gets the explanation. One with images shows just the
// worker's notices, even if it was aborted.
void vorlaneWidget::showInetOutcome(bool empty, bool aborted)
{
    // A search the user stopped with nothing found needs no explanation.
    if (empty && !aborted)
        showInetNothingFound();
    else if (!empty)
        showInetNotices();
}

void vorlaneWidget::showInetNothingFound()
{
    m_progressBar->hide();
    m_msgStart->hide();
    m_msgWidget->clear();
    m_msgWidget->setText(inetNothingFoundText());
    connect(m_msgWidget->addButton(tr("OK")), &QPushButton::clicked, this, &vorlaneWidget::dismissInetNothingFound);
    m_msgWidget->show();
    // Stays set until the user dismisses the message or a new search starts.
    m_inetNothingFound = true;
}

void vorlaneWidget::showInetNotices()
{
    // Answers read in spite of a fault: the results are there, but the user should know.
    const QStringList &notices = m_worker.inetNotices();
    if (notices.isEmpty())
        return;
    m_msgWidget->clear();
    m_msgWidget->setText(notices.join(QLatin1Char('\n')));
    // Connected to hideMsgWidgets directly, since m_inetNothingFound is not set on this path and
    // needs no clearing.
    connect(m_msgWidget->addButton(tr("OK")), &QPushButton::clicked, this, &vorlaneWidget::hideMsgWidgets);
    m_msgWidget->show();
}

void vorlaneWidget::dismissInetNothingFound()
{
    m_inetNothingFound = false;
    hideMsgWidgets();
    update();
}
