#include "fingerprint_algorithm/wsq/transform.h"

#include <algorithm>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace wsq {
namespace {

enum class Ext { WS, HS, HA, WA };

// Where logical sample n of a sequence of `len` comes from under the
// extension rules: its index and sign (sign 0: a zero sample).
void Source(int len, int n, Ext left, Ext right, int &index, double &sign) {
    sign = 1.0;
    for (int guard = 0; guard < 8 && (n < 0 || n >= len); ++guard) {
        if (n < 0) {
            switch (left) {
            case Ext::WS: n = -n; break;
            case Ext::HS: n = -1 - n; break;
            case Ext::HA: n = -1 - n; sign = -sign; break;
            case Ext::WA: n = -n; sign = -sign; break;
            }
        } else {
            switch (right) {
            case Ext::WS: n = 2 * (len - 1) - n; break;
            case Ext::HS: n = 2 * len - 1 - n; break;
            case Ext::HA: n = 2 * len - 1 - n; sign = -sign; break;
            case Ext::WA:
                if (n == len) {
                    index = 0;
                    sign = 0.0;
                    return;
                }
                n = 2 * len - n;
                sign = -sign;
                break;
            }
        }
    }
    if (n < 0 || n >= len) {
        index = 0;
        sign = 0.0;
        return;
    }
    index = n;
}

// Value of a sequence at index n, extended beyond [0, len) by the given rules.
double At(const double *s, int stride, int len, int n, Ext left, Ext right) {
    int index;
    double sign;
    Source(len, n, left, right, index, sign);
    return sign == 0.0 ? 0.0 : sign * s[index * stride];
}

// Taps of one output parity: offsets into the half sequence and coefficients.
struct Phase {
    int count = 0;
    int offset[20];
    double coef[20];
};

// How the low and high halves of a line of n samples extend at each end.
struct Extensions {
    Ext lowLeft, lowRight, highLeft, highRight;
};
Extensions ExtensionsFor(bool oddFilters, int n) {
    if (oddFilters) return {Ext::WS, n % 2 ? Ext::WS : Ext::HS, Ext::HS, n % 2 ? Ext::HS : Ext::WS};
    return {Ext::HS, n % 2 ? Ext::WS : Ext::HS, Ext::HA, n % 2 ? Ext::WA : Ext::HA};
}

struct Synthesis {
    std::vector<double> g0, g1;  // indexed 0..len-1
    bool odd;
    Phase low[2], high[2];
};

// x[2j + p] = sum over o of half[j + o] * g[c + p - 2o], for the o that keep the index inside g.
Phase MakePhase(const std::vector<double> &g, int c, int p) {
    Phase ph;
    const int len = static_cast<int>(g.size());
    for (int o = -(len + 2); o <= len + 2; ++o) {
        const int i = c + p - 2 * o;
        if (i < 0 || i >= len || ph.count >= 20) continue;
        ph.offset[ph.count] = o;
        ph.coef[ph.count++] = g[i];
    }
    return ph;
}

Synthesis MakeSynthesis(const FilterBank &b) {
    Synthesis s;
    s.odd = b.highLength % 2 == 1;
    const int l0 = b.lowLength, l1 = b.highLength;
    s.g1.assign(l0, 0.0);
    s.g0.assign(l1, 0.0);
    if (s.odd) {
        const int c1 = (l0 - 1) / 2, c0 = (l1 - 1) / 2;
        for (int k = 0; k <= c1; ++k) s.g1[c1 + k] = s.g1[c1 - k] = (k % 2 ? -1.0 : 1.0) * b.lowHalf[k];
        for (int k = 0; k <= c0; ++k) s.g0[c0 + k] = s.g0[c0 - k] = (k % 2 ? -1.0 : 1.0) * b.highHalf[k];
    } else {
        const int m1 = l0 / 2, m0 = l1 / 2;
        for (int c = 0; c < m1; ++c) {
            s.g1[m1 + c] = (c % 2 ? -1.0 : 1.0) * b.lowHalf[c];
            s.g1[m1 - 1 - c] = -s.g1[m1 + c];
        }
        for (int c = 0; c < m0; ++c) {
            s.g0[m0 + c] = (c % 2 ? 1.0 : -1.0) * b.highHalf[c];
            s.g0[m0 - 1 - c] = s.g0[m0 + c];
        }
    }
    const int lg0 = l1, lg1 = l0;
    const int c0 = s.odd ? (lg0 - 1) / 2 : lg0 / 2 - 1;
    const int c1 = s.odd ? (lg1 - 1) / 2 - 1 : lg1 / 2 - 1;
    for (int p = 0; p < 2; ++p) {
        s.low[p] = MakePhase(s.g0, c0, p);
        s.high[p] = MakePhase(s.g1, c1, p);
    }
    return s;
}

// Working buffers of one transform, reused line after line.
struct Scratch {
    std::vector<double> a, d, x, out;
};

constexpr int kPad = 24;  // beyond the widest filter half (32 taps / 2) plus slack

// Copies `len` samples into buf[kPad .. kPad+len) and fills kPad samples on
// each side by the extension rules, so the filters run without bounds tests.
void Extend(std::vector<double> &buf, int len, Ext left, Ext right) {
    const double *s = buf.data() + kPad;
    double *p = buf.data() + kPad;
    for (int n = -kPad; n < 0; ++n) p[n] = At(s, 1, len, n, left, right);
    for (int n = len; n < len + kPad; ++n) p[n] = At(s, 1, len, n, left, right);
}

// One line of n samples at `line` (step `stride`): low/high halves -> signal.
void SynthesiseLine(double *line, int stride, int n, bool inverted, const Synthesis &s, Scratch &w) {
    const int la = (n + 1) / 2, ld = n / 2;
    w.a.resize(static_cast<std::size_t>(la + 2 * kPad));
    w.d.resize(static_cast<std::size_t>(ld + 2 * kPad));
    w.out.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < la; ++i) w.a[kPad + i] = line[(inverted ? ld + i : i) * stride];
    for (int i = 0; i < ld; ++i) w.d[kPad + i] = line[(inverted ? i : la + i) * stride];
    const Extensions e = ExtensionsFor(s.odd, n);
    const Ext aL = e.lowLeft, aR = e.lowRight, dL = e.highLeft, dR = e.highRight;
    Extend(w.a, la, aL, aR);
    if (ld > 0) Extend(w.d, ld, dL, dR);
    const double *a = w.a.data() + kPad, *d = w.d.data() + kPad;
    // Polyphase: output 2j + p takes a[j + o] and d[j + o] with fixed
    // offsets and coefficients for each parity p.
    for (int p = 0; p < 2; ++p) {
        const Phase &low = s.low[p], &high = s.high[p];
        for (int m = p; m < n; m += 2) {
            const int j = m >> 1;
            double sum = 0.0;
            for (int t = 0; t < low.count; ++t) sum += a[j + low.offset[t]] * low.coef[t];
            if (ld > 0)
                for (int t = 0; t < high.count; ++t) sum += d[j + high.offset[t]] * high.coef[t];
            w.out[m] = sum;
        }
    }
    for (int m = 0; m < n; ++m) line[m * stride] = w.out[m];
}

