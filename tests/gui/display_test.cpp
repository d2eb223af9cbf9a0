#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "components/library_contract.h"
#include "imaging/gray_image.h"
#include "platform/gray_pane.h"

namespace {

// Top half: left black, right white. Bottom half: mid gray.
std::vector<std::uint8_t> TestPattern() {
    std::vector<std::uint8_t> img(IMAGE_BYTES);
    for (int y = 0; y < IMAGE_HEIGHT; ++y)
        for (int x = 0; x < IMAGE_WIDTH; ++x)
            img[y * IMAGE_WIDTH + x] = y < IMAGE_HEIGHT / 2 ? (x < IMAGE_WIDTH / 2 ? 0 : 255) : 128;
    return img;
}

int Gray(const QImage &img, int x, int y) { return qGray(img.pixel(x, y)); }

struct PaneSize {
    int w, h;
};

// Shown in failure messages and test names as 310x392, not as raw bytes.
void PrintTo(const PaneSize &size, std::ostream *os) { *os << size.w << "x" << size.h; }

std::string PaneSizeName(const ::testing::TestParamInfo<PaneSize> &info) {
    return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
}

class Display : public ::testing::TestWithParam<PaneSize> {};

TEST_P(Display, ImageFromAnotherThreadIsUprightAndCoversTheWholePane) {
    const auto [w, h] = GetParam();
    platform::GrayPane pane;
    pane.resize(w, h);
    pane.show();
    QApplication::processEvents();
    const auto image = TestPattern();
    std::thread worker([&] { imaging::ShowGrayImage(&pane, image.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1); });
    worker.join();
    QApplication::processEvents();
    const QImage shot = pane.grab().toImage();
    const QRect c = pane.contentsRect();
    // Corners of the client area, just inside the frame.
    EXPECT_LT(Gray(shot, c.left() + 1, c.top() + 1), 10);
    EXPECT_GT(Gray(shot, c.right() - 1, c.top() + 1), 245);
    EXPECT_NEAR(Gray(shot, c.left() + 1, c.bottom() - 1), 128, 3);
    EXPECT_NEAR(Gray(shot, c.right() - 1, c.bottom() - 1), 128, 3);
    // The black frame around it.
    EXPECT_EQ(Gray(shot, 0, 0), 0);
    EXPECT_EQ(Gray(shot, w - 1, h / 4), 0);
}

// The preview pane and a shot pane at their usual pixel sizes, and an odd one.
INSTANTIATE_TEST_SUITE_P(Panes, Display, ::testing::Values(PaneSize{310, 392}, PaneSize{178, 230}, PaneSize{97, 401}),
                         PaneSizeName);

// Columns alternately black and white: the finest detail a frame can have.
// A smooth stretch shows it as grays between them; dropping or repeating
// columns (nearest neighbour) shows only black and white, in bands.
TEST_P(Display, FinestDetailIsAveragedNotAliased) {
    const auto [w, h] = GetParam();
    platform::GrayPane pane;
    pane.resize(w, h);
    pane.show();
    QApplication::processEvents();
    std::vector<std::uint8_t> stripes(IMAGE_BYTES);
    for (int i = 0; i < IMAGE_BYTES; ++i) stripes[i] = i % 2 ? 255 : 0;
    imaging::ShowGrayImage(&pane, stripes.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1);
    QApplication::processEvents();
    const QImage shot = pane.grab().toImage();
    const QRect c = pane.contentsRect();
    const int row = c.top() + c.height() / 2;
    int between = 0;
    for (int x = c.left(); x <= c.right(); ++x) {
        const int g = Gray(shot, x, row);
        if (g > 20 && g < 235) ++between;
    }
    // Shrunk, every pixel averages over a column and a bit: all gray. Grown,
    // most pixels fall between a black and a white column.
    const double share = static_cast<double>(between) / c.width();
    if (c.width() < IMAGE_WIDTH)
        EXPECT_GT(share, 0.95);
    else
        EXPECT_GT(share, 0.6);
}

TEST(DisplayLimits, ImageBeyondTheScratchAreaIsNotDrawn) {
    platform::GrayPane pane;
    pane.resize(100, 100);
    pane.show();
    std::vector<std::uint8_t> big(1024 * 401, 255);  // 410624 bytes > 409600
    imaging::ShowGrayImage(&pane, big.data(), 1024, 401, 1);
    EXPECT_EQ(pane.FramesReceived(), 0);
    imaging::ShowGrayImage(&pane, big.data(), 1024, 400, 1);  // exactly fits
    EXPECT_EQ(pane.FramesReceived(), 1);
}

TEST(DisplayLimits, UnfittedImageIsDrawnAtItsOwnSize) {
    platform::GrayPane pane;
    pane.resize(300, 300);
    pane.show();
    std::vector<std::uint8_t> img(10 * 10, 255);
    imaging::ShowGrayImage(&pane, img.data(), 10, 10, 0);
    QApplication::processEvents();
    const QImage shot = pane.grab().toImage();
    const QRect c = pane.contentsRect();
    EXPECT_GT(Gray(shot, c.left() + 5, c.top() + 5), 245);
    EXPECT_LT(Gray(shot, c.left() + 50, c.top() + 50), 245);  // background beyond the picture
}

TEST(DisplayCoalescing, FastFramesNeverQueueUp) {
    platform::GrayPane pane;
    pane.resize(310, 392);
    pane.show();
    QApplication::processEvents();
    const auto image = TestPattern();
    std::thread device([&] {
        for (int i = 0; i < 1000; ++i) imaging::ShowGrayImage(&pane, image.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1);
    });
    device.join();
    QApplication::processEvents();
    pane.repaint();
    EXPECT_EQ(pane.FramesReceived(), 1000);
    // Everything but the latest frame was replaced before it could be painted.
    EXPECT_EQ(pane.FramesDropped(), 999);
    EXPECT_GE(pane.FramesPainted(), 1);
}

}  // namespace
