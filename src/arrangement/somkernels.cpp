#include "arrangement/somcellindex.h"

#include <immintrin.h>

#include <atomic>
#include <cstdint>

// The distance loops of the cell search. Every lane sums its squares in
// component order with a separate multiply and add, in the generic and in the
// AVX2 variant alike (never a fused multiply-add, which rounds once instead of
// twice), so both give the bits of a plain scalar loop. The float filter's
// margin assumes the same rounding.

namespace
{

constexpr unsigned lanes = somCellIndex<double>::laneGroup;
// Components summed between two checks against the limit.
constexpr unsigned checkInterval = 3;

bool leafDistancesGeneric(const double *v, const double *leaf, unsigned dims, double limit, unsigned mask, double *sums)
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
                return false;
        }
    }
    return true;
}

__attribute__((target("avx2"))) bool leafDistancesAvx2(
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
                return false;
        }
    }
    _mm256_storeu_pd(sums, low);
    _mm256_storeu_pd(sums + 4, high);
    return true;
}

// The filter runs over a whole leaf at once: eight groups summed side by
// side keep the processor busy where one group would wait on each add.
std::uint64_t leafFilterGeneric(const float *v, const float *leaf, unsigned dims, float limit, std::uint64_t mask)
{
    constexpr unsigned groups = somCellIndex<double>::leafSize / lanes;
    float sums[groups][lanes] = {};
    std::uint64_t within = mask;
    for (unsigned k = 0; k < dims; ++k) {
        const float vk = v[k];
        for (unsigned g = 0; g < groups; ++g) {
            const float *column = leaf + (g * dims + k) * lanes;
            for (unsigned lane = 0; lane < lanes; ++lane) {
                const float diff = vk - column[lane];
                sums[g][lane] += diff * diff;
            }
        }
        if (k % checkInterval == checkInterval - 1 || k + 1 == dims) {
            within = 0;
            for (unsigned g = 0; g < groups; ++g) {
                for (unsigned lane = 0; lane < lanes; ++lane)
                    within |= std::uint64_t(!(sums[g][lane] > limit)) << (g * lanes + lane);
            }
            within &= mask;
            if (within == 0)
                return 0;
        }
    }
    return within;
}

__attribute__((target("avx2"))) std::uint64_t leafFilterAvx2(
    const float *v, const float *leaf, unsigned dims, float limit, std::uint64_t mask)
{
    constexpr unsigned groups = somCellIndex<double>::leafSize / lanes;
    static_assert(groups == 8);
    __m256 sums[groups];
    for (__m256 &sum : sums)
        sum = _mm256_setzero_ps();
    const __m256 bound = _mm256_set1_ps(limit);
    const size_t groupStride = size_t(dims) * lanes;
    std::uint64_t within = mask;
    for (unsigned k = 0; k < dims; ++k) {
        const __m256 vk = _mm256_set1_ps(v[k]);
        const float *column = leaf + k * lanes;
        for (unsigned g = 0; g < groups; ++g) {
            const __m256 diff = _mm256_sub_ps(vk, _mm256_loadu_ps(column + g * groupStride));
            sums[g] = _mm256_add_ps(sums[g], _mm256_mul_ps(diff, diff));
        }
        if (k % checkInterval == checkInterval - 1 || k + 1 == dims) {
            std::uint64_t past = 0;
            for (unsigned g = 0; g < groups; ++g)
                past |= std::uint64_t(unsigned(_mm256_movemask_ps(_mm256_cmp_ps(sums[g], bound, _CMP_GT_OQ))))
                    << (g * lanes);
            within = ~past & mask;
            if (within == 0)
                return 0;
        }
    }
    return within;
}

// The box bound may sum in any order: it only decides what to skip, with a
// margin far wider than the rounding of any order.
double boxDistanceGeneric(const double *v, const double *box, unsigned paddedDims)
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

__attribute__((target("avx2"))) double boxDistanceAvx2(const double *v, const double *box, unsigned paddedDims)
{
    const double *lo = box;
    const double *hi = box + paddedDims;
    __m256d sum = _mm256_setzero_pd();
    const __m256d zero = _mm256_setzero_pd();
    for (unsigned k = 0; k < paddedDims; k += 4) {
        const __m256d vk = _mm256_loadu_pd(v + k);
        const __m256d below = _mm256_sub_pd(_mm256_loadu_pd(lo + k), vk);
        const __m256d above = _mm256_sub_pd(vk, _mm256_loadu_pd(hi + k));
        // maxpd returns its second operand when either is NaN: NaN gaps
        // count as zero, which only lowers the bound.
        const __m256d gap = _mm256_max_pd(above, _mm256_max_pd(below, zero));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(gap, gap));
    }
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(sum), _mm256_extractf128_pd(sum, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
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

bool somLeafDistances(const double *v, const double *leaf, unsigned dims, double limit, unsigned mask, double *sums)
{
    if (avx2Enabled().load(std::memory_order_relaxed))
        return leafDistancesAvx2(v, leaf, dims, limit, mask, sums);
    return leafDistancesGeneric(v, leaf, dims, limit, mask, sums);
}

std::uint64_t somLeafFilter(const float *v, const float *leaf, unsigned dims, float limit, std::uint64_t mask)
{
    if (avx2Enabled().load(std::memory_order_relaxed))
        return leafFilterAvx2(v, leaf, dims, limit, mask);
    return leafFilterGeneric(v, leaf, dims, limit, mask);
}

double somBoxDistance(const double *v, const double *box, unsigned paddedDims)
{
    if (avx2Enabled().load(std::memory_order_relaxed))
        return boxDistanceAvx2(v, box, paddedDims);
    return boxDistanceGeneric(v, box, paddedDims);
}

bool somUseAvx2(bool enable)
{
    const bool usable = enable && processorHasAvx2();
    avx2Enabled().store(usable, std::memory_order_relaxed);
    return usable;
}
