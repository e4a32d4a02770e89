#pragma once

#include "record/thumbnail.h"
#include "internet/imgsearchquerydispatcher.h"
#include "internet/internetservices.h"

#include <QList>
#include <QSet>

// The later result pages of a Flickr photo search, in relevance order.
class flickrImgSearchQueryDispatcher : public imgSearchQueryDispatcher
{
    Q_OBJECT
public:
    // `seenIds`: the ids of the photos in the list (and of any seen before);
    // a photo is kept once.
    flickrImgSearchQueryDispatcher(
        const internetServices &services, QList<flickrPhoto> *photos, QSet<QString> *seenIds);

protected:
    QUrl pageUrl(int page) const override;
    int takeAnswer(const QByteArray &answer, QString *error) override;
    unsigned resultCount() const override { return unsigned(m_photos->size()); }

private:
    internetServices m_services;
    QList<flickrPhoto> *m_photos;
    QSet<QString> *m_seenIds;
};
