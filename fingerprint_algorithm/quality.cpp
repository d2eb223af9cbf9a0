#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {

// Per 16 x 16 block: contrast (gray-level spread), orientation certainty
// (coherence of the gradients) and ridge-valley clarity (how much of the
// gradient energy lies across one direction); foreground extent and the
// centre of the image weigh most, where the matcher finds its minutiae.
int ImageQuality(const std::uint8_t *px, int width, int height) {
    const int bw = width / kBigBlock, bh = height / kBigBlock;
    float weighted = 0, weights = 0;
    int foreground = 0;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            // Whole numbers throughout, summed exactly in any order (a block
            // of 16 x 16 keeps every sum within 32 bits), so the loops
            // vectorise; the gradient only where all four neighbours exist.
            std::int32_t isum = 0, isq = 0, ixx = 0, iyy = 0, ixy = 0;
            const int x0 = bx * kBigBlock, y0 = by * kBigBlock;
            const int gx0 = std::max(x0, 1), gx1 = std::min(x0 + kBigBlock, width - 1);
            for (int y = y0; y < y0 + kBigBlock; ++y) {
                const std::uint8_t *row = px + y * width;
                for (int x = x0; x < x0 + kBigBlock; ++x) {
                    const std::int32_t v = row[x];
                    isum += v;
                    isq += v * v;
                }
                if (y == 0 || y == height - 1) continue;
                for (int x = gx0; x < gx1; ++x) {
                    const std::int32_t gx = row[x + 1] - row[x - 1], gy = row[x + width] - row[x - width];
                    ixx += gx * gx;
                    iyy += gy * gy;
                    ixy += gx * gy;
                }
            }
            const double sum = isum, sq = isq, gxx = ixx, gyy = iyy, gxy = ixy;
            const double n = kBigBlock * kBigBlock;
            const double mean = sum / n;
            const double sd = std::sqrt(std::max(0.0, sq / n - mean * mean));
            const double energy = gxx + gyy;
            const double coherence = energy > 0 ? std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy) / energy : 0;
            // Centre weight: 1 in the middle, 0.3 at the corners.
            const double cx = (bx + 0.5) / bw - 0.5, cy = (by + 0.5) / bh - 0.5;
            const double w = 1.0 - 1.4 * (cx * cx + cy * cy) * 2;
            weights += static_cast<float>(w);
            if (sd < kMinForegroundStd) continue;
            ++foreground;
            const double contrast = std::min(1.0, (sd - kMinForegroundStd) / 30.0);
            weighted += static_cast<float>(w * contrast * std::min(1.0, coherence / 0.75));
        }
    if (foreground == 0 || weights <= 0) return 0;
    const double score = 100.0 * std::pow(weighted / weights, 0.8);
    return std::clamp(static_cast<int>(std::lround(score)), 0, 100);
}

}  // namespace fpr
