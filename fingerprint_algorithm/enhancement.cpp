#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "fingerprint_algorithm/cpu_versions.h"
#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {
namespace {

constexpr int kMaxSize = 2 * kGaborMaxRadius + 1;
// A kernel of radius R is stored as (2R + 1) x (2R + 1) values from the
// start of the array.
using Kernel = std::array<float, kMaxSize * kMaxSize>;

float PeriodOfBin(int p) { return kMinPeriod + (kMaxPeriod - kMinPeriod) * p / (kGaborPeriods - 1); }
// The kernel reaches about 1.5 of its spread across the ridges (as the
// fixed 5 px kernel did at 9 px); wider ridges need a wider kernel.
int RadiusOfBin(int p) {
    return std::clamp(static_cast<int>(std::lround(1.5f * kGaborAcross * PeriodOfBin(p))), kGaborRadius, kGaborMaxRadius);
}

struct Bank {
    std::array<Kernel, kGaborOrientations * kGaborPeriods> kernels;
    Bank() {
        for (int o = 0; o < kGaborOrientations; ++o) {
            const float theta = 3.14159265f * o / kGaborOrientations;
            const float nx = -std::sin(theta), ny = std::cos(theta);
            for (int p = 0; p < kGaborPeriods; ++p) {
                const float period = PeriodOfBin(p);
                const int radius = RadiusOfBin(p), size = 2 * radius + 1;
                const float across = kGaborAcross * period, along = kGaborAlong * period;
                Kernel &k = kernels[o * kGaborPeriods + p];
                k.fill(0.0f);
                Kernel g{};
                float sum = 0, gsum = 0;
                for (int v = -radius; v <= radius; ++v)
                    for (int u = -radius; u <= radius; ++u) {
                        const int i = (v + radius) * size + u + radius;
                        const float a = u * nx + v * ny, b = u * ny - v * nx;  // across and along the ridges
                        g[i] = std::exp(-a * a / (2 * across * across) - b * b / (2 * along * along));
                        k[i] = g[i] * std::cos(6.2831853f * a / period);
                        sum += k[i];
                        gsum += g[i];
                    }
                for (int i = 0; i < size * size; ++i) k[i] -= g[i] * sum / gsum;
            }
        }
    }
};

const Bank &TheBank() {
    static const Bank bank;
    return bank;
}

// One block's filtered values: out[y][i] for the block's kBlock rows and
// columns, from the padded normalised image at the block's corner. A row
// of the block is one vector of eight floats where the processor has
// 256-bit vectors (AVX2: a second copy, chosen when the library loads) and
// two of four elsewhere (left to itself, the compiler vectorised across
// the kernel instead, with a shuffle per product; and it kept the sums of
// eight-float vectors in memory where they take two registers each).
// kRows of the block's rows are summed side by side, each kernel value
// taken once for all of them, since one row's sum alone waits on its
// previous addition at every product: all eight with AVX2 (their sums fill
// eight of its sixteen registers), four without (eight, in two halves
// each, would not fit). Each value's sum still adds the products in the
// kernel's order, without FMA: every copy gives the very same sums
// (cpu_versions.h).
#if defined(__GNUC__)
using Lanes8 = float __attribute__((vector_size(8 * sizeof(float))));
using Lanes4 = float __attribute__((vector_size(4 * sizeof(float))));
// Vector: Lanes8 (a row of the block in one) or Lanes4 (in two).
template <int kSize, int kRows, typename Vector>
[[gnu::always_inline]] inline void FilterBody(const float *corner, int stride, const Kernel &k, float *out, int outStride) {
    static_assert(kBlock % kRows == 0, "the block's rows in whole passes");
    constexpr int kParts = kBlock * sizeof(float) / sizeof(Vector), kLanes = sizeof(Vector) / sizeof(float);
    for (int y0 = 0; y0 < kBlock; y0 += kRows) {
        Vector acc[kRows][kParts] = {};
        for (int v = 0; v < kSize; ++v)
            for (int u = 0; u < kSize; ++u) {
                const float kv = k[v * kSize + u];
                const float *column = corner + (y0 + v) * stride + u;
                for (int y = 0; y < kRows; ++y)
                    for (int part = 0; part < kParts; ++part) {
                        Vector x;
                        std::memcpy(&x, column + y * stride + part * kLanes, sizeof x);
                        acc[y][part] += kv * x;
                    }
            }
        for (int y = 0; y < kRows; ++y) std::memcpy(out + (y0 + y) * outStride, acc[y], sizeof acc[y]);
    }
}
#else
struct Lanes4;  // (only named: the portable copy below works a value at a time)
template <int kSize, int, typename>
inline void FilterBody(const float *corner, int stride, const Kernel &k, float *out, int outStride) {
    for (int y = 0; y < kBlock; ++y) {
        float acc[kBlock] = {};
        for (int v = 0; v < kSize; ++v) {
            const float *row = corner + (y + v) * stride;
            const float *kr = k.data() + v * kSize;
            for (int u = 0; u < kSize; ++u)
                for (int i = 0; i < kBlock; ++i) acc[i] += kr[u] * row[u + i];
        }
        for (int i = 0; i < kBlock; ++i) out[y * outStride + i] = acc[i];
    }
}
#endif
// One copy per kernel radius, so that each has its loops' lengths fixed.
static_assert(kGaborRadius == 5 && kGaborMaxRadius == 7, "one filter copy per radius");
#if defined(__GNUC__) && defined(FPR_AVX2_VERSIONS)
__attribute__((target("avx2"))) void FilterBlock5(const float *c, int stride, const Kernel &k, float *out, int outStride) {
    FilterBody<11, 8, Lanes8>(c, stride, k, out, outStride);
}
__attribute__((target("default"))) void FilterBlock5(const float *c, int stride, const Kernel &k, float *out, int outStride) {
    FilterBody<11, 4, Lanes4>(c, stride, k, out, outStride);
}
__attribute__((target("avx2"))) void FilterBlock6(const float *c, int stride, const Kernel &k, float *out, int outStride) {
    FilterBody<13, 8, Lanes8>(c, stride, k, out, outStride);
}
__attribute__((target("default"))) void FilterBlock6(const float *c, int stride, const Kernel &k, float *out, int outStride) {
    FilterBody<13, 4, Lanes4>(c, stride, k, out, outStride);
}
__attribute__((target("avx2"))) void FilterBlock7(const float *c, int stride, const Kernel &k, float *out, int outStride) {
    FilterBody<15, 8, Lanes8>(c, stride, k, out, outStride);
}
__attribute__((target("default"))) void FilterBlock7(const float *c, int stride, const Kernel &k, float *out, int outStride) {
    FilterBody<15, 4, Lanes4>(c, stride, k, out, outStride);
}
#else
void FilterBlock5(const float *c, int stride, const Kernel &k, float *out, int outStride) { FilterBody<11, 4, Lanes4>(c, stride, k, out, outStride); }
void FilterBlock6(const float *c, int stride, const Kernel &k, float *out, int outStride) { FilterBody<13, 4, Lanes4>(c, stride, k, out, outStride); }
void FilterBlock7(const float *c, int stride, const Kernel &k, float *out, int outStride) { FilterBody<15, 4, Lanes4>(c, stride, k, out, outStride); }
#endif

// The normalised image's buffer, kept with the thread: fresh pages for a
// buffer this size cost more than the filter itself on some systems.
// Reached through a plain reference (a thread_local of a shared library
// used directly costs a call into the dynamic linker wherever the compiler
// recomputes its address, as in a loop over the pixels).
[[gnu::noinline]] FloatImage &ThreadNormalised() {
    static thread_local FloatImage norm;
    return norm;
}

}  // namespace

