/*
 * Supplies the Flickr side of the paged search: the address of a page and the reading of its
 * answer into the shared photo list.
 */
#include "internet/flickrimgsearchquerydispatcher.h"

#include "internet/flickrresultparser.h"
#include "internet/photosearch.h"
#include "internet/searchrequests.h"

#include <QBuffer>

flickrImgSearchQueryDispatcher::flickrImgSearchQueryDispatcher(
    const internetServices &services, QList<flickrPhoto> *photos, QSet<QString> *seenIds)
    : m_services(services)
    , m_photos(photos)
    , m_seenIds(seenIds)
{
}

QUrl flickrImgSearchQueryDispatcher::pageUrl(int page) const
{
    return searchRequests::flickrSearchUrl(m_services, searchText(), perPage(), unsigned(page), true);
}

// Runs without the mutex held, because the parser locks it for each photo it stores. Photos stored
// before a parse error stay in the list even though -1 is returned.
int flickrImgSearchQueryDispatcher::takeAnswer(const QByteArray &answer, QString *error)
{
    QByteArray copy = answer;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    flickrResultParser parser(m_photos, &mutex, m_seenIds);
    if (!parser.read(&buffer)) {
        *error = photoSearch::answerError(parser.serviceFailed(), parser.serviceMessage(), m_services.flickrApiKey);
        return -1;
    }
    return parser.photosNew();
}
