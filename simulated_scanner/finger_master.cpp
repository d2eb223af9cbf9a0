#include "simulated_scanner/finger_master.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "simulated_scanner/parameters.h"
#include "simulated_scanner/random.h"

namespace scanner {
namespace {

constexpr float kPi = 3.14159265358979f;

// Smooth random field: values on a coarse grid, bilinearly interpolated.
class ValueNoise {
public:
    ValueNoise(Random &rng, int width, int height, int cell) : cell_(cell) {
        cols_ = width / cell + 2;
        rows_ = height / cell + 2;
        values_.resize(static_cast<std::size_t>(cols_) * rows_);
        for (float &v : values_) v = static_cast<float>(rng.Uniform(-1.0, 1.0));
    }
    float operator()(float x, float y) const {
        const float gx = std::clamp(x / cell_, 0.0f, cols_ - 1.001f);
        const float gy = std::clamp(y / cell_, 0.0f, rows_ - 1.001f);
        const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        const float fx = gx - ix, fy = gy - iy;
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const auto at = [&](int c, int r) { return values_[static_cast<std::size_t>(r) * cols_ + c]; };
        const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
        const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
        return top + (bottom - top) * sy;
    }

private:
    int cell_, cols_, rows_;
    std::vector<float> values_;
};

// Orientation- and period-tuned, zero-mean Gabor kernels.
struct KernelBank {
    static constexpr int kSize = 2 * kGaborRadius + 1;
    std::vector<std::array<float, kSize * kSize>> kernels;
    static float PeriodOf(int bin) { return kMinPeriod + (kMaxPeriod - kMinPeriod) * bin / (kPeriodBins - 1); }
    KernelBank() {
        kernels.resize(kOrientationBins * kPeriodBins);
        for (int o = 0; o < kOrientationBins; ++o) {
            const float theta = kPi * o / kOrientationBins;  // ridge direction
            const float nx = -std::sin(theta), ny = std::cos(theta);  // across the ridges
            for (int p = 0; p < kPeriodBins; ++p) {
                const float period = PeriodOf(p);
                const float sigma = 0.42f * period;
                auto &k = kernels[o * kPeriodBins + p];
                float sum = 0, gsum = 0;
                std::array<float, kSize * kSize> g{};
                for (int v = -kGaborRadius; v <= kGaborRadius; ++v)
                    for (int u = -kGaborRadius; u <= kGaborRadius; ++u) {
                        const int i = (v + kGaborRadius) * kSize + (u + kGaborRadius);
                        // Longer along the ridge than across it: ridges run on
                        // rather than break up, as on real skin.
                        const float across = u * nx + v * ny, along = -u * ny + v * nx;
                        g[i] = std::exp(-(across * across) / (2 * sigma * sigma) -
                                        (along * along) / (2 * kAlongStretch * kAlongStretch * sigma * sigma));
                        k[i] = g[i] * std::cos(2 * kPi / period * (u * nx + v * ny));
                        sum += k[i];
                        gsum += g[i];
                    }
                float energy = 0;
                for (int i = 0; i < kSize * kSize; ++i) {
                    k[i] -= g[i] * sum / gsum;
                    energy += std::fabs(k[i]);
                }
                for (float &x : k) x /= energy * 0.25f;
            }
        }
    }
};

const KernelBank &Bank() {
    static const KernelBank bank;
    return bank;
}

float AngleOf(float dy, float dx) { return std::atan2(dy, dx); }

// Mean over a (2 r + 1)-wide square, rows then columns; the image's edge
// averages over what lies inside.
void BoxBlur(std::vector<float> &img, int w, int h, int r) {
    std::vector<float> t(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            const int x0 = std::max(0, x - r), x1 = std::min(w - 1, x + r);
            for (int u = x0; u <= x1; ++u) acc += img[static_cast<std::size_t>(y) * w + u];
            t[static_cast<std::size_t>(y) * w + x] = acc / (x1 - x0 + 1);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            const int y0 = std::max(0, y - r), y1 = std::min(h - 1, y + r);
            for (int v = y0; v <= y1; ++v) acc += t[static_cast<std::size_t>(v) * w + x];
            img[static_cast<std::size_t>(y) * w + x] = acc / (y1 - y0 + 1);
        }
}

// A few creases (thin, long, slightly bent, mostly across the finger) and
// now and then a cut (short, wide, ragged), stamped into the scar map.
void AddScars(FingerMaster &f, Random &rng) {
    f.scars.assign(f.ridges.size(), 0.0f);
    const auto stroke = [&](float x0, float y0, float angle, float length, float width, float bend, bool ragged) {
        const float cx = std::cos(angle), cy = std::sin(angle);
        const int steps = static_cast<int>(length);
        const int reach = static_cast<int>(std::ceil(width)) + 2;
        for (int s = 0; s <= steps; ++s) {
            const float t = static_cast<float>(s) / steps - 0.5f;
            const float off = bend * (1.0f - 4.0f * t * t);  // a shallow arc
            const float px = x0 + t * length * cx - off * cy, py = y0 + t * length * cy + off * cx;
            const float w = ragged ? width * (0.7f + 0.6f * std::fabs(std::sin(s * 0.9f + x0))) : width * (1.0f - 1.6f * t * t);
            for (int v = -reach; v <= reach; ++v)
                for (int u = -reach; u <= reach; ++u) {
                    const int x = static_cast<int>(px) + u, y = static_cast<int>(py) + v;
                    if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
                    const float d = std::hypot(x - px, y - py);
                    float &m = f.scars[static_cast<std::size_t>(y) * f.width + x];
                    m = std::max(m, std::clamp((w * 0.5f + 0.7f - d) / 1.4f, 0.0f, 1.0f));
                }
        }
    };
    const int creases = 1 + static_cast<int>(rng.Uniform(0, 3.99));
    for (int i = 0; i < creases; ++i) {
        const float x = f.centreX + static_cast<float>(rng.Uniform(-80, 80));
        const float y = f.centreY + static_cast<float>(rng.Uniform(-120, 110));
        const float angle = static_cast<float>(rng.Uniform(-0.55, 0.55) + (rng.Uniform() < 0.25 ? kPi / 2 : 0.0));
        stroke(x, y, angle, static_cast<float>(rng.Uniform(80, 220)), static_cast<float>(rng.Uniform(1.6, 3.0)),
               static_cast<float>(rng.Uniform(-15, 15)), false);
    }
    if (rng.Uniform() < 0.35) {
        stroke(f.centreX + static_cast<float>(rng.Uniform(-60, 60)), f.centreY + static_cast<float>(rng.Uniform(-90, 60)),
               static_cast<float>(rng.Uniform(0, kPi)), static_cast<float>(rng.Uniform(30, 90)), static_cast<float>(rng.Uniform(4, 7)),
               static_cast<float>(rng.Uniform(-6, 6)), true);
    }
}

}  // namespace

FingerClass ChooseClass(std::uint64_t seed) {
    Random rng(Mix(seed, 0xC1A55));
    double u = rng.Uniform();
    for (int c = 0; c < 5; ++c) {
        if (u < kClassShare[c]) return static_cast<FingerClass>(c);
        u -= kClassShare[c];
    }
    return FingerClass::Whorl;
}

float FlowOrientation(const FingerMaster &f, float x, float y) {
    float theta;
    if (f.cores.empty()) {
        // Plain arch: ridges bulge upwards over the centre, most in the middle rows.
        const float s = 75.0f;
        const float h = 30.0f * std::exp(-std::pow((y - f.centreY + 20) / 130.0f, 2.0f));
        const float dx = x - f.centreX;
        theta = std::atan(2 * h * dx / (s * s) * std::exp(-(dx * dx) / (s * s)));
    } else {
        // Zero-pole model: each core turns the flow by +1/2 round, each delta by -1/2.
        float sum = 0;
        for (const auto &c : f.cores) sum += AngleOf(y - c.y, x - c.x);
        for (const auto &d : f.deltas) sum -= AngleOf(y - d.y, x - d.x);
        theta = 0.5f * sum;
    }
    theta = std::fmod(theta, kPi);
    if (theta < 0) theta += kPi;
    return theta;
}

FingerMaster GenerateFinger(std::uint64_t seed) {
    FingerMaster f;
    f.seed = seed;
    f.fingerClass = ChooseClass(seed);
    f.width = kMasterWidth;
    f.height = kMasterHeight;
    Random rng(Mix(seed, 0xF1A6E5));

    // Fingertip: a superellipse whose top is rounder than its sides; the
    // finger goes on below the sensor.
    const float halfWidth = static_cast<float>(rng.Uniform(118, 142));
    const float halfHeight = static_cast<float>(rng.Uniform(185, 215));
    const float tipX = f.width / 2.0f + static_cast<float>(rng.Uniform(-6, 6));
    const float tipY = 30.0f + static_cast<float>(rng.Uniform(0, 14));
    const float midY = tipY + halfHeight;
    f.centreX = tipX;
    f.centreY = tipY + halfHeight * 0.80f;

    // Singular points around the centre of the pattern area.
    const float cx = tipX + static_cast<float>(rng.Uniform(-kCoreSpreadX, kCoreSpreadX));
    const float cy = f.centreY + static_cast<float>(rng.Uniform(-kCoreSpreadUp, kCoreSpreadDown));
    switch (f.fingerClass) {
    case FingerClass::Arch:
        break;
    case FingerClass::TentedArch:
        f.cores.push_back({cx, cy});
        f.deltas.push_back({cx + static_cast<float>(rng.Uniform(-4, 4)), cy + static_cast<float>(rng.Uniform(38, 60))});
        break;
    case FingerClass::LeftLoop:
    case FingerClass::RightLoop: {
        const float side = f.fingerClass == FingerClass::LeftLoop ? 1.0f : -1.0f;
        f.cores.push_back({cx - side * 10, cy - 15});
        f.deltas.push_back({cx + side * static_cast<float>(rng.Uniform(65, 95)), cy + static_cast<float>(rng.Uniform(60, 95))});
        break;
    }
    case FingerClass::Whorl: {
        const float tilt = static_cast<float>(rng.Uniform(-8, 8));
        const float gap = static_cast<float>(rng.Uniform(10, 26));
        f.cores.push_back({cx + tilt, cy - gap / 2 - 10});
        f.cores.push_back({cx - tilt, cy + gap / 2 - 10});
        f.deltas.push_back({cx - static_cast<float>(rng.Uniform(75, 100)), cy + static_cast<float>(rng.Uniform(70, 100))});
        f.deltas.push_back({cx + static_cast<float>(rng.Uniform(75, 100)), cy + static_cast<float>(rng.Uniform(70, 100))});
        break;
    }
    }

    const int w = f.width, h = f.height;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    f.silhouette.assign(n, 0.0f);
    f.period.assign(n, 0.0f);
    std::vector<std::uint16_t> bin(n);

    ValueNoise orientationNoise(rng, w, h, 64);
    ValueNoise periodNoise(rng, w, h, 80);
    const float basePeriod = static_cast<float>(rng.Uniform(8.6, 9.8));
    const float warp = static_cast<float>(rng.Uniform(kFlowWanderMin, kFlowWanderMax));  // radians of individual flow wander
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            // Silhouette with a soft edge (about 6 px).
            const float dx = std::fabs(x - tipX) / halfWidth;
            const float dy = y < midY ? (midY - y) / halfHeight : 0.0f;
            const float r = std::pow(std::pow(dx, 2.4f) + std::pow(dy, 2.0f), 1.0f / 2.2f);
            f.silhouette[i] = std::clamp((1.0f - r) * halfWidth / 6.0f, 0.0f, 1.0f);

            float theta = FlowOrientation(f, static_cast<float>(x), static_cast<float>(y)) + warp * orientationNoise(x, y);
            theta = std::fmod(theta + kPi, kPi);
            // Ridges get wider towards the finger's tip and its flanks.
            float period = basePeriod + 1.1f * periodNoise(x, y) + 0.9f * std::fabs(x - tipX) / halfWidth +
                           0.8f * std::max(0.0f, (f.centreY - y) / halfHeight);
            period = std::clamp(period, kMinPeriod, kMaxPeriod);
            f.period[i] = period;
            const int o = static_cast<int>(std::lround(theta / kPi * kOrientationBins)) % kOrientationBins;
            const int p = std::clamp(static_cast<int>(std::lround((period - kMinPeriod) / (kMaxPeriod - kMinPeriod) *
                                                                   (kPeriodBins - 1))),
                                     0, kPeriodBins - 1);
            bin[i] = static_cast<std::uint16_t>(o * kPeriodBins + p);
        }
    }

    // Growth: start from noise and filter it again and again with the
    // locally tuned kernel; ridges, their endings and bifurcations settle
    // where the noise's phases meet.
    std::vector<float> a(n), b(n, 0.0f);
    for (float &v : a) v = static_cast<float>(rng.Uniform(-1.0, 1.0));
    // Smooth the starting noise to about a ridge period: the growth then
    // starts from fewer, larger phase domains, and fewer of their seams
    // survive as ridge endings and forks.
    for (int pass = 0; pass < kSeedSmoothingPasses; ++pass) BoxBlur(a, w, h, kSeedSmoothingRadius);
    const KernelBank &bank = Bank();
    constexpr int R = kGaborRadius, S = KernelBank::kSize;
    for (int round = 0; round < kGrowthRounds; ++round) {
        double energy = 0;
        for (int y = R; y < h - R; ++y) {
            for (int x = R; x < w - R; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                if (f.silhouette[i] <= 0.0f && round > 0) {
                    b[i] = 0;
                    continue;
                }
                const float *k = bank.kernels[bin[i]].data();
                float acc = 0;
                for (int v = 0; v < S; ++v) {
                    const float *row = a.data() + static_cast<std::size_t>(y - R + v) * w + (x - R);
                    const float *kr = k + v * S;
                    for (int u = 0; u < S; ++u) acc += row[u] * kr[u];
                }
                b[i] = acc;
                energy += static_cast<double>(acc) * acc;
            }
        }
        const float rms = static_cast<float>(std::sqrt(energy / n) + 1e-9);
        // Saturating gain keeps ridge and valley amplitudes equal.
        for (std::size_t i = 0; i < n; ++i) a[i] = std::clamp(2.2f * b[i] / rms, -1.0f, 1.0f);
    }
    f.ridges = std::move(a);
    AddScars(f, rng);
    return f;
}

}  // namespace scanner
