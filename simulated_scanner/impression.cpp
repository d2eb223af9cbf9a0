#include "simulated_scanner/impression.h"

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "components/library_contract.h"
#include "simulated_scanner/parameters.h"
#include "simulated_scanner/random.h"

namespace scanner {
namespace {

#if defined(__GNUC__) || defined(__clang__)
#define PYRANA_ALWAYS_INLINE __attribute__((always_inline))
#else
#define PYRANA_ALWAYS_INLINE
#endif

constexpr int kCell = 16;  // coarse grid for the smooth fields, px
constexpr int kCols = IMAGE_WIDTH / kCell + 2;
constexpr int kRows = IMAGE_HEIGHT / kCell + 2;
constexpr float kHalfWidth = IMAGE_WIDTH / 2;
constexpr float kHalfHeight = IMAGE_HEIGHT / 2;

float Bilinear(const std::vector<float> &img, int w, int h, float x, float y, float outside) {
    if (x < 0 || y < 0 || x > w - 1.001f || y > h - 1.001f) return outside;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - ix, fy = y - iy;
    const float *p = img.data() + static_cast<std::size_t>(iy) * w + ix;
    const float top = p[0] + (p[1] - p[0]) * fx;
    const float bottom = p[w] + (p[w + 1] - p[w]) * fx;
    return top + (bottom - top) * fy;
}

struct CoarseField {
    float v[kRows][kCols];
    float At(int x, int y) const {
        const float gx = static_cast<float>(x) / kCell, gy = static_cast<float>(y) / kCell;
        const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        const float fx = gx - ix, fy = gy - iy;
        const float top = v[iy][ix] + (v[iy][ix + 1] - v[iy][ix]) * fx;
        const float bottom = v[iy + 1][ix] + (v[iy + 1][ix + 1] - v[iy + 1][ix]) * fx;
        return top + (bottom - top) * fy;
    }
};

// Smooth noise in -1..1 with features about `cell` px across, from hashed
// lattice values: the skin's texture at any scale without a stored grid.
float LatticeNoise(float x, float y, float cell, std::uint64_t seed) {
    const float gx = x / cell + 1000.0f, gy = y / cell + 1000.0f;
    const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
    const float fx = gx - ix, fy = gy - iy;
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const auto at = [&](int c, int r) {
        std::uint64_t h = Mix(seed, static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32 | static_cast<std::uint32_t>(r));
        return static_cast<float>(h >> 40) * (2.0f / 16777216.0f) - 1.0f;
    };
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A round pore (0 none .. 1 its middle): at most one per `cell` px square,
// in `share` of the squares, somewhere in its middle, 1.5-3 px across.
float PoreAt(float x, float y, float cell, float share, std::uint64_t seed) {
    const float gx = x / cell + 1000.0f, gy = y / cell + 1000.0f;
    const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
    const std::uint64_t h = Mix(seed, static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) << 32 | static_cast<std::uint32_t>(iy));
    if (static_cast<float>(h & 0xFFFF) * (1.0f / 65536.0f) >= share) return 0.0f;
    const float px = ix + 0.3f + 0.4f * static_cast<float>((h >> 16) & 0xFF) / 255.0f;
    const float py = iy + 0.3f + 0.4f * static_cast<float>((h >> 24) & 0xFF) / 255.0f;
    const float radius = 0.75f + 0.75f * static_cast<float>((h >> 32) & 0xFF) / 255.0f;  // px
    const float d = std::hypot(gx - px, gy - py) * cell;
    return Clamp01(radius + 0.5f - d);
}

// Smooth noise in -1..1 from one tile of lattice values drawn once, each
// use at its own offset (from `seed`) and scale: as LatticeNoise, but a
// few table reads instead of four hashes per pixel, for the per-pixel
// texture of every frame.
constexpr int kTile = 128;
// The tables below are plain arrays, filled on first use: nothing to
// destroy at exit, when a finger may still be being made on the store's
// thread, and nothing left on the heap when the library is unloaded.
float gNoiseTile[kTile * kTile];
const float *NoiseTile() {
    static const bool filled = [] {
        std::uint64_t state = 0x7E57AB1Eull;
        for (float &v : gNoiseTile) v = static_cast<float>(SplitMix(state) >> 40) * (2.0f / 16777216.0f) - 1.0f;
        return true;
    }();
    (void)filled;
    return gNoiseTile;
}

// The sensor's noise, close to Gaussian with unit spread (sum of four
// uniforms), drawn once: each row of a frame reads it from a random start,
// so no two frames (nor rows) share a pattern a reader could see.
constexpr int kNoiseTable = 1 << 16;
float gSensorNoise[kNoiseTable + IMAGE_WIDTH];
const float *SensorNoiseTable() {
    static const bool filled = [] {
        std::uint64_t state = 0x5E4502ull;
        for (int i = 0; i < kNoiseTable; ++i) {
            const std::uint64_t r = SplitMix(state);
            gSensorNoise[i] = ((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + (r >> 48)) / 65536.0f - 2.0f;
        }
        for (int i = 0; i < IMAGE_WIDTH; ++i) gSensorNoise[kNoiseTable + i] = gSensorNoise[i];  // a row may run past the end
        return true;
    }();
    (void)filled;
    return gSensorNoise;
}

class TiledNoise {
public:
    TiledNoise(float cell, std::uint64_t seed)
        : tile_(NoiseTile()), scale_(1.0f / cell),
          offsetX_(static_cast<float>(seed & 0xFFFF) * (kTile / 65536.0f) + 64.0f * kTile),
          offsetY_(static_cast<float>((seed >> 16) & 0xFFFF) * (kTile / 65536.0f) + 64.0f * kTile) {}
    float operator()(float x, float y) const {
        const float gx = std::max(0.0f, x * scale_ + offsetX_), gy = std::max(0.0f, y * scale_ + offsetY_);
        const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        const float fx = gx - ix, fy = gy - iy;
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const int x0 = ix & (kTile - 1), x1 = (ix + 1) & (kTile - 1);
        const float *r0 = tile_ + (iy & (kTile - 1)) * kTile, *r1 = tile_ + ((iy + 1) & (kTile - 1)) * kTile;
        const float top = r0[x0] + (r0[x1] - r0[x0]) * sx;
        const float bottom = r1[x0] + (r1[x1] - r1[x0]) * sx;
        return top + (bottom - top) * sy;
    }

private:
    const float *tile_;
    float scale_, offsetX_, offsetY_;
};

}  // namespace

void AddSkinTexture(FingerMaster &f) {
    if (f.ridges.empty() || f.ridges.size() != static_cast<std::size_t>(f.width) * f.height) return;
    // Small creases (short thin lines where the skin folds), and, from the
    // finger's seed, pores along the ridges and incipient ridges in the
    // valleys, and the mottle of the ridges' ink.
    struct Crease {
        float x0, y0, dx, dy, length2, halfWidth, depth;
    };
    std::vector<Crease> creases;
    Random own(Mix(f.seed, 0x5E71));
    const std::uint64_t skinOwn = own.Next();
    const float poreShare = static_cast<float>(own.Uniform(kPoreShareMin, kPoreShareMax));
    const float incipientShare = static_cast<float>(own.Uniform(kIncipientShareMin, kIncipientShareMax));
    const int count = static_cast<int>(own.Uniform(kCreasesMin, kCreasesMax + 1));
    for (int i = 0; i < count; ++i) {
        Crease c{};
        c.x0 = static_cast<float>(own.Uniform(0.15, 0.85) * f.width);
        c.y0 = static_cast<float>(own.Uniform(0.25, 0.9) * f.height);
        const float length = static_cast<float>(own.Uniform(kCreaseLengthMin, kCreaseLengthMax));
        // Mostly across the finger, as flexion creases run.
        const float angle = static_cast<float>(own.Gaussian() * 0.5);
        c.dx = length * std::cos(angle);
        c.dy = length * std::sin(angle);
        c.length2 = length * length;
        c.halfWidth = static_cast<float>(own.Uniform(0.6, 1.4));
        c.depth = static_cast<float>(own.Uniform(0.5, 0.9));
        creases.push_back(c);
    }
    f.mottle.assign(f.ridges.size(), 1.0f);
    const TiledNoise incipientWhere(45.0f, skinOwn ^ 0x1AC1), incipientBroken(6.0f, skinOwn ^ 0xB4E7),
        mottleNoise(4.0f, skinOwn ^ 0x3077), widthNoise(kRidgeWidthCell, skinOwn ^ 0x51D7), breakNoise(kRidgeBreakCell, skinOwn ^ 0xB8EA),
        edgeNoise(kRidgeEdgeCell, skinOwn ^ 0xED6E);
    // How broken this finger's ridges are: some skin is fragmented (older,
    // worn or dry-natured skin), some runs on.
    const float breaks = static_cast<float>(own.Uniform(kRidgeBreakMin, kRidgeBreakMax));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * f.width + x;
            if (f.silhouette[i] <= 0.0f) continue;
            const float mx = static_cast<float>(x), my = static_cast<float>(y);
            float ridge = f.ridges[i];
            // A ridge is not an even band: its width wanders along it, its
            // edges are ragged, and here and there it breaks off for a few
            // pixels (dots, short islands and gaps of real ridges).
            ridge += kRidgeWidthWander * widthNoise(mx, my);
            ridge += kRidgeRoughness * edgeNoise(mx, my) * (1.0f - std::min(1.0f, std::fabs(ridge)));
            const float onRidge = Clamp01((ridge + 0.1f) * 2.0f);
            if (onRidge > 0.0f) ridge -= 1.6f * onRidge * Clamp01((breakNoise(mx, my) - 1.0f + breaks) * 4.0f);
            // Incipient ridges: thin, broken ridges along some valleys' middle.
            const float valley = Clamp01((-ridge - 0.55f) * 4.0f);
            if (valley > 0 && incipientShare > 0) {
                const float where = incipientWhere(mx, my);
                const float broken = incipientBroken(mx, my);
                const float on = Clamp01((where - 1.0f + 2.0f * incipientShare) * 3.0f) * Clamp01((broken + 0.1f) * 3.0f);
                ridge += on * valley * 1.1f;
            }
            // Pores: light dots on the ridges' crests, a few pixels apart.
            const float crest = Clamp01((ridge - 0.35f) * 2.5f);
            if (crest > 0) ridge -= kPoreDepth * crest * PoreAt(mx, my, kPoreCell, poreShare, skinOwn ^ 0x904E);
            // Small creases: the skin folds away from the glass along them.
            for (const Crease &c : creases) {
                const float px = mx - c.x0, py = my - c.y0;
                if (std::fabs(px) > std::fabs(c.dx) + 4 && std::fabs(px - c.dx) > std::fabs(c.dx) + 4) continue;
                const float along = std::clamp((px * c.dx + py * c.dy) / c.length2, 0.0f, 1.0f);
                const float d = std::hypot(px - along * c.dx, py - along * c.dy);
                // Tapered at both ends.
                const float width = c.halfWidth * std::min(1.0f, 4.0f * along * (1.0f - along) + 0.2f);
                ridge -= (ridge + 1.0f) * c.depth * Clamp01((width + 0.5f - d) * 1.5f);
            }
            f.ridges[i] = ridge;
            f.mottle[i] = 1.0f - kRidgeMottle * (0.5f + 0.5f * mottleNoise(mx, my));
        }
}

void PackSkin(FingerMaster &f) {
    const std::size_t n = static_cast<std::size_t>(f.width) * f.height;
    f.texels.clear();
    if (f.width <= 0 || f.height <= 0 || f.ridges.size() != n || f.silhouette.size() != n) return;
    const bool mottle = f.mottle.size() == n, scars = f.scars.size() == n;
    f.texels.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        f.texels[i] = SkinTexel{f.ridges[i], f.silhouette[i], mottle ? f.mottle[i] : 1.0f, scars ? f.scars[i] : 0.0f};
}

namespace {

// The skin as the renderer samples it, bilinearly: false outside the master.
inline bool SampleSkin(const SkinTexel *t, int w, int h, float x, float y, SkinTexel &out) {
    if (!(x >= 0 && y >= 0 && x <= w - 1.001f && y <= h - 1.001f)) return false;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - ix, fy = y - iy;
    const SkinTexel *p = t + static_cast<std::size_t>(iy) * w + ix;
#ifdef __SSE2__
    // The four maps of a texel are one vector.
    const __m128 a = _mm_loadu_ps(&p[0].ridge), b = _mm_loadu_ps(&p[1].ridge);
    const __m128 c = _mm_loadu_ps(&p[w].ridge), d = _mm_loadu_ps(&p[w + 1].ridge);
    const __m128 vx = _mm_set1_ps(fx), vy = _mm_set1_ps(fy);
    const __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vx));
    const __m128 bottom = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), vx));
    _mm_storeu_ps(&out.ridge, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vy)));
