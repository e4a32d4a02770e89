#pragma once

#include <QList>
#include <QStringList>

class thumbnail;

// The three file orders of a collection. Stable, so equal keys keep load order.
namespace collectionOrder
{

// Ascending by display name, compared as the user's locale does.
void sortByName(QList<thumbnail *> &records);
// Ascending by the file's last modification.
void sortByDate(QList<thumbnail *> &records);
// Descending by size (file bytes, or pixels of an internet result).
void sortBySize(QList<thumbnail *> &records);

// The same three orders of files (no internet results), for a thread other than
// the GUI's: `paths` holds each record's file path, taken under the list's
// lock. The sorts read neither the records' flags nor their QFileInfo, whose
// cache fills as it is read, but file information of their own, so the GUI
// may use the records meanwhile. Each list starts as `records`.
void sortFiles(const QList<thumbnail *> &records, const QStringList &paths, QList<thumbnail *> &byName,
    QList<thumbnail *> &byDate, QList<thumbnail *> &bySize, bool twoThreads);

} // namespace collectionOrder
