#include "fingerprint_algorithm/stages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace fpr {
namespace {
FloatImage ToFloat(const ByteImage &b) {
    FloatImage f(b.width, b.height);
    for (std::size_t i = 0; i < b.data.size(); ++i) f.data[i] = b.data[i];
    return f;
}
// The value that std::nth_element would put in the middle of positive
// finite floats (at least one), given as `keys`, the bits of their binary
// form, whose order as whole numbers is the floats' order: found 11, 11
// and 10 bits at a time, counting how many fall under each digit, each
// round among the values whose higher bits are the median's. The counts
// take no branch, where nth_element's partitioning mispredicts one for
// about every other value.
float Median(std::vector<std::uint32_t> keys) {
    std::size_t rank = keys.size() / 2, n = keys.size();
    std::uint32_t median = 0;
    constexpr int kShift[3] = {21, 10, 0};
    constexpr std::uint32_t kDigits[3] = {2048, 2048, 1024};
    for (int round = 0; round < 3; ++round) {
        // Four tables of counts, so that runs of one digit do not wait on
        // each other's increments.
        std::vector<std::uint32_t> count(4 * kDigits[round], 0);
        for (std::size_t i = 0; i < n; ++i) ++count[(i & 3) * kDigits[round] + ((keys[i] >> kShift[round]) & (kDigits[round] - 1))];
        std::uint32_t digit = 0;
        for (;; ++digit) {
            const std::size_t here = count[digit] + count[kDigits[round] + digit] + count[2 * kDigits[round] + digit] + count[3 * kDigits[round] + digit];
            if (rank < here) break;
            rank -= here;
        }
        median |= digit << kShift[round];
        // The values of that digit, kept in order at the front.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            keys[kept] = keys[i];
            kept += ((keys[i] >> kShift[round]) & (kDigits[round] - 1)) == digit;
        }
        n = kept;
    }
    float value;
    std::memcpy(&value, &median, sizeof value);
    return value;
}

// The enhanced image with its ridges' strength evened out: each value v,
// in units of the median |v|, becomes v / (1 + |v|), so that faint ridges
// steer the second measurement of flow and period about as much as strong
// ones.
FloatImage Evened(FloatImage enhanced) {
    // The median of every fourth value is close enough.
    std::vector<std::uint32_t> magnitude;
    magnitude.reserve(enhanced.data.size() / 4 + 1);
    for (std::size_t i = 0; i < enhanced.data.size(); i += 4)
        if (enhanced.data[i] != 0) {
            const float m = std::fabs(enhanced.data[i]);
            std::uint32_t key;
            std::memcpy(&key, &m, sizeof key);
            magnitude.push_back(key);
        }
    if (magnitude.empty()) return enhanced;
    const float scale = 1.0f / Median(std::move(magnitude));
    for (float &v : enhanced.data) v = v * scale / (1.0f + std::fabs(v * scale));
    return enhanced;
}
// The enhanced image's buffer, kept with the thread for the next
// extraction, as the normalised image's is (see Normalised): fresh pages
// for an image this size cost time, and a kept one is cleared only where
// no finger is filtered. Reached through a plain reference (a
// thread_local of a shared library used directly costs a call into the
// dynamic linker wherever the compiler recomputes its address).
[[gnu::noinline]] FloatImage &ThreadEnhanced() {
    static thread_local FloatImage enhanced;
    return enhanced;
}
// Likewise the first filtering's.
[[gnu::noinline]] FloatImage &ThreadFirstFiltering() {
    static thread_local FloatImage filtered;
    return filtered;
}
}  // namespace

Template Extract(const std::uint8_t *pixels, int width, int height, Observer *observer) {
    Template t;
    t.quality = ImageQuality(pixels, width, height);
    const BlockStats stats = ComputeBlockStats(pixels, width, height);
    const ByteImage mask = SegmentationMask(stats);
    // Twice: the ridge flow and period measured on the raw image, which
    // dots, pores and smudges disturb, give a first enhanced image; measured
    // again on that, they steer the filter that makes the second.
    const OrientationField firstField = ComputeOrientationField(pixels, width, height, mask);
    const RidgeFrequency firstFrequency = ComputeRidgeFrequency(pixels, width, height, firstField, mask);
    // Both filterings start from the same normalised image, and where the
    // second chooses the kernel the first chose for a block, it takes the
    // first's values over (kept apart from the evened copy for that).
    const FloatImage &normalised = Normalised(pixels, width, height, stats);
    Filtering firstFiltering = Enhancement(normalised, firstField, firstFrequency, mask, std::move(ThreadFirstFiltering()));
    FloatImage first = std::move(ThreadEnhanced());
    first.width = firstFiltering.image.width;
    first.height = firstFiltering.image.height;
    first.data.assign(firstFiltering.image.data.begin(), firstFiltering.image.data.end());
    first = Evened(std::move(first));
    const OrientationField field = ComputeOrientationField(first, mask);
    const RidgeFrequency frequency = ComputeRidgeFrequency(first, field, mask);
    FloatImage enhanced = Enhancement(normalised, field, frequency, mask, std::move(first), &firstFiltering).image;
    const ByteImage skeleton = Skeleton(enhanced, mask);
    t.minutiae = Minutiae(skeleton, mask, field, frequency.median);
    t.singular = SingularPoints(field, mask);
    t.period = frequency.median;
    t.flow = RidgeFlow(field, mask);
    t.periods = RidgePeriods(frequency, t.flow);
    if (observer) {
        observer->Stage("SegmentationMask", ToFloat(mask));
        observer->Stage("OrientationField", field.angle);
        observer->Stage("RidgeFrequency", frequency.period);
        observer->Stage("Enhancement", enhanced);
        observer->Stage("Skeleton", ToFloat(skeleton));
    }
    ThreadEnhanced() = std::move(enhanced);
    ThreadFirstFiltering() = std::move(firstFiltering.image);
    return t;
}

}  // namespace fpr