#else
    const SkinTexel &a = p[0], &b = p[1], &c = p[w], &d = p[w + 1];
    const auto lerp2 = [&](float SkinTexel::*m) {
        const float top = a.*m + (b.*m - a.*m) * fx, bottom = c.*m + (d.*m - c.*m) * fx;
        return top + (bottom - top) * fy;
    };
    out.ridge = lerp2(&SkinTexel::ridge);
    out.silhouette = lerp2(&SkinTexel::silhouette);
    out.mottle = lerp2(&SkinTexel::mottle);
    out.scar = lerp2(&SkinTexel::scar);
#endif
    return true;
}

// The placement's contact noises (how unevenly it touches, where its
// ridges miss the glass) lie on the skin and stay for the whole placement:
// worked out once per placement at every pixel of the master, two values a
// pixel, and sampled like the skin. One per thread: the frames of one
// placement come one after another.
const float *PlacementContact(std::uint64_t seed, int w, int h, const TiledNoise &jitter, const TiledNoise &gap) {
    struct Map {
        std::uint64_t seed = 0;
        int w = 0, h = 0;
        std::vector<float> values;
    };
    thread_local Map map;
    if (map.values.empty() || map.seed != seed || map.w != w || map.h != h) {
        map.values.resize(2 * static_cast<std::size_t>(w) * h);
        float *v = map.values.data();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, v += 2) {
                v[0] = jitter(static_cast<float>(x), static_cast<float>(y));
                v[1] = gap(static_cast<float>(x), static_cast<float>(y));
            }
        map.seed = seed;
        map.w = w;
        map.h = h;
    }
    return map.values.data();
}

