// Capture and algorithm entry points that do no work, bound straight into
// the tool's entry tables, so that a benchmark of a preview pass or a press
// measures only the tool; and the frame they stand for.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "components/entry_tables.h"

namespace bench_support {

// A frame with every gray level in it, so that drawing cannot take a
// shortcut for flat areas.
inline std::vector<std::uint8_t> Gradient() {
    std::vector<std::uint8_t> img(IMAGE_BYTES);
    for (int i = 0; i < IMAGE_BYTES; ++i) img[i] = static_cast<std::uint8_t>(i % IMAGE_WIDTH + i / IMAGE_WIDTH);
    return img;
}

// Preview passes left: EndCapture fails once they are used up, which ends
// the worker the way a device error would.
inline std::atomic<long> passesLeft{0};

namespace no_work {
inline int PYRANA_CALL OkChannel(int) { return 1; }
inline int PYRANA_CALL EndCapture(int) { return passesLeft.fetch_sub(1) > 1 ? 1 : -1; }
inline int PYRANA_CALL RawData(int, unsigned char *) { return 1; }
inline int PYRANA_CALL Quality(const unsigned char *, unsigned char *q) {
    *q = 60;
    return 1;
}
inline int PYRANA_CALL Extract(int, int, const unsigned char *, unsigned char *) { return 1; }
inline int PYRANA_CALL Match(const unsigned char *, const unsigned char *, float *s) {
    *s = 0.9f;
    return 1;
}
inline int PYRANA_CALL Compress(int, int, int, const unsigned char *, int, unsigned char *, char *) { return 1; }
inline int PYRANA_CALL Decompress(const unsigned char *, unsigned char *, char *) { return 1; }
}  // namespace no_work

inline void BindNoWorkLibraries() {
    using components::algorithmLibrary;
    using components::captureLibrary;
    captureLibrary.LIVESCAN_BeginCapture.Set(reinterpret_cast<void *>(&no_work::OkChannel));
    captureLibrary.LIVESCAN_EndCapture.Set(reinterpret_cast<void *>(&no_work::EndCapture));
    captureLibrary.LIVESCAN_GetFPRawData.Set(reinterpret_cast<void *>(&no_work::RawData));
    algorithmLibrary.FP_GetQualityScore.Set(reinterpret_cast<void *>(&no_work::Quality));
    algorithmLibrary.FP_FeatureExtract.Set(reinterpret_cast<void *>(&no_work::Extract));
    algorithmLibrary.FP_FeatureMatch.Set(reinterpret_cast<void *>(&no_work::Match));
    algorithmLibrary.FP_ImageMatch.Set(reinterpret_cast<void *>(&no_work::Match));
    algorithmLibrary.FP_Compress.Set(reinterpret_cast<void *>(&no_work::Compress));
    algorithmLibrary.FP_Decompress.Set(reinterpret_cast<void *>(&no_work::Decompress));
}

}  // namespace bench_support
