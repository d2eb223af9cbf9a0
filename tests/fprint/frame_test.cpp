// From a reader's image to the 256 x 360, 500 dpi frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "components/library_contract.h"
#include "fprint_scanner/frame.h"

namespace {

using Frame = std::vector<std::uint8_t>;

TEST(FprintFrame, DriverResolutionTable) {
    EXPECT_EQ(fprint::DriverDpi("uru4000"), 512.0);
    EXPECT_EQ(fprint::DriverDpi("virtual_image"), 500.0);
    EXPECT_EQ(fprint::DriverDpi(""), 500.0);
}

TEST(FprintFrame, ASensorSizedImageIsCopiedByteForByte) {
    Frame image(IMAGE_BYTES);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 % 251);
    Frame frame(IMAGE_BYTES, 0);
    ASSERT_TRUE(fprint::MakeFrame(image.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 500, frame.data()));
    EXPECT_EQ(frame, image);
}

TEST(FprintFrame, ASmallImageIsCentredOnWhite) {
    const int w = 192, h = 192, left = (IMAGE_WIDTH - w) / 2, top = (IMAGE_HEIGHT - h) / 2;
    Frame image(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 % 200);
    Frame frame(IMAGE_BYTES, 0);
    ASSERT_TRUE(fprint::MakeFrame(image.data(), w, h, 500, frame.data()));
    for (int y = 0; y < IMAGE_HEIGHT; ++y)
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            const bool inside = x >= left && x < left + w && y >= top && y < top + h;
            const std::uint8_t want = inside ? image[static_cast<std::size_t>(y - top) * w + (x - left)] : 255;
            ASSERT_EQ(frame[static_cast<std::size_t>(y) * IMAGE_WIDTH + x], want) << x << "," << y;
        }
}

// A 1000 dpi image of 2 x 2 blocks: halved, each block becomes its pixel.
TEST(FprintFrame, AFinerImageIsScaledTo500Dpi) {
    const int w = 2 * IMAGE_WIDTH, h = 2 * IMAGE_HEIGHT;
    const auto value = [](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 3) % 256); };
    Frame image(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image[static_cast<std::size_t>(y) * w + x] = value(x / 2, y / 2);
    Frame frame(IMAGE_BYTES, 0);
    ASSERT_TRUE(fprint::MakeFrame(image.data(), w, h, 1000, frame.data()));
    for (int y = 0; y < IMAGE_HEIGHT; ++y)
        for (int x = 0; x < IMAGE_WIDTH; ++x) ASSERT_EQ(frame[static_cast<std::size_t>(y) * IMAGE_WIDTH + x], value(x, y));
}

// A 250 dpi image doubles: an even gray stays that gray and fills the frame.
TEST(FprintFrame, ACoarserImageIsScaledTo500Dpi) {
    const int w = IMAGE_WIDTH / 2, h = IMAGE_HEIGHT / 2;
    Frame image(static_cast<std::size_t>(w) * h, 90);
    Frame frame(IMAGE_BYTES, 0);
    ASSERT_TRUE(fprint::MakeFrame(image.data(), w, h, 250, frame.data()));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint8_t v) { return v == 90; }));
}

TEST(FprintFrame, ImagesThatCannotBeFramedGiveWhite) {
    Frame pixels(16, 0);
    struct Case {
        const std::uint8_t *data;
        int w, h;
        double dpi;
    } cases[] = {{nullptr, 4, 4, 500}, {pixels.data(), 0, 4, 500}, {pixels.data(), 4, -1, 500},
                 {pixels.data(), 4, 4, 0}, {pixels.data(), 4, 4, 1e9}, {pixels.data(), 100000, 100000, 500}};
    for (const Case &c : cases) {
        Frame frame(IMAGE_BYTES, 0);
        EXPECT_FALSE(fprint::MakeFrame(c.data, c.w, c.h, c.dpi, frame.data())) << c.w << "x" << c.h << " @" << c.dpi;
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint8_t v) { return v == 255; }));
    }
}

}  // namespace
