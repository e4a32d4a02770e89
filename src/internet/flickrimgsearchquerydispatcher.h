#pragma once

#include "collection/thumbnail.h"
#include "internet/imgsearchquerydispatcher.h"
#include "internet/internetservices.h"

#include <QList>

// The later result pages of a Flickr photo search, in relevance order.
class flickrImgSearchQueryDispatcher : public imgSearchQueryDispatcher
{
    Q_OBJECT
public:
    flickrImgSearchQueryDispatcher(const internetServices &services, QList<flickrPhoto> *photos);

protected:
    QUrl pageUrl(int start) const override;
    int takeAnswer(const QByteArray &answer, QString *error) override;
    unsigned resultCount() const override { return unsigned(m_photos->size()); }

private:
    internetServices m_services;
    QList<flickrPhoto> *m_photos;
};
