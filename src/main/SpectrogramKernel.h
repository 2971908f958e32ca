// The inner work of the spectrogram build: the transforms of eight neighbouring columns
// side by side, one column in each lane, so that all eight follow identical butterflies.
// Two versions give identical results: one on AVX2 registers and a portable one.
//
//   TransformBatchAvx2(job, firstColumn, frames, scratch, totals);
//
// Each batch writes its eight columns of job.Spectrogram and job.ColumnEnergy and adds its
// cells to totals. Batches of different columns may run at the same time on different
// threads, each with its own scratch and totals.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t KernelLanes = 8;

// One group's twiddle, in the shapes the kernels multiply by.
struct TwiddlePack {
    int32_t Wr, Wi;
    uint32_t ReImPair;  // 16-bit halves (low, high): (Wr, −Wi)
    uint32_t ImRePair;  // (Wi, Wr)
    uint32_t ReLow;     // (Wr, 0)
    uint32_t ImLow;     // (Wi, 0)
};

struct KernelJob {
    int32_t Zoom;
    const TwiddlePack* Twiddles;  // by group g = 0 .. 1023: the twiddle of bit reversal of 2g
    const uint16_t* BitReverse;
    uint16_t* Spectrogram;
    int32_t* ColumnEnergy;
};

// What one thread gathers over its batches.
struct KernelTotals {
    int32_t Peak;
    int32_t RowEnergy[1024];
};

// Work values of one batch: 2048 cells of eight real and eight imaginary parts.
struct alignas(64) KernelScratch {
    std::byte Cells[2048 * 2 * KernelLanes * sizeof(int32_t)];
};

// The frames of columns firstColumn .. firstColumn + 7: lane k reads sample a of its frame
// at frames[128 k + a], for a below 128 << job.Zoom.
void TransformBatchAvx2(const KernelJob& job, int32_t firstColumn, const int16_t* frames,
    KernelScratch& scratch, KernelTotals& totals);
void TransformBatchPortable(const KernelJob& job, int32_t firstColumn, const int16_t* frames,
    KernelScratch& scratch, KernelTotals& totals);
