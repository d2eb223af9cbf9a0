#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {
namespace {

constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr float kTwoPi = 6.2831853f;

// Which pixels of a skeleton row (from 2 to w - 3) are endings or forks:
// set, with one or three ridges meeting there (steps from unset to set
// going round the eight neighbours). Byte arithmetic on the whole row, which
// the compiler vectorises, instead of a branch per pixel.
void CandidatesInRow(const std::uint8_t *row, int w, std::uint8_t *out) {
    using Byte = std::uint8_t;
    const Byte *up = row - w, *down = row + w;
    for (int x = 2; x < w - 2; ++x) {
        const Byte p2 = up[x], p3 = up[x + 1], p4 = row[x + 1], p5 = down[x + 1], p6 = down[x], p7 = down[x - 1], p8 = row[x - 1],
                   p9 = up[x - 1];
        const Byte a = static_cast<Byte>((p3 & (p2 ^ 1)) + (p4 & (p3 ^ 1)) + (p5 & (p4 ^ 1)) + (p6 & (p5 ^ 1)) + (p7 & (p6 ^ 1)) +
                                         (p8 & (p7 ^ 1)) + (p9 & (p8 ^ 1)) + (p2 & (p9 ^ 1)));
        out[x] = static_cast<Byte>(row[x] & ((a == 1) | (a == 3)));
    }
}

float Wrap(float a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}
float AngleDiff(float a, float b) {
    const float d = std::fabs(Wrap(a - b));
    return std::min(d, kTwoPi - d);
}

// The ridges meeting at a skeleton pixel: steps from unset to set going
// round its eight neighbours (in the order of kDx/kDy).
int CrossingsAt(const ByteImage &sk, int x, int y) {
    int crossings = 0;
    for (int k = 0; k < 8; ++k) crossings += !sk.at(x + kDx[k], y + kDy[k]) && sk.at(x + kDx[(k + 1) % 8], y + kDy[(k + 1) % 8]);
    return crossings;
}

// Follows the ridge from (x, y) into neighbour `first` for up to `steps`
// pixels; returns where it got to. From a junction, `others` are the first
// pixels of its other branches, which the trace must not enter: the pixels
// around a junction touch several branches, and a trace that slips into
// another follows the wrong one; of two ways on, such a trace takes the one
// that leads further from the junction. Otherwise (and between equals) a
// 4-neighbour goes first, so that a diagonal step does not cut a corner.
void Trace(const ByteImage &sk, int x, int y, int first, int steps, int &ex, int &ey, const int *others = nullptr, int nothers = 0) {
    int px = x, py = y;
    int cx = x + kDx[first], cy = y + kDy[first];
    for (int s = 1; s < steps; ++s) {
        int next = -1, nextDistance = -1;
        for (int k = 0; k < 8; ++k) {
            const int nx = cx + kDx[k], ny = cy + kDy[k];
            if ((nx == px && ny == py) || (nx == x && ny == y) || !sk.inside(nx, ny) || !sk.at(nx, ny)) continue;
            bool blocked = false;
            for (int o = 0; o < nothers; ++o) blocked |= nx == x + kDx[others[o]] && ny == y + kDy[others[o]];
            if (blocked) continue;
            const int distance = nothers > 0 ? (nx - x) * (nx - x) + (ny - y) * (ny - y) : 0;
            if (distance > nextDistance || (distance == nextDistance && k % 2 == 0 && next % 2 == 1)) {
                next = k;
                nextDistance = distance;
            }
        }
        if (next < 0) break;
        px = cx;
        py = cy;
        cx += kDx[next];
        cy += kDy[next];
    }
    ex = cx;
    ey = cy;
}

}  // namespace

