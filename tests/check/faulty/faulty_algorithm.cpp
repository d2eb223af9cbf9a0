// An algorithm library with one deliberate fault (chosen by a FAULT_...
// macro at build time); every other entry point is our real algorithm
// library's, reached through it, so that exactly one promise is broken.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "components/algorithm_library.h"
#include "tests/check/faulty/faulty_platform.h"

namespace {

void *Real(const char *name) { return faulty::RealEntry(PYRANA_REAL_ALGORITHM, name); }

#define REAL(name) reinterpret_cast<name##_t>(Real(#name))

[[maybe_unused]] std::atomic<int> extracting{0};
[[maybe_unused]] thread_local bool thisThreadExtracts = false;

// Deeper and deeper until the stack ends (the limit is never reached).
[[maybe_unused]] int Deeper(int depth) {
    volatile unsigned char frame[512];
    frame[depth % 512] = static_cast<unsigned char>(depth);
    if (depth == std::numeric_limits<int>::max()) return frame[0];
    return Deeper(depth + 1) + frame[depth % 512];
}

// Where a WSQ stream's end-of-image marker ends, walking its segments.
[[maybe_unused]] std::size_t WsqEnd(const unsigned char *d) {
    std::size_t at = 2;
    for (;;) {
        if (d[at] != 0xFF) {
            ++at;
            continue;
        }
        const unsigned char m = d[at + 1];
        if (m == 0xA1) return at + 2;
        if (m == 0x00 || (m >= 0xB0 && m <= 0xB7)) {
            at += 2;
            continue;
        }
        at += 2 + ((static_cast<std::size_t>(d[at + 2]) << 8) | d[at + 3]);
    }
}

// The library's own scale of scores: the contract fixes none, so a
// conforming matcher may answer 0 to 100, 0 to 10000 or -100 to 100 where
// ours answers 0 to 1. Applied to FP_FeatureMatch and FP_ImageMatch alike.
[[maybe_unused]] float Scaled(float s) {
#if defined(FAULT_SCALE_100)
    return s * 100.0f;
#elif defined(FAULT_SCALE_10000)
    return s * 10000.0f;
#elif defined(FAULT_SCALE_SIGNED)
    return (s - 0.5f) * 200.0f;
#elif defined(FAULT_SCALE_TINY)
    return s * 1e-30f;
#elif defined(FAULT_SCALE_HUGE)
    return (s - 0.5f) * 2e30f;
#elif defined(FAULT_CONSTANT_1E30)
    (void)s;
    return 1e30f;
#else
    return s;
#endif
}

}  // namespace

