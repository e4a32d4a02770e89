/*
 * Fills and empties the record list together with the pointer lists and the map grid that refer
 * into it. A load calls prepareCollection, then append for each record. Changes of allThumbs raise
 * listVersion, by which takePreparedOrders recognises orders sorted for an older list. Nothing
 * here locks, so the caller holds listMutex.
 */
#include "collection/workingset.h"

#include <utility>

#include <cmath>

workingSet::workingSet() = default;
workingSet::~workingSet() = default;

unsigned workingSet::mapSideFor(unsigned n, double mapAreaFactor)
{
    // 100 images at factor 1.3 give sqrt(130) = 11.4, so side 12 and 144 cells.
    return static_cast<unsigned>(std::ceil(std::sqrt(double(n) * mapAreaFactor)));
}

void workingSet::sizeMap(unsigned n)
{
    mapSide = mapSideFor(n, mapAreaFactor);
    mapGrid.assign(size_t(mapSide) * mapSide, nullptr);
}

void workingSet::clearMap()
{
    std::fill(mapGrid.begin(), mapGrid.end(), nullptr);
}

void workingSet::prepareCollection(unsigned n, bool keep)
{
    prepared = preparedOrders();
    bySimilarity.clear();
    if (!keep) {
        byName.clear();
        byDate.clear();
        bySize.clear();
        allThumbs.clear();
        listChanged();
        // The map keeps its size, but never pointers to records that are gone.
        clearMap();
    }
    expectedCount = n;
    if (n > 0) {
        if (!keep) {
            byName.reserve(n);
            byDate.reserve(n);
            bySize.reserve(n);
        }
        sizeMap(n);
    }
}

thumbnail *workingSet::append(const thumbnail &t)
{
    allThumbs.push_back(t);
    listChanged();
    thumbnail *record = &allThumbs.back();
    byName.append(record);
    return record;
}

workingSet::preparedOrders workingSet::takePreparedOrders()
{
    // The exchange empties the member whatever the check below decides, so one set of orders is
    // handed out at most once.
    preparedOrders taken = std::exchange(prepared, preparedOrders());
    if (!taken.valid || taken.version != listVersion || taken.source != byName)
        return preparedOrders();
    return taken;
}

void workingSet::clear()
{
    prepared = preparedOrders();
    byName.clear();
    byDate.clear();
    bySize.clear();
    bySimilarity.clear();
    mapGrid.clear();
    mapSide = 0;
    allThumbs.clear();
    listChanged();
}
