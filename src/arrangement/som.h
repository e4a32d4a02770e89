#pragma once

#include "arrangement/somcellindex.h"
#include "arrangement/somhelper.h"
#include "arrangement/somrandom.h"
#include "arrangement/somrecord.h"
#include "imaging/array.h"
#include "imaging/imageerror.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

// Batch self-organising map on a torus that gives every record a cell of its
// own, similar vectors ending up close together. Training is deterministic:
// the same records give the same cells on every run and platform.
//
// Use: setMapAreaFactor, setProgressHook, initMap, train, then read the
// records' x and y. The record table stays the caller's and must outlive train.
//
// Each thread searches a few records side by side, in turns (see
// somCellIndex::searchCursor), a little ahead of the record being placed.
// With two threads, a helper searches too, while the training thread still
// places the records one by one in order and checks every cell found ahead:
// it is taken only when still free, which makes it the cell a search at that
// moment would find. The result never depends on the thread count or on
// timing.
template<typename T> class som
{
public:
    using record = somRecordOf<T>;
    using progressHook = void (*)(void *userData);

    som();
    virtual ~som() { clear(); }

    som(const som &) = delete;
    som &operator=(const som &) = delete;

    // Map cells per record; values below 1.0 (and NaN) are raised to 1.0 so
    // that every record finds a free cell.
    void setMapAreaFactor(double factor) { m_mapAreaFactor = factor > 1.0 ? factor : 1.0; }
    double mapAreaFactor() const { return m_mapAreaFactor; }

    // Threads that search: 1, or 2 for a helper beside the training thread
    // (more count as 2); 0, the default, takes VORLANE_MAP_THREADS or else
    // uses two where the machine has two cores. Kept across clear and initMap.
    void setThreadCount(unsigned count) { m_threadCount = count; }
    unsigned threadCount() const;

    // Called on the training thread after pass p when p mod period is 0; a
    // period of 0 counts as 1. Kept across clear and initMap.
    void setProgressHook(progressHook hook, void *userData, unsigned period);

    // Sizes the map for the records and sets the reproducible random start.
    // When both mutex and abortFlag are given, train reads the flag under the
    // mutex before every record and stops when it is set. Throws cause 2 for an
    // empty table and cause 3 when the map cannot be allocated.
    void initMap(array<record> &records, QMutex *mutex = nullptr, bool *abortFlag = nullptr);

    // Runs all passes and writes x and y of every record. False when the map
    // is not initialised or when training saw the abort flag; then the records
    // placed in the interrupted pass hold their new cells, the others those of
    // the pass before.
    bool train();

    // Frees the map and forgets records, mutex and abort flag.
    void clear();

    bool isInitialised() const { return m_initialised; }
    unsigned width() const { return m_width; }
    unsigned height() const { return m_height; }
    unsigned cellCount() const { return m_cellCount; }
    // Model vector of a cell (cell = row x width + column) while initialised,
    // for inspection.
    const T *cellVector(unsigned cell) const { return m_cellVectors.get() + size_t(cell) * somVectorSize; }

    // Leading vector components compared and smoothed in a pass: the DC
    // triple first, then one coefficient triple more every second pass.
    static unsigned passDims(unsigned pass);
    // Neighbourhood radius of a pass, shrinking from radius0 - 3 to 1.
    static int radiusForPass(unsigned pass, double radius0);

protected:
    // Read before every record: true stops the training. Reads the abort flag
    // under the mutex; tests stop at a chosen record through an override.
    virtual bool abortRequested() const;

private:
    static constexpr size_t noCell = somMatch<T>::noCell;
    // Largest map side; keeps the cell count inside 32 bits.
    static constexpr double maxSide = 65535.0;
    // Records one thread searches side by side.
    static constexpr unsigned batchSize = 8;
    // How far ahead of the record being placed the threads search. Further
    // ahead, more cells found are taken before their record's turn.
    static constexpr unsigned lookahead = 4 * batchSize;
    // Spin-waits for the helper's search of the next record before the
    // training thread searches it itself (the helper may have lost its core).
    static constexpr unsigned patience = 4096;
    // Times a pass shrinks the search's boxes to the cells still free, at
    // even steps through the records.
    static constexpr unsigned refitsPerPass = 8;
    // A search result: none yet, no cell found, or the cell + foundBase.
    static constexpr std::uint64_t notSearched = 0;
    static constexpr std::uint64_t nothingFound = 1;
    static constexpr std::uint64_t foundBase = 2;

    T *cellVectorAt(size_t cell) { return m_cellVectors.get() + cell * somVectorSize; }
    T *accumulatorAt(size_t cell) { return m_accumulators.get() + cell * somVectorSize; }
    bool isFree(size_t cell) const { return m_occupied[cell].load(std::memory_order_relaxed) != m_occupiedMarker; }
    void resetCells(unsigned dims, somHelperThread *helper);
    void take(size_t cell, const T *source);
    somMatch<T> startMatch(const T *v, size_t startCell, unsigned dims) const;
    void fetchStart(const T *v, size_t startCell) const;
    size_t bestMatch(const T *v, size_t startCell, unsigned dims) const;
    size_t placeOf(unsigned i, unsigned dims) const;
    void searchBatch(unsigned first, unsigned count, unsigned dims);
    size_t foundPlace(unsigned i, unsigned dims) const;
    void place(unsigned i, size_t cell);
    bool placeAll(unsigned dims, somHelperThread *helper);
    bool placeRange(unsigned first, unsigned end, unsigned dims);
    bool placeRangeWithHelper(unsigned first, unsigned end, unsigned dims, somHelperThread &helper);
    size_t settledPlace(unsigned i, unsigned dims);
    void helpPlacing(unsigned dims);
    void smooth(int radius, unsigned dims, somHelperThread *helper);
    void smoothRows(unsigned first, unsigned end, int radius, unsigned dims);
    void smoothColumns(unsigned first, unsigned end, int radius, unsigned dims, T *sum);

    template<typename U> static bool allocate(std::unique_ptr<U[]> &target, size_t count)
    {
        target.reset(new (std::nothrow) U[count]());
        return target != nullptr;
    }

    static size_t wrap(long long value, unsigned size)
    {
        const long long m = value % static_cast<long long>(size);
        return static_cast<size_t>(m < 0 ? m + size : m);
    }

    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_cellCount = 0;
    unsigned m_passes = 25;
    double m_radius0 = 0.0;
    // Read by the helper while the training thread takes cells.
    std::unique_ptr<std::atomic<unsigned char>[]> m_occupied;
    unsigned m_recordCount = 0;
    record *m_records = nullptr;
    std::unique_ptr<T[]> m_cellVectors;
    std::unique_ptr<const T *[]> m_cellSource;
    std::unique_ptr<T[]> m_accumulators;
    std::unique_ptr<int[]> m_cellWeight;
    std::unique_ptr<int[]> m_weightSums;
    // Running column sums, one vector per thread.
    std::unique_ptr<T[]> m_scratch;
    // The free cells of the current pass in no particular order (slot ->
    // cell, cell -> slot); taking a cell moves the last slot into its place.
    std::unique_ptr<unsigned[]> m_freeCells;
    std::unique_ptr<unsigned[]> m_freeSlot;
    size_t m_freeCount = 0;
    // The same cells by their model vectors, for the search.
    somCellIndex<T> m_index;
    bool m_initialised = false;
    unsigned char m_occupiedMarker = 1;
    double m_mapAreaFactor = 1.3;
    double m_aspect = 1.0;
    progressHook m_hook = nullptr;
    void *m_hookData = nullptr;
    unsigned m_hookPeriod = 1;
    QMutex *m_mutex = nullptr;
    bool *m_abortFlag = nullptr;
    somRandom m_random;
    unsigned m_threadCount = 0;
    // Per record, for the current pass: the cell it starts from, and what a
    // search ahead of its turn found.
    std::unique_ptr<size_t[]> m_startCells;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_found;
    // Next record nobody searches yet, records placed, and the end of the
    // records that may be searched ahead, in this pass.
    std::atomic<unsigned> m_nextUnclaimed { 0 };
    std::atomic<unsigned> m_placed { 0 };
    std::atomic<unsigned> m_searchEnd { 0 };
};

