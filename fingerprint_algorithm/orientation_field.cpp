#include <algorithm>
#include <cmath>
#include <vector>

#include "fingerprint_algorithm/cpu_versions.h"
#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {

namespace {

// One row's gradient products added into its blocks' sums, pixel by pixel
// in the same order as ever, each block's sums held in registers while its
// eight pixels are added. Kept scalar: vectorised across the blocks, GCC
// gathers each lane's eight pixels with permutes, which took twice the time
// of these plain additions (about 4 % of an extraction).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void AddToBlocks(const float *xx, const float *yy, const float *xy, int bw, float *sxx, float *syy, float *sxy) {
    for (int bx = 0; bx < bw; ++bx) {
        float a = sxx[bx], b = syy[bx], c = sxy[bx];
        for (int i = 0; i < kBlock; ++i) {
            a += xx[bx * kBlock + i];
            b += yy[bx * kBlock + i];
            c += xy[bx * kBlock + i];
        }
        sxx[bx] = a;
        syy[bx] = b;
        sxy[bx] = c;
    }
}

// From the gray levels of the raw image or of an enhanced one (any scale:
// only the gradients' directions and relative strengths count).
template <typename Pixel>
[[gnu::always_inline]] inline OrientationField OrientationOf(const Pixel *px, int width, int height, const ByteImage &mask) {
    const int bw = width / kBlock, bh = height / kBlock;
    Grid<float> gxx(bw, bh), gyy(bw, bh), gxy(bw, bh);
    // Row by row: first the Sobel gradient's products at every pixel (a
    // loop the compiler vectorises), then each block's sums (AddToBlocks).
    // The pixels outside the sums (the first and last of a row) hold 0,
    // which leaves a sum as it is.
    const int xEnd = std::min(bw * kBlock - 1, width - 1);
    std::vector<float> xx(std::max(width, 1)), yy(std::max(width, 1)), xy(std::max(width, 1));
    for (int y = 1; y < bh * kBlock - 1 && y < height - 1; ++y) {
        const Pixel *up = px + (y - 1) * width, *row = px + y * width, *down = px + (y + 1) * width;
        for (int x = 1; x < xEnd; ++x) {
            const float gx = (up[x + 1] + 2 * row[x + 1] + down[x + 1]) - (up[x - 1] + 2 * row[x - 1] + down[x - 1]);
            const float gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
            xx[x] = gx * gx;
            yy[x] = gy * gy;
            xy[x] = gx * gy;
        }
        const int by = y / kBlock;
        float *sxx = &gxx.at(0, by), *syy = &gyy.at(0, by), *sxy = &gxy.at(0, by);
        AddToBlocks(xx.data(), yy.data(), xy.data(), bw, sxx, syy, sxy);
    }
    // Doubled-angle averaging over a window of blocks, the middle one
    // counting twice, foreground blocks only: the terms of each block, 0
    // off the finger and round the grid (which leaves a sum as it is), are
    // summed a whole row of blocks at a time (a loop the compiler
    // vectorises), for each block in the window's order as before.
    const int r = kOrientationSmooth, pw = bw + 2 * r;
    std::vector<float> diff(static_cast<std::size_t>(pw) * (bh + 2 * r), 0.0f), twice(diff.size(), 0.0f), sum(diff.size(), 0.0f);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            if (!mask.at(bx, by)) continue;
            const std::size_t i = static_cast<std::size_t>(by + r) * pw + bx + r;
            diff[i] = gxx.at(bx, by) - gyy.at(bx, by);
            twice[i] = gxy.at(bx, by);
            sum[i] = gxx.at(bx, by) + gyy.at(bx, by);
        }
    OrientationField f{FloatImage(bw, bh), FloatImage(bw, bh)};
    std::vector<float> as(bw), bs(bw), es(bw);
    for (int by = 0; by < bh; ++by) {
        std::fill(as.begin(), as.end(), 0.0f);
        std::fill(bs.begin(), bs.end(), 0.0f);
        std::fill(es.begin(), es.end(), 0.0f);
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const std::size_t from = static_cast<std::size_t>(by + dy + r) * pw + dx + r;
                const float *d = diff.data() + from, *t = twice.data() + from, *e = sum.data() + from;
                if (dx == 0 && dy == 0) {
                    for (int bx = 0; bx < bw; ++bx) {
                        as[bx] += 2.0f * d[bx];
                        bs[bx] += 4.0f * t[bx];
                        es[bx] += 2.0f * e[bx];
                    }
                } else {
                    for (int bx = 0; bx < bw; ++bx) {
                        as[bx] += d[bx];
                        bs[bx] += 2.0f * t[bx];
                        es[bx] += e[bx];
                    }
                }
            }
        for (int bx = 0; bx < bw; ++bx) {
            const float a = as[bx], b = bs[bx], e = es[bx];
            // The gradient is across the ridges; the ridge runs at right angles to it.
            float theta = 0.5f * std::atan2(b, a) + 1.5707963f;
            if (theta >= 3.14159265f) theta -= 3.14159265f;
            f.angle.at(bx, by) = theta;
            f.coherence.at(bx, by) = e > 0 ? std::sqrt(a * a + b * b) / e : 0.0f;
        }
    }
    return f;
}

}  // namespace

// An AVX2 copy of each (cpu_versions.h).
FPR_AVX2_CLONES OrientationField ComputeOrientationField(const std::uint8_t *pixels, int width, int height, const ByteImage &mask) {
    return OrientationOf(pixels, width, height, mask);
}
FPR_AVX2_CLONES OrientationField ComputeOrientationField(const FloatImage &enhanced, const ByteImage &mask) {
    return OrientationOf(enhanced.data.data(), enhanced.width, enhanced.height, mask);
}

std::vector<std::uint8_t> RidgeFlow(const OrientationField &field, const ByteImage &mask) {
    constexpr int per = kFlowCell / kBlock;  // blocks per cell side
    std::vector<std::uint8_t> flow(kFlowCols * kFlowRows, kFlowNone);
    for (int cy = 0; cy < kFlowRows; ++cy)
        for (int cx = 0; cx < kFlowCols; ++cx) {
            // Doubled angles averaged over the cell's finger blocks.
            float c = 0, s = 0;
            int n = 0;
            for (int by = cy * per; by < (cy + 1) * per && by < mask.height; ++by)
                for (int bx = cx * per; bx < (cx + 1) * per && bx < mask.width; ++bx) {
                    if (!mask.at(bx, by)) continue;
                    c += std::cos(2 * field.angle.at(bx, by));
                    s += std::sin(2 * field.angle.at(bx, by));
                    ++n;
                }
            if (2 * n < per * per) continue;
            float a = 0.5f * std::atan2(s, c);
            if (a < 0) a += 3.14159265f;
            flow[cy * kFlowCols + cx] = static_cast<std::uint8_t>(static_cast<int>(a * (kFlowSteps / 3.14159265f) + 0.5f) % kFlowSteps);
        }
    return flow;
}

}  // namespace fpr
