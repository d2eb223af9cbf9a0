#include "simulated_scanner/impression.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/library_contract.h"
#include "simulated_scanner/parameters.h"
#include "simulated_scanner/random.h"

namespace scanner {
namespace {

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
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * f.width + x;
            if (f.silhouette[i] <= 0.0f) continue;
            const float mx = static_cast<float>(x), my = static_cast<float>(y);
            float ridge = f.ridges[i];
            // Incipient ridges: thin, broken ridges along some valleys' middle.
            const float valley = Clamp01((-ridge - 0.55f) * 4.0f);
            if (valley > 0 && incipientShare > 0) {
                const float where = LatticeNoise(mx, my, 45.0f, skinOwn ^ 0x1AC1);
                const float broken = LatticeNoise(mx, my, 6.0f, skinOwn ^ 0xB4E7);
                const float on = Clamp01((where - 1.0f + 2.0f * incipientShare) * 3.0f) * Clamp01((broken + 0.1f) * 3.0f);
                ridge += on * valley * 1.1f;
            }
            // Pores: light dots on the ridges' crests, a few pixels apart.
            const float crest = Clamp01((ridge - 0.35f) * 2.5f);
            if (crest > 0) ridge -= 1.3f * crest * PoreAt(mx, my, kPoreCell, poreShare, skinOwn ^ 0x904E);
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
            f.mottle[i] = 1.0f - kRidgeMottle * (0.5f + 0.5f * LatticeNoise(mx, my, 4.0f, skinOwn ^ 0x3077));
        }
}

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
    const bool scars = pl.scars && finger != nullptr && finger->scars.size() == finger->ridges.size();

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
    const bool hasMottle = finger != nullptr && finger->mottle.size() == finger->ridges.size();

    // Ink (0 glass .. 1 ridge fully in contact) of the finger at sensor
    // pixel (x, y) when its centre lies at (ox, oy) from the sensor's.
    const auto fingerInk = [&](int x, int y, float ox, float oy) {
        const float u = x - kHalfWidth - ox, v = y - kHalfHeight - oy - tipDrop;
        const float ur = cosR * u + sinR * v, vr = -sinR * u + cosR * v;
        const float mx = finger->centreX + ur + dispX.At(x, y);
        const float my = finger->centreY + vr + dispY.At(x, y);
        // Contact area: an ellipse that grows with pressure, inside the fingertip.
        const float ex = ur / (contactHalfW * contactScale), ey = (vr + contactCentre) / (contactHalfH * contactScale);
        const float radial = std::sqrt(ex * ex + ey * ey);
        // Full contact in the middle, fading over the outer rim where the skin curves away.
        const float ellipse = Clamp01((1.0f - radial) * 10.0f) * (1.0f - 0.35f * Clamp01((radial - 0.6f) / 0.4f));
        float inside = ellipse * Bilinear(finger->silhouette, finger->width, finger->height, mx, my, 0.0f);
        if (inside <= 0.0f) return 0.0f;
        float ridge = Bilinear(finger->ridges, finger->width, finger->height, mx, my, -1.0f);
        const float scar = scars ? Bilinear(finger->scars, finger->width, finger->height, mx, my, 0.0f) : 0.0f;
        ridge -= (ridge + 1.0f) * scar;
        // Pressure over the pad, and the skin drier or wetter in patches.
        const float localPressure = pressure + pressureSpread * 0.55f * (0.5f - radial * radial + 0.6f * pressurePatch.At(x, y));
        const float localMoisture = pl.moisture + kMoisturePatch * moisturePatch.At(x, y);
        const float local = threshold + 0.45f * (pressure - localPressure) - 0.2f * (localMoisture - pl.moisture) -
                            0.30f * wetness.At(x, y) * (0.6f + 0.4f * std::fabs(pl.moisture));
        const float t = (ridge - local) * kRidgeEdge;
        float ink = 0.5f + 0.5f * t / (1.0f + std::fabs(t));
        // The ridges meet the glass unevenly: papillae and sweat mottle
        // their ink along the ridge (the skin's own, made with the finger).
        const float mottle = hasMottle ? Bilinear(finger->mottle, finger->width, finger->height, mx, my, 1.0f) : 1.0f;
        ink *= mottle * (1.0f - std::min(1.0f, 2.5f * scar));  // a scar does not touch the glass
        const float patchDry = Clamp01((-localMoisture - 0.35f) / 0.5f);
        if (dryness > 0 || lightness > 0 || patchDry > 0) {
            // Dry or barely touching skin meets the glass in specks along
            // the ridges and in patches over the finger, and faintly.
            const float loss = std::max({dryness, 0.6f * lightness, 0.7f * patchDry * (1.0f - dryness)});
            const float speck = LatticeNoise(mx, my, 3.2f, textureSeed);
            ink *= Clamp01((speck + 0.95f - 0.7f * loss) * 3.0f);
            const float patch = LatticeNoise(static_cast<float>(x), static_cast<float>(y), 26.0f, textureSeed ^ 0x9A7C);
            inside *= 0.35f + 0.65f * Clamp01((patch + 1.0f - 0.75f * loss) * 2.0f);
            ink *= 1.0f - 0.3f * loss;
        }
        if (wet > 0) {
            // Water or oil fills the valleys and pools into dark blobs.
            ink = std::max(ink, wet * (0.4f + 0.2f * wetness.At(x, y)));
            const float blob = LatticeNoise(static_cast<float>(x), static_cast<float>(y), 9.0f, textureSeed ^ 0xB10B);
            ink = std::max(ink, Clamp01((blob - 0.62f + 0.22f * wet) * 6.0f) * wet);
        }
        if (crush > 0) ink = std::max(ink, crush * 0.6f * Clamp01(1.3f - radial));  // valleys pressed shut
        return ink * inside;
    };

    // Movement during the exposure: the finger is seen along its path, and
    // a jerky one twice (at the path's start as well).
    const float blurLength = std::sqrt(pl.blurX * pl.blurX + pl.blurY * pl.blurY);
    const int samples = std::clamp(static_cast<int>(std::ceil(blurLength / 1.5f)) + 1, 1, 6);
    const float ghost = samples > 1 ? Clamp01(pl.doubleEdge) : 0.0f;

    // The latent print of the previous placement: drawn undistorted where
    // that finger lay, fading in patches.
    const bool latent = latentFinger != nullptr && pl.latent > 0;
    const float latentCos = std::cos(pl.latentRotation), latentSin = std::sin(pl.latentRotation);

    const float gain = sensor.contrast / 128.0f;
    const float offset = static_cast<float>(sensor.brightness - 128);

    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            float ink = 0;
            if (finger != nullptr && contactScale > 0.01f) {
                if (samples == 1) {
                    ink = fingerInk(x, y, pl.dx, pl.dy);
                } else {
                    for (int k = 0; k < samples; ++k) {
                        const float back = 1.0f - static_cast<float>(k) / (samples - 1);
                        ink += fingerInk(x, y, pl.dx - back * pl.blurX, pl.dy - back * pl.blurY);
                    }
                    ink = ink * (1.0f - ghost) / samples + ghost * fingerInk(x, y, pl.dx - pl.blurX, pl.dy - pl.blurY);
                }
            }
            if (latent) {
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
                    ink += (1.0f - ink) * residue;  // shows where the new finger leaves glass bare
                }
            }
            float gray = kBackground - (kBackground - kRidgeGray) * ink;
            // Sensor noise: sum of four uniforms, close to Gaussian.
            const std::uint64_t r = noise.Next();
            const float g = ((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + (r >> 48)) / 65536.0f - 2.0f;
            gray += g * kNoiseSigma * 1.7f;
            gray = (gray - 128.0f) * gain + 128.0f + offset;
            const bool inWindow = x >= sensor.windowX && y >= sensor.windowY && x < sensor.windowX + sensor.windowWidth &&
                                  y < sensor.windowY + sensor.windowHeight;
            out[y * IMAGE_WIDTH + x] = inWindow ? static_cast<std::uint8_t>(std::clamp(gray, 0.0f, 255.0f) + 0.5f) : 255;
        }
    }
}

}  // namespace scanner
