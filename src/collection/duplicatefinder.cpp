#include "duplicatefinder.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace
{

using duplicateSignature::WindowCount;
using duplicateSignature::windowHashes;

// The whole-picture hashes are indexed by four 16-bit chunks, and every window
// hash of an image probes each chunk value within one bit of its own. Two
// hashes at most 7 bits apart always agree that well on one chunk; farther
// pairs up to the limit are found when one chunk nearly agrees, as it does for
// almost every real copy (the bits a copy loses are few and spread). Probing
// wider costs far more than it finds: at 100,000 images nearly every chunk
// value has images.
constexpr int Chunks = 4;
constexpr int ChunkBits = 16;
constexpr int ChunkValues = 1 << ChunkBits;
constexpr int ProbeRadius = 1;

constexpr int AbortPollEvery = 256;

quint32 chunkOf(quint64 hash, int chunk)
{
    return quint32(hash >> (chunk * ChunkBits)) & (ChunkValues - 1);
}

// Buckets of candidates per chunk value, one flat array per chunk.
class chunkIndex
{
public:
    explicit chunkIndex(const std::vector<duplicateCandidate> &candidates)
    {
        const size_t n = candidates.size();
        for (int c = 0; c < Chunks; ++c) {
            std::vector<quint32> &offsets = m_offsets[c];
            offsets.assign(ChunkValues + 1, 0);
            for (const duplicateCandidate &candidate : candidates)
                ++offsets[chunkOf(candidate.hashes[0], c) + 1];
            for (int v = 0; v < ChunkValues; ++v)
                offsets[v + 1] += offsets[v];
            std::vector<quint32> fill(offsets.begin(), offsets.end() - 1);
            m_ids[c].resize(n);
            for (size_t i = 0; i < n; ++i)
                m_ids[c][fill[chunkOf(candidates[i].hashes[0], c)]++] = quint32(i);
        }
    }

    template<class Visit> void visit(int chunk, quint32 value, Visit &&f) const
    {
        const std::vector<quint32> &offsets = m_offsets[chunk];
        const std::vector<quint32> &ids = m_ids[chunk];
        for (quint32 k = offsets[value]; k < offsets[value + 1]; ++k)
            f(ids[k]);
    }

private:
    std::array<std::vector<quint32>, Chunks> m_offsets;
    std::array<std::vector<quint32>, Chunks> m_ids;
};

// Every 16-bit mask with at most `radius` bits set.
std::vector<quint32> masksUpTo(int radius)
{
    std::vector<quint32> masks;
    for (quint32 m = 0; m < ChunkValues; ++m)
        if (__builtin_popcount(m) <= radius)
            masks.push_back(m);
    return masks;
}

struct edge {
    quint32 a = 0; // the smaller index
    quint32 b = 0;
    int distance = 0;
    bool mirrored = false;
    duplicateSignature::colourDifference colour;
};

bool colourFits(const duplicateSignature::colourDifference &d, const duplicateLimits &limits)
{
    return d.luma <= limits.luma && d.chroma <= limits.chroma && d.detail <= limits.detail;
}

// The pairs within the limits that candidates [begin, end) take part in
// through their own windows; the rest are found from the other side.
void findPairs(const std::vector<duplicateCandidate> &candidates,
    const std::vector<duplicateSignature::colourSummary> &colours, const chunkIndex &index,
    const std::vector<quint32> &masks, const duplicateLimits &limits, bool mirror, size_t begin, size_t end,
    const std::function<bool()> &aborted, std::atomic<bool> &stop, std::vector<edge> &out)
{
    const size_t n = candidates.size();
    std::vector<quint32> seenBy(n, quint32(-1));
    for (size_t i = begin; i < end; ++i) {
        if ((i - begin) % AbortPollEvery == 0 && aborted && aborted())
            stop = true;
        if (stop)
            return;
        const duplicateCandidate &self = candidates[i];
        const windowHashes mirroredHashes = mirror ? duplicateSignature::mirrored(self.hashes) : windowHashes {};
        auto consider = [&](quint32 j) {
            if (j == i || seenBy[j] == quint32(i))
                return;
            seenBy[j] = quint32(i);
            // Colours first, from a compact copy that stays in the cache: far
            // cheaper than the windows, and most pairs differ there (brightness
            // most often, so that part alone first).
            if (std::abs(self.colour.luma - colours[j].luma) > limits.luma)
                return;
            const auto colour = duplicateSignature::colourDifference::between(self.colour, colours[j]);
            if (!colourFits(colour, limits))
                return;
            const duplicateCandidate &other = candidates[j];
            int distance = duplicateSignature::distance(self.hashes, other.hashes);
            bool isMirror = false;
            if (mirror) {
                const int m = duplicateSignature::distance(mirroredHashes, other.hashes);
                if (m < distance) {
                    distance = m;
                    isMirror = true;
                }
            }
            if (distance > limits.hashDistance)
                return;
            out.push_back(
                { quint32(std::min<size_t>(i, j)), quint32(std::max<size_t>(i, j)), distance, isMirror, colour });
        };
        // Each distinct chunk value of the image's hashes once: its windows share many.
        for (int c = 0; c < Chunks; ++c) {
            std::array<quint32, 2 * WindowCount> values;
            int count = 0;
            auto add = [&](quint64 hash) {
                const quint32 value = chunkOf(hash, c);
                if (std::find(values.begin(), values.begin() + count, value) == values.begin() + count)
                    values[count++] = value;
            };
            for (int w = 0; w < WindowCount; ++w) {
                add(self.hashes[w]);
                if (mirror)
                    add(mirroredHashes[w]);
            }
            for (int k = 0; k < count; ++k)
                for (quint32 mask : masks)
                    index.visit(c, values[k] ^ mask, consider);
        }
    }
}

} // namespace

