// The skin's plastic distortion: a held centre, a rigidly moved rim, a
// smooth blend, an exact inverse; and impressions that differ with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "components/library_contract.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/distortion.h"
#include "simulated_scanner/random.h"

namespace {

scanner::SkinDistortion Example() {
    scanner::SkinDistortion d;
    d.closeHalfWidth = 50;
    d.closeHalfHeight = 70;
    d.transition = 40;
    d.rotation = 0.05f;
    d.shiftX = 6;
    d.shiftY = -4;
    return d;
}

TEST(SkinDistortion, HeldCentreStaysRimMovesRigidlyBlendIsSmooth) {
    const scanner::SkinDistortion d = Example();
    float ux = 1, uy = 1;
    for (const auto &[x, y] : {std::pair{0.0f, 0.0f}, std::pair{30.0f, -40.0f}, std::pair{-49.0f, 0.0f}}) {
        scanner::PlasticDisplacement(d, x, y, ux, uy);
        EXPECT_EQ(ux, 0.0f) << x << "," << y;
        EXPECT_EQ(uy, 0.0f) << x << "," << y;
    }
    // Far outside: the whole turn and shift.
    const float x = 400, y = -300;
    scanner::PlasticDisplacement(d, x, y, ux, uy);
    const float c = std::cos(d.rotation), s = std::sin(d.rotation);
    EXPECT_NEAR(ux, c * x - s * y + d.shiftX - x, 1e-3);
    EXPECT_NEAR(uy, s * x + c * y + d.shiftY - y, 1e-3);
    // No jump anywhere along a ray through the transitional region.
    float px = 0, py = 0;
    for (float r = 0; r < 200; r += 0.5f) {
        scanner::PlasticDisplacement(d, r * 0.6f, r * 0.8f, ux, uy);
        EXPECT_LT(std::hypot(ux - px, uy - py), 0.5f) << r;
        px = ux;
        py = uy;
    }
}

TEST(SkinDistortion, SkinPointOffsetInvertsTheDisplacement) {
    scanner::Random rng(7);
    for (int k = 0; k < 50; ++k) {
        const scanner::SkinDistortion d = scanner::DrawDistortion(rng, 2.0f, 130, 180, 0.6f);
        for (float y = -180; y <= 180; y += 45)
            for (float x = -130; x <= 130; x += 26) {
                float sx, sy, ux, uy;
                scanner::SkinPointOffset(d, x, y, sx, sy);
                scanner::PlasticDisplacement(d, x + sx, y + sy, ux, uy);
                EXPECT_NEAR(x + sx + ux, x, 0.05f);
                EXPECT_NEAR(y + sy + uy, y, 0.05f);
            }
    }
}

TEST(SkinDistortion, StrengthScalesTheDrawAndZeroMovesNothing) {
    scanner::Random a(11), b(11), z(11);
    const scanner::SkinDistortion one = scanner::DrawDistortion(a, 1.0f, 130, 180, 0.6f);
    const scanner::SkinDistortion two = scanner::DrawDistortion(b, 2.0f, 130, 180, 0.6f);
    const scanner::SkinDistortion none = scanner::DrawDistortion(z, 0.0f, 130, 180, 0.6f);
    EXPECT_FALSE(one.IsNone());
    EXPECT_TRUE(none.IsNone());
    EXPECT_FLOAT_EQ(two.rotation, 2 * one.rotation);
    EXPECT_FLOAT_EQ(two.shiftX, 2 * one.shiftX);
    EXPECT_FLOAT_EQ(two.closeHalfWidth, one.closeHalfWidth);
    // Across many placements the rim moves by a few ridge periods at most.
    scanner::Random rng(3);
    std::vector<float> rims;
    for (int k = 0; k < 400; ++k) {
        const scanner::SkinDistortion d = scanner::DrawDistortion(rng, 1.0f, 130, 180, 0.6f);
        float ux, uy;
        scanner::PlasticDisplacement(d, 0, -170, ux, uy);
        rims.push_back(std::hypot(ux, uy));
    }
    std::sort(rims.begin(), rims.end());
    EXPECT_GT(rims[200], 2.0f);
    EXPECT_LT(rims[200], 15.0f);
    EXPECT_LT(rims[396], 45.0f);
}

// Two impressions of one placement, with and without distortion: the held
// centre shows the same ridges, the rim shows them moved.
TEST(SkinDistortion, ImpressionsMoveAtTheRimNotInTheMiddle) {
    scanner::Config config;
    config.seed = 21;
    config.alwaysPressed = true;
    config.condition = scanner::Condition::Normal;
    std::vector<std::uint8_t> still(IMAGE_BYTES), moved(IMAGE_BYTES);
    config.distortionStrength = 0;
    scanner::TheDevice().RenderFrame(config, 25, still.data());
    config.distortionStrength = 4;
    scanner::TheDevice().RenderFrame(config, 25, moved.data());
    const auto difference = [&](int x0, int y0, int size) {
        double sum = 0;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) sum += std::abs(still[y * IMAGE_WIDTH + x] - moved[y * IMAGE_WIDTH + x]);
        return sum / (size * size);
    };
    // The frames differ by their noise anyway (the same seed: by none).
    const double middle = difference(IMAGE_WIDTH / 2 - 16, IMAGE_HEIGHT / 2 - 16, 32);
    double rim = 0;
    for (const auto &[x, y] : {std::pair{16, IMAGE_HEIGHT / 2 - 16}, std::pair{IMAGE_WIDTH - 48, IMAGE_HEIGHT / 2 - 16},
                               std::pair{IMAGE_WIDTH / 2 - 16, 24}, std::pair{IMAGE_WIDTH / 2 - 16, IMAGE_HEIGHT - 56}})
        rim = std::max(rim, difference(x, y, 32));
    EXPECT_LT(middle, 8.0);
    EXPECT_GT(rim, 4 * middle + 10.0);
}

}  // namespace
