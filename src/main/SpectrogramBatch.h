// The order of work for one batch of eight columns, shared by the kernels. Each kernel's
// source defines SD_LANES_TARGET (its functions' target attribute) and a lane type, then
// includes this file and runs BatchTransform<ItsLanes>::Run. The lane type provides:
//
//   V                               eight signed 32-bit work values, one per column
//   Twiddle, LoadTwiddle(pack)      one group's twiddle in the kernel's own shape
//   Zero, Add, Sub                  plain 32-bit wrap-around arithmetic
//   MulUnit(a), MulMinusUnit(a)     Q15(a, 32767) and Q15(a, −32767)
//   Rotate(re, im, w, tr, ti)       tr = Q15(re, Wr) − Q15(im, Wi), ti = Q15(re, Wi) + Q15(im, Wr)
//   LoadEight(p, out)               out[i] lane k = p[128 k + i], i < 8
//   Magnitudes(re, im)              the integer square root of |im² − re²| >> 20
//   Max, MaxLane                    lane-wise and overall maximum
//   StoreRows(f, column0, rows, rowEnergy)  f[i] lane k to column0[k × rows + i];
//                                           rowEnergy[i] += the sum of f[i]'s lanes
//   StoreLanes(v, out)              out[k] = lane k
//
// Why the work is less than eleven full stages per column: a frame of L samples repeated Q
// times (L × Q = 2048) keeps every run of Q positions equal through all the stages with
// half >= Q, since those treat the run's positions alike; so those stages run on L values.
// Only bins 1 to L / 2 are kept, and they sit at positions that are multiples of Q (bit
// reversal of a bin below 2048 / Q); the later stages are followed for those positions only,
// where the partner of each value is its equal neighbour.
#pragma once
#include <cstdint>

#include "main/SpectrogramKernel.h"

// Each kernel source compiles its own copy, with its own target.
namespace {

template <class Lanes>
class BatchTransform {
public:
    using V = typename Lanes::V;

    SD_LANES_TARGET static void Run(const KernelJob& job, int32_t firstColumn, const int16_t* frames,
        KernelScratch& scratch, KernelTotals& totals)
    {
        static_assert(sizeof(Cell) * 2048 == sizeof(scratch.Cells));
        Cell* cells = reinterpret_cast<Cell*>(scratch.Cells);
        const int32_t frame = 128 << job.Zoom;
        LoadFirstTwoStages(frames, frame, cells);
        for (int32_t quarter = 0; quarter < 4; ++quarter)
            TransformBlock(job.Twiddles, cells, quarter * (frame / 4), frame / 8);
        StoreColumns(job, firstColumn, cells, totals);
    }

private:
    struct Cell {
        V Re, Im;
    };

    // Blocks up to this many cells (16 KiB) stay in the first-level cache for all their
    // remaining stages.
    static constexpr int32_t CacheBlockCells = 256;

    // The first stage pairs d with d + L/2 under the twiddle 1; the second pairs d with
    // d + L/4, under 1 in the lower half and −i in the upper one. The imaginary parts are
    // still zero there, so both stages reduce to a few shifts.
    SD_LANES_TARGET static void LoadFirstTwoStages(const int16_t* frames, int32_t frame, Cell* cells)
    {
        const int32_t quarter = frame / 4;
        const V zero = Lanes::Zero();
        for (int32_t d = 0; d < quarter; d += 8) {
            V x0[8], x1[8], x2[8], x3[8];
            Lanes::LoadEight(frames + d, x0);
            Lanes::LoadEight(frames + d + quarter, x1);
            Lanes::LoadEight(frames + d + 2 * quarter, x2);
            Lanes::LoadEight(frames + d + 3 * quarter, x3);
            for (int32_t i = 0; i < 8; ++i) {
                const V t = Lanes::MulUnit(x2[i]);
                const V a = Lanes::Add(x0[i], t);
                const V c = Lanes::Sub(x0[i], t);
                const V u = Lanes::MulUnit(x3[i]);
                const V b = Lanes::Add(x1[i], u);
                const V e = Lanes::Sub(x1[i], u);
                const V tb = Lanes::MulUnit(b);
                const V te = Lanes::MulMinusUnit(e);
                cells[d + i] = { Lanes::Add(a, tb), zero };
                cells[d + i + quarter] = { Lanes::Sub(a, tb), zero };
                cells[d + i + 2 * quarter] = { c, te };
                cells[d + i + 3 * quarter] = { c, Lanes::Sub(zero, te) };
            }
        }
    }

    // The block [begin, begin + 2 × half) through the stages half, half / 2, ..., 2; the
    // last stage (half 1) is left to StoreColumns. Large blocks take one stage and split.
    SD_LANES_TARGET static void TransformBlock(const TwiddlePack* twiddles, Cell* cells, int32_t begin, int32_t half)
    {
        if (2 * half > CacheBlockCells) {
            RunStage(twiddles, cells, begin, 2 * half, half);
            TransformBlock(twiddles, cells, begin, half / 2);
            TransformBlock(twiddles, cells, begin + half, half / 2);
            return;
        }
        for (int32_t h = half; h >= 2; h /= 2)
            RunStage(twiddles, cells, begin, 2 * half, h);
    }

