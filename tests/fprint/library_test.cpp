// The libfprint capture library as the tool sees it: loaded by path, its
// twenty entry points by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "components/capture_library.h"
#include "fprint_scanner/fprint_scanner.h"
#include "tests/fprint/virtual_reader.h"
#include "tests/support/loaded_library.h"

namespace {

using fprint_testing::VirtualReaderEnvironment;

PYRANA_LOADED_LIBRARY(LoadedCapture, PYRANA_CAPTURE_ENTRIES);

constexpr unsigned char kCanary = 0xA5;
constexpr std::size_t kSlack = 64;

// The description as the tool reads it: UTF-16LE from byte 1 to its zero,
// here narrowed to ASCII for comparing (others become '?').
std::string DescriptionText(const std::vector<unsigned char> &desc) {
    std::string text;
    for (std::size_t i = 1; i + 1 < CAPTURE_DESC_BYTES; i += 2) {
        const unsigned unit = desc[i] | (desc[i + 1] << 8);
        if (unit == 0) return text;
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    ADD_FAILURE() << "description not terminated within its buffer";
    return text;
}

class FprintLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib.module, nullptr) << PYRANA_FPRINT_LIBRARY;
        ::setenv("FP_DRIVERS_WHITELIST", "virtual_image", 1);
        ::unsetenv("FP_VIRTUAL_IMAGE");
    }
    void TearDown() override { lib.LIVESCAN_Close(); }

    // A buffer of `size` with a canary tail that no call may touch.
    static std::vector<unsigned char> Guarded(std::size_t size) { return std::vector<unsigned char>(size + kSlack, kCanary); }
    static bool TailIntact(const std::vector<unsigned char> &buffer, std::size_t size) {
        return std::all_of(buffer.begin() + static_cast<long>(size), buffer.end(), [](unsigned char c) { return c == kCanary; });
    }

    LoadedCapture lib{PYRANA_FPRINT_LIBRARY};
};

TEST_F(FprintLibrary, ExportsAllTwentyEntryPoints) {
#define PYRANA_CHECK_RESOLVED(name) EXPECT_NE(reinterpret_cast<void *>(lib.name), nullptr) << #name;
    PYRANA_CAPTURE_ENTRIES(PYRANA_CHECK_RESOLVED)
#undef PYRANA_CHECK_RESOLVED
}

TEST_F(FprintLibrary, WithoutAReaderInitIsMinusTwoAndTheTextsSaySo) {
    auto desc = Guarded(CAPTURE_DESC_BYTES);
    EXPECT_EQ(lib.LIVESCAN_GetDesc(reinterpret_cast<char *>(desc.data())), FPRINT_NO_DEVICE);
    EXPECT_EQ(desc[0], 0x01);
    EXPECT_NE(DescriptionText(desc).find("no image-capable fingerprint reader"), std::string::npos) << DescriptionText(desc);
    EXPECT_TRUE(TailIntact(desc, CAPTURE_DESC_BYTES));
    EXPECT_EQ(lib.LIVESCAN_Init(), FPRINT_NO_DEVICE);
    auto text = Guarded(CAPTURE_ERROR_TEXT_BYTES);
    EXPECT_EQ(lib.LIVESCAN_GetErrorInfo(FPRINT_NO_DEVICE, reinterpret_cast<char *>(text.data())), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text.data())).rfind("-2: no fingerprint reader", 0), 0u);
    EXPECT_TRUE(TailIntact(text, CAPTURE_ERROR_TEXT_BYTES));
}

TEST_F(FprintLibrary, CaptureCallsBeforeInitAndCloseWithoutInit) {
    std::vector<unsigned char> image(IMAGE_BYTES);
    EXPECT_EQ(lib.LIVESCAN_BeginCapture(0), FPRINT_NOT_INITIALISED);
    EXPECT_EQ(lib.LIVESCAN_GetFPRawData(0, image.data()), FPRINT_NOT_INITIALISED);
    EXPECT_EQ(lib.LIVESCAN_EndCapture(0), FPRINT_NOT_INITIALISED);
    EXPECT_EQ(lib.LIVESCAN_Close(), FPRINT_OK);
    EXPECT_EQ(lib.LIVESCAN_Close(), FPRINT_OK);
}