template<typename T> som<T>::som()
{
    if constexpr (!std::is_floating_point_v<T>)
        VL_THROW(imageError::BadTemplateType, "som");
}

template<typename T> void som<T>::setProgressHook(progressHook hook, void *userData, unsigned period)
{
    m_hook = hook;
    m_hookData = userData;
    m_hookPeriod = period == 0 ? 1 : period;
}

template<typename T> unsigned som<T>::threadCount() const
{
    const unsigned count = m_threadCount == 0 ? somHelperThread::defaultThreadCount() : m_threadCount;
    return count > 2 ? 2 : count;
}

template<typename T> unsigned som<T>::passDims(unsigned pass)
{
    static const unsigned dims[16] = { 3, 3, 3, 6, 6, 6, 9, 9, 12, 12, 15, 15, 18, 18, 21, 21 };
    return pass < 16 ? dims[pass] : somVectorSize;
}

template<typename T> int som<T>::radiusForPass(unsigned pass, double radius0)
{
    const int radius = static_cast<int>(std::trunc((1.0 - pass / 23.0) * radius0)) - 3;
    return radius < 1 ? 1 : radius;
}

template<typename T> void som<T>::clear()
{
    m_occupied.reset();
    m_cellVectors.reset();
    m_cellSource.reset();
    m_accumulators.reset();
    m_scratch.reset();
    m_cellWeight.reset();
    m_weightSums.reset();
    m_freeCells.reset();
    m_freeSlot.reset();
    m_startCells.reset();
    m_found.reset();
    m_index.clear();
    m_freeCount = 0;
    m_records = nullptr;
    m_recordCount = 0;
    m_mutex = nullptr;
    m_abortFlag = nullptr;
    m_width = m_height = m_cellCount = 0;
    m_radius0 = 0.0;
    m_initialised = false;
}

