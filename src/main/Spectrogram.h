// The spectrogram of the whole SignalBuffer at the current ZoomLevel: 1024 time columns
// (a frame every 128 samples, 128 << ZoomLevel samples long) × 64 << ZoomLevel rows, plus
// the energy of each column and of each row and three peaks (each at least 1).
//
//   BuildSpectrogram();   // value at column c, row r: Spectrogram[c * SpectrogramRows() + r]
//                         //   and the same in SpectrogramByRow[r * SpectrogramColumns + c]
#pragma once
#include <cstdint>
#include <functional>

#include "main/SignalStore.h"

// 64 << ZoomLevel.
constexpr int32_t SpectrogramRows(int32_t zoom) { return 64 << zoom; }

constexpr int32_t SpectrogramColumns = 1024;
constexpr int32_t ColumnStep = 128;  // samples between the starts of neighbouring columns
constexpr int32_t MaxSpectrogramRows = SpectrogramRows(MaxZoomLevel);

extern uint16_t Spectrogram[SpectrogramColumns * MaxSpectrogramRows];
// The values again, row after row, for drawing the image a line at a time.
extern uint16_t SpectrogramByRow[SpectrogramColumns * MaxSpectrogramRows];
extern int32_t SpectrogramPeak;
extern int32_t ColumnEnergy[SpectrogramColumns];
extern int32_t ColumnEnergyPeak;
extern int32_t RowEnergy[MaxSpectrogramRows];  // entries from the current row count on are kept
extern int32_t RowEnergyPeak;

// Rebuilds every result above for ZoomLevel, spread over the machine's cores. Needs the
// transform tables (BuildTransformTables) to be built first. `aside`, when given, runs on
// the calling thread while the other threads start on the build, which the calling thread
// then joins: work that needs none of the results, done in the build's time. It may read the
// signal but must write neither it nor the results.
void BuildSpectrogram(const std::function<void()>& aside = nullptr);
// Before the first build: makes the build's threads and their working memory, and writes the
// values (still all zero) once, which the first build does otherwise. Start-up calls it while
// the signal is still being made.
void PrepareSpectrogramBuild();
// The build's threads (made by PrepareSpectrogramBuild or the first build), for other work
// of the window's thread between builds.
class WorkerPool;
WorkerPool& SpectrogramPool();
// Remakes SpectrogramByRow from Spectrogram's first `rows` rows; each build does it, and
// whatever writes Spectrogram otherwise calls it before the image is drawn.
void CopySpectrogramByRow(int32_t rows);
// How many builds have run in this process: what a run of zoom changes cost.
uint32_t SpectrogramBuilds();

// How many threads a build uses, the calling thread included: 0 (the default) means one
// for each core; larger counts are capped at that.
void SetSpectrogramThreads(int32_t count);
int32_t SpectrogramThreads();

// The build uses AVX2 where the processor has it; forcing the portable path lets tests
// and benchmarks compare the two. Both give identical results.
void ForcePortableSpectrogram(bool portable);
bool SpectrogramUsesAvx2();
