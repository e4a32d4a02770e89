#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// The best free cell for a vector so far, by the map's rule: least distance;
// among equals the start cell, else the lowest cell index. Offers may come in
// any order: the rule picks the same cell whatever the order.
template<typename T> struct somMatch {
    static constexpr size_t noCell = std::numeric_limits<size_t>::max();

    T best = std::numeric_limits<T>::max();
    size_t winner = noCell;
    bool winnerIsStart = false;

    void offerStart(size_t cell, T sum)
    {
        best = sum;
        winner = cell;
        winnerIsStart = true;
    }

    void offer(size_t cell, T sum)
    {
        if (sum < best || (sum == best && winner != noCell && !winnerIsStart && cell < winner)) {
            best = sum;
            winner = cell;
            winnerIsStart = false;
        }
    }
};

// Squared distances of one vector to eight cells (a lane group), summed over
// components 0 to dims - 1 in that order, each lane on its own, so that every
// lane gives the same bits as a plain loop over one cell. Gives up, returning
// false, once every lane in mask has passed limit. Defined for double with an
// AVX2 variant chosen at run time (somkernels.cpp).
bool somLeafDistances(const double *v, const double *leaf, unsigned dims, double limit, unsigned mask, double *sums);
// Lanes of mask whose squared distance, summed in float over components 0 to
// dims - 1 of v and of a leaf's 64 cells (eight lane groups, each laid out as
// for somLeafDistances), stays within limit; stops early once none can. Only
// a filter: the exact sums of the lanes that pass decide.
std::uint64_t somLeafFilter(const float *v, const float *leaf, unsigned dims, float limit, std::uint64_t mask);
// Squared distance from v to a box of paddedDims components (a multiple of
// four): minima first, then maxima. Summed in no fixed order, so only good as
// a bound with a margin for rounding.
double somBoxDistance(const double *v, const double *box, unsigned paddedDims);
// Lets the search use AVX2 where the processor has it (the default) or not;
// both give the same bits. Returns whether AVX2 is now used.
bool somUseAvx2(bool enable);

// The free cells of one pass, in a tree of boxes for the nearest-cell search.
//
// The cells' model vectors stay fixed during a pass while records take cells
// one by one, so the tree is built once per pass and cells only ever leave it.
// Every inner node splits its cells in two along the component of widest
// spread; every node keeps the box (per-component minimum and maximum) of its
// cells and the number still free. The search skips a node when the distance
// to its box, less a safety margin, exceeds the best distance found: no cell
// inside can then win or tie. Cells are compared by the same sums as a full
// scan would compute, so the result is the full scan's, bit for bit. Before
// those sums, a float copy of the leaves passes over the cells at half the
// memory and twice the lanes, and drops those whose float distance is beyond
// best by more than its rounding could explain.
//
// One thread removes cells while another may search: the free marks are
// atomic, and as cells only ever leave, a search that overlaps removals
// offers every cell still free when it ends (and maybe some taken since).
template<typename T> class somCellIndex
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

    // The cell is no longer free. Only one thread removes.
    void remove(size_t cell);

    // Offers match every free cell that could win or tie against it. The
    // search starts from the leaf of nearCell (a cell of the last build, or
    // noCell for none) and widens from there.
    void search(const T *v, size_t nearCell, somMatch<T> &match) const;

    // Largest component magnitude for the float filter: squares of sums
    // stay far inside float's range.
    static constexpr double filterRange = 1e15;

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
    bool hasFree(unsigned index) const { return m_nodeFree[index].load(std::memory_order_relaxed) != 0; }
    void buildNode(unsigned index, unsigned first, unsigned count, unsigned parent);
    unsigned splitComponent(unsigned first, unsigned count) const;
    void computeBox(unsigned index);
    T boxDistance(unsigned index, const T *v) const;
    // One search: the vector, and its float copy for the filter.
    struct query {
        const T *v = nullptr;
        bool filtered = false;
        float rounded[24] = {};
        // At least the length of the difference between the exact and the
        // float component differences, for any cell.
        double errorLength = 0;
        // The float limit for best as it was when last computed.
        T limitFor = T(-1);
        float limit = 0;
    };
    void prepareFilter(query &q) const;
    float filterLimit(query &q, T best) const;
    void scanLeaf(unsigned index, query &q, somMatch<T> &match) const;
    void searchBelow(unsigned index, T bound, query &q, somMatch<T> &match) const;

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
    // The same in float (for double maps), and per component the largest
    // magnitude among the cells; the filter is off when that is too large.
    std::vector<float> m_leafFloats;
    double m_cellRange[24] = {};
    bool m_filterUsable = false;
    // Per leaf: lanes still free.
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_leafMask;
    std::vector<node> m_nodes;
    // Per node: cells still free.
    std::unique_ptr<std::atomic<unsigned>[]> m_nodeFree;
    std::vector<unsigned> m_leafNode; // leaf -> node
    std::vector<T> m_boxes; // per node: m_boxDims minima, then m_boxDims maxima
};

