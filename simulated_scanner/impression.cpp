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

}  // namespace

void RenderImpression(const FingerMaster *finger, const Placement &pl, float contact, std::uint64_t noiseSeed,
                      const SensorSettings &sensor, std::uint8_t *out) {
    Random skin(Mix(pl.skinSeed, 0x5C1A));
    Random noise(Mix(noiseSeed, 0xA015E));

    // Elastic distortion: two smooth waves of displacement, growing from
    // the pressed centre (which the friction holds) towards the edge.
    CoarseField dispX{}, dispY{}, wetness{};
    float amp[4], kx[4], ky[4], ph[4];
    for (int i = 0; i < 4; ++i) {
        amp[i] = static_cast<float>(skin.Uniform(-1, 1)) * kMaxDistortion * 0.7f;
        const double wavelength = skin.Uniform(160, 320);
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
            const float reach = std::min(1.0f, std::sqrt(x * x + y * y) / 140.0f);
            dispX.v[r][c] = reach * (amp[0] * std::sin(kx[0] * x + ky[0] * y + ph[0]) + amp[1] * std::sin(kx[1] * x + ky[1] * y + ph[1]));
            dispY.v[r][c] = reach * (amp[2] * std::sin(kx[2] * x + ky[2] * y + ph[2]) + amp[3] * std::sin(kx[3] * x + ky[3] * y + ph[3]));
            wetness.v[r][c] = wetCells[static_cast<std::size_t>(r) * kCols + c];
        }

    const float cosR = std::cos(pl.rotation), sinR = std::sin(pl.rotation);
    // Harder pressure flattens more skin onto the platen and widens ridges.
    const float contactScale = (0.80f + 0.25f * pl.pressure) * std::clamp(contact, 0.0f, 1.0f);
    const float threshold = 0.42f - 0.45f * pl.pressure - 0.2f * pl.moisture;
    const float gain = sensor.contrast / 128.0f;
    const float offset = static_cast<float>(sensor.brightness - 128);

    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            float gray = kBackground;
            if (finger != nullptr && contactScale > 0.01f) {
                // Sensor -> finger coordinates: undo placement, then distortion.
                const float u = x - kHalfWidth - pl.dx, v = y - kHalfHeight - pl.dy;
                const float ur = cosR * u + sinR * v, vr = -sinR * u + cosR * v;
                const float mx = finger->centreX + ur + dispX.At(x, y);
                const float my = finger->centreY + vr + dispY.At(x, y);
                // Contact area: an ellipse that grows with pressure, inside the fingertip.
                const float ex = ur / (124.0f * contactScale), ey = (vr + 12.0f) / (182.0f * contactScale);
                const float radial = std::sqrt(ex * ex + ey * ey);
                // Full contact in the middle, fading over the outer rim where the skin curves away.
                const float ellipse = std::clamp((1.0f - radial) * 10.0f, 0.0f, 1.0f) *
                                      (1.0f - 0.35f * std::clamp((radial - 0.6f) / 0.4f, 0.0f, 1.0f));
                const float inside = ellipse * Bilinear(finger->silhouette, finger->width, finger->height, mx, my, 0.0f);
                if (inside > 0.0f) {
                    const float ridge = Bilinear(finger->ridges, finger->width, finger->height, mx, my, -1.0f);
                    // Dry skin leaves gaps in the ridges, wet skin bridges valleys.
                    const float local = threshold - 0.30f * wetness.At(x, y) * (0.6f + 0.4f * std::fabs(pl.moisture));
                    const float t = (ridge - local) * 3.5f;
                    const float ink = 0.5f + 0.5f * t / (1.0f + std::fabs(t));
                    gray = kBackground - (kBackground - kRidgeGray) * ink * inside;
                }
            }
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