    SD_LANES_TARGET static void RunStage(const TwiddlePack* twiddles, Cell* cells, int32_t begin, int32_t size, int32_t half)
    {
        for (int32_t start = begin; start < begin + size; start += 2 * half) {
            const int32_t g = start / (2 * half);
            Cell* j = cells + start;
            Cell* p = j + half;
            if (g == 0) {
                for (int32_t i = 0; i < half; ++i)
                    ButterflyUnit(j[i], p[i]);
            } else if (g == 1) {
                for (int32_t i = 0; i < half; ++i)
                    ButterflyMinusI(j[i], p[i]);
            } else {
                const auto w = Lanes::LoadTwiddle(twiddles[g]);
                for (int32_t i = 0; i < half; ++i)
                    Butterfly(j[i], p[i], w);
            }
        }
    }

    // Group 0's twiddle is (32767, 0).
    SD_LANES_TARGET static void ButterflyUnit(Cell& j, Cell& p)
    {
        Combine(j, p, Lanes::MulUnit(p.Re), Lanes::MulUnit(p.Im));
    }

    // Group 1's twiddle is (0, −32767): tr = −Q15(im, −32767), ti = Q15(re, −32767).
    SD_LANES_TARGET static void ButterflyMinusI(Cell& j, Cell& p)
    {
        Combine(j, p, Lanes::Sub(Lanes::Zero(), Lanes::MulMinusUnit(p.Im)), Lanes::MulMinusUnit(p.Re));
    }

    template <class W>
    SD_LANES_TARGET static void Butterfly(Cell& j, Cell& p, const W& w)
    {
        V tr, ti;
        Lanes::Rotate(p.Re, p.Im, w, tr, ti);
        Combine(j, p, tr, ti);
    }

    SD_LANES_TARGET static void Combine(Cell& j, Cell& p, V tr, V ti)
    {
        const V ar = j.Re;
        const V ai = j.Im;
        j.Re = Lanes::Add(ar, tr);
        j.Im = Lanes::Add(ai, ti);
        p.Re = Lanes::Sub(ar, tr);
        p.Im = Lanes::Sub(ai, ti);
    }

    // The value that the full transform leaves at the bin's position. The bin sits in run
    // d of Q equal positions; the last distinct stage pairs runs 2g and 2g + 1, and each
    // later stage pairs the run's value with its equal self under the run's own twiddle.
    SD_LANES_TARGET static Cell FinalValue(const KernelJob& job, const Cell* cells, int32_t bin, int32_t repeatShift)
    {
        const int32_t d = job.BitReverse[bin] >> repeatShift;
        const int32_t even = d & ~1;
        Cell v;
        V tr, ti;
        Lanes::Rotate(cells[even + 1].Re, cells[even + 1].Im, Lanes::LoadTwiddle(job.Twiddles[even / 2]), tr, ti);
        if (d == even)
            v = { Lanes::Add(cells[even].Re, tr), Lanes::Add(cells[even].Im, ti) };
        else
            v = { Lanes::Sub(cells[even].Re, tr), Lanes::Sub(cells[even].Im, ti) };
        for (int32_t m = 1; m <= repeatShift; ++m) {
            Lanes::Rotate(v.Re, v.Im, Lanes::LoadTwiddle(job.Twiddles[d << (m - 1)]), tr, ti);
            v = { Lanes::Add(v.Re, tr), Lanes::Add(v.Im, ti) };
        }
        return v;
    }

    SD_LANES_TARGET static void StoreColumns(const KernelJob& job, int32_t firstColumn, const Cell* cells, KernelTotals& totals)
    {
        const int32_t rows = 64 << job.Zoom;
        const int32_t repeatShift = 4 - job.Zoom;
        uint16_t* column0 = job.Spectrogram + static_cast<size_t>(firstColumn) * rows;
        V columnSum = Lanes::Zero();
        V peak = Lanes::Zero();
        for (int32_t r0 = 0; r0 < rows; r0 += 8) {
            V f[8];
            for (int32_t i = 0; i < 8; ++i) {
                const Cell v = FinalValue(job, cells, r0 + i + 1, repeatShift);
                f[i] = Lanes::Magnitudes(v.Re, v.Im);
                columnSum = Lanes::Add(columnSum, f[i]);
                peak = Lanes::Max(peak, f[i]);
            }
            Lanes::StoreRows(f, column0 + r0, rows, totals.RowEnergy + r0);
        }
        Lanes::StoreLanes(columnSum, job.ColumnEnergy + firstColumn);
        const int32_t batchPeak = Lanes::MaxLane(peak);
        if (batchPeak > totals.Peak)
            totals.Peak = batchPeak;
    }
};

} // namespace
