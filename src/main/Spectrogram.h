// The spectrogram of the whole SignalBuffer at the current ZoomLevel: 1024 time columns
// (a frame every 128 samples, 128 << ZoomLevel samples long) × 64 << ZoomLevel rows, plus
// the energy of each column and of each row and three peaks (each at least 1).
//
//   BuildSpectrogram();   // value at column c, row r: Spectrogram[c * SpectrogramRows() + r]
#pragma once
#include <cstdint>

constexpr int32_t SpectrogramColumns = 1024;
constexpr int32_t MaxSpectrogramRows = 1024;

extern uint16_t Spectrogram[SpectrogramColumns * MaxSpectrogramRows];
extern int32_t SpectrogramPeak;
extern int32_t ColumnEnergy[SpectrogramColumns];
extern int32_t ColumnEnergyPeak;
extern int32_t RowEnergy[MaxSpectrogramRows];  // entries from the current row count on are kept
extern int32_t RowEnergyPeak;

// 64 << ZoomLevel.
inline int32_t SpectrogramRows(int32_t zoom) { return 64 << zoom; }

// Rebuilds every result above for ZoomLevel, spread over the machine's cores.
void BuildSpectrogram();
