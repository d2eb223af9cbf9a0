#include "fingerprint_algorithm/matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fingerprint_algorithm/parameters.h"

namespace fpr {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;

float Wrap(float a) {
    while (a < 0) a += kTwoPi;
    while (a >= kTwoPi) a -= kTwoPi;
    return a;
}
float AngleDiff(float a, float b) {
    const float d = Wrap(a - b);
    return std::min(d, kTwoPi - d);
}

// An edge from a minutia to one of its nearest neighbours, described in
// the minutia's own frame, so it is the same under any rotation and shift.
struct Edge {
    float length;
    float direction;  // of the neighbour as seen from the minutia, relative to its angle
    float turn;       // neighbour's angle relative to the minutia's
    int from;
    int to;
};

std::vector<Edge> Edges(const std::vector<Minutia> &m) {
    const int n = static_cast<int>(m.size());
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(n) * kNeighbours);
    std::array<std::pair<float, int>, kMaxMinutiae> near{};
    for (int i = 0; i < n; ++i) {
        int count = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const float dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
            near[count++] = {dx * dx + dy * dy, j};
        }
        const int k = std::min(count, kNeighbours);
        std::partial_sort(near.begin(), near.begin() + k, near.begin() + count);
        for (int e = 0; e < k; ++e) {
            const int j = near[e].second;
            const float dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
            edges.push_back(Edge{std::sqrt(near[e].first), Wrap(std::atan2(dy, dx) - m[i].angle), Wrap(m[j].angle - m[i].angle), i, j});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.length < b.length; });
    return edges;
}

struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void Add(float x, float y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool Contains(float x, float y, float margin) const {
        return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
    }
};

// Pairs A (moved into B's frame by the root pair's alignment) with B and
// returns the score of that alignment.
float ScoreAlignment(const std::vector<Minutia> &a, const std::vector<Minutia> &b, int ra, int rb) {
    const float rot = Wrap(b[rb].angle - a[ra].angle);
    const float c = std::cos(rot), s = std::sin(rot);
    const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    std::array<float, kMaxMinutiae> ax{}, ay{}, aa{};
    Box boxA, boxB;
    for (int i = 0; i < na; ++i) {
        const float dx = a[i].x - a[ra].x, dy = a[i].y - a[ra].y;
        ax[i] = b[rb].x + c * dx - s * dy;
        ay[i] = b[rb].y + s * dx + c * dy;
        aa[i] = Wrap(a[i].angle + rot);
        boxA.Add(ax[i], ay[i]);
    }
    for (int j = 0; j < nb; ++j) boxB.Add(b[j].x, b[j].y);

    // Candidate pairs within the tolerances, nearest first, each minutia used once.
    struct Pair {
        float d;
        int i, j;
    };
    std::array<Pair, kMaxMinutiae * 8> pairs;
    int count = 0;
    const float limit = kPairDistance * kPairDistance;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb && count < static_cast<int>(pairs.size()); ++j) {
            const float dx = ax[i] - b[j].x, dy = ay[i] - b[j].y;
            const float d = dx * dx + dy * dy;
            if (d < limit && AngleDiff(aa[i], b[j].angle) < kPairAngle) pairs[count++] = {d, i, j};
        }
    std::sort(pairs.begin(), pairs.begin() + count, [](const Pair &p, const Pair &q) { return p.d < q.d; });
    std::array<char, kMaxMinutiae> usedA{}, usedB{};
    int matched = 0;
    for (int k = 0; k < count; ++k) {
        if (usedA[pairs[k].i] || usedB[pairs[k].j]) continue;
        usedA[pairs[k].i] = usedB[pairs[k].j] = 1;
        ++matched;
    }
    // Minutiae that could have paired: those inside the other's extent.
    int overlapA = 0, overlapB = 0;
    for (int i = 0; i < na; ++i) overlapA += boxB.Contains(ax[i], ay[i], 8.0f);
    for (int j = 0; j < nb; ++j) overlapB += boxA.Contains(b[j].x, b[j].y, 8.0f);
    const float floor = static_cast<float>(std::min(kMinOverlap, std::min(na, nb)));
    const float denominator = std::max(static_cast<float>(overlapA), floor) * std::max(static_cast<float>(overlapB), floor);
    return std::min(1.0f, static_cast<float>(matched) / std::sqrt(std::max(denominator, 1.0f)));
}

}  // namespace

float MatchTemplates(const Template &ta, const Template &tb) {
    const auto &a = ta.minutiae, &b = tb.minutiae;
    if (ta.empty || tb.empty || a.size() < 2 || b.size() < 2) return 0.0f;
    const std::vector<Edge> ea = Edges(a), eb = Edges(b);

    // Votes for minutia pairs whose neighbourhoods agree.
    std::array<std::array<std::uint16_t, kMaxMinutiae>, kMaxMinutiae> votes{};
    std::size_t start = 0;
    for (const Edge &e : ea) {
        while (start < eb.size() && eb[start].length < e.length - kEdgeLengthTolerance) ++start;
        for (std::size_t k = start; k < eb.size() && eb[k].length <= e.length + kEdgeLengthTolerance; ++k) {
            const Edge &f = eb[k];
            if (AngleDiff(e.direction, f.direction) < kEdgeAngleTolerance && AngleDiff(e.turn, f.turn) < kEdgeAngleTolerance) {
                ++votes[e.from][f.from];
                ++votes[e.to][f.to];
            }
        }
    }
    struct Root {
        int votes, i, j;
    };
    std::array<Root, kRootCandidates> roots{};
    int nroots = 0;
    for (int i = 0; i < static_cast<int>(a.size()); ++i)
        for (int j = 0; j < static_cast<int>(b.size()); ++j) {
            const int v = votes[i][j];
            if (v < 2) continue;
            if (nroots < kRootCandidates) {
                roots[nroots++] = {v, i, j};
            } else {
                auto weakest = std::min_element(roots.begin(), roots.end(), [](const Root &p, const Root &q) { return p.votes < q.votes; });
                if (v > weakest->votes) *weakest = {v, i, j};
            }
        }
    float best = 0.0f;
    for (int r = 0; r < nroots; ++r) best = std::max(best, ScoreAlignment(a, b, roots[r].i, roots[r].j));
    return best;
}

}  // namespace fpr
