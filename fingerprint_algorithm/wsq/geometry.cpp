#include "fingerprint_algorithm/wsq/geometry.h"

namespace wsq {
namespace {

enum Quadrant { TL, TR, BL, BR };

Rect Split(const Rect &r, bool ih, bool iv, Quadrant q) {
    // The low-pass half has ceil(n/2) samples; inversion puts the high-pass half first.
    const int wl = ih ? r.w / 2 : (r.w + 1) / 2, ht = iv ? r.h / 2 : (r.h + 1) / 2;
    switch (q) {
    case TL: return Rect{r.x, r.y, wl, ht};
    case TR: return Rect{r.x + wl, r.y, r.w - wl, ht};
    case BL: return Rect{r.x, r.y + ht, wl, r.h - ht};
    default: return Rect{r.x + wl, r.y + ht, r.w - wl, r.h - ht};
    }
}

struct NodeDef {
    int parent;
    Quadrant quadrant;
    bool ih, iv;
};

constexpr NodeDef kNodes[20] = {
    {-1, TL, false, false}, {0, TL, false, false}, {0, TR, true, false},  {0, BL, false, true},
    {1, TR, true, false},   {1, BL, false, true},  {4, TL, false, false}, {4, TR, true, false},
    {4, BL, false, true},   {4, BR, true, true},   {5, TL, false, false}, {5, TR, true, false},
    {5, BL, false, true},   {5, BR, true, true},   {1, TL, false, false}, {14, TL, false, false},
    {14, TR, true, false},  {14, BL, false, true}, {14, BR, true, true},  {15, TL, false, false},
};

// Subbands as (node, quadrant), in subband order.
struct SubbandDef {
    int node;
    Quadrant quadrant;
};

}  // namespace

Geometry MakeGeometry(int width, int height) {
    Geometry g;
    for (int i = 0; i < 20; ++i) {
        const NodeDef &d = kNodes[i];
        g.invertH[i] = d.ih;
        g.invertV[i] = d.iv;
        g.node[i] = d.parent < 0 ? Rect{0, 0, width, height}
                                 : Split(g.node[d.parent], g.invertH[d.parent], g.invertV[d.parent], d.quadrant);
    }
    int k = 0;
    const auto four = [&](int node) {
        for (Quadrant q : {TL, TR, BL, BR}) g.subband[k++] = Split(g.node[node], g.invertH[node], g.invertV[node], q);
    };
    four(19);
    for (Quadrant q : {TR, BL, BR}) g.subband[k++] = Split(g.node[15], g.invertH[15], g.invertV[15], q);
    for (int node : {16, 17, 18, 6, 7, 8, 9, 10, 11, 12, 13}) four(node);
    g.subband[k++] = Split(g.node[1], g.invertH[1], g.invertV[1], BR);
    four(2);
    four(3);
    return g;  // k == 60; 60..63 stay empty
}

}  // namespace wsq
