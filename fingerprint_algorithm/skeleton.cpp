#include <algorithm>
#include <cstdint>
#include <vector>

#include "fingerprint_algorithm/cpu_versions.h"
#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {
namespace {

// Which pixels of one row (from x0 to x1) the Zhang-Suen sub-iteration
// `sub` removes, judged on the image as it was before the sub-iteration: a
// set pixel with 2 to 6 set neighbours P2..P9 (clockwise from north),
// exactly one unset-to-set step going round them, and (first
// sub-iteration) P2 P4 P6 and P4 P6 P8 not all set, (second) P2 P4 P8 and
// P2 P6 P8 not all set. Written as byte arithmetic on whole rows, which the
// compiler vectorises
// (a table lookup per pixel cannot be), with an AVX2 copy
// (cpu_versions.h). Whole numbers: every copy decides alike.
template <int kSub>
[[gnu::always_inline]] inline void Judge(const std::uint8_t *row, int w, int x, std::uint8_t *out) {
    using Byte = std::uint8_t;
    const Byte *up = row - w, *down = row + w;
    const Byte p2 = up[x], p3 = up[x + 1], p4 = row[x + 1], p5 = down[x + 1], p6 = down[x], p7 = down[x - 1], p8 = row[x - 1], p9 = up[x - 1];
    // (Pixels are 0 or 1: all of this stays within a byte.)
    const Byte b = static_cast<Byte>(p2 + p3 + p4 + p5 + p6 + p7 + p8 + p9);
    const Byte a = static_cast<Byte>((p3 & (p2 ^ 1)) + (p4 & (p3 ^ 1)) + (p5 & (p4 ^ 1)) + (p6 & (p5 ^ 1)) + (p7 & (p6 ^ 1)) +
                                     (p8 & (p7 ^ 1)) + (p9 & (p8 ^ 1)) + (p2 & (p9 ^ 1)));
    const Byte keep = kSub == 0 ? static_cast<Byte>((p2 & p4 & p6) | (p4 & p6 & p8)) : static_cast<Byte>((p2 & p4 & p8) | (p2 & p6 & p8));
    out[x] = static_cast<Byte>(row[x] & (b >= 2) & (b <= 6) & (a == 1) & (keep ^ 1));
}
// The row is judged in runs of kRun pixels, the last run ending at x1
// (overlapping the one before: judging a pixel twice decides it alike), so
// that every run is whole vectors and no pixel is left to judge one by one.
template <int kSub>
[[gnu::always_inline]] inline void JudgeRow(const std::uint8_t *row, int w, int x0, int x1, std::uint8_t *out) {
    constexpr int kRun = 32;
    if (x1 - x0 + 1 < kRun) {
        // Pixels beside the span are unset: judging them removes nothing.
        x0 = std::max(1, x1 - kRun + 1);
        x1 = std::min(w - 2, x0 + kRun - 1);
    }
    if (x1 - x0 + 1 < kRun) {
        for (int x = x0; x <= x1; ++x) Judge<kSub>(row, w, x, out);
        return;
    }
    for (int x = x0;; x += kRun) {
        const int at = std::min(x, x1 - kRun + 1);
        for (int i = 0; i < kRun; ++i) Judge<kSub>(row, w, at + i, out);
        if (at == x1 - kRun + 1) break;
    }
}
FPR_AVX2_CLONES void RemovedInRow(const std::uint8_t *row, int w, int x0, int x1, int sub, std::uint8_t *out) {
    if (sub == 0) JudgeRow<0>(row, w, x0, x1, out);
    else JudgeRow<1>(row, w, x0, x1, out);
}

}  // namespace

ByteImage Skeleton(const FloatImage &enhanced, const ByteImage &mask) {
    const int w = enhanced.width, h = enhanced.height;
    ByteImage img(w, h, 0);
    if (w < 3 || h < 3) return img;
    // Ridge pixels (dark in the enhanced image) on the finger, one pixel in
    // from the image's edge; rows that hold none stay out of the rounds, and
    // a row is judged only between its first and last ridge pixel (thinning
    // only removes pixels).
    int top = h, bottom = -1;
    std::vector<int> first(h, w), last(h, 0);
    std::vector<std::uint8_t> onFinger(w, 0);  // the mask's row spread out to pixels
    for (int y = 1; y < h - 1; ++y) {
        if (y == 1 || y % kBlock == 0) {
            const std::uint8_t *maskRow = mask.data.data() + static_cast<std::size_t>(std::min(y / kBlock, mask.height - 1)) * mask.width;
            for (int x = 1; x < w - 1; ++x) onFinger[x] = maskRow[std::min(x / kBlock, mask.width - 1)] != 0;
        }
        const float *in = enhanced.data.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t *out = img.data.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t any = 0;
        for (int x = 1; x < w - 1; ++x) {
            out[x] = static_cast<std::uint8_t>(onFinger[x] & static_cast<std::uint8_t>(in[x] < 0.0f));
            any |= out[x];
        }
        if (any) {
            top = std::min(top, y);
            bottom = y;
            int x = 1;
            while (!out[x]) ++x;
            first[y] = x;
            x = w - 2;
            while (!out[x]) --x;
            last[y] = x;
        }
    }
    if (bottom < 0) return img;
    // Zhang-Suen thinning: each sub-iteration's removals are decided on the
    // image as it was before it, so a row's removals are applied once the
    // row below has been judged (two rows of decisions kept). A row is
    // judged again in a sub-iteration only when it or a row beside it has
    // changed since it was last judged in that sub-iteration: otherwise it
    // would remove nothing, as it removed nothing then.
    std::vector<std::uint8_t> removed(2 * static_cast<std::size_t>(w), 0);
    std::vector<std::uint8_t> stale[2] = {std::vector<std::uint8_t>(h, 1), std::vector<std::uint8_t>(h, 1)};
    const auto apply = [&](int y, const std::uint8_t *decided) {
        std::uint8_t *row = img.data.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t any = 0;
        // The bounds read once: for all the compiler knows, writing the
        // row's bytes could change them.
        const int x0 = first[y], x1 = last[y];
        for (int x = x0; x <= x1; ++x) {
            row[x] &= static_cast<std::uint8_t>(decided[x] ^ 1);
            any |= decided[x];
        }
        if (any)
            for (int k = y - 1; k <= y + 1; ++k) stale[0][k] = stale[1][k] = 1;
        return any != 0;
    };
    bool changed = true;
    while (changed) {
        changed = false;
        for (int sub = 0; sub < 2; ++sub) {
            int pending = -1;  // the row whose removals wait for the row below to be judged
            for (int y = top; y <= bottom; ++y) {
                if (!stale[sub][y] || first[y] > last[y]) continue;
                stale[sub][y] = 0;
                // A pending row not right above this one is applied first:
                // this row's judgement does not look at it, and its
                // decisions may share this row's buffer.
                if (pending >= 0 && pending < y - 1) {
                    changed = apply(pending, removed.data() + static_cast<std::size_t>(pending & 1) * w) || changed;
                    pending = -1;
                }
                RemovedInRow(img.data.data() + static_cast<std::size_t>(y) * w, w, first[y], last[y], sub,
                             removed.data() + static_cast<std::size_t>(y & 1) * w);
                if (pending >= 0) changed = apply(pending, removed.data() + static_cast<std::size_t>(pending & 1) * w) || changed;
                pending = y;
            }
            if (pending >= 0) changed = apply(pending, removed.data() + static_cast<std::size_t>(pending & 1) * w) || changed;
        }
    }
    return img;
}

}  // namespace fpr