template<typename T> bool somCellIndex<T>::allocate(size_t cellCount)
{
    const size_t leaves = (cellCount + leafSize - 1) / leafSize;
    const size_t nodes = 2 * leaves + 1;
    try {
        m_order.resize(cellCount);
        m_slotOf.resize(cellCount);
        m_leafVectors.resize(leaves * leafSize * 24);
        if constexpr (std::is_same_v<T, double>)
            m_leafFloats.resize(leaves * leafSize * 24);
        m_leafMask.reset(new std::atomic<std::uint64_t>[leaves]);
        m_leafNode.resize(leaves);
        m_nodes.reserve(nodes);
        m_nodeFree.reset(new std::atomic<unsigned>[nodes]);
        m_boxes.reserve(nodes * 2 * 24);
    } catch (const std::bad_alloc &) {
        clear();
        return false;
    }
    return true;
}

template<typename T> void somCellIndex<T>::clear()
{
    m_vectors = nullptr;
    for (auto *v : { &m_order, &m_slotOf, &m_leafNode }) {
        v->clear();
        v->shrink_to_fit();
    }
    m_leafVectors.clear();
    m_leafVectors.shrink_to_fit();
    m_leafFloats.clear();
    m_leafFloats.shrink_to_fit();
    m_leafMask.reset();
    m_nodeFree.reset();
    m_nodes.clear();
    m_nodes.shrink_to_fit();
    m_boxes.clear();
    m_boxes.shrink_to_fit();
}

template<typename T>
void somCellIndex<T>::build(const T *vectors, size_t stride, const unsigned *freeCells, size_t count, unsigned dims)
{
    m_vectors = vectors;
    m_stride = stride;
    m_dims = dims;
    m_boxDims = (dims + 3) / 4 * 4;
    std::copy(freeCells, freeCells + count, m_order.begin());
    m_filterUsable = std::is_same_v<T, double>;
    for (unsigned k = 0; k < dims; ++k)
        m_cellRange[k] = 0;
    m_nodes.clear();
    m_boxes.clear();
    if (count == 0)
        return;
    m_nodes.push_back({ 0, unsigned(count), 0, 0 });
    buildNode(0, 0, unsigned(count), 0);
    m_boxes.resize(m_nodes.size() * 2 * m_boxDims);
    // Children follow their parents, so a backward sweep sees them first.
    for (size_t i = m_nodes.size(); i-- > 0;) {
        computeBox(unsigned(i));
        const node &n = m_nodes[i];
        m_nodeFree[i].store(n.count, std::memory_order_relaxed);
    }
}

template<typename T> void somCellIndex<T>::buildNode(unsigned index, unsigned first, unsigned count, unsigned parent)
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
            if constexpr (std::is_same_v<T, double>) {
                float *rounded = m_leafFloats.data() + size_t(leaf) * leafSize * m_dims;
                for (unsigned k = 0; k < m_dims; ++k) {
                    const double x = used ? c[k] : 0.0;
                    // NaN fails the comparison too and turns the filter off.
                    const bool inRange = std::abs(x) <= filterRange;
                    if (inRange)
                        m_cellRange[k] = std::max(m_cellRange[k], std::abs(x));
                    else
                        m_filterUsable = false;
                    rounded[laneOffset(lane, k)] = inRange ? float(x) : 0.0f;
                }
            }
        }
        m_leafMask[leaf].store(mask, std::memory_order_relaxed);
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

template<typename T> unsigned somCellIndex<T>::splitComponent(unsigned first, unsigned count) const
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

template<typename T> void somCellIndex<T>::computeBox(unsigned index)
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

