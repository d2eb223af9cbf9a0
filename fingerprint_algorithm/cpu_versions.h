// Where the processor has 256-bit vectors (AVX2), a hot loop of the
// extraction gets a second copy that uses them, chosen when the library
// loads (GCC's function versions, resolved through glibc's ifunc). Without
// FMA, so that every copy gives the very same sums and so the very same
// records. Not in sanitizer builds: the choice runs before
// ThreadSanitizer's runtime is up. Elsewhere (Clang, Windows, sanitizers)
// the portable copy alone is built.
#pragma once

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define FPR_AVX2_VERSIONS 1
// A function compiled twice, for AVX2 and for the baseline.
#define FPR_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FPR_AVX2_CLONES
#endif
