#include "simulated_scanner/distortion.h"

#include <algorithm>
#include <cmath>

#include "simulated_scanner/parameters.h"
#include "simulated_scanner/random.h"

namespace scanner {

void PlasticDisplacement(const SkinDistortion &d, float x, float y, float &ux, float &uy) {
    ux = uy = 0.0f;
    if (d.IsNone()) return;
    // Distance beyond the close-contact ellipse, px (measured along the ray
    // from the centre, which for these gently elongated ellipses is close
    // to the true distance).
    const float ex = x / d.closeHalfWidth, ey = y / d.closeHalfHeight;
    const float rho = std::sqrt(ex * ex + ey * ey);
    if (rho <= 1.0f) return;
    const float radius = std::sqrt(x * x + y * y);
    const float beyond = radius * (1.0f - 1.0f / rho);
    // The brake: none at the ellipse, the whole rigid motion far outside.
    const float k = std::max(d.transition, 1.0f);
    const float brake = 1.0f - std::exp(-(beyond * beyond) / (2.0f * k * k));
    const float c = std::cos(d.rotation), s = std::sin(d.rotation);
    const float rx = c * x - s * y + d.shiftX, ry = s * x + c * y + d.shiftY;
    ux = (rx - x) * brake;
    uy = (ry - y) * brake;
}

void SkinPointOffset(const SkinDistortion &d, float x, float y, float &sx, float &sy) {
    sx = sy = 0.0f;
    if (d.IsNone()) return;
    // Solve s + u(s) = p: the displacement changes slowly over the skin
    // (its gradient stays well below 1), so the iteration contracts fast.
    float px = x, py = y;
    for (int i = 0; i < 16; ++i) {
        float ux, uy;
        PlasticDisplacement(d, px, py, ux, uy);
        const float change = std::fabs(x - ux - px) + std::fabs(y - uy - py);
        px = x - ux;
        py = y - uy;
        if (change < 0.005f) break;
    }
    sx = px - x;
    sy = py - y;
}

namespace {
// Skin does not fold over: the transitional region is kept wide enough for
// the rim's motion that the displacement's gradient stays below about 0.5.
void KeepUnfolded(SkinDistortion &d) {
    const float rim = std::fabs(d.rotation) * std::max(d.closeHalfWidth, d.closeHalfHeight) * 2.5f + std::hypot(d.shiftX, d.shiftY);
    d.transition = std::max(d.transition, 1.2f * rim);
}
}  // namespace

SkinDistortion DrawDistortion(Random &rng, float strength, float contactHalfWidth, float contactHalfHeight, float pressure) {
    SkinDistortion d;
    const float hard = std::max(0.0f, pressure - 1.0f);
    // Harder pressure flattens more skin onto the glass: a larger held region.
    const float held = static_cast<float>(rng.Uniform(kCloseContactMin, kCloseContactMax)) * (1.0f + 0.5f * hard);
    d.closeHalfWidth = std::max(8.0f, held * contactHalfWidth);
    d.closeHalfHeight = std::max(8.0f, held * contactHalfHeight);
    d.transition = static_cast<float>(rng.Uniform(kTransitionMin, kTransitionMax));
    // Most placements are pressed straight down, a share is pushed or
    // twisted hard (a user rolling or dragging the finger).
    const float gain = (rng.Uniform() < kStrongDistortionShare ? kStrongDistortionGain : 1.0f) * (1.0f + 1.5f * hard);
    const double turn = std::clamp(rng.Gaussian(), -2.5, 2.5);
    const double push = kDistortionShift * std::sqrt(-2.0 * std::log(std::max(1e-9, 1.0 - rng.Uniform())));  // Rayleigh
    const double angle = rng.Uniform(0, 6.283185307179586);
    d.rotation = static_cast<float>(turn * kDistortionTurn) * gain * strength;
    d.shiftX = static_cast<float>(push * std::cos(angle)) * gain * strength;
    d.shiftY = static_cast<float>(push * std::sin(angle)) * gain * strength;
    if (!(strength > 0.0f)) d.rotation = d.shiftX = d.shiftY = 0.0f;  // not even a signed zero
    KeepUnfolded(d);
    return d;
}

}  // namespace scanner
