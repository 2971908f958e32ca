// SD_VECTOR_CLONES before a function with batch loops: the function is built twice, for
// AVX2 and for the baseline (SSE2), and the loader picks the one the processor runs. Both do
// the same IEEE operations in the same order, so they give the same bits; no FMA is enabled.
#pragma once

// The loader picks the clone before ThreadSanitizer has started, and the sanitizer's
// instrumented resolver crashes there; its builds keep the default clone alone.
#if defined(__SANITIZE_THREAD__)
#define SD_VECTOR_CLONES
#else
#define SD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