const FloatImage &Normalised(const std::uint8_t *px, int width, int height, const BlockStats &stats) {
    const int R = kGaborMaxRadius, pw = width + 2 * R, ph = height + 2 * R;
    const int bw = stats.mean.width, bh = stats.mean.height;
    FloatImage &norm = ThreadNormalised();
    norm.width = pw;
    norm.height = ph;
    // Every value is written below, the padding included: no clearing first.
    norm.data.resize(static_cast<std::size_t>(pw) * ph);
    std::fill(norm.data.begin(), norm.data.begin() + static_cast<std::ptrdiff_t>(R) * pw, 0.0f);
    std::fill(norm.data.end() - static_cast<std::ptrdiff_t>(R) * pw, norm.data.end(), 0.0f);
    for (int y = 0; y < height; ++y) {
        const int by = std::min(y / kBlock, bh - 1);
        const std::uint8_t *in = px + static_cast<std::size_t>(y) * width;
        float *row = &norm.at(0, y + R);
        std::fill(row, row + R, 0.0f);
        std::fill(row + R + width, row + pw, 0.0f);
        row += R;
        // A block's eight values at a time, with its mean and spread fixed
        // (a loop the compiler vectorises; the same division as one by one).
        int x = 0;
        for (int bx = 0; bx < bw && x + kBlock <= width; ++bx, x += kBlock) {
            const float mean = stats.mean.at(bx, by), sd = std::max(stats.stddev.at(bx, by), 4.0f);
            // (Through a local array: the gray levels' bytes might be the
            // output's for all the compiler knows.)
            float v[kBlock];
            for (int i = 0; i < kBlock; ++i) v[i] = (in[x + i] - mean) / sd;
            std::memcpy(row + x, v, sizeof v);
        }
        for (; x < width; ++x) {
            const int bx = std::min(x / kBlock, bw - 1);
            row[x] = (in[x] - stats.mean.at(bx, by)) / std::max(stats.stddev.at(bx, by), 4.0f);
        }
    }
    return norm;
}

