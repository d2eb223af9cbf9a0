// The extraction pipeline, one stage per file, each named for what it produces.
#pragma once

#include <cstdint>

#include "fingerprint_algorithm/image.h"

namespace fpr {

// Per-block (kBlock) statistics of the raw image.
struct BlockStats {
    Grid<float> mean;
    Grid<float> stddev;
};
BlockStats ComputeBlockStats(const std::uint8_t *pixels, int width, int height);

// Foreground blocks (1) and background (0), cleaned of specks and holes.
ByteImage SegmentationMask(const BlockStats &stats);

// Ridge direction per block (radians, 0..pi) and its coherence (0..1).
struct OrientationField {
    FloatImage angle;
    FloatImage coherence;
};
OrientationField ComputeOrientationField(const std::uint8_t *pixels, int width, int height, const ByteImage &mask);
// The same from an enhanced image (see Enhancement), whose ridges are
// clean where the raw image's are dotted or smudged.
OrientationField ComputeOrientationField(const FloatImage &enhanced, const ByteImage &mask);
// The coarse ridge flow a record keeps (see Template::flow).
std::vector<std::uint8_t> RidgeFlow(const OrientationField &field, const ByteImage &mask);

// Ridge period per block (px), filled in and smoothed; `median` over the finger.
struct RidgeFrequency {
    FloatImage period;
    float median = 9.0f;
    FloatImage measured;  // the measurements themselves (every second block), 0 elsewhere
};
RidgeFrequency ComputeRidgeFrequency(const std::uint8_t *pixels, int width, int height, const OrientationField &field,
                                     const ByteImage &mask);
RidgeFrequency ComputeRidgeFrequency(const FloatImage &enhanced, const OrientationField &field, const ByteImage &mask);

// The ridge period a record keeps (see Template::periods).
std::vector<float> RidgePeriods(const RidgeFrequency &frequency, const std::vector<std::uint8_t> &flow);

// The raw image normalised block by block (zero mean, unit spread), padded
// by the largest filter radius: what Enhancement filters. Kept with the
// thread (fresh pages for a buffer this size cost more than the filter on
// some systems): valid until the thread's next call.
const FloatImage &Normalised(const std::uint8_t *pixels, int width, int height, const BlockStats &stats);

// Contextually filtered image of Normalised's: ridges negative, valleys
// positive, 0 outside; and the kernel each block was filtered with (-1 off
// the finger), row by row.
struct Filtering {
    FloatImage image;
    std::vector<int> kernels;
};
// `reuse`: an image no longer needed, whose storage the result takes over.
// `earlier`: a filtering of the same normalised image, whose blocks are
// taken over where their kernel is the one this filtering chooses.
Filtering Enhancement(const FloatImage &normalised, const OrientationField &field, const RidgeFrequency &frequency,
                      const ByteImage &mask, FloatImage reuse = {}, const Filtering *earlier = nullptr);

// One-pixel-wide ridge lines (1) from the binarised enhanced image.
ByteImage Skeleton(const FloatImage &enhanced, const ByteImage &mask);

// Minutiae on the skeleton, false ones removed, each with direction and quality.
// `period`: the finger's median ridge period (px), which the false-minutiae
// removal distances follow.
std::vector<Minutia> Minutiae(const ByteImage &skeleton, const ByteImage &mask, const OrientationField &field, float period);

// Cores and deltas from the orientation field's Poincare index.
std::vector<SingularPoint> SingularPoints(const OrientationField &field, const ByteImage &mask);

// 0..100 from the raw image alone; fast enough for every preview frame.
int ImageQuality(const std::uint8_t *pixels, int width, int height);

// The whole extraction.
Template Extract(const std::uint8_t *pixels, int width, int height, Observer *observer = nullptr);

}  // namespace fpr
