/*
 * Puts lists of record pointers into name, date or size order without changing the records.
 * orderBy() pairs each pointer with its key, sorts the pairs and writes the pointers out. The
 * three single sorts take their keys from the records and rearrange one list; sortFiles() takes
 * them from file paths and fills all three orders in one go, with the names on a second thread if
 * asked.
 */
#include "collection/collectionorder.h"

#include "record/thumbnail.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{

// The three orders' keys and comparisons, whoever reads the keys.
const auto nameBefore = [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; };
const auto dateBefore = [](const QDateTime &a, const QDateTime &b) { return a < b; };
// Turned round on purpose: the largest file comes first, while dates run from oldest to newest.
const auto sizeBefore = [](quint64 a, quint64 b) { return a > b; };

// Stable by key: equal keys keep the order of `records`. Each key is read once.
template<typename Key, typename KeyOf, typename Before>
void orderBy(const QList<thumbnail *> &records, QList<thumbnail *> &out, KeyOf keyOf, Before before)
{
    std::vector<std::pair<Key, thumbnail *>> keyed;
    keyed.reserve(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i)
        keyed.emplace_back(keyOf(i), records.at(i));
    // With sizes 5, 9, 5 for a, b, c the result is b, a, c.
    std::stable_sort(
        keyed.begin(), keyed.end(), [&before](const auto &a, const auto &b) { return before(a.first, b.first); });
    out.resize(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        out[i] = keyed[size_t(i)].second;
}

} // namespace

namespace collectionOrder
{

void sortByName(QList<thumbnail *> &records)
{
    const QList<thumbnail *> from = records;
    orderBy<QString>(
        from, records, [&from](qsizetype i) { return from.at(i)->displayName(); }, nameBefore);
}

void sortByDate(QList<thumbnail *> &records)
{
    const QList<thumbnail *> from = records;
    orderBy<QDateTime>(
        from, records, [&from](qsizetype i) { return from.at(i)->fileInfo.lastModified(); }, dateBefore);
}

void sortBySize(QList<thumbnail *> &records)
{
    const QList<thumbnail *> from = records;
    orderBy<quint64>(
        from, records, [&from](qsizetype i) { return from.at(i)->sortSize(); }, sizeBefore);
}

// `paths` must run parallel to `records`: entry i is the file of record i.
void sortFiles(const QList<thumbnail *> &records, const QStringList &paths, QList<thumbnail *> &byName,
    QList<thumbnail *> &byDate, QList<thumbnail *> &bySize, bool twoThreads)
{
    // The keys displayName, lastModified and sortSize give for files.
    auto sortNames = [&] {
        orderBy<QString>(
            records, byName, [&paths](qsizetype i) { return QFileInfo(paths.at(i)).fileName(); }, nameBefore);
    };
    // The thread writes only byName, and this one only byDate and bySize; `records` and `paths`
    // are just read by both, so no lock is needed.
    std::thread names;
    if (twoThreads)
        names = std::thread(sortNames);
    else
        sortNames();

    // One status call per file for both keys.
    std::vector<QDateTime> dates;
    std::vector<quint64> sizes;
    dates.reserve(size_t(paths.size()));
    sizes.reserve(size_t(paths.size()));
    for (const QString &path : paths) {
        const QFileInfo own(path);
        dates.push_back(own.lastModified());
        // A negative size would turn into a huge unsigned number and sort first, hence the floor
        // of 0.
        sizes.push_back(quint64(std::max<qint64>(own.size(), 0)));
    }
    orderBy<QDateTime>(
        records, byDate, [&dates](qsizetype i) { return dates[size_t(i)]; }, dateBefore);
    orderBy<quint64>(
        records, bySize, [&sizes](qsizetype i) { return sizes[size_t(i)]; }, sizeBefore);
    // The thread uses this call's locals and arguments by reference, and destroying a joinable
    // std::thread ends the program, so it must be joined before returning.
    if (names.joinable())
        names.join();
}

} // namespace collectionOrder