template<typename T> void som<T>::initMap(array<record> &records, QMutex *mutex, bool *abortFlag)
{
    if (m_initialised)
        clear();

    const size_t n = records.count();
    if (n == 0 || n > std::numeric_limits<unsigned>::max())
        VL_THROW(imageError::BadParameter, "som");

    // Sized in doubles first: a huge factor must not overflow the unsigned sides.
    const double side = std::ceil(std::sqrt(m_aspect * static_cast<double>(n) * m_mapAreaFactor));
    const double otherSide = std::ceil(std::sqrt(static_cast<double>(n) * m_mapAreaFactor / m_aspect));
    if (!(side <= maxSide && otherSide <= maxSide))
        VL_THROW(imageError::NewFailed, "som");
    const size_t cells = static_cast<size_t>(side) * static_cast<size_t>(otherSide);

    const bool allocated = allocate(m_occupied, cells) && allocate(m_cellVectors, cells * somVectorSize)
        && allocate(m_cellSource, cells) && allocate(m_accumulators, cells * somVectorSize)
        && allocate(m_cellWeight, cells) && allocate(m_weightSums, cells) && allocate(m_scratch, 2 * somVectorSize)
        && allocate(m_freeCells, cells) && allocate(m_freeSlot, cells) && allocate(m_startCells, n)
        && allocate(m_found, n) && m_index.allocate(cells);
    if (!allocated) {
        clear();
        VL_THROW(imageError::NewFailed, "som");
    }
    m_width = static_cast<unsigned>(side);
    m_height = static_cast<unsigned>(otherSide);
    m_cellCount = static_cast<unsigned>(cells);
    m_radius0 = m_width / 2.0;
    m_occupiedMarker = 1;

    // A fixed seed makes every arrangement reproducible.
    m_random.seed(17);
    for (unsigned row = 0; row < m_height; ++row) {
        for (unsigned column = 0; column < m_width; ++column) {
            const size_t cell = size_t(row) * m_width + column;
            T *v = cellVectorAt(cell);
            v[2] = T(128.0);
            v[1] = T(0.5 - m_random.next() / 32767.0);
            v[0] = T(0.5 - m_random.next() / 32767.0);
            for (unsigned k = 3; k < somVectorSize; ++k)
                v[k] = T(0);
            m_occupied[cell].store(!m_occupiedMarker, std::memory_order_relaxed);
        }
    }

    m_records = records.data();
    m_recordCount = static_cast<unsigned>(n);
    m_mutex = mutex;
    m_abortFlag = abortFlag;
    m_initialised = true;
}