// Both values of the map at (x, y), which SampleSkin found inside it.
inline void SampleContact(const float *map, int w, float x, float y, float &jitter, float &gap) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - ix, fy = y - iy;
    const float *p = map + 2 * (static_cast<std::size_t>(iy) * w + ix), *q = p + 2 * static_cast<std::size_t>(w);
    const float j0 = p[0] + (p[2] - p[0]) * fx, j1 = q[0] + (q[2] - q[0]) * fx;
    const float g0 = p[1] + (p[3] - p[1]) * fx, g1 = q[1] + (q[3] - q[1]) * fx;
    jitter = j0 + (j1 - j0) * fy;
    gap = g0 + (g1 - g0) * fy;
}

// One row of a coarse field, interpolated to every pixel of the row.
void FieldRow(const CoarseField &f, int y, float *row) {
    const float gy = static_cast<float>(y) / kCell;
    const int iy = static_cast<int>(gy);
    const float fy = gy - iy;
    float col[kCols];
    for (int c = 0; c < kCols; ++c) col[c] = f.v[iy][c] + (f.v[iy + 1][c] - f.v[iy][c]) * fy;
    for (int c = 0; c < IMAGE_WIDTH / kCell; ++c) {
        const float a = col[c], step = (col[c + 1] - col[c]) * (1.0f / kCell);
        for (int j = 0; j < kCell; ++j) row[c * kCell + j] = a + step * static_cast<float>(j);
    }
}

}  // namespace

