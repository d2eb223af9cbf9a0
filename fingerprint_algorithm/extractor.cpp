#include "fingerprint_algorithm/stages.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace fpr {
namespace {
FloatImage ToFloat(const ByteImage &b) {
    FloatImage f(b.width, b.height);
    for (std::size_t i = 0; i < b.data.size(); ++i) f.data[i] = b.data[i];
    return f;
}
// The enhanced image with its ridges' strength evened out: each value v,
// in units of the median |v|, becomes v / (1 + |v|), so that faint ridges
// steer the second measurement of flow and period about as much as strong
// ones.
FloatImage Evened(FloatImage enhanced) {
    // The median of every fourth value is close enough.
    std::vector<float> magnitude;
    magnitude.reserve(enhanced.data.size() / 4 + 1);
    for (std::size_t i = 0; i < enhanced.data.size(); i += 4)
        if (enhanced.data[i] != 0) magnitude.push_back(std::fabs(enhanced.data[i]));
    if (magnitude.empty()) return enhanced;
    std::nth_element(magnitude.begin(), magnitude.begin() + magnitude.size() / 2, magnitude.end());
    const float scale = 1.0f / magnitude[magnitude.size() / 2];
    for (float &v : enhanced.data) v = v * scale / (1.0f + std::fabs(v * scale));
    return enhanced;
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
    // Both filterings start from the same normalised image.
    const FloatImage &normalised = Normalised(pixels, width, height, stats);
    FloatImage first = Evened(Enhancement(normalised, firstField, firstFrequency, mask));
    const OrientationField field = ComputeOrientationField(first, mask);
    const RidgeFrequency frequency = ComputeRidgeFrequency(first, field, mask);
    const FloatImage enhanced = Enhancement(normalised, field, frequency, mask, std::move(first));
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
    return t;
}

}  // namespace fpr