// One line: signal -> low half then high half (or high first when inverted). Odd banks.
void AnalyseLine(double *line, int stride, int n, bool inverted, const FilterBank &b, Scratch &w) {
    const int la = (n + 1) / 2, ld = n / 2;
    w.x.resize(static_cast<std::size_t>(n + 2 * kPad));
    w.out.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) w.x[kPad + i] = line[i * stride];
    Extend(w.x, n, Ext::WS, Ext::WS);
    const double *x = w.x.data() + kPad;
    const int r0 = (b.lowLength - 1) / 2, r1 = (b.highLength - 1) / 2;
    for (int k = 0; k < la; ++k) {
        double sum = b.lowHalf[0] * x[2 * k];
        for (int t = 1; t <= r0; ++t) sum += b.lowHalf[t] * (x[2 * k + t] + x[2 * k - t]);
        w.out[inverted ? ld + k : k] = sum;
    }
    for (int k = 0; k < ld; ++k) {
        double sum = b.highHalf[0] * x[2 * k + 1];
        for (int t = 1; t <= r1; ++t) sum += b.highHalf[t] * (x[2 * k + 1 + t] + x[2 * k + 1 - t]);
        w.out[inverted ? k : la + k] = sum;
    }
    for (int i = 0; i < n; ++i) line[i * stride] = w.out[i];
}



