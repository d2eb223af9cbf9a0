#include "fingerprint_algorithm/stages.h"

namespace fpr {
namespace {
FloatImage ToFloat(const ByteImage &b) {
    FloatImage f(b.width, b.height);
    for (std::size_t i = 0; i < b.data.size(); ++i) f.data[i] = b.data[i];
    return f;
}
}  // namespace

Template Extract(const std::uint8_t *pixels, int width, int height, Observer *observer) {
    Template t;
    t.quality = ImageQuality(pixels, width, height);
    const BlockStats stats = ComputeBlockStats(pixels, width, height);
    const ByteImage mask = SegmentationMask(stats);
    const OrientationField field = ComputeOrientationField(pixels, width, height, mask);
    const RidgeFrequency frequency = ComputeRidgeFrequency(pixels, width, height, stats, field, mask);
    const FloatImage enhanced = Enhancement(pixels, width, height, stats, field, frequency, mask);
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
