#include "fingerprint_algorithm/matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "fingerprint_algorithm/parameters.h"

namespace fpr {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;

// Into [0, 2 pi). Every angle here is a sum or difference of two angles
// in [0, 2 pi) (a record's directions, a rotation), so one turn either way
// is enough.
float Wrap(float a) {
    a = a < 0 ? a + kTwoPi : a;
    return a >= kTwoPi ? a - kTwoPi : a;
}
// a when `first`, else b, as a choice of bits (without a branch).
float Choose(bool first, float a, float b) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(first);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
}
float AngleDiff(float a, float b) {
    const float d = Wrap(a - b);
    return std::min(d, kTwoPi - d);
}
// AngleDiff(a, b) <= limit (or < limit when `below`), without a branch
// where there is SSE2 (the same operations on the same floats: a turn
// added or taken away is a turn or nothing, by a mask), for pairs of
// angles that come in no order a branch predictor could learn.
#ifdef __SSE2__
__m128 AngleDiffSse(float a, float b) {
    const __m128 turn = _mm_set_ss(kTwoPi);
    const __m128 d = _mm_sub_ss(_mm_set_ss(a), _mm_set_ss(b));
    const __m128 up = _mm_add_ss(d, _mm_and_ps(_mm_cmplt_ss(d, _mm_setzero_ps()), turn));
    const __m128 w = _mm_sub_ss(up, _mm_and_ps(_mm_cmpge_ss(up, turn), turn));
    return _mm_min_ss(w, _mm_sub_ss(turn, w));
}
#endif
template <bool below = false>
bool TurnWithin(float a, float b, float limit) {
#ifdef __SSE2__
    if constexpr (below) return _mm_comilt_ss(AngleDiffSse(a, b), _mm_set_ss(limit));
    return _mm_comile_ss(AngleDiffSse(a, b), _mm_set_ss(limit));
#else
    if constexpr (below) return AngleDiff(a, b) < limit;
    return AngleDiff(a, b) <= limit;
#endif
}
// AngleDiff(a, b) so, the same float.
float AngleDiffWithoutBranch(float a, float b) {
#ifdef __SSE2__
    return _mm_cvtss_f32(AngleDiffSse(a, b));
#else
    return AngleDiff(a, b);
#endif
}

// An edge from a minutia to one of its nearest neighbours, described in
// the minutia's own frame, so it is the same under any rotation and shift.
struct Edge {
    float length;
    std::uint8_t direction;  // of the neighbour as seen from the minutia, relative to its angle (1/256 turn)
    std::uint8_t turn;       // neighbour's angle relative to the minutia's
    std::uint8_t from;
    std::uint8_t to;
};

std::uint8_t Turn256(float radians) {
    // Any whole number of turns is the same angle; the byte keeps 1/256 turns.
    // Angles here lie within a few turns either way: shifting by 1024 (four
    // whole turns of 256) makes the value positive, so truncation rounds
    // down without a call to floor.
    return static_cast<std::uint8_t>(static_cast<int>(radians * (256.0f / kTwoPi) + 1024.5f) & 0xFF);
}
constexpr int kEdgeAngle256 = static_cast<int>(kEdgeAngleTolerance / 6.2831853f * 256.0f + 0.5f);

// atan2 to within 0.005 rad, several times faster than the library's; edge
// angles are kept in 1/256 turn (0.025 rad) anyway.
float FastAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0.0f && ay == 0.0f) return 0.0f;
    const bool steep = ay > ax;
    const float z = steep ? ax / ay : ay / ax;
    float a = z * (0.7853982f + 0.273f * (1.0f - z));
    if (steep) a = 1.5707963f - a;
    if (x < 0) a = kPi - a;
    return y < 0 ? -a : a;
}

}  // namespace

namespace matching {

// Each minutia's nearest neighbours give the edges, ordered by both their
// angles (the direction in which the neighbour lies and the neighbour's
// turn, 4 bins of a quarter turn each: a cell) and within that by length
// (2 px bins; lengths are clipped at 127 for the order: nearest neighbours
// lie closer on any finger), so that the edges that can agree with a given
// one lie in at most four short runs. Field by field, so that the
// comparison loop reads only what it compares. (Quarter turns rather than
// eighths: an edge's angle tolerance then mostly lies in one bin, and the
// fewer, longer runs cost less to read than the many short ones; 95,600 ->
// 91,600 instructions per comparison on FVC2000 DB2 B, where 1/2 and 1/8
// turns for either angle cost more.)
//
// The comparison reads another record's edges kRun at a time from a run's
// start and lets the tests themselves drop those past the run's end: an
// edge further on in the same cell is longer than the run's lengths (its
// length bin lies beyond them) and fails the length test, and each cell is
// followed by kRun edges that fail every test (a length no edge has), so
// that a read never reaches the next cell.
constexpr int kDirectionBins = 4, kTurnBins = 4, kLengthBins = 64, kRun = 4;
constexpr int kDirectionWidth = 256 / kDirectionBins, kTurnWidth = 256 / kTurnBins;  // in 1/256 turn
constexpr int kAngleCells = kDirectionBins * kTurnBins;
constexpr int kCellKeys = kLengthBins + 1;  // a cell's length bins and its end
constexpr int kEdgeSlots = kMaxMinutiae * kNeighbours + kAngleCells * kRun;
constexpr float kNoLength = 1e30f;  // of the edges after each cell
int EdgeKey(float length, std::uint8_t direction, std::uint8_t turn) {
    return (direction / kDirectionWidth * kTurnBins + turn / kTurnWidth) * kCellKeys + std::min(kLengthBins - 1, static_cast<int>(length) >> 1);
}
struct EdgeSet {
    int n = 0;
    // The edges as another record's comparison reads them, in slots: each
    // cell's edges by length, then kRun slots of kNoLength.
    std::array<float, kEdgeSlots> length;
    // Both angles in one word, each in the high byte of a half-word
    // (direction << 8 | turn << 24): one subtraction of half-words gives
    // both differences modulo 256 (see `wanted`).
    std::array<std::uint32_t, kEdgeSlots> angles;
    std::array<std::uint8_t, kEdgeSlots> from, to;
    std::array<std::uint16_t, kAngleCells * kCellKeys + 1> first;  // the edges of key k lie in slots first[k] .. first[k + 1] - 1
    // What each edge asks of another record's edges when it votes, edge by
    // edge: those asking for four bins (two of each angle) first, then
    // those asking for two, then those asking for one (the order in which
    // the edges vote does not change a vote). Its length; its angles
    // shifted for the tolerance test, in the layout of `angles`; its
    // minutiae; and for each bin it asks for, the keys of `first` of
    // another record where its run of agreeing lengths starts and ends.
    int fourBins = 0, twoBins = 0;
    std::array<float, kMaxMinutiae * kNeighbours> askedLength;
    std::array<std::uint32_t, kMaxMinutiae * kNeighbours> wanted;
    std::array<std::uint8_t, kMaxMinutiae * kNeighbours> askedFrom, askedTo;
    std::array<std::array<std::uint16_t, 8>, kMaxMinutiae * kNeighbours> runs;
};

void Edges(const std::vector<Minutia> &m, EdgeSet &out) {
    const int n = static_cast<int>(m.size());
    std::array<Edge, kMaxMinutiae * kNeighbours> raw;
    std::array<float, kMaxMinutiae> xs, ys, d;
    for (int j = 0; j < n; ++j) {
        xs[j] = m[j].x;
        ys[j] = m[j].y;
    }
    constexpr float kFar = 1e30f;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // Every distance at once (the compiler vectorises this), then the
        // nearest few; equal distances keep the lower index first.
        for (int j = 0; j < n; ++j) d[j] = (xs[j] - xs[i]) * (xs[j] - xs[i]) + (ys[j] - ys[i]) * (ys[j] - ys[i]);
        d[i] = kFar;
        std::array<float, kNeighbours> dist;
        std::array<int, kNeighbours> who;
        dist.fill(kFar);
        for (int j = 0; j < n; ++j) {
            if (d[j] >= dist[kNeighbours - 1]) continue;
            int at = kNeighbours - 1;
            for (; at > 0 && dist[at - 1] > d[j]; --at) {
                dist[at] = dist[at - 1];
                who[at] = who[at - 1];
            }
            dist[at] = d[j];
            who[at] = j;
        }
        const int k = std::min(n - 1, kNeighbours);
        for (int e = 0; e < k; ++e) {
            const int j = who[e];
            const float dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
            raw[count++] = Edge{std::sqrt(dist[e]), Turn256(FastAtan2(dy, dx) - m[i].angle), Turn256(m[j].angle - m[i].angle),
                                static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j)};
        }
    }
    // Slots: a counting sort by key, kRun empty slots after each cell.
    std::array<std::uint16_t, kAngleCells * kCellKeys + 1> start{};
    for (int e = 0; e < count; ++e) ++start[EdgeKey(raw[e].length, raw[e].direction, raw[e].turn) + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1] + (k % kCellKeys == 0 ? kRun : 0);
    out.first = start;
    out.length.fill(kNoLength);
    out.angles.fill(0);
    out.from.fill(0);
    out.to.fill(0);
    const auto anglesWord = [](std::uint32_t direction, std::uint32_t turn) { return direction << 8 | turn << 24; };
    for (int e = 0; e < count; ++e) {
        const int at = start[EdgeKey(raw[e].length, raw[e].direction, raw[e].turn)]++;
        out.length[at] = raw[e].length;
        out.angles[at] = anglesWord(raw[e].direction, raw[e].turn);
        out.from[at] = raw[e].from;
        out.to[at] = raw[e].to;
    }
    // The questions, by how many bins they ask for. Two angles in 1/256
    // turn agree within the tolerance exactly when (a - b + tolerance - 1)
    // mod 256 <= 2 tolerance - 2; the angle bins that can hold such an
    // angle follow from the lowest one.
    static_assert(2 * kEdgeAngle256 - 1 <= std::min(kDirectionWidth, kTurnWidth), "an angle's tolerance spans at most two bins");
    std::array<std::uint8_t, kMaxMinutiae * kNeighbours> lowestDir, lowestTurn, dirBins, turnBins;
    for (int e = 0; e < count; ++e) {
        lowestDir[e] = static_cast<std::uint8_t>(raw[e].direction - (kEdgeAngle256 - 1));
        lowestTurn[e] = static_cast<std::uint8_t>(raw[e].turn - (kEdgeAngle256 - 1));
        dirBins[e] = static_cast<std::uint8_t>((lowestDir[e] % kDirectionWidth + 2 * kEdgeAngle256 - 2) / kDirectionWidth + 1);
        turnBins[e] = static_cast<std::uint8_t>((lowestTurn[e] % kTurnWidth + 2 * kEdgeAngle256 - 2) / kTurnWidth + 1);
    }
    int asked = 0;
    for (const int bins : {4, 2, 1}) {
        for (int e = 0; e < count; ++e) {
            if (dirBins[e] * turnBins[e] != bins) continue;
            const int lo = std::clamp(static_cast<int>(raw[e].length - kEdgeLengthTolerance), 0, 2 * kLengthBins - 1) >> 1;
            const int hi = std::clamp(static_cast<int>(raw[e].length + kEdgeLengthTolerance), 0, 2 * kLengthBins - 1) >> 1;
            out.askedLength[asked] = raw[e].length;
            out.wanted[asked] = anglesWord(static_cast<std::uint8_t>(raw[e].direction + kEdgeAngle256 - 1),
                                           static_cast<std::uint8_t>(raw[e].turn + kEdgeAngle256 - 1));
            out.askedFrom[asked] = raw[e].from;
            out.askedTo[asked] = raw[e].to;
            out.runs[asked].fill(0);
            int bin = 0;
            for (int d = 0; d < dirBins[e]; ++d)
                for (int t = 0; t < turnBins[e]; ++t, ++bin) {
                    const int cell = (lowestDir[e] / kDirectionWidth + d) % kDirectionBins * kTurnBins + (lowestTurn[e] / kTurnWidth + t) % kTurnBins;
                    out.runs[asked][2 * bin] = static_cast<std::uint16_t>(cell * kCellKeys + lo);
                    out.runs[asked][2 * bin + 1] = static_cast<std::uint16_t>(cell * kCellKeys + hi + 1);
                }
            ++asked;
        }
        if (bins == 4) out.fourBins = asked;
        if (bins == 2) out.twoBins = asked - out.fourBins;
    }
    out.n = count;
}

