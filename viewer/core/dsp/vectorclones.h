#pragma once

// Hot loops are compiled for the baseline x86-64 target and for wider vector units, the best
// one picked when the program starts. Floating-point contraction is off for the whole library,
// so every version computes the same values. Not under the thread sanitizer: GCC instruments
// the clones' resolvers, which the dynamic loader runs before the sanitizer's runtime is up,
// and the program dies while being loaded.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VX_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VX_VECTOR_CLONES
#endif
