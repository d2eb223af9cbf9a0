#include "fingerprint_algorithm/wsq/transform.h"

#include <algorithm>

namespace wsq {
namespace {

enum class Ext { WS, HS, HA, WA };

// Value of a sequence at index n, extended beyond [0, len) by the given rules.
double At(const double *s, int stride, int len, int n, Ext left, Ext right) {
    double sign = 1.0;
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
                if (n == len) return 0.0;
                n = 2 * len - n;
                sign = -sign;
                break;
            }
        }
    }
    if (n < 0 || n >= len) return 0.0;
    return sign * s[n * stride];
}

struct Synthesis {
    std::vector<double> g0, g1;  // indexed 0..len-1
    bool odd;
};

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
    return s;
}

// One line of n samples at `line` (step `stride`): low/high halves -> signal.
void SynthesiseLine(double *line, int stride, int n, bool inverted, const Synthesis &s, std::vector<double> &tmp) {
    const int la = (n + 1) / 2, ld = n / 2;
    tmp.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<double> a(la), d(ld);
    for (int i = 0; i < la; ++i) a[i] = line[(inverted ? ld + i : i) * stride];
    for (int i = 0; i < ld; ++i) d[i] = line[(inverted ? i : la + i) * stride];
    Ext aL, aR, dL, dR;
    if (s.odd) {
        aL = Ext::WS;
        aR = n % 2 ? Ext::WS : Ext::HS;
        dL = Ext::HS;
        dR = n % 2 ? Ext::HS : Ext::WS;
    } else {
        aL = Ext::HS;
        aR = n % 2 ? Ext::WS : Ext::HS;
        dL = Ext::HA;
        dR = n % 2 ? Ext::WA : Ext::HA;
    }
    const int lg0 = static_cast<int>(s.g0.size()), lg1 = static_cast<int>(s.g1.size());
    const int c0 = s.odd ? (lg0 - 1) / 2 : lg0 / 2 - 1;
    const int c1 = s.odd ? (lg1 - 1) / 2 - 1 : lg1 / 2 - 1;  // odd: index (Lg1-1)/2 + m - 2n - 1
    for (int m = 0; m < n; ++m) {
        double sum = 0.0;
        // Low-pass terms: index i = c0 + m - 2k in [0, lg0).
        for (int k = (c0 + m - (lg0 - 1) + 1) >> 1 ; 2 * k <= c0 + m; ++k) {
            const int i = c0 + m - 2 * k;
            if (i < 0 || i >= lg0) continue;
            sum += At(a.data(), 1, la, k, aL, aR) * s.g0[i];
        }
        for (int k = (c1 + m - (lg1 - 1) + 1) >> 1; 2 * k <= c1 + m; ++k) {
            const int i = c1 + m - 2 * k;
            if (i < 0 || i >= lg1) continue;
            sum += At(d.data(), 1, ld, k, dL, dR) * s.g1[i];
        }
        tmp[m] = sum;
    }
    for (int m = 0; m < n; ++m) line[m * stride] = tmp[m];
}

// One line: signal -> low half then high half (or high first when inverted). Odd banks.
void AnalyseLine(double *line, int stride, int n, bool inverted, const FilterBank &b, std::vector<double> &tmp) {
    const int la = (n + 1) / 2, ld = n / 2;
    tmp.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = line[i * stride];
    const int r0 = (b.lowLength - 1) / 2, r1 = (b.highLength - 1) / 2;
    for (int k = 0; k < la; ++k) {
        double sum = 0.0;
        for (int t = -r0; t <= r0; ++t) sum += b.lowHalf[std::abs(t)] * At(x.data(), 1, n, 2 * k + t, Ext::WS, Ext::WS);
        tmp[inverted ? ld + k : k] = sum;
    }
    for (int k = 0; k < ld; ++k) {
        double sum = 0.0;
        for (int t = -r1; t <= r1; ++t) sum += b.highHalf[std::abs(t)] * At(x.data(), 1, n, 2 * k + 1 + t, Ext::WS, Ext::WS);
        tmp[inverted ? k : la + k] = sum;
    }
    for (int i = 0; i < n; ++i) line[i * stride] = tmp[i];
}

}  // namespace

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

void ForwardTransform(std::vector<double> &img, int width, const Geometry &g, const FilterBank &bank) {
    std::vector<double> tmp;
    for (int node = 0; node < 20; ++node) {
        const Rect &r = g.node[node];
        for (int y = r.y; y < r.y + r.h; ++y) AnalyseLine(&img[static_cast<std::size_t>(y) * width + r.x], 1, r.w, g.invertH[node], bank, tmp);
        for (int x = r.x; x < r.x + r.w; ++x) AnalyseLine(&img[static_cast<std::size_t>(r.y) * width + x], width, r.h, g.invertV[node], bank, tmp);
    }
}

void InverseTransform(std::vector<double> &img, int width, const Geometry &g, const FilterBank &bank) {
    const Synthesis s = MakeSynthesis(bank);
    std::vector<double> tmp;
    for (int node = 19; node >= 0; --node) {
        const Rect &r = g.node[node];
        for (int x = r.x; x < r.x + r.w; ++x) SynthesiseLine(&img[static_cast<std::size_t>(r.y) * width + x], width, r.h, g.invertV[node], s, tmp);
        for (int y = r.y; y < r.y + r.h; ++y) SynthesiseLine(&img[static_cast<std::size_t>(y) * width + r.x], 1, r.w, g.invertH[node], s, tmp);
    }
}

}  // namespace wsq