template<typename T> bool som<T>::abortRequested() const
{
    if (!m_mutex || !m_abortFlag)
        return false;
    QMutexLocker locker(m_mutex);
    return *m_abortFlag;
}

template<typename T> void som<T>::resetCells(unsigned dims, somHelperThread *helper)
{
    for (size_t cell = 0; cell < m_cellCount; ++cell) {
        m_occupied[cell].store(!m_occupiedMarker, std::memory_order_relaxed);
        m_cellSource[cell] = cellVectorAt(cell);
        m_cellWeight[cell] = 1;
        m_weightSums[cell] = 0;
        T *sum = accumulatorAt(cell);
        for (unsigned k = 0; k < dims; ++k)
            sum[k] = T(0);
        m_freeCells[cell] = static_cast<unsigned>(cell);
        m_freeSlot[cell] = static_cast<unsigned>(cell);
    }
    m_freeCount = m_cellCount;
    m_index.build(m_cellVectors.get(), somVectorSize, m_freeCells.get(), m_freeCount, dims, helper);
}

template<typename T> void som<T>::take(size_t cell, const T *source)
{
    m_occupied[cell].store(m_occupiedMarker, std::memory_order_relaxed);
    m_cellSource[cell] = source;
    m_cellWeight[cell] = 4;

    const size_t slot = m_freeSlot[cell];
    const size_t last = --m_freeCount;
    const unsigned movedCell = m_freeCells[last];
    m_freeCells[slot] = movedCell;
    m_freeSlot[movedCell] = static_cast<unsigned>(slot);
    m_index.remove(cell);
}

template<typename T> somMatch<T> som<T>::startMatch(const T *v, size_t startCell, unsigned dims) const
{
    // Every distance is summed over components 0 to dims - 1 in this order,
    // so a cell gives the same bits whichever way it is reached.
    somMatch<T> match;

    if (startCell != noCell && isFree(startCell)) {
        const T *c = m_cellVectors.get() + startCell * somVectorSize;
        T sum = T(0);
        for (unsigned k = 0; k < dims; ++k) {
            const T diff = v[k] - c[k];
            sum += diff * diff;
        }
        match.offerStart(startCell, sum);
    }

    // The start cell's neighbours resemble it after smoothing; offering them
    // first gives the search a tight bound. The sum only grows, so it stops
    // once it exceeds best: such a cell can no longer win.
    if (startCell != noCell) {
        const long long x = static_cast<long long>(startCell % m_width);
        const long long y = static_cast<long long>(startCell / m_width);
        for (long long dy = -1; dy <= 1; ++dy) {
            for (long long dx = -1; dx <= 1; ++dx) {
                const size_t cell = wrap(y + dy, m_height) * m_width + wrap(x + dx, m_width);
                if (cell == startCell || !isFree(cell))
                    continue;
                const T *c = m_cellVectors.get() + cell * somVectorSize;
                T sum = T(0);
                for (unsigned k = 0; k < dims && !(sum > match.best); ++k) {
                    const T diff = v[k] - c[k];
                    sum += diff * diff;
                }
                match.offer(cell, sum);
            }
        }
    }
    return match;
}

template<typename T> void som<T>::fetchStart(const T *v, size_t startCell) const
{
    // What startMatch reads: the vector, and the start cell with its
    // neighbours, three cells in each of three rows.
    __builtin_prefetch(v);
    __builtin_prefetch(v + somVectorSize - 1);
    if (startCell == noCell)
        return;
    const long long x = static_cast<long long>(startCell % m_width);
    const long long y = static_cast<long long>(startCell / m_width);
    for (long long dy = -1; dy <= 1; ++dy) {
        const size_t row = wrap(y + dy, m_height) * m_width;
        for (long long dx = -1; dx <= 1; ++dx) {
            const size_t cell = row + wrap(x + dx, m_width);
            const T *c = m_cellVectors.get() + cell * somVectorSize;
            for (unsigned k = 0; k < somVectorSize; k += 64 / sizeof(T))
                __builtin_prefetch(c + k);
            __builtin_prefetch(&m_occupied[cell]);
        }
    }
}

