#include "arrangement/somcellindex.h"

#include <immintrin.h>

#include <atomic>
#include <cstdint>

// The distance loops of the cell search. Every lane sums its squares in
// component order with a separate multiply and add, in the generic and in the
// AVX2 variant alike (never a fused multiply-add, which rounds once instead of
// twice), so both give the bits of a plain scalar loop.

namespace
{

constexpr unsigned lanes = somCellIndex<double>::laneGroup;
// Components summed between two checks against the limit.
constexpr unsigned checkInterval = 3;

unsigned leafDistancesGeneric(
    const double *v, const double *leaf, unsigned dims, double limit, unsigned mask, double *sums)
{
    for (unsigned lane = 0; lane < lanes; ++lane)
        sums[lane] = 0.0;
    for (unsigned k = 0; k < dims; ++k) {
        const double vk = v[k];
        const double *column = leaf + k * lanes;
        for (unsigned lane = 0; lane < lanes; ++lane) {
            const double diff = vk - column[lane];
            sums[lane] += diff * diff;
        }
        if (k % checkInterval == checkInterval - 1) {
            unsigned within = 0;
            for (unsigned lane = 0; lane < lanes; ++lane)
                within |= unsigned(!(sums[lane] > limit)) << lane;
            if ((within & mask) == 0)
                return 0;
        }
    }
    unsigned within = 0;
    for (unsigned lane = 0; lane < lanes; ++lane)
        within |= unsigned(!(sums[lane] > limit)) << lane;
    return within & mask;
}

__attribute__((target("avx2"))) unsigned leafDistancesAvx2(
    const double *v, const double *leaf, unsigned dims, double limit, unsigned mask, double *sums)
{
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    const __m256d bound = _mm256_set1_pd(limit);
    for (unsigned k = 0; k < dims; ++k) {
        const __m256d vk = _mm256_set1_pd(v[k]);
        const __m256d diffLow = _mm256_sub_pd(vk, _mm256_loadu_pd(leaf + k * lanes));
        const __m256d diffHigh = _mm256_sub_pd(vk, _mm256_loadu_pd(leaf + k * lanes + 4));
        low = _mm256_add_pd(low, _mm256_mul_pd(diffLow, diffLow));
        high = _mm256_add_pd(high, _mm256_mul_pd(diffHigh, diffHigh));
        if (k % checkInterval == checkInterval - 1) {
            // Ordered comparison: a NaN sum never counts as past the limit.
            const unsigned past = unsigned(_mm256_movemask_pd(_mm256_cmp_pd(low, bound, _CMP_GT_OQ)))
                | unsigned(_mm256_movemask_pd(_mm256_cmp_pd(high, bound, _CMP_GT_OQ))) << 4;
            if ((~past & mask) == 0)
                return 0;
        }
    }
    _mm256_storeu_pd(sums, low);
    _mm256_storeu_pd(sums + 4, high);
    const unsigned past = unsigned(_mm256_movemask_pd(_mm256_cmp_pd(low, bound, _CMP_GT_OQ)))
        | unsigned(_mm256_movemask_pd(_mm256_cmp_pd(high, bound, _CMP_GT_OQ))) << 4;
    return ~past & mask;
}

// The box bounds may round as they like: they only decide what to skip,
// with a margin wider than any rounding of theirs.
unsigned boxDistancesGeneric(const float *v, const float *boxes, unsigned dims, float limit, float *distances)
{
    float sums[lanes] = {};
    for (unsigned k = 0; k < dims; ++k) {
        const float *lo = boxes + k * 2 * lanes;
        const float *hi = lo + lanes;
        for (unsigned lane = 0; lane < lanes; ++lane) {
            const float below = lo[lane] - v[k];
            const float above = v[k] - hi[lane];
            float gap = below > above ? below : above;
            gap = gap > 0.0f ? gap : 0.0f;
            sums[lane] += gap * gap;
        }
    }
    unsigned within = 0;
    for (unsigned lane = 0; lane < lanes; ++lane) {
        distances[lane] = sums[lane];
        within |= unsigned(!(sums[lane] > limit)) << lane;
    }
    return within;
}

__attribute__((target("avx2"))) unsigned boxDistancesAvx2(
    const float *v, const float *boxes, unsigned dims, float limit, float *distances)
{
    // Four sums side by side, so that the adds need not wait on each other.
    __m256 sums[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    const __m256 zero = _mm256_setzero_ps();
    for (unsigned k = 0; k < dims; ++k) {
        const __m256 vk = _mm256_set1_ps(v[k]);
        const __m256 below = _mm256_sub_ps(_mm256_loadu_ps(boxes + k * 2 * lanes), vk);
        const __m256 above = _mm256_sub_ps(vk, _mm256_loadu_ps(boxes + k * 2 * lanes + lanes));
        const __m256 gap = _mm256_max_ps(_mm256_max_ps(below, above), zero);
        sums[k % 4] = _mm256_add_ps(sums[k % 4], _mm256_mul_ps(gap, gap));
    }
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_add_ps(sums[2], sums[3]));
    _mm256_storeu_ps(distances, sum);
    // Ordered comparison: a NaN distance never counts as beyond the limit.
    return ~unsigned(_mm256_movemask_ps(_mm256_cmp_ps(sum, _mm256_set1_ps(limit), _CMP_GT_OQ))) & 0xffu;
}

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

std::atomic<bool> &avx2Enabled()
{
    static std::atomic<bool> enabled { processorHasAvx2() };
    return enabled;
}

} // namespace

unsigned somLeafDistances(const double *v, const double *leaf, unsigned dims, double limit, unsigned mask, double *sums)
{
    if (avx2Enabled().load(std::memory_order_relaxed))
        return leafDistancesAvx2(v, leaf, dims, limit, mask, sums);
    return leafDistancesGeneric(v, leaf, dims, limit, mask, sums);
}

unsigned somBoxDistances(const float *v, const float *boxes, unsigned dims, float limit, float *distances)
{
    if (avx2Enabled().load(std::memory_order_relaxed))
        return boxDistancesAvx2(v, boxes, dims, limit, distances);
    return boxDistancesGeneric(v, boxes, dims, limit, distances);
}

bool somUseAvx2(bool enable)
{
    const bool usable = enable && processorHasAvx2();
    avx2Enabled().store(usable, std::memory_order_relaxed);
    return usable;
}
