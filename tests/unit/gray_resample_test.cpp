#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gray_resample.h"

namespace {

std::vector<std::uint8_t> Resized(const std::vector<std::uint8_t> &src, int sw, int sh, int dw, int dh) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh, 0);
    platform::GrayResampler r;
    r.Resize(src.data(), sw, sh, sw, out.data(), dw, dh, dw);
    return out;
}

TEST(GrayResample, FlatAreaKeepsItsGrayAtEverySize) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{256, 360, 359, 553}, {256, 360, 205, 323}, {256, 360, 1, 1}, {3, 1, 1, 1},
                 {1, 1, 5, 5},         {256, 360, 256, 360}, {7, 5, 100, 2}};
    for (const Case &c : cases) {
        for (std::uint8_t level : {0, 1, 77, 254, 255}) {
            const auto out = Resized(std::vector<std::uint8_t>(static_cast<std::size_t>(c.sw) * c.sh, level), c.sw,
                                     c.sh, c.dw, c.dh);
            for (std::uint8_t v : out) ASSERT_EQ(v, level) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        }
    }
}

TEST(GrayResample, HalvingAveragesEachBlockAndGrowingInterpolates) {
    // 4 x 2 to 2 x 1: each target pixel the mean of a 2 x 2 block.
    EXPECT_EQ(Resized({0, 100, 10, 30, 200, 60, 250, 250}, 4, 2, 2, 1), (std::vector<std::uint8_t>{90, 135}));
    // 2 x 1 to 4 x 1: target centres at source -0.25, 0.25, 0.75, 1.25;
    // beyond the edge the edge pixel repeats.
    EXPECT_EQ(Resized({0, 255}, 2, 1, 4, 1), (std::vector<std::uint8_t>{0, 64, 191, 255}));
    // The same size is a copy.
    const std::vector<std::uint8_t> any{3, 141, 59, 26, 5, 35};
    EXPECT_EQ(Resized(any, 3, 2, 3, 2), any);
}

TEST(GrayResample, FinestDetailBecomesGrayNotBands) {
    // Alternate black and white columns shrunk to 205 of 256: each target
    // pixel covers 1.25 columns, so at most 80 % of it is white or black;
    // nearest neighbour would keep only 0 and 255.
    std::vector<std::uint8_t> stripes(256 * 4);
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = i % 2 ? 255 : 0;
    for (std::uint8_t v : Resized(stripes, 256, 4, 205, 4)) {
        EXPECT_GE(v, 50);
        EXPECT_LE(v, 205);
    }
}

TEST(GrayResample, WritesOnlyTheTargetRowsAndTheirWidth) {
    const std::vector<std::uint8_t> src(10 * 10, 200);
    std::vector<std::uint8_t> out(8 * 6 + 1, 7);  // stride 8, width 5, one byte beyond
    platform::GrayResampler r;
    r.Resize(src.data(), 10, 10, 10, out.data(), 5, 6, 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[y * 8 + x], x < 5 ? 200 : 7) << x << "," << y;
    EXPECT_EQ(out.back(), 7);
    // Nonsense sizes leave the target alone.
    std::vector<std::uint8_t> untouched(16, 9);
    r.Resize(src.data(), 0, 10, 10, untouched.data(), 4, 4, 4);
    r.Resize(src.data(), 10, 10, 10, untouched.data(), 4, 4, 3);
    r.Resize(src.data(), 10, 10, 9, untouched.data(), 4, 4, 4);
    for (std::uint8_t v : untouched) EXPECT_EQ(v, 9);
}

TEST(GrayResample, ThirtyTwoBitTargetIsTheSameGrayOpaque) {
    std::vector<std::uint8_t> src(256 * 360);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const auto gray = Resized(src, 256, 360, 359, 553);
    std::vector<std::uint32_t> rgb(359 * 553);
    platform::GrayResampler r;
    r.ResizeToRgb32(src.data(), 256, 360, 256, rgb.data(), 359, 553, 359 * 4);
    for (std::size_t i = 0; i < rgb.size(); ++i) ASSERT_EQ(rgb[i], 0xff000000u | 0x010101u * gray[i]) << i;
}

}  // namespace