// The 8 px cells around a record's minutiae, two cells beyond them on each
// side, within the cells first..last (in cells of the sensor's grid).
struct CellWindow {
    static constexpr int kCell = 8;
    int x0 = 0, y0 = 0, cols = 0, rows = 0;
    CellWindow(const std::vector<Minutia> &m, int first, int last) {
        if (m.empty()) return;
        float minX = m[0].x, maxX = m[0].x, minY = m[0].y, maxY = m[0].y;
        for (const Minutia &p : m) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const auto cell = [first, last](float v) { return std::clamp(static_cast<int>(std::floor(v / kCell)), first, last); };
        x0 = cell(minX - 2 * kCell);
        y0 = cell(minY - 2 * kCell);
        cols = cell(maxX + 2 * kCell) - x0 + 1;
        rows = cell(maxY + 2 * kCell) - y0 + 1;
    }
    // The cell of a point, -1 outside the window. (Whole pixels rounded
    // down also below zero, so that one unsigned test per axis will do.)
    int Cell(float x, float y) const {
        const int px = static_cast<int>(x + 1024.0f) - 1024 - x0 * kCell, py = static_cast<int>(y + 1024.0f) - 1024 - y0 * kCell;
        static_assert(kCell == 8);
        // Without a branch, so that the loops calling this vectorise.
        const int inside = static_cast<int>(static_cast<unsigned>(px) < static_cast<unsigned>(cols * kCell)) &
                           static_cast<int>(static_cast<unsigned>(py) < static_cast<unsigned>(rows * kCell));
        return (((py >> 3) * cols + (px >> 3)) & -inside) | (inside - 1);
    }
};

// B's minutiae listed per 8 px cell: in each cell's list every minutia
// within the pairing distance of some point of the cell, so that pairing
// looks at one short list per minutia of A. The cells lie within -16..527
// px: every point within the pairing distance of a record's minutia
// (0..511).
struct NearLists {
    static constexpr int kCell = CellWindow::kCell, kMaxSide = 68;
    CellWindow window;
    // Cell c lists index[first[c] .. first[c + 1]); the cell after the
    // window's (cols x rows) lists nothing, for the points outside.
    std::array<std::uint16_t, kMaxSide * kMaxSide + 2> first;
    std::array<std::uint8_t, kMaxMinutiae * 25> index;  // a minutia reaches at most 5 x 5 cells
    int longest = 0;                                    // the longest list
    explicit NearLists(const std::vector<Minutia> &b) : window(b, -2, kMaxSide - 3) {
        const int n = std::min(static_cast<int>(b.size()), kMaxMinutiae);
        const int cells = window.cols * window.rows;
        // Calls f(cell) for every cell that has a point within the pairing distance of m.
        const auto reach = [this](const Minutia &m, auto &&f) {
            const float mx = m.x - window.x0 * kCell, my = m.y - window.y0 * kCell;
            const int x0 = std::max(0, static_cast<int>(std::floor((mx - kPairDistance) / kCell)));
            const int x1 = std::min(window.cols - 1, static_cast<int>(std::floor((mx + kPairDistance) / kCell)));
            const int y0 = std::max(0, static_cast<int>(std::floor((my - kPairDistance) / kCell)));
            const int y1 = std::min(window.rows - 1, static_cast<int>(std::floor((my + kPairDistance) / kCell)));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const float dx = std::max({0.0f, x * kCell - mx, mx - (x + 1) * kCell});
                    const float dy = std::max({0.0f, y * kCell - my, my - (y + 1) * kCell});
                    if (dx * dx + dy * dy < kPairDistance * kPairDistance) f(y * window.cols + x);
                }
        };
        // Once round to find the cells, then a counting sort into lists.
        std::array<std::uint16_t, kMaxMinutiae * 25> cellOf;
        std::array<std::uint8_t, kMaxMinutiae * 25> who;
        int count = 0;
        std::fill_n(first.begin(), cells + 1, std::uint16_t{0});
        for (int j = 0; j < n; ++j)
            reach(b[j], [&](int c) {
                cellOf[count] = static_cast<std::uint16_t>(c);
                who[count++] = static_cast<std::uint8_t>(j);
                ++first[c + 1];
            });
        for (int c = 1; c <= cells; ++c) {
            longest = std::max(longest, static_cast<int>(first[c]));
            first[c] += first[c - 1];
        }
        first[cells + 1] = first[cells];
        std::array<std::uint16_t, kMaxSide * kMaxSide> at;
        std::copy_n(first.begin(), cells, at.begin());
        for (int k = 0; k < count; ++k) index[at[cellOf[k]]++] = who[k];
    }
    int Cell(float x, float y) const { return window.Cell(x, y); }
    // The same, with the empty list past the window's cells for a point outside.
    int List(float x, float y) const {
        const int cell = window.Cell(x, y), outside = cell >> 31;
        return (cell & ~outside) | (window.cols * window.rows & outside);
    }
};