Filtering Enhancement(const FloatImage &norm, const OrientationField &field, const RidgeFrequency &frequency, const ByteImage &mask,
                      FloatImage reuse, const Filtering *earlier) {
    const int R = kGaborMaxRadius, pw = norm.width, width = norm.width - 2 * R, height = norm.height - 2 * R;
    const Bank &bank = TheBank();
    Filtering result{std::move(reuse), std::vector<int>(static_cast<std::size_t>(mask.width) * mask.height, -1)};
    FloatImage &out = result.image;
    out.width = width;
    out.height = height;
    // Zero wherever no block of finger is filtered: a fresh image is zero
    // throughout, an image taken over is cleared only there.
    if (out.data.size() != static_cast<std::size_t>(width) * height) {
        out.data.assign(static_cast<std::size_t>(width) * height, 0.0f);
    } else {
        for (int y = 0; y < height; ++y) {
            float *row = &out.at(0, y);
            const int by = y / kBlock;
            if (by >= mask.height) {
                std::fill(row, row + width, 0.0f);
                continue;
            }
            for (int bx = 0; bx < mask.width; ++bx)
                if (!mask.at(bx, by)) std::fill(row + bx * kBlock, row + bx * kBlock + kBlock, 0.0f);
            std::fill(row + mask.width * kBlock, row + width, 0.0f);
        }
    }
    for (int by = 0; by < mask.height; ++by)
        for (int bx = 0; bx < mask.width; ++bx) {
            if (!mask.at(bx, by)) continue;
            const int o = static_cast<int>(std::lround(field.angle.at(bx, by) / 3.14159265f * kGaborOrientations)) % kGaborOrientations;
            const int p = std::clamp(static_cast<int>(std::lround((frequency.period.at(bx, by) - kMinPeriod) /
                                                                   (kMaxPeriod - kMinPeriod) * (kGaborPeriods - 1))),
                                     0, kGaborPeriods - 1);
            const int kernel = o * kGaborPeriods + p;
            const std::size_t block = static_cast<std::size_t>(by) * mask.width + bx;
            result.kernels[block] = kernel;
            float *target = &out.at(bx * kBlock, by * kBlock);
            // The same kernel on the same normalised image gives the very
            // same values: taken over from the earlier filtering.
            if (earlier && earlier->kernels.size() == result.kernels.size() && earlier->kernels[block] == kernel) {
                for (int y = 0; y < kBlock; ++y)
                    std::memcpy(target + y * width, &earlier->image.at(bx * kBlock, by * kBlock + y), kBlock * sizeof(float));
                continue;
            }
            const Kernel &k = bank.kernels[kernel];
            const int radius = RadiusOfBin(p);
            const float *corner = &norm.at(bx * kBlock + R - radius, by * kBlock + R - radius);
            if (radius == 5) FilterBlock5(corner, pw, k, target, width);
            else if (radius == 6) FilterBlock6(corner, pw, k, target, width);
            else FilterBlock7(corner, pw, k, target, width);
        }
    return result;
}

}  // namespace fpr