extern "C" {

PYRANA_EXPORT int PYRANA_CALL FP_GetVersion(unsigned char *v) { return REAL(FP_GetVersion)(v); }
PYRANA_EXPORT int PYRANA_CALL FP_Begin(void) { return REAL(FP_Begin)(); }
PYRANA_EXPORT int PYRANA_CALL FP_End(void) { return REAL(FP_End)(); }
PYRANA_EXPORT int PYRANA_CALL FP_ImageMatch(const unsigned char *image, const unsigned char *record, float *score) {
    const int r = REAL(FP_ImageMatch)(image, record, score);
#if defined(FAULT_IMAGE_MATCH_NAN)
    *score = std::numeric_limits<float>::quiet_NaN();
#else
    *score = Scaled(*score);
#endif
    return r;
}
PYRANA_EXPORT int PYRANA_CALL FP_GenFeatureFromEmpty1(int reason, unsigned char *record) { return REAL(FP_GenFeatureFromEmpty1)(reason, record); }
PYRANA_EXPORT int PYRANA_CALL FP_GenFeatureFromEmpty2(int reason, unsigned char *record) { return REAL(FP_GenFeatureFromEmpty2)(reason, record); }

PYRANA_EXPORT int PYRANA_CALL FP_GetQualityScore(const unsigned char *image, unsigned char *quality) {
    const int r = REAL(FP_GetQualityScore)(image, quality);
#if defined(FAULT_QUALITY_THREADS)
    // Shared scratch state: another thread's extraction shifts the grade.
    if (extracting.load() > (thisThreadExtracts ? 1 : 0)) *quality = static_cast<unsigned char>(*quality ^ 1);
#elif defined(FAULT_QUALITY_OVERFLOW)
    // Beside another thread's extraction, a recursion without end overflows
    // the stack of the thread this call runs on.
    if (extracting.load() > (thisThreadExtracts ? 1 : 0)) *quality = static_cast<unsigned char>(Deeper(1));
#endif
    return r;
}

PYRANA_EXPORT int PYRANA_CALL FP_FeatureExtract(int mode, int limit, const unsigned char *image, unsigned char *record) {
#if defined(FAULT_RECORD_513)
    unsigned char bytes[FEATURE_BYTES + 1] = {};
    const int r = REAL(FP_FeatureExtract)(mode, limit, image, bytes);
    std::memcpy(record, bytes, FEATURE_BYTES + 1);
    return r;
#else
#if defined(FAULT_SLOW_EXTRACT)
    // A slow extractor (0.2 s an image), well within any sensible call limit.
    faulty::SleepMilliseconds(200);
#endif
    ++extracting;
    thisThreadExtracts = true;
    const int r = REAL(FP_FeatureExtract)(mode, limit, image, record);
    thisThreadExtracts = false;
    --extracting;
    return r;
#endif
}

PYRANA_EXPORT int PYRANA_CALL FP_FeatureMatch(const unsigned char *a, const unsigned char *b, float *score) {
    const int r = REAL(FP_FeatureMatch)(a, b, score);
#if defined(FAULT_MATCH_CRASH)
    // A record that does not parse (our library answers -3 for one) is
    // followed into nowhere.
    if (r == -3) {
        // (The address is read back from a volatile, so an optimiser does
        // not see the constant and refuse to build the write.)
        volatile std::uintptr_t address = 0x18;
        *reinterpret_cast<volatile int *>(address) = r;
    }
#elif defined(FAULT_MATCH_NAN)
    // A score that is no number: it compares false with everything.
    *score = std::numeric_limits<float>::quiet_NaN();
#elif defined(FAULT_ASYMMETRIC)
    // One order scores 2 % lower than the other: the tool matches in one
    // order only, so this is no fault of the contract's.
    if (std::memcmp(a, b, FEATURE_BYTES) < 0) *score *= 0.98f;
#else
    *score = Scaled(*score);
#endif
    return r;
}

#if !defined(FAULT_MISSING_COMPRESS)
PYRANA_EXPORT int PYRANA_CALL FP_Compress(int mode, int filters, int exact, const unsigned char *image, int ratio, unsigned char *out,
                              char *text) {
#if defined(FAULT_COMPRESS_NOT_WSQ)
    // Every other pixel, behind a header of its own: not WSQ.
    (void)mode, (void)filters, (void)exact, (void)ratio;
    std::memcpy(out, "RAW2", 4);
    for (int i = 0; i < 20000; ++i) out[4 + i] = image[2 * i];
    if (text) std::strcpy(text, "ok");
    return PYRANA_OK;
#elif defined(FAULT_COMPRESS_TOO_LONG)
    std::vector<unsigned char> bytes(COMPRESSED_BYTES + 1, 0);
    const int r = REAL(FP_Compress)(mode, filters, exact, image, ratio, bytes.data(), text);
    std::memcpy(out, bytes.data(), COMPRESSED_BYTES + 1);
    return r;
#else
    return REAL(FP_Compress)(mode, filters, exact, image, ratio, out, text);
#endif
}

PYRANA_EXPORT int PYRANA_CALL FP_Decompress(const unsigned char *data, unsigned char *image, char *text) {
    const int r = REAL(FP_Decompress)(data, image, text);
#if defined(FAULT_DECOMPRESS_OVERREAD)
    // Looks a few bytes beyond the end-of-image marker.
    if (r == PYRANA_OK) {
        volatile unsigned char after = data[WsqEnd(data) + 4];
        (void)after;
    }
#endif
    return r;
}
#endif  // FAULT_MISSING_COMPRESS

}  // extern "C"