template<typename T> void somCellIndex<T>::remove(size_t cell)
{
    const unsigned slot = m_slotOf[cell];
    const unsigned leaf = slot / leafSize;
    const std::uint64_t bit = std::uint64_t(1) << (slot % leafSize);
    // The only writer: plain loads and stores, no locked instructions.
    const std::uint64_t mask = m_leafMask[leaf].load(std::memory_order_relaxed);
    if (!(mask & bit))
        return;
    m_leafMask[leaf].store(mask & ~bit, std::memory_order_relaxed);
    unsigned index = m_leafNode[leaf];
    for (;;) {
        m_nodeFree[index].store(m_nodeFree[index].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        if (index == 0)
            break;
        index = m_nodes[index].parent;
    }
}

template<typename T> T somCellIndex<T>::boxDistance(unsigned index, const T *v) const
{
    // Below each component's gap to the box lies that of every cell inside.
    const T *lo = m_boxes.data() + size_t(index) * 2 * m_boxDims;
    if constexpr (std::is_same_v<T, double>) {
        return somBoxDistance(v, lo, m_boxDims);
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

template<typename T> void somCellIndex<T>::prepareFilter(query &q) const
{
    // The float copies of v's and a cell's components each differ from the
    // exact values by at most 2^-24 of their magnitude (plus 2^-150 below
    // float's normal range), and so does their float difference: 2.01 x
    // 2^-24 x (|v| + the cells' largest magnitude), plus 2^-125, covers a
    // component's error, and the length of those errors covers the whole.
    q.filtered = false;
    if (!m_filterUsable)
        return;
    double squares = 0;
    for (unsigned k = 0; k < m_dims; ++k) {
        const double x = double(q.v[k]);
        if (!(std::abs(x) <= filterRange))
            return;
        q.rounded[k] = float(x);
        const double error = 2.01 * 0x1p-24 * (std::abs(x) + m_cellRange[k]) + 0x1p-125;
        squares += error * error;
    }
    q.errorLength = std::sqrt(squares) * (1.0 + 1e-9);
    q.limitFor = T(-1);
    q.filtered = true;
}

template<typename T> float somCellIndex<T>::filterLimit(query &q, T best) const
{
    // A lane whose float sum s exceeds the limit has sqrt(s) beyond
    // sqrt(best) + errorLength, with room for s's own rounding (26 x 2^-24
    // at most) and for underflow: its exact distance is more than
    // best x (1 + 2^-15), so its double sum exceeds best.
    if (q.limitFor == best)
        return q.limit;
    const double b = double(best);
    // NaN or beyond float's range: nothing may be dropped.
    float limit = std::numeric_limits<float>::infinity();
    if (b >= 0 && b <= 1e30) {
        const double root = (std::sqrt(b * (1.0 + 0x1p-15) + 1e-36) + q.errorLength) * (1.0 + 0x1p-18);
        const double square = root * root * (1.0 + 0x1p-18);
        limit = float(square);
        if (double(limit) < square)
            limit = std::nextafter(limit, std::numeric_limits<float>::infinity());
    }
    q.limitFor = best;
    q.limit = limit;
    return limit;
}

template<typename T> void somCellIndex<T>::scanLeaf(unsigned index, query &q, somMatch<T> &match) const
{
    const T *v = q.v;
    const node &n = m_nodes[index];
    const unsigned leaf = n.first / leafSize;
    const T *vectors = m_leafVectors.data() + size_t(leaf) * leafSize * m_dims;
    std::uint64_t leafMask = m_leafMask[leaf].load(std::memory_order_relaxed);
    if constexpr (std::is_same_v<T, double>) {
        if (q.filtered) {
            // The lanes dropped are free too, but can neither win nor tie.
            const float *rounded = m_leafFloats.data() + size_t(leaf) * leafSize * m_dims;
            leafMask = somLeafFilter(q.rounded, rounded, m_dims, filterLimit(q, match.best), leafMask);
        }
    }
    for (unsigned group = 0; group < leafSize / laneGroup && leafMask != 0; ++group) {
        const unsigned mask = unsigned(leafMask >> (group * laneGroup)) & ((1u << laneGroup) - 1);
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

template<typename T> void somCellIndex<T>::search(const T *v, size_t nearCell, somMatch<T> &match) const
{
    if (m_nodes.empty() || !hasFree(0))
        return;
    query q;
    q.v = v;
    prepareFilter(q);
    if (nearCell == somMatch<T>::noCell || nearCell >= m_slotOf.size()) {
        searchBelow(0, T(0), q, match);
        return;
    }
    // From the leaf of nearCell up to the root, each time through the other
    // half of the parent: together they are the whole tree.
    unsigned index = m_leafNode[m_slotOf[nearCell] / leafSize];
    if (hasFree(index))
        scanLeaf(index, q, match);
    while (index != 0) {
        const node &parent = m_nodes[m_nodes[index].parent];
        const unsigned sibling = index == parent.child ? parent.child + 1 : parent.child;
        if (hasFree(sibling))
            searchBelow(sibling, boxDistance(sibling, v), q, match);
        index = m_nodes[index].parent;
    }
}

template<typename T> void somCellIndex<T>::searchBelow(unsigned root, T rootBound, query &q, somMatch<T> &match) const
{
    const T *v = q.v;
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
            scanLeaf(p.index, q, match);
            continue;
        }
        const unsigned left = n.child;
        const unsigned right = n.child + 1;
        const bool leftFree = hasFree(left);
        const bool rightFree = hasFree(right);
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
