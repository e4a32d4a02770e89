// The view's side of internet searches: a keyword search on Yahoo or Flickr,
// plain or by the examples in the similarity container.

#include "view/vorlanewidget.h"

#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QMutexLocker>
#include <QPushButton>

void vorlaneWidget::showKeywordMissing()
{
    m_msgWidget->clear();
    m_msgWidget->setText(tr("Please enter a keyword !"));
    connect(m_msgWidget->addButton(tr("Stop")), &QPushButton::clicked, this, &vorlaneWidget::hideMsgWidgets);
    m_msgWidget->show();
}

void vorlaneWidget::startInetSearch(const searchOptions &options)
{
    resetState();
    resetVisualization(true);
    m_worker.setSearchText(options.query);
    // After resetState, which switches the filters off.
    m_worker.setFilterActive(true);
    setInetSearchService(options.source == searchOptions::Yahoo ? 0 : 1);
    const bool useYahoo = m_internetSearchService == 0;
    int examples;
    {
        QMutexLocker lock(&m_set.listMutex);
        examples = m_set.similarityResults.exampleCount();
    }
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
    waitForWorker();
    resetState();
    resetVisualization(true);
    setSortMode(sortByName, true);
    m_inetSearchStarted = true;
    m_msgWidget->hide();
    m_msgStart->hide();
    m_progressBar->reset();
    m_progressBar->show();
    m_worker.inetLoad(false, m_internetSearchService == 0);
}