// The column pass of a node done a whole row at a time: every output row
// is a weighted sum of input rows, which keeps memory access sequential.
// Columns go in strips of kStrip, so the work buffer is a strip's height,
// not a copy of the image: a fresh image-sized buffer costs more in page
// faults (and in clearing it) than the whole transform of a small image.
constexpr int kStrip = 16;

// One output row of a column pass: the input rows it sums and their weights.
struct RowTaps {
    int first = 0, count = 0;  // into Taps::index / Taps::coef
};
struct Taps {
    std::vector<RowTaps> rows;
    std::vector<int> index;
    std::vector<double> coef;
    void Add(int row, double c) {
        index.push_back(row);
        coef.push_back(c);
        ++rows.back().count;
    }
    void NextRow() { rows.push_back(RowTaps{static_cast<int>(index.size()), 0}); }
    void Clear() {
        rows.clear();
        index.clear();
        coef.clear();
    }
};

// Output rows as weighted sums of input rows, strip by strip.
void ApplyColumnTaps(double *img, int width, const Rect &r, const Taps &taps, std::vector<double> &buffer) {
    const int n = r.h;
    for (int x0 = 0; x0 < r.w; x0 += kStrip) {
        const int w = std::min(kStrip, r.w - x0);
        buffer.assign(static_cast<std::size_t>(n) * w, 0.0);
        const auto row = [&](int y) { return img + static_cast<std::size_t>(r.y + y) * width + r.x + x0; };
        for (int m = 0; m < n; ++m) {
            double *out = buffer.data() + static_cast<std::size_t>(m) * w;
            const RowTaps &rt = taps.rows[static_cast<std::size_t>(m)];
            for (int t = rt.first; t < rt.first + rt.count; ++t) {
                const double coef = taps.coef[static_cast<std::size_t>(t)];
                const double *in = row(taps.index[static_cast<std::size_t>(t)]);
                for (int x = 0; x < w; ++x) out[x] += coef * in[x];
            }
        }
        for (int m = 0; m < n; ++m) std::copy_n(buffer.data() + static_cast<std::size_t>(m) * w, w, row(m));
    }
}

void SynthesiseColumns(double *img, int width, const Rect &r, bool inverted, const Synthesis &s, Taps &taps,
                       std::vector<double> &buffer) {
    const int n = r.h, la = (n + 1) / 2, ld = n / 2;
    const Extensions e = ExtensionsFor(s.odd, n);
    const Ext aL = e.lowLeft, aR = e.lowRight, dL = e.highLeft, dR = e.highRight;
    const int lg0 = static_cast<int>(s.g0.size()), lg1 = static_cast<int>(s.g1.size());
    const int c0 = s.odd ? (lg0 - 1) / 2 : lg0 / 2 - 1;
    const int c1 = s.odd ? (lg1 - 1) / 2 - 1 : lg1 / 2 - 1;
    taps.Clear();
    for (int m = 0; m < n; ++m) {
        taps.NextRow();
        for (int k = (c0 + m - (lg0 - 1) + 1) >> 1; k <= (c0 + m) >> 1; ++k) {
            int index;
            double sign;
            Source(la, k, aL, aR, index, sign);
            const double coef = sign * s.g0[c0 + m - 2 * k];
            if (coef != 0.0) taps.Add(inverted ? ld + index : index, coef);
        }
        if (ld == 0) continue;
        for (int k = (c1 + m - (lg1 - 1) + 1) >> 1; k <= (c1 + m) >> 1; ++k) {
            int index;
            double sign;
            Source(ld, k, dL, dR, index, sign);
            const double coef = sign * s.g1[c1 + m - 2 * k];
            if (coef != 0.0) taps.Add(inverted ? index : la + index, coef);
        }
    }
    ApplyColumnTaps(img, width, r, taps, buffer);
}