// The entry points the tool never calls.
TEST_F(FprintLibrary, SettingsTheReadersDoNotHaveAreNotSupported) {
    int a = -1, b = -1, c = -1, d = -1;
    struct Case {
        const char *call;
        int result, expected;
    } cases[] = {
        {"GetChannelCount()", lib.LIVESCAN_GetChannelCount(), 1},
        {"SetBright(0, 128)", lib.LIVESCAN_SetBright(0, 128), FPRINT_NOT_SUPPORTED},
        {"SetBright(1, 128)", lib.LIVESCAN_SetBright(1, 128), FPRINT_BAD_ARGUMENT},
        {"SetBright(0, 256)", lib.LIVESCAN_SetBright(0, 256), FPRINT_BAD_ARGUMENT},
        {"SetContrast(0, 0)", lib.LIVESCAN_SetContrast(0, 0), FPRINT_NOT_SUPPORTED},
        {"SetContrast(0, -1)", lib.LIVESCAN_SetContrast(0, -1), FPRINT_BAD_ARGUMENT},
        {"GetBright(0, &a)", lib.LIVESCAN_GetBright(0, &a), FPRINT_NOT_SUPPORTED},
        {"GetBright(0, null)", lib.LIVESCAN_GetBright(0, nullptr), FPRINT_BAD_ARGUMENT},
        {"GetContrast(0, &a)", lib.LIVESCAN_GetContrast(0, &a), FPRINT_NOT_SUPPORTED},
        {"GetContrast(0, null)", lib.LIVESCAN_GetContrast(0, nullptr), FPRINT_BAD_ARGUMENT},
        {"GetMaxImageSize(0, null, &b)", lib.LIVESCAN_GetMaxImageSize(0, nullptr, &b), FPRINT_BAD_ARGUMENT},
        {"GetCaptWindow(1, ...)", lib.LIVESCAN_GetCaptWindow(1, &a, &b, &c, &d), FPRINT_BAD_ARGUMENT},
        {"SetCaptWindow(0, 0, 0, 256, 360)", lib.LIVESCAN_SetCaptWindow(0, 0, 0, 256, 360), FPRINT_OK},
        {"SetCaptWindow(0, 8, 8, 128, 128)", lib.LIVESCAN_SetCaptWindow(0, 8, 8, 128, 128), FPRINT_NOT_SUPPORTED},
        {"SetCaptWindow(0, 200, 0, 100, 100)", lib.LIVESCAN_SetCaptWindow(0, 200, 0, 100, 100), FPRINT_BAD_ARGUMENT},
        {"Setup()", lib.LIVESCAN_Setup(), FPRINT_NOT_SUPPORTED},
        {"IsSupportSetup()", lib.LIVESCAN_IsSupportSetup(), 0},
        {"GetVersion()", lib.LIVESCAN_GetVersion(), FPRINT_VERSION},
        {"GetFPBmpData(0, null)", lib.LIVESCAN_GetFPBmpData(0, nullptr), FPRINT_BAD_ARGUMENT},
        {"SetBufferEmpty(null, 0)", lib.LIVESCAN_SetBufferEmpty(nullptr, 0), FPRINT_BAD_ARGUMENT},
        {"GetDesc(null)", lib.LIVESCAN_GetDesc(nullptr), FPRINT_BAD_ARGUMENT},
        {"GetErrorInfo(1, null)", lib.LIVESCAN_GetErrorInfo(1, nullptr), FPRINT_BAD_ARGUMENT},
    };
    for (const Case &k : cases) EXPECT_EQ(k.result, k.expected) << k.call;
    EXPECT_EQ(lib.LIVESCAN_GetMaxImageSize(0, &a, &b), FPRINT_OK);
    EXPECT_EQ(a, IMAGE_WIDTH);
    EXPECT_EQ(b, IMAGE_HEIGHT);
    EXPECT_EQ(lib.LIVESCAN_GetCaptWindow(0, &a, &b, &c, &d), FPRINT_OK);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 0, IMAGE_WIDTH, IMAGE_HEIGHT}));
    auto image = Guarded(IMAGE_BYTES);
    EXPECT_EQ(lib.LIVESCAN_SetBufferEmpty(image.data(), 7), FPRINT_OK);
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + IMAGE_BYTES, [](unsigned char v) { return v == 7; }));
    EXPECT_TRUE(TailIntact(image, IMAGE_BYTES));
}

TEST_F(FprintLibrary, ErrorTextsForEveryCodeFitTheirBuffer) {
    for (int code = -20; code <= 2; ++code) {
        auto text = Guarded(CAPTURE_ERROR_TEXT_BYTES);
        EXPECT_EQ(lib.LIVESCAN_GetErrorInfo(code, reinterpret_cast<char *>(text.data())), FPRINT_OK);
        const std::string s(reinterpret_cast<char *>(text.data()));
        EXPECT_EQ(s.rfind(std::to_string(code) + ": ", 0), 0u) << s;
        EXPECT_LT(s.size(), static_cast<std::size_t>(CAPTURE_ERROR_TEXT_BYTES));
        EXPECT_TRUE(TailIntact(text, CAPTURE_ERROR_TEXT_BYTES)) << code;
    }
}

TEST_F(FprintLibrary, AVirtualReaderIsDescribedOpenedAndGivesFrames) {
    VirtualReaderEnvironment environment;
    auto desc = Guarded(CAPTURE_DESC_BYTES);
    ASSERT_EQ(lib.LIVESCAN_GetDesc(reinterpret_cast<char *>(desc.data())), FPRINT_OK);
    EXPECT_EQ(desc[0], 0x01);
    const std::string text = DescriptionText(desc);
    EXPECT_EQ(text.rfind("libfprint virtual_image (swipe): Virtual image device", 0), 0u) << text;
    EXPECT_NE(text.find("frames 256 x 360 at 500 dpi"), std::string::npos) << text;
    EXPECT_TRUE(TailIntact(desc, CAPTURE_DESC_BYTES));

    ASSERT_EQ(lib.LIVESCAN_Init(), FPRINT_OK);
    EXPECT_EQ(lib.LIVESCAN_GetVersion(), FPRINT_VERSION);
    ASSERT_EQ(lib.LIVESCAN_BeginCapture(0), FPRINT_OK);
    auto image = Guarded(IMAGE_BYTES);
    ASSERT_EQ(lib.LIVESCAN_GetFPRawData(0, image.data()), FPRINT_OK);
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + IMAGE_BYTES, [](unsigned char v) { return v == 255; }));
    EXPECT_TRUE(TailIntact(image, IMAGE_BYTES));
    auto bmp = Guarded(CAPTURE_BMP_BYTES);
    ASSERT_EQ(lib.LIVESCAN_GetFPBmpData(0, bmp.data()), FPRINT_OK);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_TRUE(TailIntact(bmp, CAPTURE_BMP_BYTES));
    EXPECT_EQ(lib.LIVESCAN_EndCapture(0), FPRINT_OK);
    EXPECT_EQ(lib.LIVESCAN_Close(), FPRINT_OK);
    EXPECT_EQ(lib.LIVESCAN_BeginCapture(0), FPRINT_NOT_INITIALISED);
}

}  // namespace