// Where B has a minutia of roughly which direction: per 8 px cell a mask of
// 32 direction bins, each minutia marked in the cells about the pairing
// distance around it, in its own bin and the two beside it. One lookup
// then says whether one of A's minutiae would find a partner there.
struct Presence {
    static constexpr int kCell = 8, kSide = 64;  // covers 0..511, all a record can hold
    std::array<std::uint32_t, kSide * kSide + 1> bins{};  // and one empty cell for every point outside
    explicit Presence(const std::vector<Minutia> &b) {
        constexpr int reach = static_cast<int>(kPairDistance) / kCell + 1;
        // Cells whose centre lies within 11 px: any point of such a cell is
        // within about the pairing distance on average.
        const float limit = kPairDistance - 3.0f;
        for (const Minutia &m : b) {
            const int bin = static_cast<int>(m.angle * (32.0f / kTwoPi) + 0.5f) & 31;
            const std::uint32_t mask = (1u << bin) | (1u << ((bin + 1) & 31)) | (1u << ((bin + 31) & 31));
            const int cx = static_cast<int>(m.x) / kCell, cy = static_cast<int>(m.y) / kCell;
            for (int y = std::max(0, cy - reach); y <= std::min(kSide - 1, cy + reach); ++y)
                for (int x = std::max(0, cx - reach); x <= std::min(kSide - 1, cx + reach); ++x) {
                    const float dx = (x + 0.5f) * kCell - m.x, dy = (y + 0.5f) * kCell - m.y;
                    if (dx * dx + dy * dy <= limit * limit) bins[y * kSide + x] |= mask;
                }
        }
    }
};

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

// Everything a template's comparisons need of it besides its minutiae.
struct Index {
    EdgeSet edges;
    NearLists near;
    Presence presence;
    int n = 0;                                 // minutiae
    std::array<float, kMaxMinutiae> x, y;      // their positions, field by field
    std::array<float, kMaxMinutiae> cos, sin;  // of each minutia's direction
    std::array<float, kMaxMinutiae> angle;     // and the direction itself
    std::array<float, kMaxMinutiae> bin32;     // its direction in 1/32 turns
    Box box;                                   // around all minutiae
    // ln(ridge period) per flow cell, 0 where not measured (or the record
    // has no period map).
    std::array<float, kFlowCols * kFlowRows + 1> logPeriod{};
    // The record's flow per cell (kFlowNone throughout for a record without
    // flow), and kFlowNone in one entry past the grid, for points that land
    // outside it.
    std::array<std::uint8_t, kFlowCols * kFlowRows + 1> flow;
    // The flow cells that hold finger, in the grid's order (the others
    // compare with nothing), with their centres.
    int flowCells = 0;
    std::array<std::uint8_t, kFlowCols * kFlowRows> flowCell;
    std::array<float, kFlowCols * kFlowRows> flowX, flowY;
    explicit Index(const Template &t) : Index(t.minutiae) {
        if (t.periods.size() == kFlowCols * kFlowRows)
            for (int k = 0; k < kFlowCols * kFlowRows; ++k) logPeriod[k] = t.periods[k] > 1.0f ? std::log(t.periods[k]) : 0.0f;
        if (t.flow.size() == kFlowCols * kFlowRows) std::copy(t.flow.begin(), t.flow.end(), flow.begin());
        if (t.flow.size() == flowCell.size())
            for (int k = 0; k < kFlowCols * kFlowRows; ++k)
                if (t.flow[k] != kFlowNone) {
                    flowCell[flowCells] = static_cast<std::uint8_t>(k);
                    flowX[flowCells] = kFlowCell * (k % kFlowCols + 0.5f);
                    flowY[flowCells++] = kFlowCell * (k / kFlowCols + 0.5f);
                }
    }
    explicit Index(const std::vector<Minutia> &m) : near(m), presence(m) {
        flow.fill(kFlowNone);
        Edges(m, edges);
        n = static_cast<int>(std::min(m.size(), cos.size()));
        // Past the minutiae, up to a multiple of four, points that no
        // alignment brings near a record (a rotation keeps them 14,000 px
        // from the origin, a shift moves them by less than 1,300), so that
        // the quick support count runs in whole groups of four.
        static_assert(kMaxMinutiae % 4 == 0);
        x.fill(-1.0e4f);
        y.fill(-1.0e4f);
        bin32.fill(0.0f);
        for (int i = 0; i < n; ++i) {
            x[i] = m[i].x;
            y[i] = m[i].y;
            cos[i] = std::cos(m[i].angle);
            sin[i] = std::sin(m[i].angle);
            angle[i] = m[i].angle;
            bin32[i] = m[i].angle * (32.0f / kTwoPi);
            box.Add(m[i].x, m[i].y);
        }
    }
};

}  // namespace matching

namespace {
using matching::EdgeSet;
using matching::kLengthBins;
using matching::Box;
using matching::NearLists;
using matching::Presence;

struct Transform {
    float c = 1, s = 0, tx = 0, ty = 0;  // p' = R p + t
    float rotation = 0;
};

// The map that puts minutia i of A onto minutia j of B (the rotation's
// cosine and sine from the two directions' own).
Transform FromRoot(const std::vector<Minutia> &ma, const matching::Index &ia, int i, const std::vector<Minutia> &mb,
                   const matching::Index &ib, int j) {
    const Minutia &a = ma[i], &b = mb[j];
    Transform t;
    t.rotation = Wrap(b.angle - a.angle);
    t.c = ib.cos[j] * ia.cos[i] + ib.sin[j] * ia.sin[i];
    t.s = ib.sin[j] * ia.cos[i] - ib.cos[j] * ia.sin[i];
    t.tx = b.x - (t.c * a.x - t.s * a.y);
    t.ty = b.y - (t.s * a.x + t.c * a.y);
    return t;
}

struct Pairing {
    int count = 0;
    std::array<std::int8_t, kMaxMinutiae> partner;  // index in B for each A, -1 if none
    float weight = 0;
};

// Where A's minutiae land, one coordinate per array (moved by a rigid map,
// and by a smooth warp after that when one is fitted).
struct Landing {
    std::array<float, kMaxMinutiae> x, y;
};
Pairing PairLanded(const std::vector<Minutia> &a, const matching::Index &ia, const std::vector<Minutia> &b, const matching::Index &ib,
                   const Transform &t, const Landing &at, float maxDistance, float maxAngle, const float *factor = nullptr);

// Pairs A (moved by t into B's frame) with B: candidates within the
// tolerances, closest first, each minutia used once. Each pair weighs by how
// closely it agrees, and less when an ending meets a bifurcation. (Weighing
// pairs by their neighbourhoods' agreement as well was tried: it lowered
// accuracy on every test set.)
Pairing Pair(const std::vector<Minutia> &a, const matching::Index &ia, const std::vector<Minutia> &b, const matching::Index &ib,
             const Transform &t, float maxDistance, float maxAngle) {
    const int na = static_cast<int>(a.size());
    Landing at;
    for (int i = 0; i < na; ++i) {
        at.x[i] = t.c * ia.x[i] - t.s * ia.y[i] + t.tx;
        at.y[i] = t.s * ia.x[i] + t.c * ia.y[i] + t.ty;
    }
    return PairLanded(a, ia, b, ib, t, at, maxDistance, maxAngle);
}

// The same with A's minutiae landed where `at` says (t still turns their
// directions).
Pairing PairLanded(const std::vector<Minutia> &a, const matching::Index &ia, const std::vector<Minutia> &b, const matching::Index &ib,
                   const Transform &t, const Landing &at, float maxDistance, float maxAngle, const float *factor) {
    const NearLists &near = ib.near;
    const int na = static_cast<int>(a.size());
    // Each candidate pair as one number that sorts by distance, then by
    // (i, j): the squared distance's bits (a non-negative float orders as
    // its bits do) above i and j. Listed without a branch.
    constexpr int kCapacity = kMaxMinutiae * 6;
    std::array<std::uint64_t, kCapacity> candidates;
    int count = 0;
    const float limit = maxDistance * maxDistance;
    // First where each of A's minutiae lands, its direction there and its
    // cell of B's lists (one loop the compiler vectorises), then the
    // candidates.
    const auto &xs = at.x, &ys = at.y;
    std::array<float, kMaxMinutiae> angles;
    std::array<int, kMaxMinutiae> cells;
    for (int i = 0; i < na; ++i) cells[i] = near.List(xs[i], ys[i]);
    // (Wrap written out as choices of bits, which the compiler vectorises.)
    const auto choose = [](bool first, float a, float b) {
        const std::uint32_t mask = 0u - static_cast<std::uint32_t>(first);
        return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
    };
    for (int i = 0; i < na; ++i) {
        const float turned = ia.angle[i] + t.rotation, up = choose(turned < 0, turned + kTwoPi, turned);
        angles[i] = choose(up >= kTwoPi, up - kTwoPi, up);
    }
    if (na * near.longest <= kCapacity) {
        // Where every list fits, in two flat passes, so that hardly a
        // branch depends on the data (the lists are short and of every
        // length): which entries of B's lists each minutia of A looks at
        // (four written for each, the list grown by its length), then the
        // tests.
        constexpr int kWritten = 4;
        std::array<std::uint16_t, kCapacity + kWritten> at;
        std::array<std::uint8_t, kCapacity + kWritten> of;
        int looked = 0;
        for (int i = 0; i < na; ++i) {
            const int first = near.first[cells[i]], length = near.first[cells[i] + 1] - first;
            for (int r = 0; r < kWritten; ++r) {
                at[looked + r] = static_cast<std::uint16_t>(first + r);
                of[looked + r] = static_cast<std::uint8_t>(i);
            }
            if (length > kWritten) [[unlikely]]
                for (int r = kWritten; r < length; ++r) {
                    at[looked + r] = static_cast<std::uint16_t>(first + r);
                    of[looked + r] = static_cast<std::uint8_t>(i);
                }
            looked += length;
        }
        for (int k = 0; k < looked; ++k) {
            const int i = of[k], j = near.index[at[k]];
            const float dx = xs[i] - ib.x[j], dy = ys[i] - ib.y[j];
            const float d = dx * dx + dy * dy;
            candidates[count] = static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(d)) << 16 | static_cast<unsigned>(i) << 8 |
                                static_cast<unsigned>(j);
            count += (d < limit) & TurnWithin<true>(angles[i], ib.angle[j], maxAngle);
        }
    } else {
        for (int i = 0; i < na; ++i) {
            const float x = xs[i], y = ys[i], angle = angles[i];
            const int first = near.first[cells[i]], last = near.first[cells[i] + 1];
            if (count + (last - first) > kCapacity) break;  // only with records far denser than any finger
            for (int k = first; k < last; ++k) {
                const int j = near.index[k];
                const float dx = x - b[j].x, dy = y - b[j].y;
                const float d = dx * dx + dy * dy;
                candidates[count] = static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(d)) << 16 | static_cast<unsigned>(i) << 8 |
                                    static_cast<unsigned>(j);
                count += (d < limit) & (AngleDiff(angle, b[j].angle) < maxAngle);
            }
        }
    }
    std::sort(candidates.begin(), candidates.begin() + count);
    // Which candidates pair, each minutia used once (without a branch: a
    // minutia that pairs is no longer free), then the pairs in that order.
    std::array<std::uint8_t, kMaxMinutiae> freeA, freeB;
    freeA.fill(1);
    freeB.fill(1);
    std::array<std::uint16_t, kMaxMinutiae + 1> paired;  // at most one pair per minutia of A, and one entry past them
    int npaired = 0;
    for (int k = 0; k < count; ++k) {
        const int i = static_cast<int>(candidates[k] >> 8 & 0xFF), j = static_cast<int>(candidates[k] & 0xFF);
        const std::uint8_t pairs = freeA[i] & freeB[j];
        freeA[i] = static_cast<std::uint8_t>(freeA[i] - pairs);
        freeB[j] = static_cast<std::uint8_t>(freeB[j] - pairs);
        paired[npaired] = static_cast<std::uint16_t>(k);
        npaired += pairs;
    }
    Pairing p;
    p.partner.fill(-1);
    for (int q = 0; q < npaired; ++q) {
        const std::uint64_t c = candidates[paired[q]];
        const int i = static_cast<int>(c >> 8 & 0xFF), j = static_cast<int>(c & 0xFF);
        p.partner[i] = static_cast<std::int8_t>(j);
        ++p.count;
        const float d = std::bit_cast<float>(static_cast<std::uint32_t>(c >> 16));
        const float angle = AngleDiffWithoutBranch(angles[i], ib.angle[j]);  // angles[i]: Wrap(a[i].angle + t.rotation)
        const float closeness = (1.0f - 0.5f * std::sqrt(d) / maxDistance) * (1.0f - 0.5f * angle / maxAngle) *
                                Choose(a[i].type == b[j].type, 1.0f, kTypeMismatchWeight);
        p.weight += factor ? closeness * factor[i] : closeness;
    }
    return p;
}

