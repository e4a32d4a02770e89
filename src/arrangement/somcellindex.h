#pragma once

#include "arrangement/somhelper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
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
// lane gives the same bits as a plain loop over one cell. Returns the lanes of
// mask whose sum is not beyond limit; gives up, returning 0, once every lane
// in mask has passed it. Defined for double with an AVX2 variant chosen at
// run time (somkernels.cpp).
unsigned somLeafDistances(const double *v, const double *leaf, unsigned dims, double limit, unsigned mask, double *sums);
// Squared distances, summed in float, from v to eight boxes laid out
// component by component: for component k the eight minima at boxes + 16 k,
// then the eight maxima. Returns the boxes whose distance is not beyond limit.
// Only good as bounds with the margin of somCellIndex's limit.
unsigned somBoxDistances(const float *v, const float *boxes, unsigned dims, float limit, float *distances);
// Lets the search use AVX2 where the processor has it (the default) or not;
// both give the same bits. Returns whether AVX2 is now used.
bool somUseAvx2(bool enable);

// The free cells of one pass, in a tree of boxes for the nearest-cell search.
//
// The cells' model vectors stay fixed during a pass while records take cells
// one by one, so the tree is built once per pass, cells only ever leave it,
// and now and then its boxes shrink to the cells left.
// Leaves hold eight cells, the lanes of the distance loops; inner nodes hold up
// to eight children, made by three splits in two along the component of widest
// spread. Every inner node keeps its children's boxes (per-component minimum
// and maximum, rounded outwards to float) side by side, so that one vector
// loop bounds all eight, and a mask of the children that still hold a free
// cell. The search skips a child when its float box distance shows, with a
// margin for every rounding, that no cell inside can win or tie. Cells are
// compared by the same sums as a full scan would compute, so the result is
// the full scan's, bit for bit.
//
// One thread removes cells while another may search: the free masks are
// atomic, and as cells only ever leave, a search that overlaps removals
// offers every cell still free when it ends (and maybe some taken since).
template<typename T> class somCellIndex
{
public:
    // Cells per leaf, whose distances the vector loops sum side by side.
    static constexpr unsigned laneGroup = 8;
    // Children per inner node: the lanes of one float vector.
    static constexpr unsigned fanOut = 8;

    // Reserves room for a map of cellCount cells; false when out of memory.
    bool allocate(size_t cellCount);
    void clear();

    // Indexes the cells in freeCells[0 .. count) by components 0 to dims - 1
    // of their vectors (cell c at vectors + c x stride); count is at most the
    // cell count allocated for. With a helper, it builds half the tree.
    void build(const T *vectors, size_t stride, const unsigned *freeCells, size_t count, unsigned dims,
        somHelperThread *helper = nullptr);

    // Shrinks every box to the cells still free in it, which bounds the
    // search more tightly once many cells are taken. No search may run
    // meanwhile; with a helper, it does half the work.
    void refit(somHelperThread *helper = nullptr);

    // The cell is no longer free. Only one thread removes.
    void remove(size_t cell);

    // Offers match every free cell that could win or tie against it. The
    // search starts from the leaf of nearCell (a cell of the last build, or
    // noCell for none) and widens from there.
    void search(const T *v, size_t nearCell, somMatch<T> &match) const;

    // The same search in steps (see searchCursor): begin, then step until it
    // gives false; the cursor's match then holds the result. v must stay.
    struct searchCursor;
    void begin(searchCursor &cursor, const T *v, size_t nearCell) const;
    bool step(searchCursor &cursor) const;

    // Largest component magnitude of a vector whose search uses the float
    // bounds: squares of sums stay far inside float's range. Beyond it the
    // search compares every free cell.
    static constexpr double boundRange = 1e15;

private:
    // A child reference: an inner node's index, or a leaf's with leafBit.
    static constexpr unsigned leafBit = 0x80000000u;
    static constexpr unsigned noChild = 0xffffffffu;
    static constexpr unsigned noPosition = fanOut;
    // Floats per component of an inner node's boxes: the eight children's
    // minima and maxima side by side.
    static constexpr unsigned boxStride = 2 * fanOut;

    // What the search reads of a node, in one cache line.
    struct alignas(64) inner {
        unsigned children[fanOut];
        unsigned parent;
        unsigned position; // among the parent's children
        // Children that still hold a free cell; of each leaf child, the
        // lanes still free.
        std::atomic<std::uint8_t> freeChildren;
        std::atomic<std::uint8_t> freeLanes[fanOut];
    };
    struct range {
        unsigned first; // first slot
        unsigned count; // slots
    };
    // One search: the vector, its float copy and the float limit.
    struct query {
        const T *v = nullptr;
        bool bounded = false;
        float rounded[24] = {};
        // At least the length of the difference between the float and the
        // exact distances to any box, before the sums' own rounding.
        double errorLength = 0;
        // The float limit for best as it was when last computed.
        T limitFor = T(-1);
        float limit = 0;
    };

    static size_t leavesFor(size_t count) { return (count + laneGroup - 1) / laneGroup; }
    static size_t innerNodesFor(size_t leaves);
    template<typename Visit> static void splitLeaves(size_t leaves, unsigned levels, Visit visit);
    float *boxesOf(unsigned index) { return m_boxes.data() + size_t(index) * m_dims * boxStride; }
    const float *boxesOf(unsigned index) const { return m_boxes.data() + size_t(index) * m_dims * boxStride; }
    // The root's children: their cells and the nodes of their subtrees,
    // which follow each other after the root in this order.
    struct subtree {
        range cells;
        unsigned position; // among the root's children
        unsigned firstNode;
        unsigned nodes;
    };
    unsigned newInner(unsigned &next, unsigned parent, unsigned position);
    void buildInner(unsigned &next, unsigned index, unsigned first, unsigned count, bool deferSubtrees);
    void buildSubtrees(const subtree *subtrees, unsigned count);
    template<typename Job> void splitWork(const subtree *subtrees, unsigned count, somHelperThread *helper, Job job);
    void computeBoxes(unsigned firstNode, unsigned endNode);
    void splitRange(unsigned first, unsigned count, unsigned levels, range *parts, unsigned &partCount);
    void placeLeaf(unsigned leaf, unsigned first, unsigned count);
    unsigned placeLeafChild(unsigned parent, unsigned position, range part);
    unsigned splitComponent(unsigned first, unsigned count) const;
    void computeLeafBox(unsigned leaf, float *box) const;
    void computeInnerBox(unsigned child, float *box) const;

    static float roundedDown(T x);
    static float roundedUp(T x);
    static float nextFloat(float f, int direction);
    void prepare(query &q) const;
    float limit(query &q, T best) const;
    void scanLeaf(unsigned leaf, unsigned lanes, query &q, somMatch<T> &match) const;
    std::atomic<std::uint8_t> &freeLanesOf(unsigned leaf) const
    {
        return m_inner[m_leafParent[leaf]].freeLanes[m_leafPosition[leaf]];
    }
    void expand(searchCursor &cursor) const;
    void fetchNode(unsigned index) const;
    void fetchLeaf(unsigned leaf) const;
    static void fetch(const void *start, size_t bytes);

public:
    // One search in progress. At a million cells most nodes and leaves come
    // from memory, so searches that take turns, each step of one fetching
    // what its next step reads, wait far less than one search at a time.
    struct searchCursor {
        // The offers so far; the result once the search is done.
        somMatch<T> match;

    private:
        friend class somCellIndex;
        struct pending {
            unsigned child;
            unsigned lanes;
            float bound;
        };
        query q;
        // Depth-first, nearest child first. Each level leaves at most seven
        // siblings on the stack, and the tree is at most eleven levels deep.
        pending stack[fanOut * 16];
        unsigned depth = 0;
        // What the next steps read: a leaf to scan and a node to expand (but
        // for its child skipped), and the node whose subtree is being
        // searched: from the leaf of the near cell up to the root, each
        // time through the other children of the parent.
        unsigned leaf = noChild;
        unsigned lanes = 0;
        unsigned node = noChild;
        unsigned skipped = noPosition;
        unsigned subtreeRoot = 0;
        bool finished = true;
    };

    const T *m_vectors = nullptr;
    size_t m_stride = 0;
    unsigned m_dims = 0;
    size_t m_cellCapacity = 0;
    std::vector<unsigned> m_order; // slot -> cell
    std::vector<unsigned> m_slotOf; // cell -> slot
    // Per leaf: component k of lane i at k x laneGroup + i.
    std::vector<T> m_leafVectors;
    // Per leaf: its parent and its place there.
    std::vector<unsigned> m_leafParent;
    std::vector<std::uint8_t> m_leafPosition;
    // Per leaf: the lanes its box was last computed from (none at first).
    std::vector<std::uint8_t> m_leafFitted;
    // Parents come before their children.
    std::unique_ptr<inner[]> m_inner;
    subtree m_subtrees[fanOut] = {};
    unsigned m_subtreeCount = 0;
    size_t m_innerCount = 0;
    // Per inner node: its children's boxes, dims x boxStride floats.
    std::vector<float> m_boxes;
};

