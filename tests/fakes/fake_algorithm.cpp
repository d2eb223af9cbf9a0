// Scriptable stand-in for the algorithm library. Built twice: complete, and
// (FAKE_PARTIAL) lacking FP_End and FP_GenFeatureFromEmpty1.
#include <cstring>

#include "components/algorithm_library.h"
#include "tests/fakes/fake_control.h"

using fakes::TheControl;

namespace {
std::intptr_t P(const void *p) { return reinterpret_cast<std::intptr_t>(p); }

template <typename T>
T Next(std::deque<T> &queue, T fallback) {
    if (queue.empty()) return fallback;
    T v = queue.front();
    queue.pop_front();
    return v;
}
}  // namespace

// Leaves a mark in the log when the library is really unloaded.
__attribute__((destructor)) static void MarkUnloaded() { TheControl().Record("unload:ID_Fpr", {}); }

extern "C" {

PYRANA_EXPORT int PYRANA_CALL FP_GetVersion(unsigned char *v) {
    auto &control = TheControl();
    const int r = control.Record("FP_GetVersion", {P(v)});
    std::lock_guard<std::mutex> guard(control.mutex);
    std::memcpy(v, control.version, 4);
    return r;
}
PYRANA_EXPORT int PYRANA_CALL FP_Begin(void) { return TheControl().Record("FP_Begin", {}); }

PYRANA_EXPORT int PYRANA_CALL FP_FeatureExtract(int a, int b, const unsigned char *image, unsigned char *feature) {
    const int r = TheControl().Record("FP_FeatureExtract", {a, b, P(image), P(feature)});
    // A record that says which image it came from: its first pixel bytes.
    std::memset(feature, 0, FEATURE_BYTES);
    std::memcpy(feature, image, 16);
    return r;
}

PYRANA_EXPORT int PYRANA_CALL FP_FeatureMatch(const unsigned char *f1, const unsigned char *f2, float *score) {
    auto &control = TheControl();
    const int r = control.Record("FP_FeatureMatch", {P(f1), P(f2), P(score)});
    std::lock_guard<std::mutex> guard(control.mutex);
    *score = Next(control.featureScores, control.defaultFeatureScore);
    return r;
}

PYRANA_EXPORT int PYRANA_CALL FP_ImageMatch(const unsigned char *image, const unsigned char *feature, float *score) {
    auto &control = TheControl();
    const int r = control.Record("FP_ImageMatch", {P(image), P(feature), P(score)});
    std::lock_guard<std::mutex> guard(control.mutex);
    *score = Next(control.imageScores, control.defaultImageScore);
    return r;
}

PYRANA_EXPORT int PYRANA_CALL FP_Compress(int a, int b, int c, const unsigned char *image, int ratio,
                                          unsigned char *out, char *text) {
    const int r = TheControl().Record("FP_Compress", {a, b, c, P(image), ratio, P(out), P(text)});
    std::memcpy(out, image, 64);
    std::strcpy(text, "compressed");
    return r;
}

PYRANA_EXPORT int PYRANA_CALL FP_Decompress(const unsigned char *data, unsigned char *image, char *text) {
    auto &control = TheControl();
    const int r = control.Record("FP_Decompress", {P(data), P(image), P(text)});
    std::lock_guard<std::mutex> guard(control.mutex);
    control.capturedInput.assign(data, data + control.captureInputBytes);
    if (r == 1) std::memcpy(image, control.decompressed.data(), IMAGE_BYTES);
    std::strcpy(text, "decompressed");
    return r;
}

PYRANA_EXPORT int PYRANA_CALL FP_GetQualityScore(const unsigned char *image, unsigned char *quality) {
    auto &control = TheControl();
    const int r = control.Record("FP_GetQualityScore", {P(image), P(quality)});
    std::lock_guard<std::mutex> guard(control.mutex);
    *quality = static_cast<unsigned char>(Next(control.qualities, control.defaultQuality));
    return r;
}

#ifndef FAKE_PARTIAL
PYRANA_EXPORT int PYRANA_CALL FP_GenFeatureFromEmpty1(int reason, unsigned char *feature) {
    const int r = TheControl().Record("FP_GenFeatureFromEmpty1", {reason, P(feature)});
    std::memset(feature, 0, FEATURE_BYTES);
    return r;
}
#endif
PYRANA_EXPORT int PYRANA_CALL FP_GenFeatureFromEmpty2(int reason, unsigned char *feature) {
    return TheControl().Record("FP_GenFeatureFromEmpty2", {reason, P(feature)});
}
#ifndef FAKE_PARTIAL
PYRANA_EXPORT int PYRANA_CALL FP_End(void) { return TheControl().Record("FP_End", {}); }
#endif

}  // extern "C"
