#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {

BlockStats ComputeBlockStats(const std::uint8_t *pixels, int width, int height) {
    const int bw = width / kBlock, bh = height / kBlock;
    BlockStats s{Grid<float>(bw, bh), Grid<float>(bw, bh)};
    // Statistics over a 16 x 16 window around each block: steadier than
    // 8 x 8. A window is four cells of a grid half a block off the blocks'
    // (cell c spans c * 8 - 4 to c * 8 + 4, within the image), so each
    // pixel is read once: a row of cells is summed down its columns first
    // (a loop the compiler vectorises), then across each cell. The sums are
    // whole numbers, the same in any order.
    const int half = kBlock / 2, cw = bw + 1, ch = bh + 1;
    std::vector<long> sum(static_cast<std::size_t>(cw) * ch, 0), sq(sum.size(), 0);
    std::vector<std::int32_t> columnSum(std::max(width, 1)), columnSq(std::max(width, 1));
    for (int cy = 0; cy < ch; ++cy) {
        std::fill(columnSum.begin(), columnSum.end(), 0);
        std::fill(columnSq.begin(), columnSq.end(), 0);
        for (int y = std::max(0, cy * kBlock - half); y < std::min(height, cy * kBlock + half); ++y) {
            const std::uint8_t *row = pixels + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const std::int32_t v = row[x];
                columnSum[x] += v;
                columnSq[x] += v * v;
            }
        }
        for (int c = 0; c < cw; ++c) {
            long cs = 0, cq = 0;
            for (int x = std::max(0, c * kBlock - half); x < std::min(width, c * kBlock + half); ++x) {
                cs += columnSum[x];
                cq += columnSq[x];
            }
            sum[static_cast<std::size_t>(cy) * cw + c] = cs;
            sq[static_cast<std::size_t>(cy) * cw + c] = cq;
        }
    }
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const std::size_t i = static_cast<std::size_t>(by) * cw + bx;
            const long total = sum[i] + sum[i + 1] + sum[i + cw] + sum[i + cw + 1];
            const long squares = sq[i] + sq[i + 1] + sq[i + cw] + sq[i + cw + 1];
            const long n = static_cast<long>(std::min(height, by * kBlock + kBlock + half) - std::max(0, by * kBlock - half)) *
                           (std::min(width, bx * kBlock + kBlock + half) - std::max(0, bx * kBlock - half));
            const float mean = static_cast<float>(total) / n;
            s.mean.at(bx, by) = mean;
            s.stddev.at(bx, by) = std::sqrt(std::max(0.0f, static_cast<float>(squares) / n - mean * mean));
        }
    return s;
}

ByteImage SegmentationMask(const BlockStats &stats) {
    const int w = stats.stddev.width, h = stats.stddev.height;
    ByteImage mask(w, h, 0);
    // Faint (dry or lightly pressed) fingers have little spread anywhere:
    // the threshold follows the image's own ridge contrast.
    std::vector<float> spread(stats.stddev.data);
    std::nth_element(spread.begin(), spread.begin() + spread.size() * 9 / 10, spread.end());
    const float strong = spread.empty() ? 0.0f : spread[spread.size() * 9 / 10];
    const float threshold = std::clamp(kForegroundShare * strong, kMinForegroundStd, kMaxForegroundStd);
    for (int i = 0; i < w * h; ++i) mask.data[i] = stats.stddev.data[i] > threshold;
    // Majority filter twice: removes lone blocks and fills small holes.
    for (int pass = 0; pass < 2; ++pass) {
        ByteImage next = mask;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int on = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (mask.inside(x + dx, y + dy)) {
                            on += mask.at(x + dx, y + dy);
                            ++n;
                        }
                next.at(x, y) = on * 2 > n;
            }
        mask = std::move(next);
    }
    // Holes inside the finger (a pale patch) are finger too: fill each row
    // and column span between its first and last foreground block.
    ByteImage filled = mask;
    for (int y = 0; y < h; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (mask.at(x, y)) {
                if (first < 0) first = x;
                last = x;
            }
        for (int x = first; first >= 0 && x <= last; ++x) filled.at(x, y) = filled.at(x, y) | 2;
    }
    for (int x = 0; x < w; ++x) {
        int first = -1, last = -1;
        for (int y = 0; y < h; ++y)
            if (mask.at(x, y)) {
                if (first < 0) first = y;
                last = y;
            }
        for (int y = first; first >= 0 && y <= last; ++y) filled.at(x, y) = filled.at(x, y) | 4;
    }
    for (int i = 0; i < w * h; ++i) mask.data[i] = (filled.data[i] & 1) || ((filled.data[i] & 6) == 6);
    // The outermost ring of blocks straddles the finger's edge (or the
    // image's): its spread comes from the edge, not from ridges.
    ByteImage eroded = mask;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!mask.at(x, y)) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (mask.inside(x + dx, y + dy) && !mask.at(x + dx, y + dy)) eroded.at(x, y) = 0;
        }
    return eroded;
}

}  // namespace fpr