duplicateLimits duplicateFinder::limitsFor(int strictness)
{
    // From finding more to finding fewer false pairs; the middle step is measured
    // on the near-duplicate benchmark (bench/duplicates.sh).
    static const duplicateLimits steps[MaxStrictness] = {
        { 13, 60.f, 0.8f, 2.0f },
        { 11, 55.f, 0.7f, 1.85f },
        { 10, 50.f, 0.6f, 1.7f },
        { 8, 45.f, 0.5f, 1.55f },
        { 6, 40.f, 0.4f, 1.4f },
    };
    return steps[std::clamp(strictness, MinStrictness, MaxStrictness) - 1];
}

bool duplicateFinder::isBetter(const duplicateCandidate &a, const duplicateCandidate &b)
{
    if (a.pixels != b.pixels)
        return a.pixels > b.pixels;
    if (a.fileSize != b.fileSize)
        return a.fileSize > b.fileSize;
    if (a.modified != b.modified)
        return a.modified < b.modified;
    return QString::compare(a.path, b.path) < 0;
}

std::vector<duplicateGroup> duplicateFinder::group(
    const std::vector<duplicateCandidate> &candidates, const options &opts)
{
    const size_t n = candidates.size();
    if (n < 2)
        return {};
    const duplicateLimits limits = limitsFor(opts.strictness);
    const chunkIndex index(candidates);
    std::vector<duplicateSignature::colourSummary> colours(n);
    for (size_t i = 0; i < n; ++i)
        colours[i] = candidates[i].colour;
    const std::vector<quint32> masks = masksUpTo(ProbeRadius);

    // Pairs, found in slices on every thread.
    const int threads = std::max(
        1, std::min<int>(opts.threads > 0 ? opts.threads : QThread::idealThreadCount(), int((n + 255) / 256)));
    std::vector<std::vector<edge>> found(threads);
    std::atomic<bool> stop { false };
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            const size_t begin = n * t / threads;
            const size_t end = n * (t + 1) / threads;
            pool.emplace_back([&, t, begin, end] {
                findPairs(
                    candidates, colours, index, masks, limits, opts.mirror, begin, end, opts.aborted, stop, found[t]);
            });
        }
        for (std::thread &thread : pool)
            thread.join();
    }
    if (stop)
        return {};

    std::vector<edge> edges;
    for (std::vector<edge> &part : found)
        edges.insert(edges.end(), part.begin(), part.end());
    std::sort(
        edges.begin(), edges.end(), [](const edge &x, const edge &y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    edges.erase(
        std::unique(edges.begin(), edges.end(), [](const edge &x, const edge &y) { return x.a == y.a && x.b == y.b; }),
        edges.end());

    // Best first: each file that no better file took leads a group of the
    // files near it that are still free.
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = quint32(i);
    std::sort(order.begin(), order.end(), [&](quint32 x, quint32 y) { return isBetter(candidates[x], candidates[y]); });
    std::vector<quint32> rank(n);
    for (size_t r = 0; r < n; ++r)
        rank[order[r]] = quint32(r);

    std::vector<quint32> firstEdge(n + 1, 0);
    for (const edge &e : edges) {
        ++firstEdge[e.a + 1];
        ++firstEdge[e.b + 1];
    }
    for (size_t i = 0; i < n; ++i)
        firstEdge[i + 1] += firstEdge[i];
    std::vector<quint32> fill(firstEdge.begin(), firstEdge.end() - 1);
    std::vector<quint32> adjacent(edges.size() * 2);
    for (quint32 e = 0; e < edges.size(); ++e) {
        adjacent[fill[edges[e].a]++] = e;
        adjacent[fill[edges[e].b]++] = e;
    }

    std::vector<bool> taken(n, false);
    std::vector<duplicateGroup> groups;
    for (quint32 leader : order) {
        if (taken[leader] || firstEdge[leader] == firstEdge[leader + 1])
            continue;
        duplicateGroup group;
        group.members.push_back({ int(leader), 0, {}, false });
        for (quint32 k = firstEdge[leader]; k < firstEdge[leader + 1]; ++k) {
            const edge &e = edges[adjacent[k]];
            const quint32 other = e.a == leader ? e.b : e.a;
            if (taken[other])
                continue;
            group.members.push_back({ int(other), e.distance, e.colour, e.mirrored });
        }
        if (group.members.size() < 2)
            continue;
        for (const duplicateMember &m : group.members)
            taken[m.index] = true;
        std::sort(group.members.begin() + 1, group.members.end(),
            [&](const duplicateMember &x, const duplicateMember &y) { return rank[x.index] < rank[y.index]; });
        groups.push_back(std::move(group));
    }
    std::sort(groups.begin(), groups.end(), [&](const duplicateGroup &x, const duplicateGroup &y) {
        return QString::compare(candidates[x.best().index].path, candidates[y.best().index].path) < 0;
    });
    return groups;
}