void RenderImpression(const FingerMaster *finger, const Placement &pl, float contact, std::uint64_t noiseSeed,
                      const SensorSettings &sensor, std::uint8_t *out, const FingerMaster *latentFinger) {
    Random skin(Mix(pl.skinSeed, 0x5C1A));
    Random noise(Mix(noiseSeed, 0xA015E));

    // Elastic distortion: two smooth waves of displacement, growing from
    // the pressed centre (which the friction holds) towards the edge. Hard
    // pressure drags the skin further.
    CoarseField dispX{}, dispY{}, wetness{};
    float amp[4], kx[4], ky[4], ph[4];
    const float distortion = kMaxDistortion * (pl.pressure > 1.0f ? 1.0f + 1.5f * (pl.pressure - 1.0f) : 1.0f);
    for (int i = 0; i < 4; ++i) {
        amp[i] = static_cast<float>(skin.Uniform(-1, 1)) * distortion * 0.7f;
        const double wavelength = skin.Uniform(kStretchWavelengthMin, kStretchWavelengthMax);
        const double angle = skin.Uniform(0, 6.283185307);
        kx[i] = static_cast<float>(6.283185307 / wavelength * std::cos(angle));
        ky[i] = static_cast<float>(6.283185307 / wavelength * std::sin(angle));
        ph[i] = static_cast<float>(skin.Uniform(0, 6.283185307));
    }
    std::vector<float> wetCells(static_cast<std::size_t>(kRows) * kCols);
    for (float &c : wetCells) c = static_cast<float>(skin.Uniform(-1, 1));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const float x = static_cast<float>(c * kCell - IMAGE_WIDTH / 2), y = static_cast<float>(r * kCell - IMAGE_HEIGHT / 2);
            // Uneven stretch everywhere, more of it away from the held centre.
            const float reach = kStretchAtCentre + (1.0f - kStretchAtCentre) * std::min(1.0f, std::sqrt(x * x + y * y) / 140.0f);
            dispX.v[r][c] = reach * (amp[0] * std::sin(kx[0] * x + ky[0] * y + ph[0]) + amp[1] * std::sin(kx[1] * x + ky[1] * y + ph[1]));
            dispY.v[r][c] = reach * (amp[2] * std::sin(kx[2] * x + ky[2] * y + ph[2]) + amp[3] * std::sin(kx[3] * x + ky[3] * y + ph[3]));
            wetness.v[r][c] = wetCells[static_cast<std::size_t>(r) * kCols + c];
        }
    const std::uint64_t textureSeed = skin.Next();

    const float cosR = std::cos(pl.rotation), sinR = std::sin(pl.rotation);
    const float pressure = std::max(0.0f, pl.pressure);
    // Harder pressure flattens more skin onto the platen and widens ridges.
    const float contactScale = (0.80f + 0.25f * std::min(pressure, 1.0f) + 0.35f * std::max(0.0f, pressure - 1.0f)) *
                               std::clamp(contact, 0.0f, 1.0f);
    const float threshold = 0.42f - 0.45f * pressure - 0.2f * pl.moisture;
    // How far into each condition's effects this placement is, 0..1.
    const float dryness = Clamp01((-pl.moisture - 0.6f) / 0.4f);
    const float wet = Clamp01((pl.moisture - 0.4f) / 0.4f);
    const float lightness = Clamp01(1.0f - pressure / 0.15f);
    const float crush = Clamp01((pressure - 0.9f) / 0.25f);
    // A steep finger touches with its tip only: the contact moves towards
    // the tip and shrinks; the tip lies lower on the glass.
    const float tip = Clamp01(pl.tipOnly);
    const float contactCentre = 12.0f + 110.0f * tip;
    // A pad pressed flat covers most of the window (about 15 x 21 mm); a
    // finger put down at an edge or turned far lies on its side, rolled
    // away from the glass, and touches less.
    const float side = pl.condition == Condition::Partial ? kPartialContact : 1.0f;
    const float contactHalfW = kContactHalfWidth * side * (1.0f - 0.25f * tip);
    const float contactHalfH = kContactHalfHeight * side * (1.0f - 0.6f * tip);
    const float tipDrop = 85.0f * tip;
    // The skin's plastic distortion, in the finger's frame about the
    // contact centre: which skin point lands on each glass point.
    if (!pl.distortion.IsNone()) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const float u = c * kCell - kHalfWidth - pl.dx, v = r * kCell - kHalfHeight - pl.dy - tipDrop;
                const float ur = cosR * u + sinR * v, vr = -sinR * u + cosR * v;
                float sx, sy;
                SkinPointOffset(pl.distortion, ur, vr + contactCentre, sx, sy);
                dispX.v[r][c] += sx;
                dispY.v[r][c] += sy;
            }
    }

    // Pressure is not even over the pad: hardest about the pressed centre,
    // less towards the rim and in patches, and ridges widen with it.
    const float pressureSpread = kPressureSpread;
    // Patches of pressure and of moisture over this placement: smooth
    // fields, worked out on the coarse grid.
    CoarseField pressurePatch{}, moisturePatch{};
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const float x = static_cast<float>(c * kCell), y = static_cast<float>(r * kCell);
            pressurePatch.v[r][c] = LatticeNoise(x, y, 38.0f, textureSeed ^ 0x7A7C);
            moisturePatch.v[r][c] = LatticeNoise(x, y, 30.0f, textureSeed ^ 0x3E7);
        }

    // The finger's skin, packed as the renderer reads it (made with the
    // finger; packed here for a master put together by hand).
    std::vector<SkinTexel> packed;
    const SkinTexel *texels = nullptr;
    if (finger != nullptr) {
        if (finger->texels.size() == static_cast<std::size_t>(finger->width) * finger->height && !finger->texels.empty()) {
            texels = finger->texels.data();
        } else {
            FingerMaster copy = *finger;
            PackSkin(copy);
            packed = std::move(copy.texels);
            texels = packed.empty() ? nullptr : packed.data();
        }
    }
    const bool scars = pl.scars && finger != nullptr && finger->scars.size() == finger->ridges.size();
    const int fingerW = finger != nullptr ? finger->width : 0, fingerH = finger != nullptr ? finger->height : 0;
    const float fingerCX = finger != nullptr ? finger->centreX : 0.0f, fingerCY = finger != nullptr ? finger->centreY : 0.0f;
    // Per-pixel noise, from tiles drawn once: dry skin's specks (on the
    // skin), its patches and wet blobs (on the glass).
    const TiledNoise speckNoise(3.2f, textureSeed), dryPatchNoise(26.0f, textureSeed ^ 0x9A7C),
        blobNoise(9.0f, textureSeed ^ 0xB10B), contactNoise(kContactJitterCell, textureSeed ^ 0xC0E7),
        gapNoise(kPlacementGapCell, textureSeed ^ 0x6A95);
    const float gapShare = kPlacementGapShare * (0.5f + static_cast<float>(skin.Uniform()));
    // Some placements meet the glass cleanly, some with sweaty or dirty
    // skin: how uneven the contact is differs from placement to placement.
    const float contactJitter = kContactJitter * static_cast<float>(skin.Uniform(1.0 - kContactJitterSpread, 1.0 + kContactJitterSpread));
    const float *contactMap = texels != nullptr ? PlacementContact(textureSeed, fingerW, fingerH, contactNoise, gapNoise) : nullptr;
    const float invHalfW = 1.0f / std::max(1e-3f, contactHalfW * contactScale);
    const float invHalfH = 1.0f / std::max(1e-3f, contactHalfH * contactScale);
    const float wetGain = 0.30f * (0.6f + 0.4f * std::fabs(pl.moisture));

    // The smooth fields along the row being drawn.
    float rowDX[IMAGE_WIDTH], rowDY[IMAGE_WIDTH], rowPressure[IMAGE_WIDTH], rowMoisture[IMAGE_WIDTH], rowWet[IMAGE_WIDTH];

    // Ink (0 glass .. 1 ridge fully in contact) of the finger at sensor
    // pixel (x, y) of the current row when its centre lies at (ox, oy)
    // from the sensor's.
    const auto fingerInk = [&](int x, int y, float ox, float oy) PYRANA_ALWAYS_INLINE {
        const float u = x - kHalfWidth - ox, v = y - kHalfHeight - oy - tipDrop;
        const float ur = cosR * u + sinR * v, vr = -sinR * u + cosR * v;
        // Contact area: an ellipse that grows with pressure, inside the fingertip.
        const float ex = ur * invHalfW, ey = (vr + contactCentre) * invHalfH;
        const float radial2 = ex * ex + ey * ey;
        if (radial2 >= 1.0f) return 0.0f;
        SkinTexel s;
        if (!SampleSkin(texels, fingerW, fingerH, fingerCX + ur + rowDX[x], fingerCY + vr + rowDY[x], s)) return 0.0f;
        // Full contact in the middle, fading over the outer rim where the
        // skin curves away (from 0.6 of the way out).
        const float radial = radial2 > 0.36f ? std::sqrt(radial2) : 0.6f;
        const float ellipse = Clamp01((1.0f - radial) * 10.0f) * (1.0f - 0.35f * Clamp01((radial - 0.6f) / 0.4f));
        float inside = ellipse * s.silhouette;
        if (inside <= 0.0f) return 0.0f;
        const float mx = fingerCX + ur + rowDX[x], my = fingerCY + vr + rowDY[x];
        float ridge = s.ridge;
        float jitter, gap;
        SampleContact(contactMap, fingerW, mx, my, jitter, gap);
        // Where this placement's ridge does not reach the glass for a few
        // pixels (a grain of dirt, sweat in a pore, a papilla pressed
        // aside): a gap in other places at every impression.
        if (ridge > -0.1f) ridge -= 1.6f * Clamp01((ridge + 0.1f) * 2.0f) * Clamp01((gap - 1.0f + gapShare) * 4.0f);
        const float scar = scars ? s.scar : 0.0f;
        ridge -= (ridge + 1.0f) * scar;
        // Pressure over the pad, and the skin drier or wetter in patches.
        const float localPressure = pressure + pressureSpread * 0.55f * (0.5f - radial2 + 0.6f * rowPressure[x]);
        const float localMoisture = pl.moisture + kMoisturePatch * rowMoisture[x];
        // ... and, at the scale of a ridge's width, where this placement's
        // sweat and pressure let the skin touch (so a thin ridge breaks, or
        // a narrow valley closes, at other places in each impression).
        const float local = threshold + 0.45f * (pressure - localPressure) - 0.2f * (localMoisture - pl.moisture) - wetGain * rowWet[x] +
                            contactJitter * jitter;
        const float t = (ridge - local) * kRidgeEdge;
        float ink = 0.5f + 0.5f * t / (1.0f + std::fabs(t));
        // The ridges meet the glass unevenly: papillae and sweat mottle
        // their ink along the ridge (the skin's own, made with the finger).
        ink *= s.mottle * (1.0f - std::min(1.0f, 2.5f * scar));  // a scar does not touch the glass
        // (Pressing hard brings even dry skin onto the glass.)
        const float patchDry = Clamp01((-localMoisture - 0.35f) / 0.5f) * (1.0f - crush);
        if (dryness > 0 || lightness > 0 || patchDry > 0) {
            // Dry or barely touching skin meets the glass in specks along
            // the ridges and in patches over the finger, and faintly.
            const float loss = std::max({dryness, 0.6f * lightness, 0.7f * patchDry * (1.0f - dryness)});
            ink *= Clamp01((speckNoise(mx, my) + 0.95f - kDrySpeckLoss * loss) * 3.0f);
            const float patch = dryPatchNoise(static_cast<float>(x), static_cast<float>(y));
            inside *= 0.35f + 0.65f * Clamp01((patch + 1.0f - 0.75f * loss) * 2.0f);
            ink *= 1.0f - 0.3f * loss;
        }
        if (wet > 0) {
            // Water or oil fills the valleys and pools into dark blobs.
            ink = std::max(ink, wet * (0.4f + 0.2f * rowWet[x]));
            const float blob = blobNoise(static_cast<float>(x), static_cast<float>(y));
            ink = std::max(ink, Clamp01((blob - 0.62f + 0.22f * wet) * 6.0f) * wet);
        }
        if (crush > 0) ink = std::max(ink, crush * 0.6f * Clamp01(1.3f - std::sqrt(radial2)));  // valleys pressed shut
        return ink * inside;
    };

    // Movement during the exposure: the finger is seen along its path, and
    // a jerky one twice (at the path's start as well). A resting finger's
    // creep (a fraction of a pixel) smears nothing.
    const float blurLength = std::sqrt(pl.blurX * pl.blurX + pl.blurY * pl.blurY);
    const int samples = blurLength < 0.5f ? 1 : std::clamp(static_cast<int>(std::ceil(blurLength / 1.5f)) + 1, 2, 6);
    const float ghost = samples > 1 ? Clamp01(pl.doubleEdge) : 0.0f;

    // The latent print of the previous placement: drawn undistorted where
    // that finger lay, fading in patches.
    const bool latent = latentFinger != nullptr && pl.latent > 0;
    const float latentCos = std::cos(pl.latentRotation), latentSin = std::sin(pl.latentRotation);

    const float gain = sensor.contrast / 128.0f;
    const float offset = static_cast<float>(sensor.brightness - 128);
    const bool drawFinger = texels != nullptr && contactScale > 0.01f;
    const float *sensorNoise = SensorNoiseTable();

    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        if (drawFinger) {
            FieldRow(dispX, y, rowDX);
            FieldRow(dispY, y, rowDY);
            FieldRow(pressurePatch, y, rowPressure);
            FieldRow(moisturePatch, y, rowMoisture);
            FieldRow(wetness, y, rowWet);
        }
        // The finger's ink along the row first, then the platen and the
        // sensor's noise: two short loops keep each one's state in registers.
        float rowInk[IMAGE_WIDTH];
        if (drawFinger) {
            if (samples == 1) {
                for (int x = 0; x < IMAGE_WIDTH; ++x) rowInk[x] = fingerInk(x, y, pl.dx, pl.dy);
            } else {
                for (int x = 0; x < IMAGE_WIDTH; ++x) {
                    float ink = 0;
                    for (int k = 0; k < samples; ++k) {
                        const float back = 1.0f - static_cast<float>(k) / (samples - 1);
                        ink += fingerInk(x, y, pl.dx - back * pl.blurX, pl.dy - back * pl.blurY);
                    }
                    ink /= samples;
                    if (ghost > 0) ink = ink * (1.0f - ghost) + ghost * fingerInk(x, y, pl.dx - pl.blurX, pl.dy - pl.blurY);
                    rowInk[x] = ink;
                }
            }
        } else {
            std::fill(rowInk, rowInk + IMAGE_WIDTH, 0.0f);
        }
        if (latent) {
            for (int x = 0; x < IMAGE_WIDTH; ++x) {
                const float u = x - kHalfWidth - pl.latentDx, v = y - kHalfHeight - pl.latentDy;
                const float ur = latentCos * u + latentSin * v, vr = -latentSin * u + latentCos * v;
                const float mx = latentFinger->centreX + ur, my = latentFinger->centreY + vr;
                const float ex = ur / 118.0f, ey = (vr + 12.0f) / 170.0f;
                const float area = Clamp01((1.0f - std::sqrt(ex * ex + ey * ey)) * 6.0f) *
                                   Bilinear(latentFinger->silhouette, latentFinger->width, latentFinger->height, mx, my, 0.0f);
                if (area > 0) {
                    const float ridge = Bilinear(latentFinger->ridges, latentFinger->width, latentFinger->height, mx, my, -1.0f);
                    const float fade = 0.5f + 0.5f * LatticeNoise(static_cast<float>(x), static_cast<float>(y), 30.0f, pl.skinSeed ^ 0x1A7E);
                    const float residue = pl.latent * area * fade * Clamp01((ridge - 0.1f) * 2.0f);
                    rowInk[x] += (1.0f - rowInk[x]) * residue;  // shows where the new finger leaves glass bare
                }
            }
        }
        // Gray on the sensor: ink, sensor noise, then brightness and
        // contrast; outside the capture window the sensor reads white.
        const float *grain = sensorNoise + noise.Next() % kNoiseTable;
        std::uint8_t *line = out + static_cast<std::size_t>(y) * IMAGE_WIDTH;
        const bool rowInWindow = y >= sensor.windowY && y < sensor.windowY + sensor.windowHeight;
        const int left = rowInWindow ? std::clamp(sensor.windowX, 0, static_cast<int>(IMAGE_WIDTH)) : 0;
        const int right = rowInWindow ? std::clamp(sensor.windowX + sensor.windowWidth, left, static_cast<int>(IMAGE_WIDTH)) : 0;
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            float gray = kBackground - (kBackground - kRidgeGray) * rowInk[x] + grain[x] * (kNoiseSigma * 1.7f);
            gray = std::clamp((gray - 128.0f) * gain + 128.0f + offset, 0.0f, 255.0f);
            line[x] = static_cast<std::uint8_t>(gray + 0.5f);
        }
        std::fill(line, line + left, std::uint8_t{255});
        std::fill(line + right, line + IMAGE_WIDTH, std::uint8_t{255});
    }
}

}  // namespace scanner