template<typename T> size_t som<T>::bestMatch(const T *v, size_t startCell, unsigned dims) const
{
    somMatch<T> match = startMatch(v, startCell, dims);
    m_index.search(v, startCell, match);
    return match.winner;
}

template<typename T> void som<T>::searchBatch(unsigned first, unsigned count, unsigned dims)
{
    typename somCellIndex<T>::searchCursor cursors[batchSize];
    for (unsigned j = 0; j < count; ++j)
        fetchStart(m_records[first + j].vector, m_startCells[first + j]);
    for (unsigned j = 0; j < count; ++j) {
        const T *v = m_records[first + j].vector;
        cursors[j].match = startMatch(v, m_startCells[first + j], dims);
        m_index.begin(cursors[j], v, m_startCells[first + j]);
    }
    for (bool searching = true; searching;) {
        searching = false;
        for (unsigned j = 0; j < count; ++j)
            searching |= m_index.step(cursors[j]);
    }
    for (unsigned j = 0; j < count; ++j) {
        const size_t cell = cursors[j].match.winner;
        m_found[first + j].store(cell == noCell ? nothingFound : cell + foundBase, std::memory_order_release);
    }
}

template<typename T> size_t som<T>::foundPlace(unsigned i, unsigned dims) const
{
    // Cells only leave the free set, so a search that ran before record i's
    // turn saw every cell free now. If its cell is still free, nothing taken
    // since could have beaten it: it is the cell a search now would find.
    const std::uint64_t found = m_found[i].load(std::memory_order_acquire);
    if (found >= foundBase && isFree(size_t(found - foundBase)))
        return size_t(found - foundBase);
    return placeOf(i, dims);
}

template<typename T> size_t som<T>::placeOf(unsigned i, unsigned dims) const
{
    const size_t cell = bestMatch(m_records[i].vector, m_startCells[i], dims);
    // A vector holding NaN or huge values compares smaller than nothing; it
    // still needs a cell of its own, and there is a free one: the map has at
    // least as many cells as records.
    return cell != noCell ? cell : m_freeCells[0];
}

template<typename T> void som<T>::place(unsigned i, size_t cell)
{
    record &rec = m_records[i];
    take(cell, rec.vector);
    rec.x = static_cast<qint32>(cell % m_width);
    rec.y = static_cast<qint32>(cell / m_width);
}

template<typename T> bool som<T>::placeAll(unsigned dims, somHelperThread *helper)
{
    // The boxes are shrunk between stretches of records, with the helper
    // idle; no search depends on when that happens.
    const unsigned stretch = (m_recordCount + refitsPerPass - 1) / refitsPerPass;
    for (unsigned first = 0; first < m_recordCount; first += stretch) {
        const unsigned end = std::min(m_recordCount, first + stretch);
        if (first > 0)
            m_index.refit(helper);
        if (!(helper ? placeRangeWithHelper(first, end, dims, *helper) : placeRange(first, end, dims)))
            return false;
    }
    return true;
}

template<typename T> bool som<T>::placeRange(unsigned first, unsigned end, unsigned dims)
{
    for (unsigned batch = first; batch < end; batch += batchSize) {
        const unsigned count = std::min(batchSize, end - batch);
        searchBatch(batch, count, dims);
        for (unsigned i = batch; i < batch + count; ++i) {
            if (abortRequested())
                return false;
            place(i, foundPlace(i, dims));
        }
    }
    return true;
}

template<typename T>
bool som<T>::placeRangeWithHelper(unsigned first, unsigned end, unsigned dims, somHelperThread &helper)
{
    for (unsigned i = first; i < end; ++i)
        m_found[i].store(notSearched, std::memory_order_relaxed);
    m_nextUnclaimed.store(first, std::memory_order_relaxed);
    m_placed.store(first, std::memory_order_relaxed);
    m_searchEnd.store(end, std::memory_order_relaxed);
    helper.run([this, dims] { helpPlacing(dims); });

    bool finished = true;
    for (unsigned i = first; i < end; ++i) {
        if (abortRequested()) {
            finished = false;
            break;
        }
        place(i, settledPlace(i, dims));
        m_placed.store(i + 1, std::memory_order_relaxed);
    }
    // Nothing is left to claim; the helper finishes the search it is in.
    m_nextUnclaimed.store(end, std::memory_order_relaxed);
    helper.wait();
    return finished;
}