template<typename T> size_t somCellIndex<T>::innerNodesFor(size_t leaves)
{
    if (leaves <= 1)
        return 0;
    size_t count = 1;
    splitLeaves(leaves, 3, [&count](size_t part) { count += innerNodesFor(part); });
    return count;
}

// The parts an inner node of `leaves` leaves splits into: three times in two,
// the left half the smaller, down to single leaves.
template<typename T>
template<typename Visit>
void somCellIndex<T>::splitLeaves(size_t leaves, unsigned levels, Visit visit)
{
    if (leaves <= 1 || levels == 0) {
        visit(leaves);
        return;
    }
    splitLeaves(leaves / 2, levels - 1, visit);
    splitLeaves(leaves - leaves / 2, levels - 1, visit);
}

template<typename T> bool somCellIndex<T>::allocate(size_t cellCount)
{
    const size_t leaves = leavesFor(cellCount);
    // The tree's shape follows from the cell count alone; the root is
    // there even for a single leaf.
    const size_t innerNodes = std::max<size_t>(1, innerNodesFor(leaves));
    try {
        m_order.resize(cellCount);
        m_slotOf.resize(cellCount);
        m_leafVectors.resize(leaves * laneGroup * 24);
        m_leafParent.resize(leaves);
        m_leafPosition.resize(leaves);
        m_leafFitted.resize(leaves);
        m_inner.reset(new inner[innerNodes]());
        m_boxes.reserve(innerNodes * 24 * boxStride);
    } catch (const std::bad_alloc &) {
        clear();
        return false;
    }
    m_cellCapacity = cellCount;
    return true;
}

