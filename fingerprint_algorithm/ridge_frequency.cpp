#include <algorithm>
#include <cmath>
#include <vector>

#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {
namespace {

bool Inside(int width, int height, float x, float y) { return x >= 0 && y >= 0 && x <= width - 1.001f && y <= height - 1.001f; }
template <typename Pixel>
float Sample(const Pixel *px, int width, float x, float y) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - ix, fy = y - iy;
    const Pixel *p = px + iy * width + ix;
    return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[width] * (1 - fx) + p[width + 1] * fx) * fy;
}

// Period from the gray profile across the ridges: the mean distance between
// its dark minima, when they agree; 0 when the block has no clear rhythm.
template <typename Pixel>
float PeriodAt(const Pixel *px, int width, int height, float cx, float cy, float theta) {
    constexpr int kLength = 32;
    const float dx = std::cos(theta), dy = std::sin(theta), nx = -dy, ny = dx;
    float profile[kLength];
    for (int k = 0; k < kLength; ++k) {
        const float t = k - kLength / 2.0f;
        float sum = 0;
        int n = 0;
        for (int j = -2; j <= 2; ++j) {
            const float x = cx + t * nx + 2.0f * j * dx, y = cy + t * ny + 2.0f * j * dy;
            if (!Inside(width, height, x, y)) return 0;
            sum += Sample(px, width, x, y);
            ++n;
        }
        profile[k] = sum / n;
    }
    float smooth[kLength];
    for (int k = 0; k < kLength; ++k)
        smooth[k] = (profile[std::max(0, k - 1)] + 2 * profile[k] + profile[std::min(kLength - 1, k + 1)]) / 4;
    float minima[kLength];
    int count = 0;
    for (int k = 1; k < kLength - 1; ++k)
        if (smooth[k] < smooth[k - 1] && smooth[k] <= smooth[k + 1]) {
            // Sub-sample position from a parabola through the three values.
            const float den = smooth[k - 1] - 2 * smooth[k] + smooth[k + 1];
            minima[count++] = k + (den > 0 ? 0.5f * (smooth[k - 1] - smooth[k + 1]) / den : 0.0f);
        }
    if (count < 2) return 0;
    const float period = (minima[count - 1] - minima[0]) / (count - 1);
    for (int i = 1; i < count; ++i) {
        const float d = minima[i] - minima[i - 1];
        if (d < 0.6f * period || d > 1.5f * period) return 0;
    }
    return period >= kMinPeriod && period <= kMaxPeriod ? period : 0;
}

// Dark ridges in the raw image, negative ones in an enhanced image: the
// profile's minima are the ridges either way.
template <typename Pixel>
RidgeFrequency FrequencyOf(const Pixel *px, int width, int height, const OrientationField &field, const ByteImage &mask) {
    const int bw = mask.width, bh = mask.height;
    RidgeFrequency r{FloatImage(bw, bh, 0.0f), 9.0f, {}};
    // Every second block in each direction; the others take their value.
    FloatImage raw(bw, bh, 0.0f);
    std::vector<float> found;
    for (int by = 0; by < bh; by += 2)
        for (int bx = 0; bx < bw; bx += 2) {
            if (!mask.at(bx, by)) continue;
            const float p = PeriodAt(px, width, height, (bx + 1.0f) * kBlock, (by + 1.0f) * kBlock, field.angle.at(bx, by));
            if (p > 0) {
                raw.at(bx, by) = p;
                found.push_back(p);
            }
        }
    if (!found.empty()) {
        std::nth_element(found.begin(), found.begin() + found.size() / 2, found.end());
        r.median = found[found.size() / 2];
    }
    // Fill and smooth: each block takes the mean of the valid measurements
    // within two grid steps, or the median.
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            float sum = 0;
            int n = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const int x = bx + dx, y = by + dy;
                    if (raw.inside(x, y) && raw.at(x, y) > 0 && std::fabs(raw.at(x, y) - r.median) < kPeriodSpread * r.median) {
                        sum += raw.at(x, y);
                        ++n;
                    }
                }
            r.period.at(bx, by) = n > 0 ? sum / n : r.median;
        }
    r.measured = std::move(raw);
    return r;
}

}  // namespace

RidgeFrequency ComputeRidgeFrequency(const std::uint8_t *pixels, int width, int height, const OrientationField &field,
                                     const ByteImage &mask) {
    return FrequencyOf(pixels, width, height, field, mask);
}
RidgeFrequency ComputeRidgeFrequency(const FloatImage &enhanced, const OrientationField &field, const ByteImage &mask) {
    return FrequencyOf(enhanced.data.data(), enhanced.width, enhanced.height, field, mask);
}

std::vector<float> RidgePeriods(const RidgeFrequency &frequency, const std::vector<std::uint8_t> &flow) {
    constexpr int per = kFlowCell / kBlock;  // blocks per cell side
    const FloatImage &measured = frequency.measured;
    std::vector<float> periods(kFlowCols * kFlowRows, 0.0f);
    for (int cy = 0; cy < kFlowRows; ++cy)
        for (int cx = 0; cx < kFlowCols; ++cx) {
            if (flow.size() != periods.size() || flow[cy * kFlowCols + cx] == kFlowNone) continue;
            float sum = 0;
            int n = 0;
            for (int by = cy * per; by < (cy + 1) * per && by < measured.height; ++by)
                for (int bx = cx * per; bx < (cx + 1) * per && bx < measured.width; ++bx) {
                    const float v = measured.at(bx, by);
                    if (v > 0 && std::fabs(v - frequency.median) < kPeriodSpread * frequency.median) {
                        sum += v;
                        ++n;
                    }
                }
            if (n >= kPeriodMinMeasured) periods[cy * kFlowCols + cx] = sum / n;
        }
    return periods;
}

}  // namespace fpr
