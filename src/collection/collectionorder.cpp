#include "collection/collectionorder.h"

#include "record/thumbnail.h"

#include <algorithm>

namespace collectionOrder
{

void sortByName(QList<thumbnail *> &records)
{
    // Compute each name once: displayName builds a string per call.
    QList<std::pair<QString, thumbnail *>> keyed;
    keyed.reserve(records.size());
    for (thumbnail *record : std::as_const(records))
        keyed.append({ record->displayName(), record });
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto &a, const auto &b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        records[i] = keyed[i].second;
}

void sortByDate(QList<thumbnail *> &records)
{
    QList<std::pair<QDateTime, thumbnail *>> keyed;
    keyed.reserve(records.size());
    for (thumbnail *record : std::as_const(records))
        keyed.append({ record->fileInfo.lastModified(), record });
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        records[i] = keyed[i].second;
}

void sortBySize(QList<thumbnail *> &records)
{
    std::stable_sort(records.begin(), records.end(),
        [](const thumbnail *a, const thumbnail *b) { return a->sortSize() > b->sortSize(); });
}

} // namespace collectionOrder
