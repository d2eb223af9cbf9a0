#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "fingerprint_algorithm/cpu_versions.h"
#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {
namespace {

bool Inside(int width, int height, float x, float y) { return x >= 0 && y >= 0 && x <= width - 1.001f && y <= height - 1.001f; }
// Period from the gray profile across the ridges: the period whose
// sinusoid carries the most of the profile's power (a Hann-windowed
// Fourier sum at 45 periods evenly spaced in frequency, the peak refined by
// a parabola), when it carries a clear share of it; 0 when the block has no
// clear rhythm. Counting the profile's dark minima, as this first did, read
// the pores of wide, well-pressed ridges (white dots along a dark ridge)
// and the white specks between them as ridges of their own: FVC2000 DB3's
// ridges, about 11 px apart, measured 8.4 to 11.5 px, differing by up to
// 1.6 px between two captures of one finger, and the filter then split
// them in two (EER 11.4 % -> 8.0 % this way; the other sets moved by a
// genuine pair or two, either way).
struct Spectrum {
    static constexpr int kLength = 40;      // px across the ridges: three to eight periods
    static constexpr int kCandidates = 45;  // periods tried
    static constexpr int kLanes = 48;       // kCandidates rounded up to whole vectors
    // Per profile sample, the windowed cosine and sine of every candidate:
    // the sums over the profile then run across the candidates, which the
    // compiler vectorises (each candidate's sum in its own lane, in the
    // profile's order).
    std::array<std::array<float, kLanes>, kLength> c{}, s{};
    std::array<float, kLength> window;
    Spectrum() {
        for (int k = 0; k < kLength; ++k) window[k] = 0.5f - 0.5f * std::cos(6.2831853f * (k + 0.5f) / kLength);
        const float f0 = 1.0f / kMaxPeriod, f1 = 1.0f / kMinPeriod;
        for (int i = 0; i < kCandidates; ++i) {
            const float f = f0 + (f1 - f0) * i / (kCandidates - 1);
            for (int k = 0; k < kLength; ++k) {
                c[k][i] = window[k] * std::cos(6.2831853f * f * k);
                s[k][i] = window[k] * std::sin(6.2831853f * f * k);
            }
        }
    }
};
const Spectrum &TheSpectrum() {
    static const Spectrum spectrum;
    return spectrum;
}

// The profile's Fourier sums at every candidate period (a and b: kLanes
// values each, written over): the sums run across the candidates, which
// the compiler vectorises (each candidate's sum in its own lane, in the
// profile's order); with an AVX2 copy (cpu_versions.h).
FPR_AVX2_CLONES void FourierSums(const Spectrum &sp, const float *profile, float *a, float *b) {
    // Summed in local arrays, which the compiler keeps in registers (the
    // results' storage might be the table's for all it knows).
    float sa[Spectrum::kLanes] = {}, sb[Spectrum::kLanes] = {};
    for (int k = 0; k < Spectrum::kLength; ++k) {
        const float v = profile[k];
        for (int i = 0; i < Spectrum::kLanes; ++i) {
            sa[i] += sp.c[k][i] * v;
            sb[i] += sp.s[k][i] * v;
        }
    }
    std::memcpy(a, sa, sizeof sa);
    std::memcpy(b, sb, sizeof sb);
}

template <typename Pixel>
float PeriodAt(const Pixel *px, int width, int height, float cx, float cy, float theta) {
    const Spectrum &sp = TheSpectrum();
    constexpr int kLength = Spectrum::kLength;
    const float dx = std::cos(theta), dy = std::sin(theta), nx = -dy, ny = dx;
    // The samples fill a parallelogram: all lie inside the image when its
    // four corners do.
    for (const float t : {-kLength / 2.0f, kLength / 2.0f - 1})
        for (const float j : {-2.0f, 2.0f})
            if (!Inside(width, height, cx + t * nx + 2.0f * j * dx, cy + t * ny + 2.0f * j * dy)) return 0;
    // Each sample of the profile is the mean of five bilinear samples along
    // the ridges. The five lines of samples are taken one after another,
    // each across the whole profile: where the samples lie and how they
    // blend are loops the compiler vectorises; only the four pixels round
    // each are fetched one by one. Each sum adds the five in the same order
    // as one sample at a time would.
    float sum[kLength] = {};
    for (int j = -2; j <= 2; ++j) {
        // (Gray levels fetched as whole numbers, made floats a vector at a time.)
        using Fetched = std::conditional_t<std::is_integral_v<Pixel>, int, float>;
        float fx[kLength], fy[kLength];
        Fetched p00[kLength], p01[kLength], p10[kLength], p11[kLength];
        int at[kLength];
        for (int k = 0; k < kLength; ++k) {
            const float t = k - kLength / 2.0f;
            const float x = cx + t * nx + 2.0f * j * dx, y = cy + t * ny + 2.0f * j * dy;
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            fx[k] = x - ix;
            fy[k] = y - iy;
            at[k] = iy * width + ix;
        }
        for (int k = 0; k < kLength; ++k) {
            const Pixel *q = px + at[k];
            p00[k] = q[0];
            p01[k] = q[1];
            p10[k] = q[width];
            p11[k] = q[width + 1];
        }
        for (int k = 0; k < kLength; ++k) {
            const float q00 = static_cast<float>(p00[k]), q01 = static_cast<float>(p01[k]), q10 = static_cast<float>(p10[k]),
                        q11 = static_cast<float>(p11[k]);
            sum[k] += (q00 * (1 - fx[k]) + q01 * fx[k]) * (1 - fy[k]) + (q10 * (1 - fx[k]) + q11 * fx[k]) * fy[k];
        }
    }
    float profile[kLength];
    float mean = 0;
    for (int k = 0; k < kLength; ++k) {
        profile[k] = sum[k] / 5;
        mean += profile[k];
    }
    mean /= kLength;
    float energy = 0;
    for (int k = 0; k < kLength; ++k) {
        profile[k] -= mean;
        energy += sp.window[k] * sp.window[k] * profile[k] * profile[k];
    }
    if (energy <= 0) return 0;
    std::array<float, Spectrum::kLanes> a{}, b{}, power;
    FourierSums(sp, profile, a.data(), b.data());
    // The strongest candidate, the first of equals: the largest power
    // found without a branch, then where it first lies.
    float strongest = 0;
    for (int i = 0; i < Spectrum::kCandidates; ++i) {
        power[i] = a[i] * a[i] + b[i] * b[i];
        strongest = power[i] > strongest ? power[i] : strongest;
    }
    int best = 0;
    while (best < Spectrum::kCandidates - 1 && power[best] != strongest) ++best;
    // The peak's power over the windowed energy, scaled so that a pure
    // sinusoid gives about 2/3 and white noise a few hundredths; a profile
    // whose rhythm carries less than kPeriodClearShare is no measurement.
    // (A peak at either end of the range lies outside it.)
    const float share = power[best] / (energy * kLength * 0.5f);
    if (share < kPeriodClearShare || best == 0 || best == Spectrum::kCandidates - 1) return 0;
    const float den = power[best - 1] - 2 * power[best] + power[best + 1];
    const float offset = den < 0 ? 0.5f * (power[best - 1] - power[best + 1]) / den : 0.0f;
    const float f0 = 1.0f / kMaxPeriod, f1 = 1.0f / kMinPeriod;
    const float f = f0 + (f1 - f0) * (best + offset) / (Spectrum::kCandidates - 1);
    return 1.0f / f;
}

// Dark ridges in the raw image, negative ones in an enhanced image: the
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
    // within two grid steps, or the median. The valid ones are set out on
    // a grid padded by the window's reach (0 elsewhere, which leaves a sum
    // as it is), and a whole row of blocks is summed at a time (a loop the
    // compiler vectorises), for each block in the window's order as before.
    constexpr int reach = 3;
    const int pw = bw + 2 * reach;
    std::vector<float> valid(static_cast<std::size_t>(pw) * (bh + 2 * reach), 0.0f);
    std::vector<int> counted(valid.size(), 0);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const float v = raw.at(bx, by);
            if (v > 0 && std::fabs(v - r.median) < kPeriodSpread * r.median) {
                const std::size_t i = static_cast<std::size_t>(by + reach) * pw + bx + reach;
                valid[i] = v;
                counted[i] = 1;
            }
        }
    std::vector<float> sums(bw);
    std::vector<int> ns(bw);
    for (int by = 0; by < bh; ++by) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        std::fill(ns.begin(), ns.end(), 0);
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const std::size_t from = static_cast<std::size_t>(by + dy + reach) * pw + dx + reach;
                const float *v = valid.data() + from;
                const int *c = counted.data() + from;
                for (int bx = 0; bx < bw; ++bx) {
                    sums[bx] += v[bx];
                    ns[bx] += c[bx];
                }
            }
        for (int bx = 0; bx < bw; ++bx) r.period.at(bx, by) = ns[bx] > 0 ? sums[bx] / ns[bx] : r.median;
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
