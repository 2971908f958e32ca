// The built-in piece as start-up sings it, against the literal long double evaluation:
//   BM_BuildTestPiece    the program's engine: the three buffers and both echoes, its parts
//                        sung on threads side by side (its Time is the wall's, CPU the caller's)
//   BM_LiteralTestPiece  the same piece, every formula evaluated as written (the peer)
// The engine is meant to take at most 1/30 of the peer's time in the same run.
#include <benchmark/benchmark.h>

#include "main/SignalStore.h"
#include "shell/RunTime.h"
#include "support/reference/LiteralSynth.h"
#include "synth/TestPiece.h"

namespace {

void BM_BuildTestPiece(benchmark::State& state)
{
    for (auto _ : state) {
        // The generator as start-up leaves it, so every run sings the same piece.
        RandSeed = 0;
        SkipRandom(65535);
        BuildTestPiece();
        benchmark::DoNotOptimize(SignalBuffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BufferLength);
}
BENCHMARK(BM_BuildTestPiece)->Unit(benchmark::kMillisecond);

void BM_LiteralTestPiece(benchmark::State& state)
{
    for (auto _ : state) {
        LiteralSynth synth(StartUpRandSeed());
        synth.BuildTestPiece();
        benchmark::DoNotOptimize(synth.Signal.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BufferLength);
}
BENCHMARK(BM_LiteralTestPiece)->Unit(benchmark::kMillisecond);

} // namespace
