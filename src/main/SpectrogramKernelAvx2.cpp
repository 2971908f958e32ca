// The batch transform on AVX2: eight columns in the eight 32-bit lanes of a register.
// Only the functions below carry the AVX2 target; the caller checks the processor first.
#include <immintrin.h>

#include "main/SpectrogramKernel.h"

#define SD_LANES_TARGET __attribute__((target("avx2")))
#include "main/SpectrogramBatch.h"

namespace {

struct Avx2Twiddle {
    __m256i ReIm, ImRe, ReLow, ImLow;
};

// Q15(a, w) = (a × w) >> 15 is exact in 32-bit pieces: with a = h × 2^15 + l (h = a >> 15,
// 0 <= l < 2^15) it equals h × w + ((l × w) >> 15), and both h and l fit in 16 bits while
// |a| < 2^30 (work values stay below 2^27). The h products of a rotation pair up in one
// multiply-add of 16-bit halves; each l product is shifted on its own, as Q15 demands.
struct Avx2Lanes {
    using V = __m256i;
    using Twiddle = Avx2Twiddle;

    SD_LANES_TARGET static V Zero() { return _mm256_setzero_si256(); }
    SD_LANES_TARGET static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    SD_LANES_TARGET static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    SD_LANES_TARGET static V Max(V a, V b) { return _mm256_max_epi32(a, b); }