std::vector<Minutia> Minutiae(const ByteImage &sk, const ByteImage &mask, const OrientationField &field, float period) {
    const int w = sk.width, h = sk.height;
    const auto inFinger = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const int bx = x / kBlock, by = y / kBlock;
        return bx < mask.width && by < mask.height && mask.at(bx, by);
    };
    std::vector<Minutia> found;
    found.reserve(256);
    std::vector<std::uint8_t> candidate(std::max(w, 1), 0);
    for (int y = 2; y < h - 2; ++y) {
        CandidatesInRow(&sk.at(0, y), w, candidate.data());
        for (int x = 2; x < w - 2; ++x) {
            // Few pixels are endings or forks: eight at a time are passed
            // over where none is.
            if (x + 8 <= w - 2) {
                std::uint64_t eight;
                std::memcpy(&eight, candidate.data() + x, sizeof eight);
                if (eight == 0) {
                    x += 7;
                    continue;
                }
            }
            if (!candidate[x]) continue;
            const int crossings = CrossingsAt(sk, x, y);
            // Away from the finger's edge, where ridges end only because the image does.
            const int m = kBorderMargin;
            if (!inFinger(x - m, y) || !inFinger(x + m, y) || !inFinger(x, y - m) || !inFinger(x, y + m) ||
                !inFinger(x - m, y - m) || !inFinger(x + m, y + m) || !inFinger(x - m, y + m) || !inFinger(x + m, y - m))
                continue;
            Minutia mn;
            mn.x = static_cast<float>(x);
            mn.y = static_cast<float>(y);
            mn.type = crossings == 1 ? 1 : 2;
            if (mn.type == 1) {
                int first = -1;
                for (int k = 0; k < 8; ++k)
                    if (sk.at(x + kDx[k], y + kDy[k])) first = k;
                int ex, ey;
                Trace(sk, x, y, first, kTraceLength, ex, ey);
                mn.angle = Wrap(std::atan2(static_cast<float>(y - ey), static_cast<float>(x - ex)));
            } else {
                // The three branches; the one apart from the other two is the stem.
                int starts[3];
                int n = 0;
                for (int k = 0; k < 8 && n < 3; ++k)
                    if (sk.at(x + kDx[k], y + kDy[k]) && !sk.at(x + kDx[(k + 7) % 8], y + kDy[(k + 7) % 8])) starts[n++] = k;
                if (n < 3) continue;
                float angles[3];
                for (int i = 0; i < 3; ++i) {
                    const int others[2] = {starts[(i + 1) % 3], starts[(i + 2) % 3]};
                    int ex, ey;
                    Trace(sk, x, y, starts[i], kTraceLength, ex, ey, others, 2);
                    angles[i] = std::atan2(static_cast<float>(ey - y), static_cast<float>(ex - x));
                }
                int stem = 0;
                float best = -1;
                for (int i = 0; i < 3; ++i) {
                    const float d = std::min(AngleDiff(angles[i], angles[(i + 1) % 3]), AngleDiff(angles[i], angles[(i + 2) % 3]));
                    if (d > best) {
                        best = d;
                        stem = i;
                    }
                }
                // A bifurcation points along its stem, as the ridge ending it
                // turns into under less pressure does: an ending points out
                // of its ridge's end, and where more pressure joins that end
                // to the ridge beside it, the fork's stem runs on the same
                // way. (Pointing into the fork instead, such pairs of an
                // ending and a bifurcation cannot pair up: mean EER over the
                // public sets 2.62 % that way, 1.40 % this way.)
                mn.angle = Wrap(angles[stem]);
            }
            // Snap to the smoothed flow: the traced direction decides between theta and theta + pi.
            const float theta = field.angle.at(std::min(x / kBlock, field.angle.width - 1), std::min(y / kBlock, field.angle.height - 1));
            const float a0 = theta, a1 = Wrap(theta + 3.14159265f);
            const float flow = AngleDiff(mn.angle, a0) < AngleDiff(mn.angle, a1) ? a0 : a1;
            if (AngleDiff(mn.angle, flow) < 0.6f) mn.angle = flow;
            const float coherence = field.coherence.at(std::min(x / kBlock, field.coherence.width - 1), std::min(y / kBlock, field.coherence.height - 1));
            mn.quality = std::clamp(static_cast<int>(coherence * 120.0f), 1, 100);
            found.push_back(mn);
        }
    }

    // False minutiae: broken ridges (two endings facing each other), holes
    // in a ridge (two bifurcations back to back), spurs and bridges (an
    // ending or bifurcation right next to a bifurcation), and clusters that
    // only noise produces; how near counts follows the ridge period.
    const float scale = period > 0 ? period / kRemovalPeriod : 1.0f;
    const float brokenRidge = kBrokenRidgeDistance * scale, spur = kSpurDistance * scale, cluster = kClusterRadius * scale;
    const float hole = kHoleDistance * scale;
    static_assert(kHoleDistance <= kBrokenRidgeDistance, "pairs further apart than a broken ridge are not compared");
    std::vector<char> drop(found.size(), 0);
    for (std::size_t i = 0; i < found.size(); ++i)
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            const float dx = found[j].x - found[i].x, dy = found[j].y - found[i].y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > brokenRidge) continue;
            const Minutia &a = found[i], &b = found[j];
            if (a.type == 1 && b.type == 1) {
                if (AngleDiff(a.angle, Wrap(b.angle + 3.14159265f)) < 0.8f) drop[i] = drop[j] = 1;
            } else if (a.type == 2 && b.type == 2 && d < hole && AngleDiff(a.angle, Wrap(b.angle + 3.14159265f)) < 0.8f &&
                       AngleDiff(b.angle, std::atan2(dy, dx)) < 0.8f) {
                // Back to back along one ridge, their stems apart: the two
                // ends of a hole in the ridge (a pore, a speck of dirt).
                drop[i] = drop[j] = 1;
            } else if (d < spur) {
                drop[i] = drop[j] = 1;
            }
        }
    for (std::size_t i = 0; i < found.size(); ++i) {
        int near = 0;
        for (std::size_t j = 0; j < found.size(); ++j) {
            const float dx = found[j].x - found[i].x, dy = found[j].y - found[i].y;
            near += (dx * dx + dy * dy) < cluster * cluster;
        }
        if (near > kClusterLimit) drop[i] = 1;
    }
    std::vector<Minutia> kept;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!drop[i]) kept.push_back(found[i]);
    std::stable_sort(kept.begin(), kept.end(), [](const Minutia &a, const Minutia &b) { return a.quality > b.quality; });
    if (kept.size() > static_cast<std::size_t>(kMaxMinutiae)) kept.resize(kMaxMinutiae);
    return kept;
}

}  // namespace fpr