void AnalyseColumns(double *img, int width, const Rect &r, bool inverted, const FilterBank &b, Taps &taps,
                    std::vector<double> &buffer) {
    const int n = r.h, la = (n + 1) / 2, ld = n / 2;
    const int r0 = (b.lowLength - 1) / 2, r1 = (b.highLength - 1) / 2;
    taps.Clear();
    // Output row m holds the low-pass sample k (at input 2k) or the
    // high-pass sample k (at input 2k + 1); inversion puts the high half first.
    for (int m = 0; m < n; ++m) {
        const bool low = inverted ? m >= ld : m < la;
        const int k = low ? (inverted ? m - ld : m) : (inverted ? m : m - la);
        const int centre = low ? 2 * k : 2 * k + 1, radius = low ? r0 : r1;
        const std::vector<double> &half = low ? b.lowHalf : b.highHalf;
        taps.NextRow();
        for (int t = -radius; t <= radius; ++t) {
            int index;
            double sign;
            Source(n, centre + t, Ext::WS, Ext::WS, index, sign);
            taps.Add(index, sign * half[std::abs(t)]);
        }
    }
    ApplyColumnTaps(img, width, r, taps, buffer);
}

}  // namespace

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From here on a buffer goes in huge pages: at 256 x 360 doubles (720 kB)
// one 2 MB page faults in several times faster than 180 small ones.
constexpr std::size_t kHugeFrom = std::size_t{512} << 10;
}  // namespace

void *AllocateWork(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugeFrom) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (void *p = std::aligned_alloc(kHugePage, rounded)) {
            madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without it, small pages
            return p;
        }
        throw std::bad_alloc();
    }
#endif
    if (void *p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}

void FreeWork(void *p, std::size_t) noexcept { std::free(p); }

FilterBank StandardFilters() {
    FilterBank b;
    b.lowLength = 9;
    b.highLength = 7;
    b.lowHalf = {0.85269867900940344, 0.37740285561265380, -0.11062440441842342, -0.02384946501938000, 0.03782845550699546};
    b.highHalf = {0.78848561640566439, -0.41809227322221221, -0.04068941760955844, 0.06453888262893845};
    return b;
}

bool ValidFilters(const FilterBank &b) {
    return b.lowLength >= 2 && b.highLength >= 2 && b.lowLength <= 32 && b.highLength <= 32 &&
           b.lowLength % 2 == b.highLength % 2 && (b.lowLength % 2 == 0 || b.lowLength != b.highLength) &&
           static_cast<int>(b.lowHalf.size()) == (b.lowLength + 1) / 2 &&
           static_cast<int>(b.highHalf.size()) == (b.highLength + 1) / 2;
}

void ForwardTransform(ImageBuffer &img, int width, const Geometry &g, const FilterBank &bank) {
    // Line-sized and strip-sized buffers, kept per thread.
    static thread_local Scratch tmp;
    static thread_local Taps taps;
    for (int node = 0; node < 20; ++node) {
        const Rect &r = g.node[node];
        for (int y = r.y; y < r.y + r.h; ++y) AnalyseLine(&img[static_cast<std::size_t>(y) * width + r.x], 1, r.w, g.invertH[node], bank, tmp);
        AnalyseColumns(img.data(), width, r, g.invertV[node], bank, taps, tmp.out);
    }
}

void InverseTransform(ImageBuffer &img, int width, const Geometry &g, const FilterBank &bank) {
    const Synthesis s = MakeSynthesis(bank);
    // Line-sized and strip-sized buffers, kept per thread.
    static thread_local Scratch tmp;
    static thread_local Taps taps;
    for (int node = 19; node >= 0; --node) {
        const Rect &r = g.node[node];
        SynthesiseColumns(img.data(), width, r, g.invertV[node], s, taps, tmp.x);
        for (int y = r.y; y < r.y + r.h; ++y) SynthesiseLine(&img[static_cast<std::size_t>(y) * width + r.x], 1, r.w, g.invertH[node], s, tmp);
    }
}

}  // namespace wsq
