#pragma once

#include <QList>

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

} // namespace collectionOrder
