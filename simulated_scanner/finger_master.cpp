#include "simulated_scanner/finger_master.h"

#include <algorithm>
#include <array>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "simulated_scanner/impression.h"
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

// Orientation- and period-tuned, zero-mean Gabor kernels of one radius,
// for ridge periods divided by `scale` (the growth runs at half the
// resolution and ends with one round at the full one).
template <int Radius>
struct KernelBank {
    static constexpr int kSize = 2 * Radius + 1;
    std::vector<std::array<float, kSize * kSize>> kernels;
    // The odd partners (sine instead of cosine): with the even ones they
    // give the ridges' local phase.
    std::vector<std::array<float, kSize * kSize>> odd;
    // The same, each row padded with zeros to a whole number of 4-float
    // vectors: the convolutions below read them four at a time.
    static constexpr int kPadded = (kSize + 3) / 4 * 4;
    std::vector<std::array<float, kSize * kPadded>> evenPadded, oddPadded;
    explicit KernelBank(float scale) {
        kernels.resize(kOrientationBins * kPeriodBins);
        odd.resize(kOrientationBins * kPeriodBins);
        for (int o = 0; o < kOrientationBins; ++o) {
            const float theta = kPi * o / kOrientationBins;  // ridge direction
            const float nx = -std::sin(theta), ny = std::cos(theta);  // across the ridges
            for (int p = 0; p < kPeriodBins; ++p) {
                const float period = (kMinPeriod + (kMaxPeriod - kMinPeriod) * p / (kPeriodBins - 1)) / scale;
                const float sigma = 0.42f * period;
                auto &k = kernels[o * kPeriodBins + p];
                auto &q = odd[o * kPeriodBins + p];
                float sum = 0, gsum = 0;
                std::array<float, kSize * kSize> g{};
                for (int v = -Radius; v <= Radius; ++v)
                    for (int u = -Radius; u <= Radius; ++u) {
                        const int i = (v + Radius) * kSize + (u + Radius);
                        // Longer along the ridge than across it: ridges run on
                        // rather than break up, as on real skin.
                        const float across = u * nx + v * ny, along = -u * ny + v * nx;
                        g[i] = std::exp(-(across * across) / (2 * sigma * sigma) -
                                        (along * along) / (2 * kAlongStretch * kAlongStretch * sigma * sigma));
                        k[i] = g[i] * std::cos(2 * kPi / period * across);
                        q[i] = g[i] * std::sin(2 * kPi / period * across);
                        sum += k[i];
                        gsum += g[i];
                    }
                float energy = 0;
                for (int i = 0; i < kSize * kSize; ++i) {
                    k[i] -= g[i] * sum / gsum;
                    energy += std::fabs(k[i]);
                }
                for (float &x : k) x /= energy * 0.25f;
                for (float &x : q) x /= energy * 0.25f;
            }
        }
        evenPadded.resize(kernels.size());
        oddPadded.resize(kernels.size());
        for (std::size_t b = 0; b < kernels.size(); ++b) {
            evenPadded[b].fill(0.0f);
            oddPadded[b].fill(0.0f);
            for (int v = 0; v < kSize; ++v)
                for (int u = 0; u < kSize; ++u) {
                    evenPadded[b][v * kPadded + u] = kernels[b][v * kSize + u];
                    oddPadded[b][v * kPadded + u] = odd[b][v * kSize + u];
                }
        }
    }
};

// The filter response at one pixel: `rows` rows of `image` (row pitch
// `stride`) from `at` against a padded kernel, `cols` (a multiple of 4)
// floats a row. The caller makes sure that reading `cols` floats from every
// row stays inside the image. Four lanes at a time where the processor has
// vectors (the sums are then taken in another order: the result differs
// from the plain loop's in the last bits only).
inline float Convolve(const float *at, std::size_t stride, const float *kernel, int rows, int cols) {
#ifdef __SSE2__
    __m128 sum = _mm_setzero_ps();
    for (int v = 0; v < rows; ++v) {
        const float *row = at + v * stride;
        const float *kr = kernel + v * cols;
        for (int u = 0; u < cols; u += 4) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(row + u), _mm_loadu_ps(kr + u)));
    }
    const __m128 high = _mm_movehl_ps(sum, sum);
    const __m128 pair = _mm_add_ps(sum, high);
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
#else
    float sum = 0;
    for (int v = 0; v < rows; ++v)
        for (int u = 0; u < cols; ++u) sum += at[v * stride + u] * kernel[v * cols + u];
    return sum;
