#include "collection/collectionorder.h"

#include "record/thumbnail.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <thread>
#include <vector>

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

void sortFiles(const QList<thumbnail *> &records, const QStringList &paths, QList<thumbnail *> &byName,
    QList<thumbnail *> &byDate, QList<thumbnail *> &bySize, bool twoThreads)
{
    const qsizetype n = records.size();
    // The keys sortByName, sortByDate and sortBySize read, for files.
    auto sortNames = [&] {
        QList<std::pair<QString, thumbnail *>> keyed;
        keyed.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            keyed.append({ QFileInfo(paths.at(i)).fileName(), records.at(i) });
        std::stable_sort(keyed.begin(), keyed.end(),
            [](const auto &a, const auto &b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
        byName.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            byName[i] = keyed[i].second;
    };
    std::thread names;
    if (twoThreads)
        names = std::thread(sortNames);
    else
        sortNames();

    QList<std::pair<QDateTime, thumbnail *>> dated;
    std::vector<std::pair<quint64, thumbnail *>> sized;
    dated.reserve(n);
    sized.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const QFileInfo own(paths.at(i));
        dated.append({ own.lastModified(), records.at(i) });
        sized.emplace_back(quint64(std::max<qint64>(own.size(), 0)), records.at(i));
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::stable_sort(sized.begin(), sized.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    byDate.resize(n);
    bySize.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        byDate[i] = dated[i].second;
        bySize[i] = sized[size_t(i)].second;
    }
    if (names.joinable())
        names.join();
}

} // namespace collectionOrder
