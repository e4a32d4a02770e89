#pragma once

#include "arrangement/somcellindex.h"
#include "arrangement/somrandom.h"
#include "arrangement/somrecord.h"
#include "imaging/array.h"
#include "imaging/imageerror.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// The map and its tree of boxes as they were before the search learnt
// frames and a second thread: one search per record on the training thread.
// Kept verbatim (bar the names) as a yardstick that is fast enough for
// collections of many thousands, where the full scan would take minutes;
// som must match it bit for bit. Only the tests use it.

// The free cells of one pass, in a tree of boxes for the nearest-cell search.
//
// The cells' model vectors stay fixed during a pass while records take cells
// one by one, so the tree is built once per pass and cells only ever leave it.
// Every inner node splits its cells in two along the component of widest
// spread; every node keeps the box (per-component minimum and maximum) of its
// cells and the number still free. The search skips a node when the distance
// to its box, less a safety margin, exceeds the best distance found: no cell
// inside can then win or tie. Cells are compared by the same sums as a full
// scan would compute, so the result is the full scan's, bit for bit.
// The box bound of those days; the map's own boxes are floats now.
inline double previousBoxDistance(const double *v, const double *box, unsigned paddedDims)
{
    const double *lo = box;
    const double *hi = box + paddedDims;
    double sums[4] = {};
    for (unsigned k = 0; k < paddedDims; k += 4) {
        for (unsigned j = 0; j < 4; ++j) {
            const double below = lo[k + j] - v[k + j];
            const double above = v[k + j] - hi[k + j];
            // NaN gaps count as zero, which only lowers the bound.
            double gap = below > 0.0 ? below : 0.0;
            gap = above > gap ? above : gap;
            sums[j] += gap * gap;
        }
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

template<typename T> class previousCellIndex
{
public:
    // Cells whose distances the vector loops sum side by side.
    static constexpr unsigned laneGroup = 8;
    // Cells per leaf: large leaves cost more distances but fewer boxes, and
    // boxes of a few cells bound hardly tighter than boxes of a few dozen.
    static constexpr unsigned leafSize = 64;

    // Reserves room for a map of cellCount cells; false when out of memory.
    bool allocate(size_t cellCount);
    void clear();

    // Indexes the cells in freeCells[0 .. count) by components 0 to dims - 1
    // of their vectors (cell c at vectors + c x stride).
    void build(const T *vectors, size_t stride, const unsigned *freeCells, size_t count, unsigned dims);

    // The cell is no longer free.
    void remove(size_t cell);

    // Offers match every free cell that could win or tie against it. The
    // search starts from the leaf of nearCell (a cell of the last build, or
    // noCell for none) and widens from there.
    void search(const T *v, size_t nearCell, somMatch<T> &match) const;

private:
    struct node {
        unsigned first; // first slot
        unsigned count; // slots
        unsigned child; // left child; the right one follows; 0 for a leaf
        unsigned parent;
    };

    static bool prunable(T bound, T best)
    {
        // A cell inside a box is at least as far from v in every component
        // as the box, and rounding is monotonic: its distance, summed in
        // component order, is at least the box distance summed the same way.
        // The box sum runs in another order (vector lanes), which moves a sum
        // of at most 24 non-negative terms by less than 30 x epsilon of
        // itself, plus less than min() from underflow. The margin covers both
        // many times over, so a skipped node holds no cell whose distance
        // could equal or undercut best.
        constexpr T relative = T(1) - T(1024) * std::numeric_limits<T>::epsilon();
        return bound * relative - std::numeric_limits<T>::min() > best;
    }

    size_t laneOffset(unsigned lane, unsigned k) const
    {
        return (lane / laneGroup) * laneGroup * m_dims + k * laneGroup + lane % laneGroup;
    }
    void buildNode(unsigned index, unsigned first, unsigned count, unsigned parent);
    unsigned splitComponent(unsigned first, unsigned count) const;
    void computeBox(unsigned index);
    T boxDistance(unsigned index, const T *v) const;
    void scanLeaf(unsigned index, const T *v, somMatch<T> &match) const;
    void searchBelow(unsigned index, T bound, const T *v, somMatch<T> &match) const;

    const T *m_vectors = nullptr;
    size_t m_stride = 0;
    unsigned m_dims = 0;
    // Components of a box: dims rounded up to a multiple of four, the extra
    // ones unbounded.
    unsigned m_boxDims = 0;
    std::vector<unsigned> m_order; // slot -> cell
    std::vector<unsigned> m_slotOf; // cell -> slot
    // Per leaf, per group of laneGroup lanes: component k of lane i at
    // k x laneGroup + i.
    std::vector<T> m_leafVectors;
    std::vector<std::uint64_t> m_leafMask; // per leaf: lanes still free
    std::vector<node> m_nodes;
    std::vector<unsigned> m_nodeFree;
    std::vector<unsigned> m_leafNode; // leaf -> node
    std::vector<T> m_boxes; // per node: m_boxDims minima, then m_boxDims maxima
};

template<typename T> bool previousCellIndex<T>::allocate(size_t cellCount)
{
    const size_t leaves = (cellCount + leafSize - 1) / leafSize;
    const size_t nodes = 2 * leaves + 1;
    try {
        m_order.resize(cellCount);
        m_slotOf.resize(cellCount);
        m_leafVectors.resize(leaves * leafSize * 24);
        m_leafMask.resize(leaves);
        m_leafNode.resize(leaves);
        m_nodes.reserve(nodes);
        m_nodeFree.reserve(nodes);
        m_boxes.reserve(nodes * 2 * 24);
    } catch (const std::bad_alloc &) {
        clear();
        return false;
    }
    return true;
}

template<typename T> void previousCellIndex<T>::clear()
{
    m_vectors = nullptr;
    for (auto *v : { &m_order, &m_slotOf, &m_leafNode, &m_nodeFree }) {
        v->clear();
        v->shrink_to_fit();
    }
    m_leafVectors.clear();
    m_leafVectors.shrink_to_fit();
    m_leafMask.clear();
    m_leafMask.shrink_to_fit();
    m_nodes.clear();
    m_nodes.shrink_to_fit();
    m_boxes.clear();
    m_boxes.shrink_to_fit();
}

template<typename T>
void previousCellIndex<T>::build(const T *vectors, size_t stride, const unsigned *freeCells, size_t count, unsigned dims)
{
    m_vectors = vectors;
    m_stride = stride;
    m_dims = dims;
    m_boxDims = (dims + 3) / 4 * 4;
    std::copy(freeCells, freeCells + count, m_order.begin());
    m_nodes.clear();
    m_nodeFree.clear();
    m_boxes.clear();
    if (count == 0)
        return;
    m_nodes.push_back({ 0, unsigned(count), 0, 0 });
    buildNode(0, 0, unsigned(count), 0);
    m_nodeFree.resize(m_nodes.size());
    m_boxes.resize(m_nodes.size() * 2 * m_boxDims);
    // Children follow their parents, so a backward sweep sees them first.
    for (size_t i = m_nodes.size(); i-- > 0;) {
        computeBox(unsigned(i));
        const node &n = m_nodes[i];
        m_nodeFree[i] = n.count;
    }
}

template<typename T> void previousCellIndex<T>::buildNode(unsigned index, unsigned first, unsigned count, unsigned parent)
{
    m_nodes[index].parent = parent;
    if (count <= leafSize) {
        // Leaves start at multiples of leafSize: the left part of every split
        // is a whole number of leaves.
        const unsigned leaf = first / leafSize;
        m_leafNode[leaf] = index;
        std::uint64_t mask = 0;
        T *out = m_leafVectors.data() + size_t(leaf) * leafSize * m_dims;
        for (unsigned lane = 0; lane < leafSize; ++lane) {
            const bool used = lane < count;
            const T *c = used ? m_vectors + size_t(m_order[first + lane]) * m_stride : nullptr;
            if (used) {
                mask |= std::uint64_t(1) << lane;
                m_slotOf[m_order[first + lane]] = first + lane;
            }
            for (unsigned k = 0; k < m_dims; ++k)
                out[laneOffset(lane, k)] = used ? c[k] : T(0);
        }
        m_leafMask[leaf] = mask;
        return;
    }

    const unsigned k = splitComponent(first, count);
    const unsigned leaves = (count + leafSize - 1) / leafSize;
    const unsigned leftCount = leaves / 2 * leafSize;
    // NaN sorts last, so the comparison stays a strict weak order.
    const T *vectors = m_vectors;
    const size_t stride = m_stride;
    auto less = [vectors, stride, k](unsigned a, unsigned b) {
        const T x = vectors[size_t(a) * stride + k];
        const T y = vectors[size_t(b) * stride + k];
        if (std::isnan(x))
            return false;
        return std::isnan(y) || x < y;
    };
    unsigned *begin = m_order.data() + first;
    std::nth_element(begin, begin + leftCount, begin + count, less);

    const unsigned child = unsigned(m_nodes.size());
    m_nodes[index].child = child;
    m_nodes.push_back({ first, leftCount, 0, index });
    m_nodes.push_back({ first + leftCount, count - leftCount, 0, index });
    buildNode(child, first, leftCount, index);
    buildNode(child + 1, first + leftCount, count - leftCount, index);
}

template<typename T> unsigned previousCellIndex<T>::splitComponent(unsigned first, unsigned count) const
{
    // The spread of a sample is enough to choose well; the boxes themselves
    // are exact.
    constexpr unsigned sampleSize = 64;
    const unsigned step = count > sampleSize ? count / sampleSize : 1;
    unsigned bestK = 0;
    T widest = T(-1);
    for (unsigned k = 0; k < m_dims; ++k) {
        T lo = std::numeric_limits<T>::infinity();
        T hi = -std::numeric_limits<T>::infinity();
        for (unsigned i = 0; i < count; i += step) {
            const T x = m_vectors[size_t(m_order[first + i]) * m_stride + k];
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
        const T spread = hi - lo;
        if (spread > widest) {
            widest = spread;
            bestK = k;
        }
    }
    return bestK;
}

template<typename T> void previousCellIndex<T>::computeBox(unsigned index)
{
    const node &n = m_nodes[index];
    T *lo = m_boxes.data() + size_t(index) * 2 * m_boxDims;
    T *hi = lo + m_boxDims;
    // NaN components never enter a box: a cell holding one has a NaN
    // distance and can never win a comparison.
    for (unsigned k = 0; k < m_boxDims; ++k) {
        lo[k] = k < m_dims ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
        hi[k] = k < m_dims ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    }
    if (n.child == 0) {
        const T *leaf = m_leafVectors.data() + size_t(n.first / leafSize) * leafSize * m_dims;
        for (unsigned k = 0; k < m_dims; ++k) {
            for (unsigned lane = 0; lane < n.count; ++lane) {
                const T x = leaf[laneOffset(lane, k)];
                lo[k] = x < lo[k] ? x : lo[k];
                hi[k] = x > hi[k] ? x : hi[k];
            }
        }
        return;
    }
    for (unsigned c = n.child; c <= n.child + 1; ++c) {
        const T *childLo = m_boxes.data() + size_t(c) * 2 * m_boxDims;
        const T *childHi = childLo + m_boxDims;
        for (unsigned k = 0; k < m_dims; ++k) {
            lo[k] = childLo[k] < lo[k] ? childLo[k] : lo[k];
            hi[k] = childHi[k] > hi[k] ? childHi[k] : hi[k];
        }
    }
}

template<typename T> void previousCellIndex<T>::remove(size_t cell)
{
    const unsigned slot = m_slotOf[cell];
    const unsigned leaf = slot / leafSize;
    const std::uint64_t bit = std::uint64_t(1) << (slot % leafSize);
    if (!(m_leafMask[leaf] & bit))
        return;
    m_leafMask[leaf] &= ~bit;
    unsigned index = m_leafNode[leaf];
    for (;;) {
        --m_nodeFree[index];
        if (index == 0)
            break;
        index = m_nodes[index].parent;
    }
}

template<typename T> T previousCellIndex<T>::boxDistance(unsigned index, const T *v) const
{
    // Below each component's gap to the box lies that of every cell inside.
    const T *lo = m_boxes.data() + size_t(index) * 2 * m_boxDims;
    if constexpr (std::is_same_v<T, double>) {
        return previousBoxDistance(v, lo, m_boxDims);
    } else {
        const T *hi = lo + m_boxDims;
        T sum = T(0);
        for (unsigned k = 0; k < m_dims; ++k) {
            const T below = lo[k] - v[k];
            const T above = v[k] - hi[k];
            // NaN gaps count as zero, which only lowers the bound.
            const T gap = below > T(0) ? below : (above > T(0) ? above : T(0));
            sum += gap * gap;
        }
        return sum;
    }
}

template<typename T> void previousCellIndex<T>::scanLeaf(unsigned index, const T *v, somMatch<T> &match) const
{
    const node &n = m_nodes[index];
    const unsigned leaf = n.first / leafSize;
    const T *vectors = m_leafVectors.data() + size_t(leaf) * leafSize * m_dims;
    for (unsigned group = 0; group < leafSize / laneGroup; ++group) {
        const unsigned mask = unsigned(m_leafMask[leaf] >> (group * laneGroup)) & ((1u << laneGroup) - 1);
        if (mask == 0)
            continue;
        const T *groupVectors = vectors + group * laneGroup * m_dims;
        T sums[laneGroup];
        if constexpr (std::is_same_v<T, double>) {
            if (!somLeafDistances(v, groupVectors, m_dims, match.best, mask, sums))
                continue;
        } else {
            for (unsigned lane = 0; lane < laneGroup; ++lane)
                sums[lane] = T(0);
            for (unsigned k = 0; k < m_dims; ++k) {
                for (unsigned lane = 0; lane < laneGroup; ++lane) {
                    const T diff = v[k] - groupVectors[k * laneGroup + lane];
                    sums[lane] += diff * diff;
                }
            }
        }
        for (unsigned lane = 0; lane < laneGroup; ++lane) {
            if (mask & (1u << lane))
                match.offer(m_order[n.first + group * laneGroup + lane], sums[lane]);
        }
    }
}

template<typename T> void previousCellIndex<T>::search(const T *v, size_t nearCell, somMatch<T> &match) const
{
    if (m_nodes.empty() || m_nodeFree[0] == 0)
        return;
    if (nearCell == somMatch<T>::noCell || nearCell >= m_slotOf.size()) {
        searchBelow(0, T(0), v, match);
        return;
    }
    // From the leaf of nearCell up to the root, each time through the other
    // half of the parent: together they are the whole tree.
    unsigned index = m_leafNode[m_slotOf[nearCell] / leafSize];
    if (m_nodeFree[index] != 0)
        scanLeaf(index, v, match);
    while (index != 0) {
        const node &parent = m_nodes[m_nodes[index].parent];
        const unsigned sibling = index == parent.child ? parent.child + 1 : parent.child;
        if (m_nodeFree[sibling] != 0)
            searchBelow(sibling, boxDistance(sibling, v), v, match);
        index = m_nodes[index].parent;
    }
}

template<typename T> void previousCellIndex<T>::searchBelow(unsigned root, T rootBound, const T *v, somMatch<T> &match) const
{
    struct pending {
        unsigned index;
        T bound;
    };
    // Depth-first, nearer child first; the stack holds at most one sibling
    // per level.
    pending stack[128];
    unsigned depth = 0;
    stack[depth++] = { root, rootBound };
    while (depth > 0) {
        const pending p = stack[--depth];
        if (prunable(p.bound, match.best))
            continue;
        const node &n = m_nodes[p.index];
        if (n.child == 0) {
            scanLeaf(p.index, v, match);
            continue;
        }
        const unsigned left = n.child;
        const unsigned right = n.child + 1;
        const bool leftFree = m_nodeFree[left] != 0;
        const bool rightFree = m_nodeFree[right] != 0;
        const T leftBound = leftFree ? boxDistance(left, v) : T(0);
        const T rightBound = rightFree ? boxDistance(right, v) : T(0);
        if (leftFree && rightFree) {
            // NaN bounds go last; they never prune.
            const bool leftFirst = !(rightBound < leftBound);
            stack[depth++] = leftFirst ? pending { right, rightBound } : pending { left, leftBound };
            stack[depth++] = leftFirst ? pending { left, leftBound } : pending { right, rightBound };
        } else if (leftFree) {
            stack[depth++] = { left, leftBound };
        } else if (rightFree) {
            stack[depth++] = { right, rightBound };
        }
    }
}

// Batch self-organising map on a torus that gives every record a cell of its
// own, similar vectors ending up close together. Training is deterministic:
// the same records give the same cells on every run and platform.
//
// Use: setMapAreaFactor, setProgressHook, initMap, train, then read the
// records' x and y. The record table stays the caller's and must outlive train.
template<typename T> class previousSom
{
public:
    using record = somRecordOf<T>;
    using progressHook = void (*)(void *userData);

    previousSom();
    virtual ~previousSom() { clear(); }

    previousSom(const previousSom &) = delete;
    previousSom &operator=(const previousSom &) = delete;

    // Map cells per record; values below 1.0 (and NaN) are raised to 1.0 so
    // that every record finds a free cell.
    void setMapAreaFactor(double factor) { m_mapAreaFactor = factor > 1.0 ? factor : 1.0; }
    double mapAreaFactor() const { return m_mapAreaFactor; }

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

    T *cellVectorAt(size_t cell) { return m_cellVectors.get() + cell * somVectorSize; }
    T *accumulatorAt(size_t cell) { return m_accumulators.get() + cell * somVectorSize; }
    bool isFree(size_t cell) const { return m_occupied[cell] != m_occupiedMarker; }
    void resetCells(unsigned dims);
    void take(size_t cell, const T *source);
    size_t bestMatch(const record &rec, size_t startCell, unsigned dims) const;
    void smooth(int radius, unsigned dims);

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
    std::unique_ptr<unsigned char[]> m_occupied;
    unsigned m_recordCount = 0;
    record *m_records = nullptr;
    std::unique_ptr<T[]> m_cellVectors;
    std::unique_ptr<const T *[]> m_cellSource;
    std::unique_ptr<T[]> m_accumulators;
    std::unique_ptr<int[]> m_cellWeight;
    std::unique_ptr<int[]> m_weightSums;
    std::unique_ptr<T[]> m_scratch;
    // The free cells of the current pass in no particular order (slot ->
    // cell, cell -> slot); taking a cell moves the last slot into its place.
    std::unique_ptr<unsigned[]> m_freeCells;
    std::unique_ptr<unsigned[]> m_freeSlot;
    size_t m_freeCount = 0;
    // The same cells by their model vectors, for the search.
    previousCellIndex<T> m_index;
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
};

template<typename T> previousSom<T>::previousSom()
{
    if constexpr (!std::is_floating_point_v<T>)
        VL_THROW(imageError::BadTemplateType, "som");
}

template<typename T> void previousSom<T>::setProgressHook(progressHook hook, void *userData, unsigned period)
{
    m_hook = hook;
    m_hookData = userData;
    m_hookPeriod = period == 0 ? 1 : period;
}

template<typename T> unsigned previousSom<T>::passDims(unsigned pass)
{
    static const unsigned dims[16] = { 3, 3, 3, 6, 6, 6, 9, 9, 12, 12, 15, 15, 18, 18, 21, 21 };
    return pass < 16 ? dims[pass] : somVectorSize;
}

template<typename T> int previousSom<T>::radiusForPass(unsigned pass, double radius0)
{
    const int radius = static_cast<int>(std::trunc((1.0 - pass / 23.0) * radius0)) - 3;
    return radius < 1 ? 1 : radius;
}

template<typename T> void previousSom<T>::clear()
{
    m_occupied.reset();
    m_cellVectors.reset();
    m_cellSource.reset();
    m_accumulators.reset();
    m_cellWeight.reset();
    m_weightSums.reset();
    m_scratch.reset();
    m_freeCells.reset();
    m_freeSlot.reset();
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

template<typename T> void previousSom<T>::initMap(array<record> &records, QMutex *mutex, bool *abortFlag)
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
        && allocate(m_cellWeight, cells) && allocate(m_weightSums, cells) && allocate(m_scratch, somVectorSize)
        && allocate(m_freeCells, cells) && allocate(m_freeSlot, cells) && m_index.allocate(cells);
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
            m_occupied[cell] = !m_occupiedMarker;
        }
    }

    m_records = records.data();
    m_recordCount = static_cast<unsigned>(n);
    m_mutex = mutex;
    m_abortFlag = abortFlag;
    m_initialised = true;
}

template<typename T> bool previousSom<T>::abortRequested() const
{
    if (!m_mutex || !m_abortFlag)
        return false;
    QMutexLocker locker(m_mutex);
    return *m_abortFlag;
}

template<typename T> void previousSom<T>::resetCells(unsigned dims)
{
    for (size_t cell = 0; cell < m_cellCount; ++cell) {
        m_occupied[cell] = !m_occupiedMarker;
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
    m_index.build(m_cellVectors.get(), somVectorSize, m_freeCells.get(), m_freeCount, dims);
}

template<typename T> void previousSom<T>::take(size_t cell, const T *source)
{
    m_occupied[cell] = m_occupiedMarker;
    m_cellSource[cell] = source;
    m_cellWeight[cell] = 4;

    const size_t slot = m_freeSlot[cell];
    const size_t last = --m_freeCount;
    const unsigned movedCell = m_freeCells[last];
    m_freeCells[slot] = movedCell;
    m_freeSlot[movedCell] = static_cast<unsigned>(slot);
    m_index.remove(cell);
}

template<typename T> size_t previousSom<T>::bestMatch(const record &rec, size_t startCell, unsigned dims) const
{
    // Every distance is summed over components 0 to dims - 1 in this order,
    // so a cell gives the same bits whichever way it is reached.
    const T *v = rec.vector;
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

    m_index.search(v, startCell, match);
    if (match.winner != noCell)
        return match.winner;

    // A vector holding NaN or huge values compares smaller than nothing; it
    // still needs a cell of its own, and there is a free one: the map has at
    // least as many cells as records.
    return m_freeCells[0];
}

template<typename T> void previousSom<T>::smooth(int radius, unsigned dims)
{
    const unsigned w = m_width;
    const unsigned h = m_height;

    // Rows: running window sums along every row, wrapping left to right. A
    // window wider than the map counts cells more than once.
    for (unsigned y = 0; y < h; ++y) {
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

    // Columns: running sums of the row results, wrapping top to bottom; the
    // model vectors are only written here, after every row sum is read from
    // the sources.
    T *sum = m_scratch.get();
    for (unsigned x = 0; x < w; ++x) {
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

template<typename T> bool previousSom<T>::train()
{
    if (!m_initialised)
        return false;

    for (unsigned pass = 0; pass < m_passes; ++pass) {
        const unsigned dims = passDims(pass);
        resetCells(dims);
        const int radius = radiusForPass(pass, m_radius0);

        for (unsigned i = 0; i < m_recordCount; ++i) {
            if (abortRequested())
                return false;
            record &rec = m_records[i];
            // Each record starts from its cell of the pass before, which it
            // keeps on a tie; the first pass starts everyone at (0, 0).
            size_t startCell = 0;
            if (pass > 0) {
                const bool inside = rec.x >= 0 && rec.y >= 0 && static_cast<unsigned>(rec.x) < m_width
                    && static_cast<unsigned>(rec.y) < m_height;
                startCell = inside ? size_t(rec.y) * m_width + size_t(rec.x) : noCell;
            }
            const size_t cell = bestMatch(rec, startCell, dims);
            take(cell, rec.vector);
            rec.x = static_cast<qint32>(cell % m_width);
            rec.y = static_cast<qint32>(cell / m_width);
        }

        smooth(radius, dims);

        if (m_hook && pass % m_hookPeriod == 0)
            m_hook(m_hookData);
    }
    return true;
}

