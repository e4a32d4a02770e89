#pragma once

#include "features/similaritycontainer.h"
#include "record/thumbnail.h"

#include <QList>
#include <QMutex>
#include <condition_variable>
#include <list>
#include <vector>

// The collection the worker fills and the view shows: the records, their
// orders, the colour map grid and the search results, with the lock and the
// condition through which worker and view meet. Owned by the view; the worker
// holds a pointer. Members are read and written under listMutex unless noted.
class workingSet
{
public:
    workingSet();
    ~workingSet();

    workingSet(const workingSet &) = delete;
    workingSet &operator=(const workingSet &) = delete;

    // Side of the colour map for n images: ceil(sqrt(n * mapAreaFactor)).
    static unsigned mapSideFor(unsigned n, double mapAreaFactor);

    // Chooses mapSide for n images and allocates an empty mapGrid.
    void sizeMap(unsigned n);
    // Empties every cell of mapGrid.
    void clearMap();
    thumbnail *mapCell(unsigned x, unsigned y) const { return mapGrid[size_t(y) * mapSide + x]; }
    void setMapCell(unsigned x, unsigned y, thumbnail *t) { mapGrid[size_t(y) * mapSide + x] = t; }

    // Called by the worker with listMutex held at the start of a load.
    void prepareCollection(unsigned n, bool keep);

    // Appends a copy of the record to allThumbs and its address to byName.
    thumbnail *append(const thumbnail &t);

    // Drops every record and every order.
    void clear();

    QMutex listMutex;

    // The view's side of waiting for an idle worker (see vorlaneWorker::waitUntilIdle).
    QMutex waitMutex;
    std::condition_variable_any idleCondition; // see vorlaneWorker::m_commandCondition
    // Wake-ups by the worker, counted under waitMutex, so that a waiting view
    // can tell a wake-up from a spurious return.
    quint64 workerWakeups = 0;

    std::list<thumbnail> allThumbs; // nodes keep their address; the orders point into it
    // Counts the changes of allThumbs' members or their order (appends,
    // erasures, splices, clears), so that a copy of the list can tell it is
    // out of date. Whoever changes allThumbs directly calls listChanged().
    quint64 listVersion = 0;
    void listChanged() { ++listVersion; }
    QList<thumbnail *> byName;
    QList<thumbnail *> byDate;
    QList<thumbnail *> bySize;
    QList<thumbnail *> bySimilarity;

    // The file orders of a load's byName, sorted by the worker once the load
    // has published every record, so that the GUI does not sort a large
    // collection itself. Usable while listVersion is still `version` and
    // byName is still `source`.
    struct preparedOrders {
        quint64 version = 0;
        QList<thumbnail *> source;
        QList<thumbnail *> byName;
        QList<thumbnail *> byDate;
        QList<thumbnail *> bySize;
        bool valid = false;
    };
    preparedOrders prepared;
    // Takes the prepared orders; they are only handed out while they fit.
    preparedOrders takePreparedOrders();

    std::vector<thumbnail *> mapGrid; // mapSide x mapSide, row-major; empty when absent
    unsigned mapSide = 0;
    double mapAreaFactor = 1.3;
    unsigned thumbSize = 128;

    similarityContainer similarityResults;

    unsigned expectedCount = 0;
    unsigned hiddenCount = 0;
    bool arrangementPresent = false;
};
