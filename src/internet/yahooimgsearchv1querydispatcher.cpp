/*
 * Turns page numbers into Yahoo request addresses and feeds every answer to a yahooResultParser,
 * which appends to the caller's result list. The list and the set of seen addresses are held as
 * plain pointers, so they must outlive this object.
 */
#include "internet/yahooimgsearchv1querydispatcher.h"

#include "internet/photosearch.h"
#include "internet/searchrequests.h"
#include "internet/yahooresultparser.h"

#include <QBuffer>

yahooImgSearchV1QueryDispatcher::yahooImgSearchV1QueryDispatcher(const internetServices &services,
    const searchOptions &options, QList<yahooResult> *results, QSet<QString> *seenAddresses)
    : m_services(services)
    , m_results(results)
    , m_seenAddresses(seenAddresses)
{
    // The examples are no part of a request.
    m_options.fileType = options.fileType;
    m_options.colorFilter = options.colorFilter;
    m_options.sizeFilter = options.sizeFilter;
    m_options.orientationFilter = options.orientationFilter;
}

QUrl yahooImgSearchV1QueryDispatcher::pageUrl(int page) const
{
    // Yahoo counts results, not pages.
    const unsigned start = unsigned(page - 1) * perPage() + 1;
    // Pages count from 1: with 20 results a page, page 1 starts at result 1 and page 3 at 2 * 20 +
    // 1 = 41.
    return searchRequests::yahooSearchUrl(m_services, searchText(), perPage(), start, m_options);
}

// Returns how many results were new, including those the filters dropped, or -1 with the error
// text set.
int yahooImgSearchV1QueryDispatcher::takeAnswer(const QByteArray &answer, QString *error)
{
    QByteArray copy = answer;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    yahooResultParser parser(m_results, m_options.sizeFilter, m_options.orientationFilter, &mutex, m_seenAddresses);
    if (!parser.read(&buffer)) {
        *error = photoSearch::answerError(parser.serviceFailed(), parser.serviceMessage(), m_services.yahooAppId);
        return -1;
    }
    return parser.resultsNew();
}
