#include <array>
#include <vector>

#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {
namespace {

// Zhang-Suen deletion tables for both sub-iterations, indexed by the 8
// neighbours P2..P9 (clockwise from north) as bits 0..7.
struct Tables {
    std::array<std::uint8_t, 256> remove[2];
    Tables() {
        for (int m = 0; m < 256; ++m) {
            int p[10];
            for (int i = 0; i < 8; ++i) p[i + 2] = (m >> i) & 1;
            int b = 0, a = 0;
            for (int i = 2; i <= 9; ++i) b += p[i];
            for (int i = 2; i <= 9; ++i) a += (p[i] == 0 && p[i == 9 ? 2 : i + 1] == 1);
            const bool base = b >= 2 && b <= 6 && a == 1;
            remove[0][m] = base && p[2] * p[4] * p[6] == 0 && p[4] * p[6] * p[8] == 0;
            remove[1][m] = base && p[2] * p[4] * p[8] == 0 && p[2] * p[6] * p[8] == 0;
        }
    }
};

}  // namespace

ByteImage Skeleton(const FloatImage &enhanced, const ByteImage &mask) {
    static const Tables tables;
    const int w = enhanced.width, h = enhanced.height;
    ByteImage img(w, h, 0);
    std::size_t set = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const int bx = std::min(x / kBlock, mask.width - 1), by = std::min(y / kBlock, mask.height - 1);
            img.at(x, y) = mask.at(bx, by) && enhanced.at(x, y) < 0.0f;
            set += img.at(x, y);
        }
    std::vector<int> candidates;
    candidates.reserve(set);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (img.at(x, y)) candidates.push_back(y * w + x);
    std::vector<int> doomed;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int sub = 0; sub < 2; ++sub) {
            doomed.clear();
            for (int i : candidates) {
                const std::uint8_t *c = img.data.data() + i;
                if (!*c) continue;
                const int m = c[-w] | c[-w + 1] << 1 | c[1] << 2 | c[w + 1] << 3 | c[w] << 4 | c[w - 1] << 5 | c[-1] << 6 |
                              c[-w - 1] << 7;
                if (tables.remove[sub][m]) doomed.push_back(i);
            }
            for (int i : doomed) img.data[i] = 0;
            changed = changed || !doomed.empty();
        }
        // Keep only pixels still set for the next round.
        std::size_t k = 0;
        for (int i : candidates)
            if (img.data[i]) candidates[k++] = i;
        candidates.resize(k);
    }
    return img;
}

}  // namespace fpr