template<typename T> void somCellIndex<T>::clear()
{
    m_vectors = nullptr;
    m_cellCapacity = 0;
    for (auto *v : { &m_order, &m_slotOf, &m_leafParent }) {
        v->clear();
        v->shrink_to_fit();
    }
    m_leafVectors.clear();
    m_leafVectors.shrink_to_fit();
    for (auto *v : { &m_leafPosition, &m_leafFitted }) {
        v->clear();
        v->shrink_to_fit();
    }
    m_inner.reset();
    m_innerCount = 0;
    m_subtreeCount = 0;
    m_boxes.clear();
    m_boxes.shrink_to_fit();
}

template<typename T>
void somCellIndex<T>::build(
    const T *vectors, size_t stride, const unsigned *freeCells, size_t count, unsigned dims, somHelperThread *helper)
{
    m_vectors = vectors;
    m_stride = stride;
    m_dims = dims;
    m_innerCount = 0;
    m_boxes.clear();
    // The tree's size grows with the count, so it fits what allocate sized.
    if (count == 0 || count > m_cellCapacity)
        return;
    std::copy(freeCells, freeCells + count, m_order.begin());

    // The root's split on this thread; its children's subtrees, whose node
    // counts follow from their cell counts, on two.
    unsigned next = 0;
    newInner(next, 0, noPosition);
    m_subtreeCount = 0;
    buildInner(next, 0, 0, unsigned(count), true);
    m_innerCount = next;
    splitWork(m_subtrees, m_subtreeCount, helper,
        [this](const subtree *first, unsigned n) { buildSubtrees(first, n); });
    m_boxes.resize(m_innerCount * m_dims * boxStride);
    refit(helper);
}