// A quick look at an alignment: how many of A's minutiae land near one of
// B's with a similar direction (each B may serve several), without the
// one-to-one pairing. Used only to choose which alignments to pursue.
int Support(const matching::Index &ia, const Presence &presence, const Transform &t) {
    // Direction bins count on from the minutia's own: no wrapping needed,
    // the mask below takes the bin modulo 32.
    const float turn = t.rotation * (32.0f / kTwoPi) + 0.5f;
    // In groups of four (see Index::x): first the grid cell where each
    // minutia lands, and its direction bin (the range test included: whole
    // pixels rounded down also below zero, so both coordinates lie inside
    // exactly when their bitwise or has no bit above the grid's side, a
    // power of two; points outside look at the empty cell past the grid),
    // then only the lookups.
    const int n = (ia.n + 3) & ~3;
    constexpr int kSidePx = Presence::kSide * Presence::kCell, kEmpty = Presence::kSide * Presence::kSide;
    static_assert((kSidePx & (kSidePx - 1)) == 0 && Presence::kCell == 8 && Presence::kSide == 64);
    alignas(16) std::array<int, kMaxMinutiae> cell, bin;
#ifdef __SSE2__
    const __m128 c = _mm_set1_ps(t.c), s = _mm_set1_ps(t.s), tx = _mm_set1_ps(t.tx), ty = _mm_set1_ps(t.ty);
    const __m128 lift = _mm_set1_ps(1024.0f), turns = _mm_set1_ps(turn);
    const __m128i unlift = _mm_set1_epi32(1024), outside = _mm_set1_epi32(~(kSidePx - 1)), empty = _mm_set1_epi32(kEmpty),
                  bins = _mm_set1_epi32(31);
    for (int i = 0; i < n; i += 4) {
        const __m128 ax = _mm_loadu_ps(&ia.x[i]), ay = _mm_loadu_ps(&ia.y[i]);
        const __m128i x = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(c, ax), _mm_mul_ps(s, ay)), tx), lift)), unlift);
        const __m128i y = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(s, ax), _mm_mul_ps(c, ay)), ty), lift)), unlift);
        const __m128i inside = _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(x, y), outside), _mm_setzero_si128());
        const __m128i at = _mm_add_epi32(_mm_slli_epi32(_mm_srai_epi32(y, 3), 6), _mm_srai_epi32(x, 3));
        _mm_store_si128(reinterpret_cast<__m128i *>(&cell[i]), _mm_or_si128(_mm_and_si128(inside, at), _mm_andnot_si128(inside, empty)));
        _mm_store_si128(reinterpret_cast<__m128i *>(&bin[i]), _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(&ia.bin32[i]), turns)), bins));
    }
#else
    for (int i = 0; i < n; ++i) {
        const int x = static_cast<int>(t.c * ia.x[i] - t.s * ia.y[i] + t.tx + 1024.0f) - 1024;
        const int y = static_cast<int>(t.s * ia.x[i] + t.c * ia.y[i] + t.ty + 1024.0f) - 1024;
        const int inside = ((x | y) & ~(kSidePx - 1)) == 0;
        cell[i] = inside ? (y >> 3) * Presence::kSide + (x >> 3) : kEmpty;
        bin[i] = static_cast<int>(ia.bin32[i] + turn) & 31;
    }
#endif
    unsigned support = 0;
    for (int i = 0; i < n; i += 4)
        support += ((presence.bins[cell[i]] >> bin[i]) & 1) + ((presence.bins[cell[i + 1]] >> bin[i + 1]) & 1) +
                   ((presence.bins[cell[i + 2]] >> bin[i + 2]) & 1) + ((presence.bins[cell[i + 3]] >> bin[i + 3]) & 1);
    return static_cast<int>(support);
}

// Least-squares rigid transform from the pairs found so far.
Transform Refine(const std::vector<Minutia> &a, const std::vector<Minutia> &b, const Pairing &p, const Transform &start) {
    // The paired minutiae of A listed first (without a branch), then the
    // sums over them in their order.
    std::array<std::uint8_t, kMaxMinutiae + 1> paired;
    int n = 0;
    for (int i = 0; i < static_cast<int>(a.size()); ++i) {
        paired[n] = static_cast<std::uint8_t>(i);
        n += p.partner[i] >= 0;
    }
    if (n < 3) return start;
    float ax = 0, ay = 0, bx = 0, by = 0;
    for (int k = 0; k < n; ++k) {
        const int i = paired[k];
        ax += a[i].x;
        ay += a[i].y;
        bx += b[p.partner[i]].x;
        by += b[p.partner[i]].y;
    }
    ax /= n; ay /= n; bx /= n; by /= n;
    float sxx = 0, sxy = 0;
    for (int k = 0; k < n; ++k) {
        const int i = paired[k];
        const float px = a[i].x - ax, py = a[i].y - ay;
        const float qx = b[p.partner[i]].x - bx, qy = b[p.partner[i]].y - by;
        sxx += px * qx + py * qy;
        sxy += px * qy - py * qx;
    }
    Transform t;
    t.rotation = Wrap(std::atan2(sxy, sxx));
    // Keep close to the root's rotation; a wild fit means too few pairs.
    if (AngleDiff(t.rotation, start.rotation) > 0.35f) return start;
    t.c = std::cos(t.rotation);
    t.s = std::sin(t.rotation);
    t.tx = bx - (t.c * ax - t.s * ay);
    t.ty = by - (t.s * ax + t.c * ay);
    return t;
}

