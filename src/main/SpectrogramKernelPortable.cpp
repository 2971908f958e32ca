// The batch transform in plain C++, for processors without AVX2: the same order of work
// as the AVX2 kernel, each lane computed with the transform's own integer formulas.
#include "main/SpectrogramKernel.h"
#include "main/Transform.h"
#include "shell/WrapAround.h"

#define SD_LANES_TARGET
#include "main/SpectrogramBatch.h"

namespace {

// One 32-bit value for each of KernelLanes frames, all taken at the same position in their frames.
struct PortableVector {
    int32_t Lane[KernelLanes];
};

// A single pair serves every lane, since Rotate turns all frames by the same factor.
struct PortableTwiddle {
    int32_t Wr, Wi;
};

struct PortableLanes {
    using V = PortableVector;
    using Twiddle = PortableTwiddle;

    static V Zero() { return {}; }

    static V Add(const V& a, const V& b)
    {
        V r;
        for (int32_t k = 0; k < KernelLanes; ++k)
            r.Lane[k] = WrapAdd(a.Lane[k], b.Lane[k]);
        return r;
    }

    static V Sub(const V& a, const V& b)
    {
        V r;
        for (int32_t k = 0; k < KernelLanes; ++k)
            r.Lane[k] = WrapSub(a.Lane[k], b.Lane[k]);
        return r;
    }

    static V Max(const V& a, const V& b)
    {
        V r;
        for (int32_t k = 0; k < KernelLanes; ++k)
            r.Lane[k] = a.Lane[k] > b.Lane[k] ? a.Lane[k] : b.Lane[k];
        return r;
    }

    // Not an identity: the shift rounds down, so 1 becomes 0 while -1 stays -1. Returning the
    // input unchanged would therefore alter the results.
    static V MulUnit(const V& a)
    {
        V r;
        for (int32_t k = 0; k < KernelLanes; ++k)
            r.Lane[k] = Q15(a.Lane[k], 32767);
        return r;
    }

    // Not the negation of MulUnit: 1 gives -1 here but 0 there, because both round down.
    static V MulMinusUnit(const V& a)
    {
        V r;
        for (int32_t k = 0; k < KernelLanes; ++k)
            r.Lane[k] = Q15(a.Lane[k], -32767);
        return r;
    }

    static Twiddle LoadTwiddle(const TwiddlePack& pack) { return { pack.Wr, pack.Wi }; }

    static void Rotate(const V& re, const V& im, const Twiddle& w, V& tr, V& ti)
    {
        for (int32_t k = 0; k < KernelLanes; ++k) {
            // Each product is shifted before the two are combined, as in the transform's RunStage;
            // shifting the combined sum would round differently. The next line reads both inputs
            // again, so tr must not be the same object as re or im.
            tr.Lane[k] = WrapSub(Q15(re.Lane[k], w.Wr), Q15(im.Lane[k], w.Wi));
            ti.Lane[k] = WrapAdd(Q15(re.Lane[k], w.Wi), Q15(im.Lane[k], w.Wr));
        }
    }

    // Lane k reads from the frame that starts 128 * k samples after p, so neighbouring frames
    // overlap in memory: out[3].Lane[2] is p[259].
    static void LoadEight(const int16_t* p, V out[8])
    {
        for (int32_t i = 0; i < 8; ++i)
            for (int32_t k = 0; k < KernelLanes; ++k)
                out[i].Lane[k] = p[128 * k + i];
    }

    static V Magnitudes(const V& re, const V& im)
    {
        V r;
        for (int32_t k = 0; k < KernelLanes; ++k) {
            // The squares need 64 bits, as one alone can reach 2^62. After the shift only the low
            // 32 bits go into the root, which is then at most 65535. With im 4096 and re 0, 2^24
            // >> 20 is 16 and the magnitude 4.
            int64_t s = static_cast<int64_t>(im.Lane[k]) * im.Lane[k] - static_cast<int64_t>(re.Lane[k]) * re.Lane[k];
            if (s < 0)
                s = -s;
            r.Lane[k] = static_cast<int32_t>(IntegerSquareRoot(static_cast<uint32_t>(static_cast<uint64_t>(s) >> 20)));
        }
        return r;
    }

    static int32_t MaxLane(const V& v)
    {
        int32_t m = v.Lane[0];
        for (int32_t k = 1; k < KernelLanes; ++k)
            if (v.Lane[k] > m)
                m = v.Lane[k];
        return m;
    }

    static void StoreLanes(const V& v, int32_t* out)
    {
        for (int32_t k = 0; k < KernelLanes; ++k)
            out[k] = v.Lane[k];
    }

    // Writes rows i to i + 7 of KernelLanes neighbouring columns, one column a lane. Row energies
    // are added to what rowEnergy already holds, so they build up over successive calls.
    static void StoreRows(const V f[8], uint16_t* column0, int32_t rows, int32_t* rowEnergy)
    {
        for (int32_t i = 0; i < 8; ++i)
            for (int32_t k = 0; k < KernelLanes; ++k) {
                // Columns are stored one after another, `rows` values each: with 512 rows, lane 2
                // and i 3 land at index 1027.
                column0[static_cast<size_t>(k) * rows + i] = static_cast<uint16_t>(f[i].Lane[k]);
                rowEnergy[i] += f[i].Lane[k];
            }
    }
};

} // namespace

void TransformBatchPortable(const KernelJob& job, int32_t firstColumn, const int16_t* frames,
    KernelScratch& scratch, KernelTotals& totals)
{
    BatchTransform<PortableLanes>::Run(job, firstColumn, frames, scratch, totals);
}