template<typename T> void somCellIndex<T>::buildSubtrees(const subtree *subtrees, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        const subtree &tree = subtrees[i];
        unsigned next = tree.firstNode;
        newInner(next, 0, tree.position);
        buildInner(next, tree.firstNode, tree.cells.first, tree.cells.count, false);
    }
}

// Runs job on the subtrees in two runs of about equal cells, one on the
// helper; without one, on all at once.
template<typename T>
template<typename Job>
void somCellIndex<T>::splitWork(const subtree *subtrees, unsigned count, somHelperThread *helper, Job job)
{
    if (!helper || count < 2) {
        job(subtrees, count);
        return;
    }
    size_t cells = 0;
    for (unsigned i = 0; i < count; ++i)
        cells += subtrees[i].cells.count;
    unsigned half = 0;
    for (size_t sum = 0; half + 1 < count && 2 * (sum + subtrees[half].cells.count) <= cells; ++half)
        sum += subtrees[half].cells.count;
    half = std::max(half, 1u);
    helper->run([&job, subtrees, half, count] { job(subtrees + half, count - half); });
    job(subtrees, half);
    helper->wait();
}

template<typename T> unsigned somCellIndex<T>::newInner(unsigned &next, unsigned parent, unsigned position)
{
    const unsigned index = next++;
    inner &node = m_inner[index];
    node.parent = parent;
    node.position = position;
    node.freeChildren.store(0, std::memory_order_relaxed);
    return index;
}

template<typename T>
void somCellIndex<T>::buildInner(unsigned &next, unsigned index, unsigned first, unsigned count, bool deferSubtrees)
{
    range parts[fanOut];
    unsigned partCount = 0;
    splitRange(first, count, 3, parts, partCount);
    std::uint8_t freeChildren = 0;
    for (unsigned position = 0; position < fanOut; ++position) {
        unsigned child = noChild;
        if (position < partCount) {
            const range part = parts[position];
            if (part.count <= laneGroup) {
                child = placeLeafChild(index, position, part);
            } else if (deferSubtrees) {
                // Built later, maybe on the helper, in the nodes kept here.
                child = next;
                const unsigned nodes = unsigned(innerNodesFor(leavesFor(part.count)));
                m_subtrees[m_subtreeCount++] = { part, position, next, nodes };
                next += nodes;
            } else {
                child = newInner(next, index, position);
                buildInner(next, child, part.first, part.count, false);
            }
            freeChildren |= std::uint8_t(1u << position);
        }
        m_inner[index].children[position] = child;
    }
    m_inner[index].freeChildren.store(freeChildren, std::memory_order_relaxed);
}

template<typename T>
void somCellIndex<T>::splitRange(unsigned first, unsigned count, unsigned levels, range *parts, unsigned &partCount)
{
    // The same halving of leaves as splitLeaves, which sized the tree.
    const unsigned leaves = unsigned(leavesFor(count));
    if (leaves <= 1 || levels == 0) {
        parts[partCount++] = { first, count };
        return;
    }
    const unsigned k = splitComponent(first, count);
    const unsigned leftCount = leaves / 2 * laneGroup;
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
    splitRange(first, leftCount, levels - 1, parts, partCount);
    splitRange(first + leftCount, count - leftCount, levels - 1, parts, partCount);
}

