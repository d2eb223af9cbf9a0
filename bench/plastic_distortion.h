// Plastic skin distortion of a fingerprint image, after the model of
// Cappelli, Maio and Maltoni ("Modelling plastic distortion in fingerprint
// images", 2001): where the finger first touches (a disc of radius r round
// a point c) the skin does not move; far from it the skin follows a rigid
// drag (a turn by theta about c and a shift d); in between the movement
// grows smoothly with the distance from the disc. Used by `evaluate
// --distort` to measure how the matcher copes with real ridges under a
// known distortion.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace evaluation {

struct PlasticDistortion {
    float cx = 128, cy = 180;  // the first contact's centre, px
    float inner = 40;          // radius where the skin stays put, px
    float reach = 60;          // how far beyond it the drag takes hold (about 86 % of it), px
    float theta = 0;           // the turn of the dragged skin, radians
    float dx = 0, dy = 0;      // its shift, px

    // Where the skin at (x, y) goes.
    void Move(float x, float y, float &ox, float &oy) const {
        const float rx = x - cx, ry = y - cy;
        const float c = std::cos(theta), s = std::sin(theta);
        const float tx = cx + c * rx - s * ry + dx, ty = cy + s * rx + c * ry + dy;
        const float beyond = std::max(0.0f, std::hypot(rx, ry) - inner);
        const float k = reach / 2;
        const float brake = 1.0f - std::exp(-beyond * beyond / (2 * k * k));
        ox = x + (tx - x) * brake;
        oy = y + (ty - y) * brake;
    }
};

// A distortion of the given strength (the dragged skin's shift, px; its
// turn 0.4 degree per px of shift) in a direction, turn sense and contact
// point drawn from the seed, the contact near the image's dark centroid.
inline PlasticDistortion DrawDistortion(const std::vector<std::uint8_t> &image, int width, int height, float strength,
                                        std::uint64_t seed) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<float>(state >> 11) / static_cast<float>(1ull << 53);
    };
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double w = 255 - image[static_cast<std::size_t>(y) * width + x];
            sx += w * x;
            sy += w * y;
            sw += w;
        }
    PlasticDistortion d;
    d.cx = static_cast<float>(sw > 0 ? sx / sw : width / 2.0) + (uniform() - 0.5f) * 40;
    d.cy = static_cast<float>(sw > 0 ? sy / sw : height / 2.0) + (uniform() - 0.5f) * 40;
    const float direction = uniform() * 6.2831853f;
    d.dx = strength * std::cos(direction);
    d.dy = strength * std::sin(direction);
    d.theta = (uniform() < 0.5f ? -1.0f : 1.0f) * strength * 0.4f * 3.14159265f / 180.0f;
    return d;
}

// The image as the distorted skin shows it: each pixel takes the gray of
// the skin that moved there (the movement inverted by fixed-point steps,
// bilinear), white where no skin came from inside the image.
inline std::vector<std::uint8_t> Distorted(const std::vector<std::uint8_t> &image, int width, int height, const PlasticDistortion &d) {
    std::vector<std::uint8_t> out(image.size(), 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sx = static_cast<float>(x), sy = static_cast<float>(y);
            for (int step = 0; step < 6; ++step) {
                float mx, my;
                d.Move(sx, sy, mx, my);
                sx -= mx - static_cast<float>(x);
                sy -= my - static_cast<float>(y);
            }
            if (sx < 0 || sy < 0 || sx > width - 1.001f || sy > height - 1.001f) continue;
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const float fx = sx - x0, fy = sy - y0;
            const auto at = [&](int xx, int yy) { return static_cast<float>(image[static_cast<std::size_t>(yy) * width + xx]); };
            const float v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
        }
    return out;
}

inline std::uint64_t NameSeed(const std::string &name) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

}  // namespace evaluation