    // floor(a × 32767 / 32768) = a − ceil(a / 32768).
    SD_LANES_TARGET static V MulUnit(V a)
    {
        return _mm256_sub_epi32(a, _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(32767)), 15));
    }

    // floor(−a × 32767 / 32768) = floor(a / 32768) − a.
    SD_LANES_TARGET static V MulMinusUnit(V a) { return _mm256_sub_epi32(_mm256_srai_epi32(a, 15), a); }

    SD_LANES_TARGET static Twiddle LoadTwiddle(const TwiddlePack& pack)
    {
        return { _mm256_set1_epi32(static_cast<int32_t>(pack.ReImPair)), _mm256_set1_epi32(static_cast<int32_t>(pack.ImRePair)),
            _mm256_set1_epi32(static_cast<int32_t>(pack.ReLow)), _mm256_set1_epi32(static_cast<int32_t>(pack.ImLow)) };
    }

    SD_LANES_TARGET static void Rotate(V re, V im, const Twiddle& w, V& tr, V& ti)
    {
        const V lowMask = _mm256_set1_epi32(0x7FFF);
        // (re >> 15, im >> 15) as the low and high 16-bit halves of each lane.
        const V high = _mm256_blend_epi16(_mm256_srai_epi32(re, 15), _mm256_slli_epi32(im, 1), 0xAA);
        const V reLow = _mm256_and_si256(re, lowMask);
        const V imLow = _mm256_and_si256(im, lowMask);
        const V a = _mm256_srai_epi32(_mm256_madd_epi16(reLow, w.ReLow), 15);
        const V b = _mm256_srai_epi32(_mm256_madd_epi16(imLow, w.ImLow), 15);
        const V c = _mm256_srai_epi32(_mm256_madd_epi16(reLow, w.ImLow), 15);
        const V d = _mm256_srai_epi32(_mm256_madd_epi16(imLow, w.ReLow), 15);
        tr = _mm256_sub_epi32(_mm256_add_epi32(_mm256_madd_epi16(high, w.ReIm), a), b);
        ti = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(high, w.ImRe), c), d);
    }

    // An 8 × 8 transpose of 16-bit samples, widened to 32 bits.
    SD_LANES_TARGET static void LoadEight(const int16_t* p, V out[8])
    {
        __m128i a[8];
        for (int32_t k = 0; k < 8; ++k)
            a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 128 * k));
        __m128i b[8], c[8];
        for (int32_t k = 0; k < 4; ++k) {
            b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
            b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
        }
        for (int32_t k = 0; k < 2; ++k) {
            c[4 * k] = _mm_unpacklo_epi32(b[4 * k], b[4 * k + 2]);
            c[4 * k + 1] = _mm_unpackhi_epi32(b[4 * k], b[4 * k + 2]);
            c[4 * k + 2] = _mm_unpacklo_epi32(b[4 * k + 1], b[4 * k + 3]);
            c[4 * k + 3] = _mm_unpackhi_epi32(b[4 * k + 1], b[4 * k + 3]);
        }
        for (int32_t k = 0; k < 4; ++k) {
            out[2 * k] = _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(c[k], c[k + 4]));
            out[2 * k + 1] = _mm256_cvtepi16_epi32(_mm_unpackhi_epi64(c[k], c[k + 4]));
        }
    }

    // Four lanes in double precision, where every step is exact: the squares stay below
    // 2^53, the shift is a floor of a scaled value, and the square root of an integer below
    // 2^33 truncates to the integer root (see IntegerSquareRoot).
    SD_LANES_TARGET static __m128i HalfMagnitudes(__m128i re, __m128i im)
    {
        const __m256d r = _mm256_cvtepi32_pd(re);
        const __m256d i = _mm256_cvtepi32_pd(im);
        const __m256d difference = _mm256_sub_pd(_mm256_mul_pd(i, i), _mm256_mul_pd(r, r));
        const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), difference);
        __m256d v = _mm256_floor_pd(_mm256_mul_pd(size, _mm256_set1_pd(1.0 / 1048576)));
        // Keep the low 32 bits, as the 32-bit value of the plain transform does.
        const __m256d wrap = _mm256_set1_pd(4294967296.0);
        v = _mm256_sub_pd(v, _mm256_and_pd(_mm256_cmp_pd(v, wrap, _CMP_GE_OQ), wrap));
        return _mm256_cvttpd_epi32(_mm256_sqrt_pd(v));
    }

    SD_LANES_TARGET static V Magnitudes(V re, V im)
    {
        const __m128i low = HalfMagnitudes(_mm256_castsi256_si128(re), _mm256_castsi256_si128(im));
        const __m128i high = HalfMagnitudes(_mm256_extracti128_si256(re, 1), _mm256_extracti128_si256(im, 1));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }

    SD_LANES_TARGET static int32_t MaxLane(V v)
    {
        __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
        return _mm_cvtsi128_si32(m);
    }

    SD_LANES_TARGET static void StoreLanes(V v, int32_t* out) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }

    // Rows i of eight columns become eight runs of one column each: an 8 × 8 transpose of
    // 32-bit values, packed to 16 bits.
    SD_LANES_TARGET static void StoreRows(const V f[8], uint16_t* column0, int32_t rows, int32_t* rowEnergy)
    {
        V t[8], u[8], column[8];
        for (int32_t k = 0; k < 4; ++k) {
            t[2 * k] = _mm256_unpacklo_epi32(f[2 * k], f[2 * k + 1]);
            t[2 * k + 1] = _mm256_unpackhi_epi32(f[2 * k], f[2 * k + 1]);
        }
        for (int32_t k = 0; k < 2; ++k) {
            u[4 * k] = _mm256_unpacklo_epi64(t[4 * k], t[4 * k + 2]);
            u[4 * k + 1] = _mm256_unpackhi_epi64(t[4 * k], t[4 * k + 2]);
            u[4 * k + 2] = _mm256_unpacklo_epi64(t[4 * k + 1], t[4 * k + 3]);
            u[4 * k + 3] = _mm256_unpackhi_epi64(t[4 * k + 1], t[4 * k + 3]);
        }
        for (int32_t k = 0; k < 4; ++k) {
            column[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
            column[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
        }
        V sum = column[0];
        for (int32_t k = 1; k < 8; ++k)
            sum = _mm256_add_epi32(sum, column[k]);
        auto* energy = reinterpret_cast<__m256i*>(rowEnergy);
        _mm256_storeu_si256(energy, _mm256_add_epi32(_mm256_loadu_si256(energy), sum));
        for (int32_t k = 0; k < 8; k += 2) {
            // The pack interleaves 64-bit quarters; the permute puts each column's back together.
            const V packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(column[k], column[k + 1]), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column0 + static_cast<size_t>(k) * rows), _mm256_castsi256_si128(packed));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column0 + static_cast<size_t>(k + 1) * rows), _mm256_extracti128_si256(packed, 1));
        }
    }
};

} // namespace

SD_LANES_TARGET void TransformBatchAvx2(const KernelJob& job, int32_t firstColumn, const int16_t* frames,
    KernelScratch& scratch, KernelTotals& totals)
{
    BatchTransform<Avx2Lanes>::Run(job, firstColumn, frames, scratch, totals);
}
