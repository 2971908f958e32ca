// A plain, literal transcription of the fixed-point transform and the spectrogram build:
// its own tables and work arrays, one column at a time, the bit-by-bit square root. It is
// slow and exists only so that the tests and the benchmarks can hold the optimised build
// against it.
//
//   uint16_t out[1024];
//   ReferenceTransformFrame(frame, out);                       // one 2048-value frame
//   ReferenceSpectrogram r = BuildReferenceSpectrogram(signal, zoom);  // 131072 samples
//
// It never touches the program's own arrays.
#pragma once
#include <cstdint>
#include <vector>

struct ReferenceTables {
    int16_t Cosine[2048];
    uint16_t BitReverse[2048];
};

// Built once, on first use.
const ReferenceTables& ReferenceTransformTables();

// 1024 magnitudes of bins 1..1024 of a frame of 2048 values.
void ReferenceTransformFrame(const int16_t input[2048], uint16_t output[1024]);

// The largest f with f² <= v, found bit by bit.
uint32_t ReferenceSquareRoot(uint32_t v);

struct ReferenceSpectrogram {
    int32_t Rows = 0;
    std::vector<uint16_t> Cells;  // column after column, Rows values each
    int32_t Peak = 0;
    std::vector<int32_t> ColumnEnergy;
    int32_t ColumnEnergyPeak = 0;
    std::vector<int32_t> RowEnergy;  // Rows entries
    int32_t RowEnergyPeak = 0;
};

// The spectrogram of signal[0..131071] (silence past its end) at a zoom level 0..4.
ReferenceSpectrogram BuildReferenceSpectrogram(const int16_t* signal, int32_t zoom);
