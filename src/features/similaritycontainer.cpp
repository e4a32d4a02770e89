/*
 * Ranks candidates by their block distance to the nearest stored example and keeps the best in a
 * sorted map. Examples and capacity have to be set before candidates arrive, since results already
 * held are not scored again.
 */
#include "features/similaritycontainer.h"

#include "features/features.h"

#include <algorithm>
#include <iterator>

similarityContainer::similarityContainer(QObject *parent)
    : QObject(parent)
{
}

similarityContainer::~similarityContainer() = default;

QString similarityContainer::exampleKey(const thumbnail &record)
{
    // An internet record without the Yahoo flag is taken to be a Flickr photo.
    if (!record.testFlag(thumbnail::InternetImage))
        return record.fileInfo.absoluteFilePath();
    if (record.testFlag(thumbnail::YahooImage))
        return record.yahooResult.ClickUrl;
    return flickrPhotoPageUrl(record.flickrPhoto);
}

void similarityContainer::addExample(const thumbnail &example)
{
    thumbnail copy = example;
    copy.clearFlag(thumbnail::Selected);
    copy.clearFlag(thumbnail::LeaveMark);
    // Comes before the insertion: if it throws, the stored examples are unchanged.
    computeBlockColorPairs(copy);
    m_examples.insert(exampleKey(copy), copy);
}

void similarityContainer::insertCandidate(const thumbnail &candidate)
{
    thumbnail copy = candidate;
    computeBlockColorPairs(copy);
    // Stays in place when there are no examples; all candidates then tie and rank newest first.
    double score = features::NoScore;
    for (auto it = m_examples.cbegin(); it != m_examples.cend(); ++it)
        score = std::min(score, blockDistance(copy, it.value()));

    // The hint puts the new entry in front of those with the same score.
    m_results.emplace_hint(m_results.lower_bound(score), score, std::move(copy));
    // With capacity 2 and scores 5 and 7, another 7 goes before the old one, which is erased. At
    // the initial capacity of 0 nothing is kept.
    while (m_results.size() > m_capacity)
        m_results.erase(std::prev(m_results.end()));

    // Counts candidates trimmed straight away too.
    ++m_count;
    if (m_count % 5 == 0)
        Q_EMIT inserted(m_count);
}

void similarityContainer::takeResults(std::list<thumbnail> &records, QList<thumbnail *> &pointers) const
{
    for (const auto &entry : m_results) {
        records.push_back(entry.second);
        // List elements do not move when others are added, so these pointers stay valid until
        // their element is removed.
        pointers.append(&records.back());
    }
}

QList<double> similarityContainer::resultScores() const
{
    QList<double> scores;
    scores.reserve(qsizetype(m_results.size()));
    for (const auto &entry : m_results)
        scores.append(entry.first);
    return scores;
}