// One alignment refined and scored: the raw score, the refined map and its pairs.
struct Alignment {
    float score = 0;
    Transform t;
    Pairing p;
    float scale = 0;  // the score per unit of the pairs' weight
};

// The flow cell of a point in a record's own frame, or the entry past the
// grid (which holds no flow) when it lies outside. (Truncation is rounding
// down for the points inside.)
int FlowCellOf(float x, float y) {
    static_assert(kFlowCell == 32);
    // Without a branch, so that the loops calling this vectorise.
    const int inside = static_cast<int>(x >= 0) & static_cast<int>(y >= 0) & static_cast<int>(x < kFlowCols * kFlowCell) &
                       static_cast<int>(y < kFlowRows * kFlowCell);
    const int cell = (static_cast<int>(y) >> 5) * kFlowCols + (static_cast<int>(x) >> 5);
    return (cell & -inside) | (kFlowCols * kFlowRows & (inside - 1));
}

// A smooth non-rigid correction to a rigid alignment: where A's minutiae
// land once each is moved further by the pairs' residuals around it (B's
// minutia minus where its partner landed), weighed by a smooth bump of
// radius kWarpRadius and shrunk towards no correction where few pairs lie
// near (kWarpStiffness counts as that many pairs of residual zero).
Landing Warp(const matching::Index &ia, const std::vector<Minutia> &b, const Transform &t, const Pairing &p, int na) {
    Landing rigid;
    for (int i = 0; i < na; ++i) {
        rigid.x[i] = t.c * ia.x[i] - t.s * ia.y[i] + t.tx;
        rigid.y[i] = t.s * ia.x[i] + t.c * ia.y[i] + t.ty;
    }
    std::array<float, kMaxMinutiae> px, py, rx, ry;
    int n = 0;
    for (int i = 0; i < na; ++i)
        if (p.partner[i] >= 0) {
            px[n] = rigid.x[i];
            py[n] = rigid.y[i];
            rx[n] = b[p.partner[i]].x - rigid.x[i];
            ry[n++] = b[p.partner[i]].y - rigid.y[i];
        }
    constexpr float inv = 1.0f / (kWarpRadius * kWarpRadius);
    // Pair by pair in the outer loop, so that the inner one runs across
    // A's minutiae and vectorises; each minutia's sums still add the pairs
    // in their order, so every landing comes out as it would one by one.
    std::array<float, kMaxMinutiae> sw, sx, sy;
    std::fill_n(sw.begin(), na, kWarpStiffness);
    std::fill_n(sx.begin(), na, 0.0f);
    std::fill_n(sy.begin(), na, 0.0f);
    for (int k = 0; k < n; ++k) {
        const float qx = px[k], qy = py[k], ux = rx[k], uy = ry[k];
        for (int i = 0; i < na; ++i) {
            const float dx = rigid.x[i] - qx, dy = rigid.y[i] - qy;
            const float v = 1.0f - (dx * dx + dy * dy) * inv;
            // max(0, v), as bits (the compiler vectorises that, not a choice)
            const float u = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & (0u - static_cast<std::uint32_t>(v > 0.0f)));
            const float w = u * u;
            sw[i] += w;
            sx[i] += w * ux;
            sy[i] += w * uy;
        }
    }
    Landing out;
    for (int i = 0; i < na; ++i) {
        out.x[i] = rigid.x[i] + sx[i] / sw[i];
        out.y[i] = rigid.y[i] + sy[i] / sw[i];
    }
    return out;
}

// The pairs' weight once A's minutiae are paired again where a smooth
// field fitted to the pairs moves them further (see kWarpRadius): each
// pair still weighs by how closely it agrees where the field put it.
// With a field seeded by more pairs than the rigid pairing's (a second
// alignment's, see kSecondTurn), a minutia that the field moves
// further than the pairing's own tolerance pays for the bend: its pair
// weighs less the further it was moved (a bent map can reach anything).
float WarpedWeight(const std::vector<Minutia> &a, const matching::Index &ia, const std::vector<Minutia> &b, const matching::Index &ib,
                   const Transform &t, const Pairing &p, const Pairing *seed = nullptr) {
    const int na = static_cast<int>(a.size());
    Pairing w = p;
    for (int round = 0; round < kWarpRounds; ++round) {
        const Pairing q = PairLanded(a, ia, b, ib, t, Warp(ia, b, t, w, na), kPairDistance * 0.8f, kPairAngle * 0.8f);
        if (q.weight <= w.weight) break;
        w = q;
    }
    if (!seed) return w.weight;
    float best = w.weight;
    Pairing v = *seed;
    v.weight = p.weight;
    for (int round = 0; round < kWarpRounds; ++round) {
        const Landing at = Warp(ia, b, t, v, na);
        std::array<float, kMaxMinutiae> pay;
        for (int i = 0; i < na; ++i) {
            const float rx = t.c * ia.x[i] - t.s * ia.y[i] + t.tx, ry = t.s * ia.x[i] + t.c * ia.y[i] + t.ty;
            const float moved = std::sqrt((at.x[i] - rx) * (at.x[i] - rx) + (at.y[i] - ry) * (at.y[i] - ry));
            pay[i] = std::exp(-std::max(0.0f, moved - kPairDistance * 0.8f) / kBendFalloff);
        }
        const Pairing q = PairLanded(a, ia, b, ib, t, at, kPairDistance * 0.8f, kPairAngle * 0.8f, pay.data());
        if (q.weight <= v.weight) break;
        v = q;
    }
    return std::max(best, v.weight);
}

Alignment ScoreAlignment(const Template &ta, const Template &tb, const matching::Index &ia, const matching::Index &ib, Transform t,
                         Pairing p) {
    const auto &a = ta.minutiae, &b = tb.minutiae;
    if (p.count >= 3) {
        t = Refine(a, b, p, t);
        p = Pair(a, ia, b, ib, t, kPairDistance * 0.8f, kPairAngle * 0.8f);
    }
    // Minutiae that could have paired: those that land on the other finger
    // (where its ridge flow is known); for records without flow, those
    // inside the extent of the other's minutiae.
    const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    int overlapA = 0, overlapB = 0;
    if (!ta.flow.empty() && !tb.flow.empty()) {
        // First the cells where they land (loops the compiler vectorises),
        // then the lookups.
        std::array<int, kMaxMinutiae> cellA, cellB;
        for (int i = 0; i < na; ++i) cellA[i] = FlowCellOf(t.c * ia.x[i] - t.s * ia.y[i] + t.tx, t.s * ia.x[i] + t.c * ia.y[i] + t.ty);
        for (int j = 0; j < nb; ++j) {
            const float dx = ib.x[j] - t.tx, dy = ib.y[j] - t.ty;  // back into A's frame: R^T (x - t)
            cellB[j] = FlowCellOf(t.c * dx + t.s * dy, -t.s * dx + t.c * dy);
        }
        for (int i = 0; i < na; ++i) overlapA += ib.flow[cellA[i]] != kFlowNone;
        for (int j = 0; j < nb; ++j) overlapB += ia.flow[cellB[j]] != kFlowNone;
    } else {
        Box boxA;
        std::array<float, kMaxMinutiae> ax{}, ay{};
        for (int i = 0; i < na; ++i) {
            ax[i] = t.c * a[i].x - t.s * a[i].y + t.tx;
            ay[i] = t.s * a[i].x + t.c * a[i].y + t.ty;
            boxA.Add(ax[i], ay[i]);
        }
        for (int i = 0; i < na; ++i) overlapA += ib.box.Contains(ax[i], ay[i], 8.0f);
        for (int j = 0; j < nb; ++j) overlapB += boxA.Contains(b[j].x, b[j].y, 8.0f);
    }
    const float floor = static_cast<float>(kMinOverlap);
    const float denominator = std::max(static_cast<float>(overlapA), floor) * std::max(static_cast<float>(overlapB), floor);
    // A record of only a few minutiae weighs in proportion to their number.
    const float few = std::min(1.0f, static_cast<float>(std::min(na, nb)) / kFewMinutiae);
    const float scale = few / std::sqrt(std::max(denominator, 1.0f));
    return Alignment{std::min(1.0f, scale * p.weight), t, p, scale};
}