template<typename T> size_t som<T>::settledPlace(unsigned i, unsigned dims)
{
    const unsigned searchEnd = m_searchEnd.load(std::memory_order_relaxed);
    for (unsigned waited = 0; waited < patience;) {
        if (m_found[i].load(std::memory_order_acquire) != notSearched)
            return foundPlace(i, dims);
        unsigned next = m_nextUnclaimed.load(std::memory_order_relaxed);
        if (next <= i) {
            const unsigned count = std::min(batchSize, searchEnd - i);
            if (m_nextUnclaimed.compare_exchange_strong(next, i + count, std::memory_order_relaxed))
                searchBatch(i, count, dims);
            continue;
        }
        // The helper has record i: search further on meanwhile.
        const unsigned reach = std::min(searchEnd, i + lookahead);
        if (next < reach) {
            const unsigned count = std::min(batchSize, reach - next);
            if (m_nextUnclaimed.compare_exchange_strong(next, next + count, std::memory_order_relaxed))
                searchBatch(next, count, dims);
            continue;
        }
        somHelperThread::pause();
        ++waited;
    }
    return placeOf(i, dims);
}

template<typename T> void som<T>::helpPlacing(unsigned dims)
{
    const unsigned searchEnd = m_searchEnd.load(std::memory_order_relaxed);
    unsigned waited = 0;
    for (;;) {
        unsigned next = m_nextUnclaimed.load(std::memory_order_relaxed);
        if (next >= searchEnd)
            return;
        const unsigned reach = std::min(searchEnd, m_placed.load(std::memory_order_relaxed) + lookahead);
        if (next >= reach) {
            // The training thread may have lost its core: give ours away
            // rather than spin all the while.
            if (++waited % patience == 0)
                std::this_thread::yield();
            else
                somHelperThread::pause();
            continue;
        }
        const unsigned count = std::min(batchSize, reach - next);
        if (m_nextUnclaimed.compare_exchange_weak(next, next + count, std::memory_order_relaxed))
            searchBatch(next, count, dims);
    }
}

template<typename T> void som<T>::smooth(int radius, unsigned dims, somHelperThread *helper)
{
    // Every row and then every column is summed on its own, so the halves
    // can go to two threads with the same bits as one.
    if (!helper) {
        smoothRows(0, m_height, radius, dims);
        smoothColumns(0, m_width, radius, dims, m_scratch.get());
        return;
    }
    const unsigned halfHeight = m_height / 2;
    helper->run([this, halfHeight, radius, dims] { smoothRows(halfHeight, m_height, radius, dims); });
    smoothRows(0, halfHeight, radius, dims);
    helper->wait();
    const unsigned halfWidth = m_width / 2;
    helper->run([this, halfWidth, radius, dims] {
        smoothColumns(halfWidth, m_width, radius, dims, m_scratch.get() + somVectorSize);
    });
    smoothColumns(0, halfWidth, radius, dims, m_scratch.get());
    helper->wait();
}

