/*
 * Turns 16-bit samples into a grid of spectral values with an integer-only radix-2 transform.
 * BuildReferenceSpectrogram cuts the signal into 1024 overlapping or adjoining frames, stretches
 * each to 2048 values and passes it to ReferenceTransformFrame, whose output fills one column.
 * Column sums, row sums and the peaks are taken once the grid is full. The tables are shared and
 * read-only after their first use, while the transform's work arrays belong to the calling thread.
 */
#include "support/reference/ReferenceSpectrogram.h"

#include <cmath>
#include <numbers>

namespace {

// The literals 11, 1024, 512 and 2048 further down all follow from N = 2^11, so N can't change
// alone.
constexpr int32_t N = 2048;
constexpr int32_t SignalLength = 131072;
constexpr int32_t Columns = 1024;

ReferenceTables BuildTables()
{
    ReferenceTables t{};
    for (int32_t i = 0; i < N; ++i) {
        int32_t rest = i;
        int32_t r = 0;
        // Reverses 11 bits: 1 becomes 1024 and 3 becomes 1536.
        for (int32_t b = 0; b < 11; ++b) {
            r = r * 2 + (rest & 1);
            rest >>= 1;
        }
        t.BitReverse[i] = static_cast<uint16_t>(r);
    }
    for (int32_t i = 0; i < N; ++i) {
        const long double angle = static_cast<long double>(i) / 2048 * 2 * std::numbers::pi_v<long double>;
        // A scale of 32767 keeps cos 0 within int16_t; 32768 would not fit.
        t.Cosine[i] = static_cast<int16_t>(std::nearbyint(std::cos(angle) * 32767));
    }
    return t;
}

int32_t Q15(int32_t a, int32_t w)
{
    // The shift rounds towards minus infinity, and a factor of 32767 is just under one: 1000 gives
    // 999, and -1 stays -1.
    const int64_t product = static_cast<int64_t>(a) * w;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product >> 15)));
}

int32_t Add(int32_t a, int32_t b)
{
    // Unsigned arithmetic wraps modulo 2^32, where signed overflow would be undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t Sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t SampleAt(const int16_t* signal, int32_t position)
{
    return position < SignalLength ? signal[position] : 0;
}

} // namespace

const ReferenceTables& ReferenceTransformTables()
{
    static const ReferenceTables tables = BuildTables();
    return tables;
}

uint32_t ReferenceSquareRoot(uint32_t v)
{
    uint32_t f = 0;
    // For v = 10, bits 4 and above fail, 2 passes (4 <= 10), then 1 passes (9 <= 10), giving 3.
    // The largest trial, 65535, still squares within 32 bits.
    for (uint32_t bit = 32768; bit >= 1; bit /= 2) {
        const uint32_t trial = f + bit;
        if (trial * trial <= v)
            f = trial;
    }
    return f;
}

void ReferenceTransformFrame(const int16_t input[2048], uint16_t output[1024])
{
    const ReferenceTables& t = ReferenceTransformTables();
    static thread_local int32_t re[N], im[N];
    for (int32_t k = 0; k < N; ++k) {
        re[k] = input[k];
        im[k] = 0;
    }
    int32_t half = 1024;
    int32_t groups = 1;
    for (int32_t stage = 0; stage < 11; ++stage) {
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t start = 2 * half * g;
            // Input is in natural order, so the factors are taken in bit-reversed order: group 1
            // looks up entry 2, which is 512, a quarter turn.
            const int32_t idx = t.BitReverse[start / half];
            const int32_t wr = t.Cosine[idx];
            // A quarter turn ahead in the cosine table gives minus the sine.
            const int32_t wi = t.Cosine[(idx + 512) % 2048];
            for (int32_t j = start; j < start + half; ++j) {
                const int32_t p = j + half;
                const int32_t ar = re[j];
                const int32_t ai = im[j];
                const int32_t tr = Sub(Q15(re[p], wr), Q15(im[p], wi));
                const int32_t ti = Add(Q15(re[p], wi), Q15(im[p], wr));
                re[j] = Add(ar, tr);
                im[j] = Add(ai, ti);
                re[p] = Sub(ar, tr);
                im[p] = Sub(ai, ti);
            }
        }
        half /= 2;
        groups *= 2;
    }
    for (int32_t j = 0; j < 1024; ++j) {
        // Results lie in bit-reversed order; j + 1 skips bin 0, the constant part.
        const int32_t c = t.BitReverse[j + 1];
        int64_t s = static_cast<int64_t>(im[c]) * im[c] - static_cast<int64_t>(re[c]) * re[c];
        if (s < 0)
            s = -s;
        // Dropping 20 bits before the root divides the result by 1024.
        const auto v = static_cast<uint32_t>(static_cast<uint64_t>(s) >> 20);
        output[j] = static_cast<uint16_t>(ReferenceSquareRoot(v));
    }
}

ReferenceSpectrogram BuildReferenceSpectrogram(const int16_t* signal, int32_t zoom)
{
    const int32_t frame = 128 << zoom;
    // frame * repeat is 2048 for zoom 0 to 4: 128 samples sixteen times each, up to 2048 once. At
    // zoom 5 repeat would be 0 and input would stay unfilled.
    const int32_t repeat = 16 >> zoom;
    ReferenceSpectrogram r;
    // Half the frame length, so the last row is the frame's highest distinct frequency: bin 64 for
    // 128 samples.
    r.Rows = 64 << zoom;
    r.Cells.assign(static_cast<size_t>(Columns) * r.Rows, 0);
    r.ColumnEnergy.assign(Columns, 0);
    r.RowEnergy.assign(r.Rows, 0);
    int16_t input[N];
    uint16_t output[1024];
    for (int32_t c = 0; c < Columns; ++c) {
        for (int32_t a = 0; a < frame; ++a) {
            // Columns start 128 samples apart. The last starts at 130944, so above zoom 0 its
            // frame runs past the signal and is padded with zeros.
            const auto s = static_cast<int16_t>(SampleAt(signal, c * 128 + a));
            for (int32_t q = 0; q < repeat; ++q)
                input[a * repeat + q] = s;
        }
        ReferenceTransformFrame(input, output);
        for (int32_t row = 0; row < r.Rows; ++row)
            r.Cells[static_cast<size_t>(c) * r.Rows + row] = output[row];
    }
    // Peaks start at 1, so silence never yields a zero peak.
    r.Peak = 1;
    for (uint16_t v : r.Cells)
        if (v > r.Peak)
            r.Peak = v;
    r.ColumnEnergyPeak = 1;
    for (int32_t c = 0; c < Columns; ++c) {
        int32_t sum = 0;
        for (int32_t row = 0; row < r.Rows; ++row)
            sum += r.Cells[static_cast<size_t>(c) * r.Rows + row];
        r.ColumnEnergy[c] = sum;
        if (sum > r.ColumnEnergyPeak)
            r.ColumnEnergyPeak = sum;
    }
    r.RowEnergyPeak = 1;
    for (int32_t row = 0; row < r.Rows; ++row) {
        int32_t sum = 0;
        for (int32_t c = 0; c < Columns; ++c)
            sum += r.Cells[static_cast<size_t>(c) * r.Rows + row];
        r.RowEnergy[row] = sum;
        if (sum > r.RowEnergyPeak)
            r.RowEnergyPeak = sum;
    }
    return r;
}