// Raw pairing score -> share of impostor comparisons that reach it, as
// log10, measured on the 17,280 impostor pairs of six public sets (FVC2000
// DB1 to DB4 B, FVC2002 DB2 and DB4 B, each cropped to 256 x 360); beyond
// the last knot (28 impostors of 17,280 reach it) the line falls by 30 in
// log10 per unit of raw score: the line through the share measured at 0.18
// (7 of 17,280: -30.1), between it and a least-squares fit from 0.16 to
// 0.22 (-34.4). At -30 one impostor of the 17,280 reaches 0.97; at -34
// five would.
constexpr float kRawKnots[] = {0.02f, 0.04f, 0.06f, 0.08f, 0.10f, 0.12f, 0.14f, 0.16f};
constexpr float kLogFmr[] = {-0.227f, -0.491f, -0.789f, -1.091f, -1.406f, -1.801f, -2.208f, -2.790f};
constexpr float kTailSlope = -30.0f;  // log10 FMR per unit of raw score, from the last knots

[[maybe_unused]] float LogFalseMatchRate(float raw) {  // unused only in the calibration build
    constexpr int n = sizeof kRawKnots / sizeof kRawKnots[0];
    if (raw <= kRawKnots[0]) return std::min(0.0f, kLogFmr[0] * raw / kRawKnots[0]);
    if (raw >= kRawKnots[n - 1]) return kLogFmr[n - 1] + kTailSlope * (raw - kRawKnots[n - 1]);
    int k = 1;
    while (raw > kRawKnots[k]) ++k;
    const float t = (raw - kRawKnots[k - 1]) / (kRawKnots[k] - kRawKnots[k - 1]);
    return kLogFmr[k - 1] + t * (kLogFmr[k] - kLogFmr[k - 1]);
}

}  // namespace

// The score an operator reads: -log10(false-match rate) / 4, so 0.5 means
// one impostor in 100 scores as high, 0.75 one in 1000, 1 one in 10000 or fewer.
float CalibratedScore(float raw) {
#ifdef FPR_RAW_SCORES_FOR_CALIBRATION
    // Built so only to measure the table above (evaluate's EVALUATE_DUMP).
    return raw;
#else
    if (raw <= 0.0f) return 0.0f;
    return std::clamp(-LogFalseMatchRate(raw) / 4.0f, 0.0f, 1.0f);
#endif
}

PreparedTemplate::PreparedTemplate(Template t) : template_(std::move(t)) {
    // A record holds at most kMaxMinutiae, best first; a template built
    // otherwise keeps as many.
    if (template_.minutiae.size() > static_cast<std::size_t>(kMaxMinutiae)) template_.minutiae.resize(kMaxMinutiae);
    index_ = std::make_unique<const matching::Index>(template_);
}
PreparedTemplate::~PreparedTemplate() = default;

float MatchTemplates(const PreparedTemplate &a, const PreparedTemplate &b) { return CalibratedScore(RawMatch(a, b)); }
float MatchTemplates(const Template &a, const Template &b) { return CalibratedScore(RawMatch(a, b)); }

namespace {
// A fixed order of two templates, so that matching a with b and b with a
// run the very same computation and give the very same score.
bool ComesFirst(const Template &a, const Template &b) {
    if (a.minutiae.size() != b.minutiae.size()) return a.minutiae.size() < b.minutiae.size();
    for (std::size_t i = 0; i < a.minutiae.size(); ++i) {
        const Minutia &p = a.minutiae[i], &q = b.minutiae[i];
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        if (p.angle != q.angle) return p.angle < q.angle;
    }
    return true;
}
float OrderedRawMatch(const PreparedTemplate &pa, const PreparedTemplate &pb, MatchDetail *detail);
bool SameMinutiae(const Template &a, const Template &b) {
    if (a.minutiae.size() != b.minutiae.size()) return false;
    for (std::size_t i = 0; i < a.minutiae.size(); ++i) {
        const Minutia &p = a.minutiae[i], &q = b.minutiae[i];
        if (p.x != q.x || p.y != q.y || p.angle != q.angle || p.type != q.type) return false;
    }
    return true;
}
}  // namespace

float RawMatch(const PreparedTemplate &pa, const PreparedTemplate &pb) {
    const Template &ta = pa.get(), &tb = pb.get();
    // A record against itself: full agreement, however few its minutiae
    // (the pairing score alone would hold a small one down, as it should
    // against any other record).
    if (!ta.empty && !tb.empty && !ta.minutiae.empty() && SameMinutiae(ta, tb)) return 1.0f;
    return ComesFirst(ta, tb) ? OrderedRawMatch(pa, pb, nullptr) : OrderedRawMatch(pb, pa, nullptr);
}

float RawMatch(const Template &a, const Template &b) { return RawMatch(PreparedTemplate(a), PreparedTemplate(b)); }

float RawMatch(const PreparedTemplate &pa, const PreparedTemplate &pb, MatchDetail &detail) {
    detail = MatchDetail{};
    if (ComesFirst(pa.get(), pb.get())) return OrderedRawMatch(pa, pb, &detail);
    const float raw = OrderedRawMatch(pb, pa, &detail);
    // Turn the map around: x = R^T (x' - t).
    const MatchDetail d = detail;
    detail.s = -d.s;
    detail.tx = -(d.c * d.tx + d.s * d.ty);
    detail.ty = -(-d.s * d.tx + d.c * d.ty);
    for (auto &p : detail.pairs) std::swap(p.first, p.second);
    return raw;
}

