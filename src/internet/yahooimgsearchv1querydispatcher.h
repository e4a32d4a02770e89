#pragma once

#include "record/searchoptions.h"
#include "record/thumbnail.h"
#include "internet/imgsearchquerydispatcher.h"
#include "internet/internetservices.h"

#include <QList>
#include <QSet>

// The later result pages of a Yahoo image search, with the request and
// result filters of the search options. `seenAddresses` holds the picture
// addresses of every result read so far, filtered or not; a result is kept once.
class yahooImgSearchV1QueryDispatcher : public imgSearchQueryDispatcher
{
    Q_OBJECT
public:
    yahooImgSearchV1QueryDispatcher(const internetServices &services, const searchOptions &options,
        QList<yahooResult> *results, QSet<QString> *seenAddresses);

protected:
    QUrl pageUrl(int page) const override;
    int takeAnswer(const QByteArray &answer, QString *error) override;
    unsigned resultCount() const override { return unsigned(m_results->size()); }

private:
    internetServices m_services;
    searchOptions m_options;
    QList<yahooResult> *m_results;
    QSet<QString> *m_seenAddresses;
};
