#include "internet/flickrimgsearchquerydispatcher.h"

#include "internet/flickrresultparser.h"
#include "internet/photosearch.h"
#include "internet/searchrequests.h"

#include <QBuffer>

flickrImgSearchQueryDispatcher::flickrImgSearchQueryDispatcher(
    const internetServices &services, QList<flickrPhoto> *photos)
    : m_services(services)
    , m_photos(photos)
{
}

QUrl flickrImgSearchQueryDispatcher::pageUrl(int start) const
{
    const unsigned page = unsigned(start - 1) / perPage() + 1;
    return searchRequests::flickrSearchUrl(m_services, searchText(), perPage(), page, true);
}

int flickrImgSearchQueryDispatcher::takeAnswer(const QByteArray &answer, QString *error)
{
    QByteArray copy = answer;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    flickrResultParser parser(m_photos, &mutex);
    if (!parser.read(&buffer)) {
        *error = photoSearch::answerError(parser.serviceFailed(), parser.serviceMessage(), m_services.flickrApiKey);
        return -1;
    }
    return parser.photosRead();
}