template<typename T> void som<T>::smoothRows(unsigned first, unsigned end, int radius, unsigned dims)
{
    const unsigned w = m_width;

    // Running window sums along every row, wrapping left to right. A window
    // wider than the map counts cells more than once.
    for (unsigned y = first; y < end; ++y) {
        const size_t rowStart = size_t(y) * w;
        T *sum = accumulatorAt(rowStart);
        int weightSum = 0;
        for (unsigned k = 0; k < dims; ++k)
            sum[k] = T(0);
        for (int dx = -radius; dx <= radius; ++dx) {
            const size_t cell = rowStart + wrap(dx, w);
            const T weight = T(m_cellWeight[cell]);
            const T *source = m_cellSource[cell];
            weightSum += m_cellWeight[cell];
            for (unsigned k = 0; k < dims; ++k)
                sum[k] += weight * source[k];
        }
        m_weightSums[rowStart] = weightSum;

        for (unsigned x = 1; x < w; ++x) {
            const T *previous = accumulatorAt(rowStart + x - 1);
            T *current = accumulatorAt(rowStart + x);
            const size_t leaving = rowStart + wrap(static_cast<long long>(x) - radius - 1, w);
            const size_t entering = rowStart + wrap(static_cast<long long>(x) + radius, w);
            const T leavingWeight = T(m_cellWeight[leaving]);
            const T enteringWeight = T(m_cellWeight[entering]);
            const T *leavingSource = m_cellSource[leaving];
            const T *enteringSource = m_cellSource[entering];
            for (unsigned k = 0; k < dims; ++k) {
                T value = previous[k];
                value -= leavingWeight * leavingSource[k];
                value += enteringWeight * enteringSource[k];
                current[k] = value;
            }
            m_weightSums[rowStart + x]
                = m_weightSums[rowStart + x - 1] - m_cellWeight[leaving] + m_cellWeight[entering];
        }
    }
}

template<typename T> void som<T>::smoothColumns(unsigned first, unsigned end, int radius, unsigned dims, T *sum)
{
    const unsigned w = m_width;
    const unsigned h = m_height;

    // Running sums of the row results, wrapping top to bottom; the model
    // vectors are only written here, after every row sum is read from the
    // sources.
    for (unsigned x = first; x < end; ++x) {
        int weightSum = 0;
        for (unsigned k = 0; k < dims; ++k)
            sum[k] = T(0);
        for (int dy = -radius; dy <= radius; ++dy) {
            const size_t cell = wrap(dy, h) * w + x;
            const T *rowSum = accumulatorAt(cell);
            weightSum += m_weightSums[cell];
            for (unsigned k = 0; k < dims; ++k)
                sum[k] += rowSum[k];
        }
        T *target = cellVectorAt(x);
        for (unsigned k = 0; k < dims; ++k)
            target[k] = sum[k] / T(weightSum);

        for (unsigned y = 1; y < h; ++y) {
            const size_t leaving = wrap(static_cast<long long>(y) - radius - 1, h) * w + x;
            const size_t entering = wrap(static_cast<long long>(y) + radius, h) * w + x;
            const T *leavingSum = accumulatorAt(leaving);
            const T *enteringSum = accumulatorAt(entering);
            weightSum = weightSum - m_weightSums[leaving] + m_weightSums[entering];
            target = cellVectorAt(size_t(y) * w + x);
            for (unsigned k = 0; k < dims; ++k) {
                sum[k] -= leavingSum[k];
                sum[k] += enteringSum[k];
                target[k] = sum[k] / T(weightSum);
            }
        }
    }
}

template<typename T> bool som<T>::train()
{
    if (!m_initialised)
        return false;

    std::unique_ptr<somHelperThread> helper;
    if (threadCount() > 1 && m_recordCount > 1) {
        // Without a thread to spare the training runs alone, with the same result.
        try {
            helper = std::make_unique<somHelperThread>();
        } catch (const std::system_error &) {
        }
    }

    for (unsigned pass = 0; pass < m_passes; ++pass) {
        const unsigned dims = passDims(pass);
        resetCells(dims, helper.get());
        const int radius = radiusForPass(pass, m_radius0);

        // Each record starts from its cell of the pass before, which it
        // keeps on a tie; the first pass starts everyone at (0, 0).
        for (unsigned i = 0; i < m_recordCount; ++i) {
            const record &rec = m_records[i];
            size_t startCell = 0;
            if (pass > 0) {
                const bool inside = rec.x >= 0 && rec.y >= 0 && static_cast<unsigned>(rec.x) < m_width
                    && static_cast<unsigned>(rec.y) < m_height;
                startCell = inside ? size_t(rec.y) * m_width + size_t(rec.x) : noCell;
            }
            m_startCells[i] = startCell;
        }

        if (!placeAll(dims, helper.get()))
            return false;

        smooth(radius, dims, helper.get());

        if (m_hook && pass % m_hookPeriod == 0)
            m_hook(m_hookData);
    }
    return true;
}

extern template class som<double>;