namespace {
// True when both templates have cores (or deltas) and the alignment puts
// none of the first's near one of the second's of the same kind.
bool SingularPointsDisagree(const Template &ta, const Template &tb, const Transform &align) {
    int compared = 0;
    for (const SingularPoint &p : ta.singular)
        for (const SingularPoint &q : tb.singular) {
            if (p.delta != q.delta) continue;
            ++compared;
            const float x = align.c * p.x - align.s * p.y + align.tx, y = align.s * p.x + align.c * p.y + align.ty;
            if ((x - q.x) * (x - q.x) + (y - q.y) * (y - q.y) < kSingularDistance * kSingularDistance) return false;
        }
    return compared > 0;
}

// How well the two records' ridge flow and ridge period agree under an
// alignment, as one factor on the score, from A's cells whose centre lands
// in one of B's:
// - flow: the square root of the mean of cos(2 x orientation difference)
//   over the cells where both know it, clipped at 0; 1 when fewer than
//   kFlowMinCells compare
//   (too little to judge, or a record of the first format, which has no
//   flow);
// - period, over the cells both measured, as the mean ln(period ratio) g
//   (the scale between the captures) and the mean
//   |ln(period ratio) - g| (the pattern), each free up to its tolerance
//   and falling off beyond; 1 when fewer than kPeriodMinCells compare (or
//   a record of an earlier format, which has no period map).
float RidgeAgreement(const PreparedTemplate &pa, const PreparedTemplate &pb, const Transform &t) {
    const Template &ta = pa.get(), &tb = pb.get();
    constexpr std::size_t cells = kFlowCols * kFlowRows;
    if (ta.flow.size() != cells || tb.flow.size() != cells) return 1.0f;
    const auto &logA = pa.index().logPeriod, &logB = pb.index().logPeriod;
    // cos and sin of twice every difference of whole steps.
    static const auto doubled = [] {
        std::array<std::array<float, 2>, 2 * kFlowSteps - 1> d{};
        for (int k = 0; k < 2 * kFlowSteps - 1; ++k) {
            const float a = 2.0f * (k - (kFlowSteps - 1)) * (kPi / kFlowSteps);
            d[k] = {std::cos(a), std::sin(a)};
        }
        return d;
    }();
    const float c2 = t.c * t.c - t.s * t.s, s2 = 2 * t.c * t.s;  // of twice the rotation
    float flowSum = 0;
    int flowCells = 0, periodCells = 0;
    std::array<float, cells> logRatio;
    // Over A's cells that hold finger (a period is measured only there):
    // first the cell of B where each lands (one loop the compiler
    // vectorises), then the comparisons.
    const matching::Index &ia = pa.index(), &ib = pb.index();
    std::array<int, cells> landsOn;
    for (int q = 0; q < ia.flowCells; ++q) {
        const float x = ia.flowX[q], y = ia.flowY[q];
        landsOn[q] = FlowCellOf(t.c * x - t.s * y + t.tx, t.s * x + t.c * y + t.ty);
    }
    for (int q = 0; q < ia.flowCells; ++q) {
        const int ka = ia.flowCell[q], kb = landsOn[q], fb = ib.flow[kb];
        if (fb == kFlowNone) continue;
        const auto &d = doubled[ta.flow[ka] - fb + kFlowSteps - 1];
        flowSum += d[0] * c2 - d[1] * s2;
        ++flowCells;
        if (logA[ka] > 0 && logB[kb] > 0) logRatio[periodCells++] = logA[ka] - logB[kb];
    }
    const float flow = flowCells < kFlowMinCells ? 1.0f : std::sqrt(std::max(0.0f, flowSum / flowCells));
    if (periodCells < kPeriodMinCells) return flow;
    float scale = 0;
    for (int k = 0; k < periodCells; ++k) scale += logRatio[k];
    scale /= periodCells;
    float pattern = 0;
    for (int k = 0; k < periodCells; ++k) pattern += std::fabs(logRatio[k] - scale);
    pattern /= periodCells;
    // A faint capture's period is measured less surely: the scale's free
    // range widens as the fainter of the two falls below kPeriodFaintQuality.
    const int faintest = std::min(ta.quality, tb.quality);
    const float tolerance =
        kPeriodRatioTolerance + kPeriodFaintWidening * static_cast<float>(std::max(0, kPeriodFaintQuality - faintest)) / kPeriodFaintQuality;
    return flow * std::exp(-std::max(0.0f, std::fabs(scale) - tolerance) / kPeriodRatioFalloff -
                           std::max(0.0f, pattern - kPeriodTolerance) / kPeriodFalloff);
}

// A pair of minutiae (i of A, j of B) as one index, i * kPairStride + j.
constexpr int kPairShift = 7, kPairStride = 1 << kPairShift;
static_assert(kMaxMinutiae <= kPairStride, "a minutia's index fits below the stride");
using matching::kRun;
constexpr int kListed = 4096, kSlack = kMaxMinutiae * kNeighbours + kRun;  // most one edge of A adds (its runs are distinct)
// For the agreeing edges of a group of kRun: from a mask of which agree,
// their places in the group, first to last (the rest unused), and how
// many there are. Each agreeing edge is then listed without a branch:
// all four places are written, the list grows by the count.
struct RunPlaces {
    alignas(16) std::array<std::array<std::uint32_t, kRun>, 1 << kRun> place{};
    std::array<std::uint8_t, 1 << kRun> count{};
    constexpr RunPlaces() {
        for (unsigned m = 0; m < (1u << kRun); ++m)
            for (unsigned r = 0; r < static_cast<unsigned>(kRun); ++r)
                if (m >> r & 1) place[m][count[m]++] = r;
    }
};
constexpr RunPlaces kRunPlaces;
// A comparison's work lists: with the thread, not on its stack (about
// 80 KB).
struct MatchLists {
    std::array<std::uint32_t, kListed + kSlack> edges;  // edge of A << 16 | edge of B
    std::array<std::uint32_t, kMaxMinutiae * kPairStride> roots;
    std::array<std::uint16_t, kMaxMinutiae * kPairStride> votes{};  // all zero between comparisons
};
// Reached through a plain reference, fetched once per comparison: used
// directly, a thread_local of a shared library costs a call to the
// dynamic linker (__tls_get_addr) wherever the compiler recomputes its
// address, which was inside the voting loops (a tenth of a comparison's
// instructions).
[[gnu::noinline]] MatchLists &ThreadMatchLists() {
    static thread_local MatchLists lists;
    return lists;
}

float OrderedRawMatch(const PreparedTemplate &pa, const PreparedTemplate &pb, MatchDetail *detail) {
    const Template &ta = pa.get(), &tb = pb.get();
    const auto &a = ta.minutiae, &b = tb.minutiae;
    if (ta.empty || tb.empty || a.size() < 2 || b.size() < 2) return 0.0f;
    const EdgeSet &setA = pa.index().edges, &setB = pb.index().edges;
    const int na = setA.n;

    // Votes for minutia pairs whose neighbourhoods agree, pair (i, j) at
    // i * kPairStride + j (a shift, not a multiplication or a division, to
    // go either way); the pairs with votes listed. The table lives with the
    // thread and is all zero between comparisons: only the entries that
    // were voted for are cleared afterwards, not the whole table.
    std::array<std::uint16_t, kMaxMinutiae * kPairStride + 1> voted;
    int nvoted = 0;
    // The edge comparisons in two flat passes, so that hardly a branch
    // depends on the data (short loops of varying length cost more in
    // mispredicted branches than in work): the edges of B each edge of A
    // could agree with lie in one, two or four runs, read kRun at a time and
    // tested together, the agreeing ones listed; then those vote. A long
    // run of B's edges (rare) takes more groups; the list is worked off
    // whenever it could overflow.
    MatchLists &lists = ThreadMatchLists();
    auto &votes = lists.votes;
    auto &listed = lists.edges;
    int nlisted = 0;
    const auto countVotes = [&] {
        // A pair is listed when its first vote comes in (without a branch:
        // the entry past the list is overwritten otherwise).
        for (int h = 0; h < nlisted; ++h) {
            const int ie = static_cast<int>(listed[h] >> 16), k = static_cast<int>(listed[h] & 0xFFFF);
            const unsigned start = static_cast<unsigned>(setA.askedFrom[ie] << kPairShift | setB.from[k]);
            const unsigned end = static_cast<unsigned>(setA.askedTo[ie] << kPairShift | setB.to[k]);
            voted[nvoted] = static_cast<std::uint16_t>(start);
            nvoted += votes[start] == 0;
            ++votes[start];
            voted[nvoted] = static_cast<std::uint16_t>(end);
            nvoted += votes[end] == 0;
            ++votes[end];
        }
        nlisted = 0;
    };
    // Both angle differences modulo 256 at once, in the high bytes of two
    // half-words (see EdgeSet::angles): each is within the tolerance
    // exactly when it is at most `limit`.
    constexpr std::uint32_t limit = (2 * kEdgeAngle256 - 2) << 8;
#ifdef __SSE2__
    const __m128i limits = _mm_set1_epi16(static_cast<short>(limit));
    const __m128 sign = _mm_set1_ps(-0.0f), tolerance = _mm_set1_ps(kEdgeLengthTolerance);
#endif
    // Edge ie of A against the edges of B in its first `bins` runs.
    const auto vote = [&](int ie, auto bins) {
        const auto &runs = setA.runs[ie];
        const float lengthA = setA.askedLength[ie];
        const std::uint32_t wantedA = setA.wanted[ie];
#ifdef __SSE2__
        const __m128 lengthsA = _mm_set1_ps(lengthA);
        const __m128i wantedsA = _mm_set1_epi32(static_cast<int>(wantedA));
#endif
        // Which of the kRun edges of B from slot `from` agree with it, as a
        // mask: the length (|length of B - length of A| within the
        // tolerance, as floats) and both angles.
        const auto agreeing = [&](int from) {
#ifdef __SSE2__
            const __m128 lengthOk = _mm_cmple_ps(_mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(&setB.length[from]), lengthsA)), tolerance);
            const __m128i differences = _mm_sub_epi16(wantedsA, _mm_loadu_si128(reinterpret_cast<const __m128i *>(&setB.angles[from])));
            const __m128i anglesOk = _mm_cmpeq_epi32(_mm_subs_epu16(differences, limits), _mm_setzero_si128());
            return static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(lengthOk, _mm_castsi128_ps(anglesOk))));
#else
            unsigned mask = 0;
            for (int r = 0; r < kRun; ++r) {
                const std::uint32_t b = setB.angles[from + r];
                const bool directionOk = (((wantedA & 0xFFFF) - (b & 0xFFFF)) & 0xFFFF) <= limit;
                const bool turnOk = (((wantedA >> 16) - (b >> 16)) & 0xFFFF) <= limit;
                // Bitwise on purpose: the tests without a branch.
                mask |= static_cast<unsigned>((std::fabs(setB.length[from + r] - lengthA) <= kEdgeLengthTolerance) & directionOk & turnOk) << r;
            }
            return mask;