#endif
}

using GrowthBank = KernelBank<kGrowthRadius>;
using FinishBank = KernelBank<kFinishRadius>;

const GrowthBank &Growth() {
    static const GrowthBank bank(2.0f);
    return bank;
}

const FinishBank &Finish() {
    static const FinishBank bank(1.0f);
    return bank;
}

}  // namespace

void PrepareFingerMaking() {
    Growth();
    Finish();
}

namespace {

// The last round at full resolution, with minutiae of the finger's own:
// about each pair of points the ridges' local phase (from the even and odd
// kernels) is turned once round one way at the first point and back at the
// second, which starts and ends a ridge there (a short ridge, a break, a
// fork and an ending), as real skin has them where its growth happened to
// put them rather than only where the flow forces ridges apart. The turn
// fades out a few pair lengths away, beyond the seam between the points.
struct MinutiaPair {
    float px, py, qx, qy;  // the two points
    float cx, cy, reach;   // centre, and where the turn has faded
    float nx, ny;          // the ridges' normal at the centre: odd parts are taken with it
};
template <class Bank>
void FinishWithMinutiae(const Bank &bank, const std::vector<std::uint16_t> &bin, const std::vector<std::uint8_t> &live, int w,
                        int h, const std::vector<MinutiaPair> &pairs, std::vector<float> &a) {
    constexpr int S = Bank::kSize, R = (S - 1) / 2;
    std::vector<float> even(a.size(), 0.0f), oddPart(a.size(), 0.0f);
    double energy = 0;
    for (int y = R; y < h - R; ++y) {
        for (int x = R; x < w - R; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (!live[i]) continue;
            const float *at = a.data() + static_cast<std::size_t>(y - R) * w + (x - R);
            float ce = 0, co = 0;
            if (static_cast<std::size_t>(y + R) * w + (x - R) + Bank::kPadded <= a.size()) {
                ce = Convolve(at, static_cast<std::size_t>(w), bank.evenPadded[bin[i]].data(), S, Bank::kPadded);
                co = Convolve(at, static_cast<std::size_t>(w), bank.oddPadded[bin[i]].data(), S, Bank::kPadded);
            } else {  // the last pixels of the last rows: the padding would read past the image
                const float *k = bank.kernels[bin[i]].data();
                const float *q = bank.odd[bin[i]].data();
                for (int v = 0; v < S; ++v)
                    for (int u = 0; u < S; ++u) {
                        ce += at[static_cast<std::size_t>(v) * w + u] * k[v * S + u];
                        co += at[static_cast<std::size_t>(v) * w + u] * q[v * S + u];
                    }
            }
            even[i] = ce;
            oddPart[i] = co;
            energy += static_cast<double>(ce) * ce;
        }
    }
    const float rms = static_cast<float>(std::sqrt(energy / a.size()) + 1e-9);
    // The turn at every pixel, counted with the pixel's own kernel normal:
    // a pair's turn counts the other way where that normal points against
    // the pair's (the orientation bins wrap there, and the odd part's sign
    // with them).
    std::vector<float> turn(a.size(), 0.0f);
    for (const MinutiaPair &m : pairs) {
        const int x0 = std::max(0, static_cast<int>(m.cx - m.reach)), x1 = std::min(w - 1, static_cast<int>(m.cx + m.reach) + 1);
        const int y0 = std::max(0, static_cast<int>(m.cy - m.reach)), y1 = std::min(h - 1, static_cast<int>(m.cy + m.reach) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                if (!live[i]) continue;
                const float ex = x - m.cx, ey = y - m.cy, r2 = ex * ex + ey * ey;
                if (r2 >= m.reach * m.reach) continue;
                const float r = std::sqrt(r2);
                // The angle the pair's segment spans seen from here: one
                // whole turn across the segment (invisible), less and less
                // further away, faded out at the reach.
                const float ax = x - m.px, ay = y - m.py, bx = x - m.qx, by = y - m.qy;
                const float t = std::atan2(ax * by - ay * bx, ax * bx + ay * by) * std::clamp(2.0f - 2.0f * r / m.reach, 0.0f, 1.0f);
                const float theta = kPi * static_cast<float>(bin[i] / kPeriodBins) / kOrientationBins;
                turn[i] += -std::sin(theta) * m.nx + std::cos(theta) * m.ny < 0 ? -t : t;
            }
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Re(analytic signal x e^(i turn)).
        const float v = turn[i] == 0.0f ? even[i] : even[i] * std::cos(turn[i]) - oddPart[i] * std::sin(turn[i]);
        a[i] = std::clamp(2.2f * v / rms, -1.0f, 1.0f);
    }
}

// One round of growth: every pixel inside `live` (and, in the first round,
// every pixel) filtered with its own kernel, then a saturating gain that
// keeps ridge and valley amplitudes equal.
template <class Bank>
void GrowRound(const Bank &bank, const std::vector<std::uint16_t> &bin, const std::vector<std::uint8_t> &live, int w, int h,
               bool everywhere, std::vector<float> &a, std::vector<float> &b) {
    constexpr int S = Bank::kSize, R = (S - 1) / 2;
    double energy = 0;
    for (int y = R; y < h - R; ++y) {
        for (int x = R; x < w - R; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (!everywhere && !live[i]) {
                b[i] = 0;
                continue;
            }
            const float *at = a.data() + static_cast<std::size_t>(y - R) * w + (x - R);
            float acc = 0;
            if (static_cast<std::size_t>(y + R) * w + (x - R) + Bank::kPadded <= a.size()) {
                acc = Convolve(at, static_cast<std::size_t>(w), bank.evenPadded[bin[i]].data(), S, Bank::kPadded);
            } else {  // the last pixels of the last rows: the padding would read past the image
                const float *k = bank.kernels[bin[i]].data();
                for (int v = 0; v < S; ++v)
                    for (int u = 0; u < S; ++u) acc += at[static_cast<std::size_t>(v) * w + u] * k[v * S + u];
            }
            b[i] = acc;
            energy += static_cast<double>(acc) * acc;
        }
    }
    const float rms = static_cast<float>(std::sqrt(energy / a.size()) + 1e-9);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::clamp(2.2f * b[i] / rms, -1.0f, 1.0f);
}

// The angle of (dx, dy) as point p bends it (see SingularPoint).
float AngleOf(const SingularPoint &p, float dy, float dx) {
    const float a = std::atan2(dy, p.stretch * dx);
    return a + p.bend1 * std::sin(a + p.phase1) + p.bend2 * std::sin(2 * a + p.phase2);
}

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
    // Down the columns a row at a time (the same sums in the same order,
    // read along the rows).
    std::vector<float> acc(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r), y1 = std::min(h - 1, y + r);
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int v = y0; v <= y1; ++v) {
            const float *row = t.data() + static_cast<std::size_t>(v) * w;
            for (int x = 0; x < w; ++x) acc[x] += row[x];
        }
        const float count = static_cast<float>(y1 - y0 + 1);
        for (int x = 0; x < w; ++x) img[static_cast<std::size_t>(y) * w + x] = acc[x] / count;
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
    const int creases = 2 + static_cast<int>(rng.Uniform(0, 2.99));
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
        // Plain arch: ridges bulge upwards over the centre, most in the
        // middle rows; the bump is drawn in the pattern's own frame.
        const float c = std::cos(f.tilt), s = std::sin(f.tilt);
        const float px = x - f.centreX, py = y - f.centreY;
        const float dx = c * px + s * py, dy = -s * px + c * py;
        const float w = f.archWidth;
        const float h = f.archHeight * std::exp(-std::pow((dy + 20) / 130.0f, 2.0f));
        theta = std::atan(2 * h * dx / (w * w) * std::exp(-(dx * dx) / (w * w)));
    } else {
        // Zero-pole model: each core turns the flow by +1/2 round, each
        // delta by -1/2, bent by the finger's own shape of each point's
        // turn (real loops are wide or narrow, their ridges run out steep
        // or flat: the plain model gives every loop with the same core and
        // delta the same flow). With as many cores as deltas, turning the
        // points leaves the far flow as it was: the tilt turns that too.
        float sum = 0;
        for (const auto &c : f.cores) sum += AngleOf(c, y - c.y, x - c.x);
        for (const auto &d : f.deltas) sum -= AngleOf(d, y - d.y, x - d.x);
        theta = 0.5f * sum;
    }
    theta += f.tilt;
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

    // The pattern's slant on the finger: loops lean, whorls turn.
    f.tilt = std::clamp(static_cast<float>(rng.Gaussian()) * kPatternTiltSigma, -kPatternTiltMax, kPatternTiltMax);
    f.archWidth = static_cast<float>(rng.Uniform(60, 95));
    f.archHeight = static_cast<float>(rng.Uniform(18, 40));

    // Singular points around the centre of the pattern area, laid out in
    // the pattern's own frame and then turned with it. Core to delta
    // distances spread as widely as real ridge counts do.
    const float cx = tipX + static_cast<float>(rng.Uniform(-kCoreSpreadX, kCoreSpreadX));
    const float cy = f.centreY + static_cast<float>(rng.Uniform(-kCoreSpreadUp, kCoreSpreadDown));
    std::vector<SingularPoint> cores, deltas;  // relative to (cx, cy), untilted
    switch (f.fingerClass) {
    case FingerClass::Arch:
        break;
    case FingerClass::TentedArch:
        cores.push_back({0, 0});
        deltas.push_back({static_cast<float>(rng.Uniform(-6, 6)), static_cast<float>(rng.Uniform(35, 75))});
        break;
    case FingerClass::LeftLoop:
    case FingerClass::RightLoop: {
        const float side = f.fingerClass == FingerClass::LeftLoop ? 1.0f : -1.0f;
        cores.push_back({-side * 10, -15});
        deltas.push_back({side * static_cast<float>(rng.Uniform(kDeltaSideMin, kDeltaSideMax)),
                          static_cast<float>(rng.Uniform(kDeltaDownMin, kDeltaDownMax))});
        break;
    }
    case FingerClass::Whorl: {
        // Two cores (a single one seen twice in a round whorl, apart in a
        // twin loop), their pair turned any way but mostly upright.
        const float gap = static_cast<float>(rng.Uniform(kWhorlGapMin, kWhorlGapMax));
        const float turn = kPi / 2 + static_cast<float>(rng.Uniform(-0.9, 0.9));
        const float ux = 0.5f * gap * std::cos(turn), uy = 0.5f * gap * std::sin(turn);
        cores.push_back({ux, uy - 10});
        cores.push_back({-ux, -uy - 10});
        deltas.push_back({-static_cast<float>(rng.Uniform(kDeltaSideMin, kDeltaSideMax)),
                          static_cast<float>(rng.Uniform(kDeltaDownMin, kDeltaDownMax))});
        deltas.push_back({static_cast<float>(rng.Uniform(kDeltaSideMin, kDeltaSideMax)),
                          static_cast<float>(rng.Uniform(kDeltaDownMin, kDeltaDownMax))});
        break;
    }
    }
    {
        const float c = std::cos(f.tilt), s = std::sin(f.tilt);
        const auto place = [&](const SingularPoint &p) {
            SingularPoint q{cx + c * p.x - s * p.y, cy + s * p.x + c * p.y};
            q.bend1 = static_cast<float>(rng.Uniform(-kFlowBendFirst, kFlowBendFirst));
            q.phase1 = static_cast<float>(rng.Uniform(0, 2 * kPi));
            q.bend2 = static_cast<float>(rng.Uniform(-kFlowBendSecond, kFlowBendSecond));
            q.phase2 = static_cast<float>(rng.Uniform(0, 2 * kPi));
            q.stretch = static_cast<float>(std::exp(rng.Uniform(-kFlowStretch, kFlowStretch)));
            return q;
        };
        for (const auto &p : cores) f.cores.push_back(place(p));
        for (const auto &p : deltas) f.deltas.push_back(place(p));
    }

    const int w = f.width, h = f.height;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    f.silhouette.assign(n, 0.0f);
    f.period.assign(n, 0.0f);
    std::vector<std::uint16_t> bin(n);
    std::vector<std::uint8_t> live(n);

    // The finger's own wander of the flow about its class model: broad
    // sweeps and a finer ripple.
    ValueNoise broadWander(rng, w, h, kBroadWanderCell);
    ValueNoise orientationNoise(rng, w, h, 64);
    ValueNoise periodNoise(rng, w, h, kPeriodWanderCell);
    const float basePeriod = static_cast<float>(rng.Uniform(kBasePeriodMin, kBasePeriodMax));
    const float broad = static_cast<float>(rng.Uniform(kBroadWanderMin, kBroadWanderMax));
    const float warp = static_cast<float>(rng.Uniform(kFlowWanderMin, kFlowWanderMax));  // radians of individual flow wander
    // The flow is smooth at the scale of a pixel: worked out on every
    // second pixel of every second row (a quarter of the cost) and the
    // pixels between take their neighbour's orientation bin.
    const float innerEdge = std::pow(std::max(0.0f, 1.0f - 6.0f / halfWidth), 2.2f);
    const int flowCols = (w + 1) / 2;
    std::vector<std::uint8_t> flowBin(static_cast<std::size_t>(flowCols) * ((h + 1) / 2));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            // Silhouette with a soft edge (about 6 px).
            const float dx = std::fabs(x - tipX) / halfWidth;
            const float dy = y < midY ? (midY - y) / halfHeight : 0.0f;
            // Only the soft edge needs the powers: well inside is 1, outside 0.
            const float q = dx < 1.0f ? std::pow(dx, 2.4f) + dy * dy : 2.0f;
            f.silhouette[i] = q >= 1.0f ? 0.0f
                              : q <= innerEdge ? 1.0f
                                               : std::clamp((1.0f - std::pow(q, 1.0f / 2.2f)) * halfWidth / 6.0f, 0.0f, 1.0f);
            live[i] = f.silhouette[i] > 0.0f;

            std::uint8_t &o = flowBin[static_cast<std::size_t>(y / 2) * flowCols + x / 2];
            if (x % 2 == 0 && y % 2 == 0) {
                float theta = FlowOrientation(f, static_cast<float>(x), static_cast<float>(y)) + broad * broadWander(x, y) +
                              warp * orientationNoise(x, y);
                theta = std::fmod(theta + 2 * kPi, kPi);
                o = static_cast<std::uint8_t>(static_cast<int>(std::lround(theta / kPi * kOrientationBins)) % kOrientationBins);
            }
            // Ridges get wider towards the finger's tip and its flanks.
            float period = basePeriod + kPeriodWander * periodNoise(x, y) + 0.9f * std::fabs(x - tipX) / halfWidth +
                           0.8f * std::max(0.0f, (f.centreY - y) / halfHeight);
            period = std::clamp(period, kMinPeriod, kMaxPeriod);
            f.period[i] = period;
            const int p = std::clamp(static_cast<int>(std::lround((period - kMinPeriod) / (kMaxPeriod - kMinPeriod) *
                                                                   (kPeriodBins - 1))),
                                     0, kPeriodBins - 1);
            bin[i] = static_cast<std::uint16_t>(o * kPeriodBins + p);
        }
    }

    // Growth: start from noise and filter it again and again with the
    // locally tuned kernel; ridges, their endings and bifurcations settle
    // where the noise's phases meet. The rounds run at half the resolution
    // (a quarter of the pixels, kernels half as wide: a sixteenth of the
    // work, and ridges of 4-5.5 px are still well sampled); one round at
    // full resolution then gives the ridges their round profile back.
    const int hw = w / 2, hh = h / 2;
    const std::size_t hn = static_cast<std::size_t>(hw) * hh;
    std::vector<std::uint16_t> halfBin(hn);
    std::vector<std::uint8_t> halfLive(hn);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x) {
            const std::size_t i = static_cast<std::size_t>(2 * y) * w + 2 * x, k = static_cast<std::size_t>(y) * hw + x;
            halfBin[k] = bin[i];
            halfLive[k] = live[i] | live[i + 1] | live[i + w] | live[i + w + 1];
        }
    std::vector<float> a(hn), b(hn, 0.0f);
    for (float &v : a) v = static_cast<float>(rng.Uniform(-1.0, 1.0));
    // Smooth the starting noise to about a ridge period: the growth then
    // starts from fewer, larger phase domains, and fewer of their seams
    // survive as ridge endings and forks. How much differs over the
    // finger, so that minutiae crowd in some places and are rare in others.
    {
        std::vector<float> calm = a;
        for (int pass = 0; pass < kSeedSmoothingPasses; ++pass) BoxBlur(a, hw, hh, kSeedSmoothingRadius);
        for (int pass = 0; pass < kSeedSmoothingPasses + 2; ++pass) BoxBlur(calm, hw, hh, 2 * kSeedSmoothingRadius);
        // The heavier blur leaves less amplitude: scaled to match.
        double ea = 0, ec = 0;
        for (std::size_t i = 0; i < hn; ++i) {
            ea += static_cast<double>(a[i]) * a[i];
            ec += static_cast<double>(calm[i]) * calm[i];
        }
        const float gain = static_cast<float>(std::sqrt(ea / std::max(ec, 1e-12)));
        ValueNoise busy(rng, hw, hh, kMinutiaPatchCell);
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < hw; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * hw + x;
                const float m = std::clamp(0.5f + kMinutiaPatchContrast * busy(x, y), 0.0f, 1.0f);
                a[i] = m * a[i] + (1.0f - m) * gain * calm[i];
            }
    }
    for (int round = 0; round < kGrowthRounds; ++round) GrowRound(Growth(), halfBin, halfLive, hw, hh, round == 0, a, b);

    // Up to the full resolution (bilinear), and the finishing round.
    std::vector<float> full(n);
    for (int y = 0; y < h; ++y) {
        const float gy = std::clamp((y - 0.5f) / 2.0f, 0.0f, hh - 1.001f);
        const int iy = static_cast<int>(gy);
        const float fy = gy - iy;
        for (int x = 0; x < w; ++x) {
            const float gx = std::clamp((x - 0.5f) / 2.0f, 0.0f, hw - 1.001f);
            const int ix = static_cast<int>(gx);
            const float fx = gx - ix;
            const float *p = a.data() + static_cast<std::size_t>(iy) * hw + ix;
            const float top = p[0] + (p[1] - p[0]) * fx, bottom = p[hw] + (p[hw + 1] - p[hw]) * fx;
            full[static_cast<std::size_t>(y) * w + x] = top + (bottom - top) * fy;
        }
    }
    // The finger's own minutiae, in pairs far enough apart to look like
    // two single ones: where the ridges within the pair's reach all run
    // within 65 degrees of the centre's (its phase is then taken one way
    // throughout: this keeps pairs off the cores and deltas).
    std::vector<MinutiaPair> own;
    const int wanted = static_cast<int>(rng.Uniform(kOwnMinutiaPairsMin, kOwnMinutiaPairsMax + 0.999));
    const auto orientationAt = [&](int x, int y) {
        return kPi * static_cast<float>(bin[static_cast<std::size_t>(y) * w + x] / kPeriodBins) / kOrientationBins;
    };
    for (int attempt = 0; attempt < 10 * wanted && static_cast<int>(own.size()) < wanted; ++attempt) {
        MinutiaPair m{};
        m.cx = tipX + static_cast<float>(rng.Uniform(-0.8 * halfWidth, 0.8 * halfWidth));
        m.cy = f.centreY + static_cast<float>(rng.Uniform(-0.75 * halfHeight, 0.6 * halfHeight));
        const float length = static_cast<float>(rng.Uniform(kOwnPairLengthMin, kOwnPairLengthMax));
        const float off = static_cast<float>(rng.Uniform(-1.2, 1.2));  // mostly along the ridges
        const float flip = rng.Uniform() < 0.5 ? -1.0f : 1.0f;
        m.reach = 2.5f * length;
        const int ix = static_cast<int>(m.cx), iy = static_cast<int>(m.cy);
        if (ix < 0 || iy < 0 || ix >= w || iy >= h || !live[static_cast<std::size_t>(iy) * w + ix]) continue;
        const float theta = orientationAt(ix, iy);
        bool even = true;
        for (int y = std::max(0, static_cast<int>(m.cy - m.reach)); even && y < std::min(h, static_cast<int>(m.cy + m.reach)); y += 5)
            for (int x = std::max(0, static_cast<int>(m.cx - m.reach)); x < std::min(w, static_cast<int>(m.cx + m.reach)); x += 5) {
                if (std::hypot(x - m.cx, y - m.cy) >= m.reach) continue;
                float d = std::fabs(orientationAt(x, y) - theta);
                d = std::min(d, kPi - d);
                if (d > 1.13f) {
                    even = false;
                    break;
                }
            }
        if (!even) continue;
        m.nx = -std::sin(theta);
        m.ny = std::cos(theta);
        const float dir = theta + off;
        m.px = m.cx - flip * 0.5f * length * std::cos(dir);
        m.py = m.cy - flip * 0.5f * length * std::sin(dir);
        m.qx = m.cx + flip * 0.5f * length * std::cos(dir);
        m.qy = m.cy + flip * 0.5f * length * std::sin(dir);
        own.push_back(m);
    }
    FinishWithMinutiae(Finish(), bin, live, w, h, own, full);
    f.ridges = std::move(full);
    AddSkinTexture(f);
    // Scars draw from a stream of their own: the ridge pattern's draws may
    // change without moving every finger's scars.
    Random scarRng(Mix(seed, 0x5CA125));
    AddScars(f, scarRng);
    PackSkin(f);
    return f;
}

}  // namespace scanner