template<typename T> unsigned somCellIndex<T>::placeLeafChild(unsigned parent, unsigned position, range part)
{
    // Leaves start at multiples of laneGroup: the left part of every split
    // is a whole number of leaves.
    const unsigned leaf = part.first / laneGroup;
    m_leafParent[leaf] = parent;
    m_leafPosition[leaf] = std::uint8_t(position);
    placeLeaf(leaf, part.first, part.count);
    return leaf | leafBit;
}

template<typename T> void somCellIndex<T>::placeLeaf(unsigned leaf, unsigned first, unsigned count)
{
    T *out = m_leafVectors.data() + size_t(leaf) * laneGroup * m_dims;
    for (unsigned lane = 0; lane < laneGroup; ++lane) {
        const bool used = lane < count;
        const T *c = used ? m_vectors + size_t(m_order[first + lane]) * m_stride : nullptr;
        if (used)
            m_slotOf[m_order[first + lane]] = first + lane;
        for (unsigned k = 0; k < m_dims; ++k)
            out[k * laneGroup + lane] = used ? c[k] : T(0);
    }
    freeLanesOf(leaf).store(std::uint8_t((1u << count) - 1), std::memory_order_relaxed);
    m_leafFitted[leaf] = 0;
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

template<typename T> float somCellIndex<T>::roundedDown(T x)
{
    constexpr T largest = T(std::numeric_limits<float>::max());
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (x >= largest)
        return x == std::numeric_limits<T>::infinity() ? infinity : std::numeric_limits<float>::max();
    if (x < -largest)
        return -infinity;
    const float f = float(x);
    return T(f) > x ? nextFloat(f, -1) : f;
}

template<typename T> float somCellIndex<T>::roundedUp(T x)
{
    constexpr T largest = T(std::numeric_limits<float>::max());
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (x <= -largest)
        return x == -std::numeric_limits<T>::infinity() ? -infinity : -std::numeric_limits<float>::max();
    if (x > largest)
        return infinity;
    const float f = float(x);
    return T(f) < x ? nextFloat(f, 1) : f;
}

template<typename T> float somCellIndex<T>::nextFloat(float f, int direction)
{
    // The neighbour of a finite float towards direction's sign, by its bits
    // (std::nextafter is a library call, and boxes take many).
    if (f == 0.0f)
        return direction > 0 ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::denorm_min();
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = (f > 0.0f) == (direction > 0) ? bits + 1 : bits - 1;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

template<typename T> void somCellIndex<T>::computeLeafBox(unsigned leaf, float *box) const
{
    // Over the free lanes only. NaN components never enter a box: a cell
    // holding one has a NaN distance and can never win a comparison. A box
    // without cells is empty (minimum above maximum) and bounds at infinity.
    const unsigned lanes = freeLanesOf(leaf).load(std::memory_order_relaxed);
    const T *vectors = m_leafVectors.data() + size_t(leaf) * laneGroup * m_dims;
    bool used[laneGroup];
    for (unsigned lane = 0; lane < laneGroup; ++lane)
        used[lane] = (lanes >> lane) & 1u;
    for (unsigned k = 0; k < m_dims; ++k) {
        T low = std::numeric_limits<T>::infinity();
        T high = -std::numeric_limits<T>::infinity();
        for (unsigned lane = 0; lane < laneGroup; ++lane) {
            const T x = vectors[k * laneGroup + lane];
            low = used[lane] && x < low ? x : low;
            high = used[lane] && x > high ? x : high;
        }
        box[k * boxStride] = roundedDown(low);
        box[k * boxStride + fanOut] = roundedUp(high);
    }
}

template<typename T> void somCellIndex<T>::computeInnerBox(unsigned child, float *box) const
{
    // The box of the child's own children's boxes; those without a free
    // cell are empty.
    const float *inside = boxesOf(child);
    for (unsigned k = 0; k < m_dims; ++k) {
        const float *lo = inside + k * boxStride;
        const float *hi = lo + fanOut;
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        for (unsigned c = 0; c < fanOut; ++c) {
            low = std::min(low, lo[c]);
            high = std::max(high, hi[c]);
        }
        box[k * boxStride] = low;
        box[k * boxStride + fanOut] = high;
    }
}

template<typename T> void somCellIndex<T>::computeBoxes(unsigned firstNode, unsigned endNode)
{
    // Children follow their parents, so a backward sweep sees them first.
    for (size_t i = endNode; i-- > firstNode;) {
        float *boxes = boxesOf(unsigned(i));
        for (unsigned position = 0; position < fanOut; ++position) {
            const unsigned child = m_inner[i].children[position];
            if (child == noChild) {
                for (unsigned k = 0; k < m_dims; ++k) {
                    boxes[k * boxStride + position] = std::numeric_limits<float>::infinity();
                    boxes[k * boxStride + fanOut + position] = -std::numeric_limits<float>::infinity();
                }
            } else if (child & leafBit) {
                // A leaf that lost no cell keeps its box.
                const unsigned leaf = child & ~leafBit;
                const std::uint8_t lanes = m_inner[i].freeLanes[position].load(std::memory_order_relaxed);
                if (lanes != m_leafFitted[leaf]) {
                    computeLeafBox(leaf, boxes + position);
                    m_leafFitted[leaf] = lanes;
                }
            } else {
                computeInnerBox(child, boxes + position);
            }
        }
    }
}

template<typename T> void somCellIndex<T>::refit(somHelperThread *helper)
{
    if (m_innerCount == 0)
        return;
    // Each subtree's nodes are a stretch of their own; the root comes last.
    splitWork(m_subtrees, m_subtreeCount, helper, [this](const subtree *first, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            computeBoxes(first[i].firstNode, first[i].firstNode + first[i].nodes);
    });
    computeBoxes(0, 1);
}

template<typename T> void somCellIndex<T>::remove(size_t cell)
{
    if (cell >= m_slotOf.size() || m_innerCount == 0)
        return;
    const unsigned slot = m_slotOf[cell];
    unsigned leaf = slot / laneGroup;
    const unsigned bit = 1u << (slot % laneGroup);
    // The only writer: plain loads and stores, no locked instructions.
    std::atomic<std::uint8_t> &free = freeLanesOf(leaf);
    const unsigned lanes = free.load(std::memory_order_relaxed);
    if (!(lanes & bit))
        return;
    free.store(std::uint8_t(lanes & ~bit), std::memory_order_relaxed);
    if (lanes != bit)
        return;
    // The leaf is full now: so may be its parent, and so on up.
    unsigned index = m_leafParent[leaf];
    unsigned position = m_leafPosition[leaf];
    for (;;) {
        std::atomic<std::uint8_t> &freeChildren = m_inner[index].freeChildren;
        const unsigned children = freeChildren.load(std::memory_order_relaxed) & ~(1u << position);
        freeChildren.store(std::uint8_t(children), std::memory_order_relaxed);
        if (children != 0 || index == 0)
            return;
        position = m_inner[index].position;
        index = m_inner[index].parent;
    }
}

template<typename T> void somCellIndex<T>::prepare(query &q) const
{
    // The float copy of each component of v differs from it by at most 2^-24
    // of its magnitude (plus 2^-150 below float's normal range); a box gap is
    // moved as much by that and by the rounding of its float difference, at
    // most 2^-24 of the gap. The boxes are rounded outwards, which only
    // lowers the bounds. 2.01 x 2^-24 x |v| plus 2^-125 per component, and
    // the length of those, covers v's part; the limit adds the gap's.
    q.bounded = false;
    double squares = 0;
    for (unsigned k = 0; k < m_dims; ++k) {
        // NaN fails the comparison too: such a vector is compared with
        // every free cell.
        if (!(std::abs(q.v[k]) <= T(boundRange)))
            return;
        const double x = double(q.v[k]);
        q.rounded[k] = float(q.v[k]);
        const double error = 2.01 * 0x1p-24 * std::abs(x) + 0x1p-125;
        squares += error * error;
    }
    q.errorLength = std::sqrt(squares) * (1.0 + 1e-9);
    q.limitFor = T(-1);
    q.bounded = true;
}

template<typename T> float somCellIndex<T>::limit(query &q, T best) const
{
    // With u = 2^-24, float's rounding: a float sum S of at most 24 squares
    // of rounded gaps is within 26 u of its exact value. A box with S beyond
    // the limit is therefore farther from v than sqrt(best x (1 + 64
    // epsilon)) + errorLength + 10^-20 (which covers underflow), and every
    // cell inside farther from v than sqrt(best x (1 + 64 epsilon)): its sum
    // of squares, rounded in T, is beyond best.
    if (q.limitFor == best)
        return q.limit;
    q.limitFor = best;
    const double b = double(best);
    // NaN or beyond float's range: nothing may be skipped.
    q.limit = std::numeric_limits<float>::infinity();
    if (q.bounded && b >= 0 && b <= 1e30) {
        const double margin = 64.0 * double(std::numeric_limits<T>::epsilon());
        const double root = (std::sqrt(b * (1.0 + margin)) + q.errorLength + 1e-20) * (1.0 + 0x1p-20);
        q.limit = roundedUp(T(root * root * (1.0 + 0x1p-40)));
    }
    return q.limit;
}

template<typename T> void somCellIndex<T>::scanLeaf(unsigned leaf, unsigned lanes, query &q, somMatch<T> &match) const
{
    const T *v = q.v;
    if (lanes == 0)
        return;
    const T *vectors = m_leafVectors.data() + size_t(leaf) * laneGroup * m_dims;
    T sums[laneGroup];
    // Lanes beyond best can neither win nor tie.
    unsigned candidates = 0;
    if constexpr (std::is_same_v<T, double>) {
        candidates = somLeafDistances(v, vectors, m_dims, match.best, lanes, sums);
    } else {
        for (unsigned lane = 0; lane < laneGroup; ++lane)
            sums[lane] = T(0);
        for (unsigned k = 0; k < m_dims; ++k) {
            for (unsigned lane = 0; lane < laneGroup; ++lane) {
                const T diff = v[k] - vectors[k * laneGroup + lane];
                sums[lane] += diff * diff;
            }
        }
        for (unsigned lane = 0; lane < laneGroup; ++lane)
            candidates |= unsigned(!(sums[lane] > match.best)) << lane;
        candidates &= lanes;
    }
    // The lanes were free when read; cells only leave, so any taken since
    // are free in the caller's eyes too (see the class comment).
    const unsigned first = leaf * laneGroup;
    for (; candidates != 0; candidates &= candidates - 1) {
        const unsigned lane = unsigned(__builtin_ctz(candidates));
        match.offer(m_order[first + lane], sums[lane]);
    }
}

template<typename T> void somCellIndex<T>::search(const T *v, size_t nearCell, somMatch<T> &match) const
{
    searchCursor cursor;
    cursor.match = match;
    begin(cursor, v, nearCell);
    while (step(cursor)) {
    }
    match = cursor.match;
}

template<typename T> void somCellIndex<T>::begin(searchCursor &cursor, const T *v, size_t nearCell) const
{
    searchCursor &c = cursor;
    c.depth = 0;
    c.leaf = noChild;
    c.node = noChild;
    c.finished = m_innerCount == 0 || m_inner[0].freeChildren.load(std::memory_order_relaxed) == 0;
    if (c.finished)
        return;
    c.q.v = v;
    prepare(c.q);
    if (nearCell == somMatch<T>::noCell || nearCell >= m_slotOf.size()) {
        c.node = c.subtreeRoot = 0;
        c.skipped = noPosition;
        return;
    }
    const unsigned leaf = m_slotOf[nearCell] / laneGroup;
    c.leaf = leaf;
    c.lanes = freeLanesOf(leaf).load(std::memory_order_relaxed);
    fetchLeaf(leaf);
    // The near cell's leaf first, then the rest of its parent.
    c.node = c.subtreeRoot = m_leafParent[leaf];
    c.skipped = m_leafPosition[leaf];
}

template<typename T> bool somCellIndex<T>::step(searchCursor &cursor) const
{
    searchCursor &c = cursor;
    if (c.finished)
        return false;
    if (c.leaf != noChild) {
        scanLeaf(c.leaf, c.lanes, c.q, c.match);
        c.leaf = noChild;
        // Only the near cell's leaf has a node still to come.
        if (c.node != noChild) {
            fetchNode(c.node);
            return true;
        }
    } else if (c.node != noChild) {
        expand(c);
    }
    for (;;) {
        if (c.depth == 0) {
            if (c.subtreeRoot == 0) {
                c.finished = true;
                return false;
            }
            c.skipped = m_inner[c.subtreeRoot].position;
            c.node = c.subtreeRoot = m_inner[c.subtreeRoot].parent;
            fetchNode(c.node);
            return true;
        }
        const typename searchCursor::pending p = c.stack[--c.depth];
        if (p.bound > limit(c.q, c.match.best))
            continue;
        if (p.child & leafBit) {
            c.leaf = p.child & ~leafBit;
            c.lanes = p.lanes;
            fetchLeaf(c.leaf);
        } else {
            c.node = p.child;
            c.skipped = noPosition;
            fetchNode(c.node);
        }
        return true;
    }
}

template<typename T> void somCellIndex<T>::expand(searchCursor &cursor) const
{
    searchCursor &c = cursor;
    const inner &node = m_inner[c.node];
    unsigned children = node.freeChildren.load(std::memory_order_relaxed);
    if (c.skipped != noPosition)
        children &= ~(1u << c.skipped);
    const float *boxes = boxesOf(c.node);
    c.node = noChild;
    c.skipped = noPosition;
    if (children == 0)
        return;
    float bounds[fanOut];
    unsigned near = children & somBoxDistances(c.q.rounded, boxes, m_dims, limit(c.q, c.match.best), bounds);
    // Nearest last, so that it comes off the stack first; the order among
    // them only changes how soon best tightens.
    const unsigned base = c.depth;
    for (; near != 0; near &= near - 1) {
        const unsigned position = unsigned(__builtin_ctz(near));
        const unsigned child = node.children[position];
        // A leaf's free lanes travel with it: they are in this node's line,
        // its cells elsewhere.
        const unsigned lanes = (child & leafBit) ? node.freeLanes[position].load(std::memory_order_relaxed) : 0;
        const typename searchCursor::pending entry { child, lanes, bounds[position] };
        unsigned at = c.depth++;
        while (at > base && c.stack[at - 1].bound < entry.bound) {
            c.stack[at] = c.stack[at - 1];
            --at;
        }
        c.stack[at] = entry;
    }
}

template<typename T> void somCellIndex<T>::fetchNode(unsigned index) const
{
    fetch(&m_inner[index], sizeof(inner));
    fetch(boxesOf(index), size_t(m_dims) * boxStride * sizeof(float));
}

template<typename T> void somCellIndex<T>::fetchLeaf(unsigned leaf) const
{
    fetch(m_leafVectors.data() + size_t(leaf) * laneGroup * m_dims, size_t(m_dims) * laneGroup * sizeof(T));
}

template<typename T> void somCellIndex<T>::fetch(const void *start, size_t bytes)
{
    const char *bytesStart = static_cast<const char *>(start);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(bytesStart + offset);
}