#endif
        };
        // The agreeing edges of such a group listed: all kRun places written,
        // the list grown by how many agree.
        const auto list = [&](std::uint32_t first, unsigned mask) {
#ifdef __SSE2__
            const __m128i place = _mm_load_si128(reinterpret_cast<const __m128i *>(kRunPlaces.place[mask].data()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(&listed[nlisted]), _mm_add_epi32(_mm_set1_epi32(static_cast<int>(first)), place));
#else
            for (int r = 0; r < kRun; ++r) listed[nlisted + r] = first + kRunPlaces.place[mask][r];
#endif
            nlisted += kRunPlaces.count[mask];
        };
        // Distinct bins, so no edge of B is listed twice.
#pragma GCC unroll 4
        for (int bin = 0; bin < decltype(bins)::value; ++bin) {
            const int from = setB.first[runs[2 * bin]], length = setB.first[runs[2 * bin + 1]] - from;
            const std::uint32_t first = static_cast<std::uint32_t>(ie) << 16 | static_cast<std::uint32_t>(from);
            list(first, agreeing(from));
            if (length > kRun) [[unlikely]]
                for (int r = kRun; r < length; r += kRun) list(first + static_cast<std::uint32_t>(r), agreeing(from + r));
        }
        if (nlisted > kListed) countVotes();
    };
    const int twoFrom = setA.fourBins, oneFrom = setA.fourBins + setA.twoBins;
    for (int ie = 0; ie < twoFrom; ++ie) vote(ie, std::integral_constant<int, 4>{});
    for (int ie = twoFrom; ie < oneFrom; ++ie) vote(ie, std::integral_constant<int, 2>{});
    for (int ie = oneFrom; ie < na; ++ie) vote(ie, std::integral_constant<int, 1>{});
    countVotes();
    // Candidate roots: pairs with at least one agreeing edge, within the
    // turn a finger can make; the best-voted go on, ties in the order of
    // (i, j). Each as one number that sorts so: its votes, then its place
    // in the table counted down.
    auto &candidates = lists.roots;
    int ncandidates = 0;
    const auto &angleA = pa.index().angle, &angleB = pb.index().angle;  // the minutiae's directions, as in a and b
    for (int k = 0; k < nvoted; ++k) {
        const int at = voted[k], i = at >> kPairShift, j = at & (kPairStride - 1);
        candidates[ncandidates] = static_cast<std::uint32_t>(votes[at]) << 16 | static_cast<std::uint32_t>(0xFFFF - at);
        votes[at] = 0;
        // A finger on a live scanner turns only so far between two
        // captures; alignments beyond that serve only impostors.
        ncandidates += TurnWithin(angleA[i], angleB[j], kMaxRotation);
    }
    const int nroots = std::min(ncandidates, kRootCandidates);
    std::nth_element(candidates.begin(), candidates.begin() + nroots, candidates.begin() + ncandidates, std::greater<>());
    std::sort(candidates.begin(), candidates.begin() + nroots, std::greater<>());
    const auto rootOf = [&](int r) {
        const int at = 0xFFFF - static_cast<int>(candidates[r] & 0xFFFF);
        return std::pair<int, int>(at >> kPairShift, at & (kPairStride - 1));
    };
    const Presence &presence = pb.index().presence;
    float best = 0.0f;
    // Every root's alignment is tried once; only the most promising few are
    // refined and scored, which is where the time goes.
    struct Trial {
        int support, root;
        Transform t;
    };
    std::array<Trial, kRootCandidates> trials;
    for (int r = 0; r < nroots; ++r) {
        const auto [i, j] = rootOf(r);
        const Transform t = FromRoot(a, pa.index(), i, b, pb.index(), j);
        trials[r] = {Support(pa.index(), presence, t), r, t};
    }
    // Only the best few are needed; equal support keeps the roots' order.
    const int refined = std::min(nroots, kRefinedAlignments);
    std::partial_sort(trials.begin(), trials.begin() + refined, trials.begin() + nroots, [](const Trial &p, const Trial &q) {
        return p.support != q.support ? p.support > q.support : p.root < q.root;
    });
    // Roots of one true alignment give nearly the same map: such a map is
    // scored once (the two others' turns go unused rather than to weaker
    // maps; mean EER over the public sets 3.95 % -> 3.87 %, and less work).
    std::array<Transform, kRefinedAlignments> tried;
    int ntried = 0;
    const auto alreadyTried = [&](const Transform &t) {
        // The same turn within 0.1 rad and the sensor's centre mapped within 6 px.
        constexpr float cx = 128.0f, cy = 180.0f;
        for (int q = 0; q < ntried; ++q) {
            const Transform &u = tried[q];
            if (AngleDiff(t.rotation, u.rotation) > 0.1f) continue;
            const float dx = (t.c - u.c) * cx - (t.s - u.s) * cy + t.tx - u.tx;
            const float dy = (t.s - u.s) * cx + (t.c - u.c) * cy + t.ty - u.ty;
            if (dx * dx + dy * dy < 36.0f) return true;
        }
        return false;
    };
    Alignment bestFound;
    float bestFactor = 1;
    std::array<Alignment, kRefinedAlignments + 1> pursued;
    int npursued = 0, bestPursued = -1;
    for (int r = 0; r < refined; ++r) {
        const Transform &t = trials[r].t;
        if (alreadyTried(t)) continue;
        tried[ntried++] = t;
        const Pairing first = Pair(a, pa.index(), b, pb.index(), t, kPairDistance, kPairAngle);
        if (ntried > 1 && first.count < kPursueMinPairs && bestFound.scale * bestFound.p.weight < kPursueStrong) continue;
        Alignment found = ScoreAlignment(ta, tb, pa.index(), pb.index(), t, first);
        pursued[npursued++] = found;
        // The factors below only lower a score: one that is no better than
        // the best so far stays so without them.
        if (found.score <= best) continue;
        float factor = RidgeAgreement(pa, pb, found.t);
        if (SingularPointsDisagree(ta, tb, found.t)) factor *= kSingularMismatchWeight;
        found.score *= factor;
        if (found.score > best) {
            best = found.score;
            bestFound = found;
            bestPursued = npursued - 1;
            bestFactor = factor;
            if (detail) {
                *detail = MatchDetail{best, found.t.c, found.t.s, found.t.tx, found.t.ty, {}};
                for (int i = 0; i < static_cast<int>(a.size()); ++i)
                    if (found.p.partner[i] >= 0) detail->pairs.emplace_back(i, found.p.partner[i]);
            }
        }
    }
    // Skin distortion: the best alignment paired again under a smooth
    // field fitted to its pairs, when it has pairs enough and a rigid score
    // that is not weak (a field fitted to a handful of chance pairs bends
    // to wherever an impostor's minutiae lie; and only the best, since
    // fitting one costs about as much as the rest of a comparison).
    if (bestFound.p.count >= kWarpMinPairs && bestFound.scale * bestFound.p.weight >= kWarpGate) {
        // A second part of the print held by another pursued alignment
        // (see kSecondTurn): its pairs seed the field as well.
        Pairing seed = bestFound.p;
        {
            // The pursued alignments are often all one map (the same
            // part of the print found from several roots): then the best
            // supported of the other roots' maps that a drag could make
            // is scored as well.
            int second = -1;
            for (int r = 0; r < nroots; ++r) {
                if (alreadyTried(trials[r].t) || AngleDiff(trials[r].t.rotation, bestFound.t.rotation) > kSecondTurn) continue;
                if (second < 0 || trials[r].support > trials[second].support ||
                    (trials[r].support == trials[second].support && trials[r].root < trials[second].root))
                    second = r;
            }
            if (second >= 0 && npursued < kRefinedAlignments + 1) {
                const Transform &t = trials[second].t;
                pursued[npursued++] =
                    ScoreAlignment(ta, tb, pa.index(), pb.index(), t, Pair(a, pa.index(), b, pb.index(), t, kPairDistance, kPairAngle));
            }
            std::array<char, kMaxMinutiae> usedB{};
            for (int i = 0; i < static_cast<int>(a.size()); ++i)
                if (seed.partner[i] >= 0) usedB[seed.partner[i]] = 1;
            for (int q = 0; q < npursued; ++q) {
                const Alignment &o = pursued[q];
                if (q == bestPursued || o.p.count < kWarpMinPairs || o.score < kSecondGate) continue;
                if (AngleDiff(o.t.rotation, bestFound.t.rotation) > kSecondTurn) continue;
                // The two maps must disagree by no more than a drag at the
                // second one's pairs (their centroid in A's frame).
                float cx = 0, cy = 0;
                int n = 0;
                for (int i = 0; i < static_cast<int>(a.size()); ++i)
                    if (o.p.partner[i] >= 0 && seed.partner[i] < 0 && !usedB[o.p.partner[i]]) {
                        cx += a[i].x;
                        cy += a[i].y;
                        ++n;
                    }
                if (n < kSecondMinPairs) continue;
                cx /= n;
                cy /= n;
                const float dx = (o.t.c - bestFound.t.c) * cx - (o.t.s - bestFound.t.s) * cy + o.t.tx - bestFound.t.tx;
                const float dy = (o.t.s - bestFound.t.s) * cx + (o.t.c - bestFound.t.c) * cy + o.t.ty - bestFound.t.ty;
                if (dx * dx + dy * dy > kSecondShift * kSecondShift) continue;
                for (int i = 0; i < static_cast<int>(a.size()); ++i)
                    if (o.p.partner[i] >= 0 && seed.partner[i] < 0 && !usedB[o.p.partner[i]]) {
                        seed.partner[i] = o.p.partner[i];
                        usedB[o.p.partner[i]] = 1;
                        ++seed.count;
                    }
            }
        }
        const float weight = WarpedWeight(a, pa.index(), b, pb.index(), bestFound.t, bestFound.p, seed.count > bestFound.p.count ? &seed : nullptr);
        best = std::min(1.0f, bestFound.scale * weight) * bestFactor;
        if (detail) detail->raw = best;
    }
    return best;
}

}  // namespace

}  // namespace fpr
