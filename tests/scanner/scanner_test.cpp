#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "simulated_scanner/device.h"
#include "image_files/image_files.h"
#include "simulated_scanner/parameters.h"
#include "simulated_scanner/simulated_scanner.h"
#include "tests/support/environment.h"
#include "tests/support/loaded_library.h"

namespace fs = std::filesystem;
using testing_support::SetEnv;
using testing_support::UnsetEnv;

namespace {

// The library as the tool sees it: loaded by file name, entry points by name.
PYRANA_LOADED_LIBRARY(LoadedScanner, PYRANA_CAPTURE_ENTRIES);
struct Scanner : LoadedScanner {
    Scanner() : LoadedScanner(testing_support::BuiltLibrary("ID_FprCap.dll")) {}
};

class SimulatedScanner : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnv("PYRANA_SCANNER_FPS", "0");
        SetEnv("PYRANA_SCANNER_SEQUENCE", "pressed");
        UnsetEnv("PYRANA_SCANNER_REPLAY");
        ASSERT_NE(s.module, nullptr) << "cannot load " << testing_support::BuiltLibrary("ID_FprCap.dll");
        s.LIVESCAN_Close();
    }
    void TearDown() override { s.LIVESCAN_Close(); }
    std::vector<std::uint8_t> Capture() {
        std::vector<std::uint8_t> img(IMAGE_BYTES);
        EXPECT_EQ(s.LIVESCAN_BeginCapture(0), 1);
        EXPECT_EQ(s.LIVESCAN_GetFPRawData(0, img.data()), 1);
        EXPECT_EQ(s.LIVESCAN_EndCapture(0), 1);
        return img;
    }
    Scanner s;
};

// Buffers surrounded by canaries: nothing may be written outside.
struct Guarded {
    explicit Guarded(std::size_t size) : bytes(size + 2 * kPad, 0xCC), size(size) {}
    std::uint8_t *data() { return bytes.data() + kPad; }
    bool Intact() const {
        for (std::size_t i = 0; i < kPad; ++i)
            if (bytes[i] != 0xCC || bytes[kPad + size + i] != 0xCC) return false;
        return true;
    }
    static constexpr std::size_t kPad = 4096;
    std::vector<std::uint8_t> bytes;
    std::size_t size;
};

TEST_F(SimulatedScanner, EveryEntryPointIsExported) {
    int resolved = 0;
#define COUNT(name) resolved += s.name ? 1 : 0;
    PYRANA_CAPTURE_ENTRIES(COUNT)
#undef COUNT
    EXPECT_EQ(resolved, 20);
    // Nothing of the library's inner workings is visible.
    EXPECT_EQ(platform::GetProcAddress(s.module, "_ZN7scanner9TheDeviceEv"), nullptr);
}

TEST_F(SimulatedScanner, CapturingBeforeInitFailsAndCloseIsAlwaysSafe) {
    std::vector<std::uint8_t> img(IMAGE_BYTES, 7);
    EXPECT_EQ(s.LIVESCAN_BeginCapture(0), SCANNER_NOT_INITIALISED);
    EXPECT_EQ(s.LIVESCAN_GetFPRawData(0, img.data()), SCANNER_NOT_INITIALISED);
    EXPECT_EQ(s.LIVESCAN_EndCapture(0), SCANNER_NOT_INITIALISED);
    EXPECT_EQ(img, std::vector<std::uint8_t>(IMAGE_BYTES, 7));
    EXPECT_EQ(s.LIVESCAN_Close(), 1);
    EXPECT_EQ(s.LIVESCAN_Close(), 1);
    ASSERT_EQ(s.LIVESCAN_Init(), 1);
    EXPECT_EQ(s.LIVESCAN_GetFPRawData(0, img.data()), SCANNER_NO_PASS);
    Capture();
}

// A caller that gives up after a failed frame never ends its pass; the
// device must not count that pass as open forever.
TEST_F(SimulatedScanner, InitIsAFreshStartAndPassesBelongToTheirThread) {
    ASSERT_EQ(s.LIVESCAN_Init(), 1);
    std::vector<std::uint8_t> img(IMAGE_BYTES);
    ASSERT_EQ(s.LIVESCAN_BeginCapture(0), 1);
    ASSERT_EQ(s.LIVESCAN_BeginCapture(0), 1);  // begun anew, not a second pass
    std::thread([&] { EXPECT_EQ(s.LIVESCAN_BeginCapture(0), 1); }).join();  // left open by a thread that ended
    EXPECT_EQ(s.LIVESCAN_Init(), 1);
    // Init closed every pass: nothing is left to end or read from.
    EXPECT_EQ(s.LIVESCAN_GetFPRawData(0, img.data()), SCANNER_NO_PASS);
    EXPECT_EQ(s.LIVESCAN_EndCapture(0), SCANNER_NO_PASS);
    ASSERT_EQ(s.LIVESCAN_BeginCapture(0), 1);
    ASSERT_EQ(s.LIVESCAN_BeginCapture(0), 1);
    EXPECT_EQ(s.LIVESCAN_GetFPRawData(0, img.data()), 1);
    EXPECT_EQ(s.LIVESCAN_EndCapture(0), 1);
    EXPECT_EQ(s.LIVESCAN_EndCapture(0), SCANNER_NO_PASS);  // one pass, ended once
    // Another thread's pass is its own: this thread cannot read through it.
    std::thread([&] { EXPECT_EQ(s.LIVESCAN_BeginCapture(0), 1); }).join();
    EXPECT_EQ(s.LIVESCAN_GetFPRawData(0, img.data()), SCANNER_NO_PASS);
    EXPECT_EQ(s.LIVESCAN_Close(), 1);
    EXPECT_EQ(s.LIVESCAN_Init(), 1);
}

TEST_F(SimulatedScanner, DescriptionIsUtf16FromByteOneInsideTheBuffer) {
    Guarded desc(CAPTURE_DESC_BYTES);
    ASSERT_EQ(s.LIVESCAN_GetDesc(reinterpret_cast<char *>(desc.data())), 1);
    EXPECT_TRUE(desc.Intact());
    EXPECT_EQ(desc.data()[0], 0x01);
    std::u16string text;
    for (int i = 1; i + 1 < CAPTURE_DESC_BYTES; i += 2) {
        const char16_t u = static_cast<char16_t>(desc.data()[i] | desc.data()[i + 1] << 8);
        if (u == 0) break;
        text += u;
    }
    EXPECT_NE(text.find(u"256 x 360"), std::u16string::npos);
    EXPECT_NE(text.find(u"500 dpi"), std::u16string::npos);
    EXPECT_NE(text.find(u"simulated"), std::u16string::npos);
}

TEST_F(SimulatedScanner, BuffersAreWrittenExactlyToTheirDocumentedSize) {
    ASSERT_EQ(s.LIVESCAN_Init(), 1);
    Guarded raw(IMAGE_BYTES), bmp(CAPTURE_BMP_BYTES), text(CAPTURE_ERROR_TEXT_BYTES), empty(IMAGE_BYTES);
    ASSERT_EQ(s.LIVESCAN_BeginCapture(0), 1);
    EXPECT_EQ(s.LIVESCAN_GetFPRawData(0, raw.data()), 1);
    EXPECT_EQ(s.LIVESCAN_GetFPBmpData(0, bmp.data()), 1);
    EXPECT_EQ(s.LIVESCAN_EndCapture(0), 1);
    for (int code : {1, -1, -2, -3, -4, -5, -6, -7, 12345}) {
        EXPECT_EQ(s.LIVESCAN_GetErrorInfo(code, reinterpret_cast<char *>(text.data())), 1);
        EXPECT_GT(std::strlen(reinterpret_cast<char *>(text.data())), 3u) << code;
    }
    EXPECT_EQ(s.LIVESCAN_SetBufferEmpty(empty.data(), 0x5A), 1);
    for (auto *g : {&raw, &bmp, &text, &empty}) EXPECT_TRUE(g->Intact());
    EXPECT_EQ(std::vector<std::uint8_t>(empty.data(), empty.data() + IMAGE_BYTES), std::vector<std::uint8_t>(IMAGE_BYTES, 0x5A));
    EXPECT_EQ(bmp.data()[0], 'B');
    EXPECT_EQ(bmp.data()[1], 'M');
    // The BMP's last stored row is the image's first.
    EXPECT_EQ(bmp.data()[1078 + (IMAGE_HEIGHT - 1) * IMAGE_WIDTH + 17] != 0xCC, true);
}

TEST_F(SimulatedScanner, SettingsEntryPointsBehaveAsDocumented) {
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(s.LIVESCAN_GetChannelCount(), 1);
    EXPECT_EQ(s.LIVESCAN_GetMaxImageSize(0, &a, &b), 1);
    EXPECT_EQ(a, 256);
    EXPECT_EQ(b, 360);
    EXPECT_EQ(s.LIVESCAN_Setup(), SCANNER_NOT_SUPPORTED);
    EXPECT_EQ(s.LIVESCAN_IsSupportSetup(), 0);
    EXPECT_EQ(s.LIVESCAN_SetBright(0, 256), SCANNER_BAD_ARGUMENT);
    EXPECT_EQ(s.LIVESCAN_SetContrast(1, 100), SCANNER_BAD_ARGUMENT);
    EXPECT_EQ(s.LIVESCAN_GetBright(0, nullptr), SCANNER_BAD_ARGUMENT);
    EXPECT_EQ(s.LIVESCAN_SetCaptWindow(0, 200, 0, 100, 10), SCANNER_BAD_ARGUMENT);
    EXPECT_EQ(s.LIVESCAN_SetCaptWindow(0, 28, 30, 200, 300), 1);
    EXPECT_EQ(s.LIVESCAN_GetCaptWindow(0, &a, &b, &c, &d), 1);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({28, 30, 200, 300}));
    ASSERT_EQ(s.LIVESCAN_Init(), 1);
    const auto windowed = Capture();
    EXPECT_EQ(windowed[0], 255);  // outside the window: white
    EXPECT_EQ(s.LIVESCAN_SetCaptWindow(0, 0, 0, 256, 360), 1);

    // Brightness and contrast really change the picture.
    const auto mean = [](const std::vector<std::uint8_t> &v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    ASSERT_EQ(s.LIVESCAN_SetBright(0, 60), 1);
    const double dark = mean(Capture());
    ASSERT_EQ(s.LIVESCAN_SetBright(0, 200), 1);
    const double light = mean(Capture());
    EXPECT_GT(light - dark, 60.0);
    EXPECT_EQ(s.LIVESCAN_GetBright(0, &a), 1);
    EXPECT_EQ(a, 200);
    ASSERT_EQ(s.LIVESCAN_SetBright(0, 128), 1);
    ASSERT_EQ(s.LIVESCAN_SetContrast(0, 20), 1);
    const auto flat = Capture();
    const auto [lo, hi] = std::minmax_element(flat.begin(), flat.end());
    EXPECT_LT(*hi - *lo, 60);
    ASSERT_EQ(s.LIVESCAN_SetContrast(0, 128), 1);
}

TEST(ScannerImages, SameSeedAndIndexGiveTheSameImage) {
    scanner::Config config;
    config.seed = 7;
    std::vector<std::uint8_t> a(IMAGE_BYTES), b(IMAGE_BYTES), c(IMAGE_BYTES), d(IMAGE_BYTES);
    scanner::TheDevice().RenderFrame(config, 60, a.data());
    scanner::TheDevice().RenderFrame(config, 60, b.data());
    EXPECT_EQ(a, b);
    config.seed = 8;
    scanner::TheDevice().RenderFrame(config, 60, c.data());
    EXPECT_NE(a, c);
    // Two fingers, same placement model: their ridge patterns differ.
    const auto f7 = scanner::TheDevice().Finger(7), f8 = scanner::TheDevice().Finger(8);
    int same = 0, both = 0;
    for (std::size_t i = 0; i < f7->ridges.size(); ++i) {
        if (f7->silhouette[i] < 1 || f8->silhouette[i] < 1) continue;
        ++both;
        same += (f7->ridges[i] > 0) == (f8->ridges[i] > 0);
    }
    EXPECT_LT(same, both * 0.6);
    config.seed = 7;
    scanner::TheDevice().RenderFrame(config, 60 + scanner::kFramesPerCycle, d.data());
    EXPECT_NE(a, d);  // the next placement of the same finger
}

TEST(ScannerImages, PressedFingerHasForegroundAndRidgePeriodInRange) {
    scanner::Config config;
    config.alwaysPressed = true;
    config.condition = scanner::Condition::Normal;  // a light or partial placement shows less finger
    for (std::uint64_t seed : {1, 2, 3, 4, 5}) {
        config.seed = seed;
        std::vector<std::uint8_t> img(IMAGE_BYTES);
        scanner::TheDevice().RenderFrame(config, 40, img.data());
        const auto dark = std::count_if(img.begin(), img.end(), [](std::uint8_t v) { return v < 128; });
        EXPECT_GT(dark, IMAGE_BYTES / 5) << seed;
        // Ridge period from the master: every value between 8 and 11 px.
        const auto finger = scanner::TheDevice().Finger(seed);
        const auto [lo, hi] = std::minmax_element(finger->period.begin(), finger->period.end());
        EXPECT_GE(*lo, 8.0f);
        EXPECT_LE(*hi, 11.0f);
        // And measured in the image: dark runs across the centre rows.
        int transitions = 0, length = 0;
        for (int y = 150; y < 210; y += 10)
            for (int x = 60; x < 196; ++x, ++length)
                transitions += (img[y * IMAGE_WIDTH + x] < 128) != (img[y * IMAGE_WIDTH + x + 1] < 128);
        const double apparentPeriod = 2.0 * length / std::max(1, transitions);
        EXPECT_GE(apparentPeriod, 7.0) << seed;
        EXPECT_LE(apparentPeriod, 30.0) << seed;  // oblique ridges look wider along a row
    }
    // No finger: only background.
    scanner::Config live;
    std::vector<std::uint8_t> empty(IMAGE_BYTES);
    scanner::TheDevice().RenderFrame(live, 0, empty.data());
    EXPECT_EQ(std::count_if(empty.begin(), empty.end(), [](std::uint8_t v) { return v < 128; }), 0);
}

TEST(ScannerClasses, AllFiveClassesOccurInRoughlyNaturalProportions) {
    int counts[5] = {};
    for (std::uint64_t seed = 0; seed < 4000; ++seed) ++counts[static_cast<int>(scanner::ChooseClass(seed))];
    const double expected[5] = {0.037, 0.029, 0.338, 0.317, 0.279};
    for (int c = 0; c < 5; ++c) EXPECT_NEAR(counts[c] / 4000.0, expected[c], 0.02) << c;
}

TEST_F(SimulatedScanner, TwoThreadsCapturingAtOnceEachGetWholeFrames) {
    ASSERT_EQ(s.LIVESCAN_Init(), 1);
    std::atomic<int> failures{0};
    auto run = [&] {
        std::vector<std::uint8_t> img(IMAGE_BYTES);
        for (int i = 0; i < 25; ++i) {
            if (s.LIVESCAN_BeginCapture(0) != 1) ++failures;
            if (s.LIVESCAN_GetFPRawData(0, img.data()) != 1) ++failures;
            if (s.LIVESCAN_EndCapture(0) != 1) ++failures;
        }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// The library as the tool leaves it: closed while another thread is in
// LIVESCAN_GetFPRawData, then unloaded. Close waits for that call and leaves
// no thread of the library behind, so unloading returns (on Windows the
// library's destructors run under the loader lock, where joining a thread
// never ends).
TEST(ScannerLifetime, UnloadingAfterCloseWithAFrameInFlightReturns) {
    SetEnv("PYRANA_SCANNER_FPS", "0");
    SetEnv("PYRANA_SCANNER_SEQUENCE", "pressed");
    SetEnv("PYRANA_SCANNER_CHANGE_FINGER", "1");
    UnsetEnv("PYRANA_SCANNER_REPLAY");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SetEnv("PYRANA_SCANNER_SEED", std::to_string(9300 + 10 * round).c_str());
        auto s = std::make_unique<Scanner>();
        ASSERT_NE(s->module, nullptr);
        ASSERT_EQ(s->LIVESCAN_Init(), 1);
        std::atomic<bool> calling{false};
        std::thread taker([&] {
            std::vector<std::uint8_t> image(IMAGE_BYTES);
            s->LIVESCAN_BeginCapture(0);
            calling = true;
            s->LIVESCAN_GetFPRawData(0, image.data());
        });
        while (!calling) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(s->LIVESCAN_Close(), 1);
        taker.join();
        // Unloaded on a thread of its own: a hang ends the run with a message
        // instead of holding it until the suite's time limit.
        std::promise<void> unloaded;
        auto done = unloaded.get_future();
        std::thread unloader([&] {
            s.reset();
            unloaded.set_value();
        });
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "unloading the scanner library after LIVESCAN_Close did not return within 60 s\n");
            std::abort();
        }
        unloader.join();
    }
    UnsetEnv("PYRANA_SCANNER_CHANGE_FINGER");
    UnsetEnv("PYRANA_SCANNER_SEED");
    UnsetEnv("PYRANA_SCANNER_SEQUENCE");
}

TEST(ScannerFaults, ScriptsParse) {
    const auto rules = scanner::ParseFaults("LIVESCAN_Init=-2; GetFPRawData@5=-7;EndCapture@3+=0;bad;X@0=1;Y=z");
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules.at("LIVESCAN_Init")[0].code, -2);
    EXPECT_EQ(rules.at("LIVESCAN_Init")[0].nth, 0);
    EXPECT_EQ(rules.at("LIVESCAN_GetFPRawData")[0].nth, 5);
    EXPECT_FALSE(rules.at("LIVESCAN_GetFPRawData")[0].onwards);
    EXPECT_TRUE(rules.at("LIVESCAN_EndCapture")[0].onwards);
}

// In a child process (the script is read once per process): exits 0 when
// the body answers 0. A death test, so it runs on POSIX and Windows alike.
void RunChild(const char *faults, int (*body)(Scanner &)) {
    EXPECT_EXIT(
        {
            SetEnv("PYRANA_SCANNER_FAULTS", faults);
            SetEnv("PYRANA_SCANNER_FPS", "0");
            Scanner s;
            std::exit(body(s));
        },
        ::testing::ExitedWithCode(0), "")
        << faults;
}

TEST(ScannerFaults, ScriptedResultsReachTheCaller) {
    RunChild("LIVESCAN_Init=-2", [](Scanner &s) { return s.LIVESCAN_Init() == -2 ? 0 : 1; });
    RunChild("GetFPRawData@3=-9", [](Scanner &s) {
        std::vector<std::uint8_t> img(IMAGE_BYTES);
        if (s.LIVESCAN_Init() != 1 || s.LIVESCAN_BeginCapture(0) != 1) return 1;
        int results[4];
        for (int &r : results) r = s.LIVESCAN_GetFPRawData(0, img.data());
        return results[0] == 1 && results[1] == 1 && results[2] == -9 && results[3] == 1 ? 0 : 2;
    });
}

TEST_F(SimulatedScanner, ReplayServesFolderImagesCentred) {
    const fs::path dir = fs::temp_directory_path() / ("replay_" + std::to_string(std::random_device{}()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream big(dir / "a.pgm", std::ios::binary);
        big << "P5\n# a comment\n300 400\n255\n";
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 300; ++x) big.put(static_cast<char>(y == 200 && x == 150 ? 0 : 100));
        std::ofstream small(dir / "b.pgm", std::ios::binary);
        small << "P5 100 50 255\n" << std::string(100 * 50, '\x10');
        std::ofstream(dir / "c.txt") << "not an image";
    }
    SetEnv("PYRANA_SCANNER_REPLAY", dir.string().c_str());
    ASSERT_EQ(s.LIVESCAN_Init(), 1);
    const auto a = Capture();
    EXPECT_EQ(a[180 * IMAGE_WIDTH + 128], 0);  // the image's centre at the sensor's centre
    EXPECT_EQ(a[0], 100);
    const auto b = Capture();
    EXPECT_EQ(b[180 * IMAGE_WIDTH + 128], 0x10);
    EXPECT_EQ(b[0], 255);  // padded white
    const auto again = Capture();
    EXPECT_EQ(again, a);  // cycling
    s.LIVESCAN_Close();
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(s.LIVESCAN_Init(), SCANNER_NO_DEVICE);
    UnsetEnv("PYRANA_SCANNER_REPLAY");
    fs::remove_all(dir);
}

}  // namespace

// Where a larger image's window goes: a striped "finger" rectangle and, far
// from it, a single dark speck of dust. The window must hold the whole
// finger; a speck must not drag it off.
TEST(ScannerImages, FitToSensorPutsTheWindowOverTheFingerNotTheDust) {
    struct Case {
        const char *name;
        int width, height;
        int fx0, fy0, fx1, fy1;  // finger, [fx0, fx1) x [fy0, fy1)
        int dustX, dustY;        // a 16 x 16 dark speck's corner, or -1
    };
    const Case cases[] = {
        {"finger at the top, dust at the bottom", 296, 560, 20, 0, 276, 260, 140, 530},
        {"finger at the bottom, dust at the top", 296, 560, 30, 300, 270, 560, 200, 10},
        {"finger in the middle, no dust", 296, 560, 40, 150, 250, 420, -1, -1},
        {"narrow image: padded sideways, finger low", 200, 600, 20, 320, 180, 600, 100, 20},
    };
    for (const Case &c : cases) {
        image_files::GrayImage img;
        img.width = c.width;
        img.height = c.height;
        img.pixels.assign(static_cast<std::size_t>(c.width) * c.height, 230);
        // Dark stripes 9 px apart, a gray level nothing else has: counted in
        // the window, they say how much of the finger it holds.
        for (int y = c.fy0; y < c.fy1; ++y)
            for (int x = c.fx0; x < c.fx1; ++x) img.pixels[static_cast<std::size_t>(y) * c.width + x] = (x + y) % 9 < 4 ? 40 : 200;
        if (c.dustX >= 0)
            for (int y = c.dustY; y < c.dustY + 16; ++y)
                for (int x = c.dustX; x < c.dustX + 16; ++x) img.pixels[static_cast<std::size_t>(y) * c.width + x] = (x ^ y) & 4 ? 0 : 230;
        const std::vector<std::uint8_t> out = image_files::FitToSensor(img);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(IMAGE_BYTES)) << c.name;
        // Every striped pixel of the finger that fits the window's size
        // shows up: count dark stripe pixels in and out.
        long inImage = 0, inWindow = 0;
        for (std::uint8_t v : img.pixels) inImage += v == 40;
        for (std::uint8_t v : out) inWindow += v == 40;
        const int fingerW = std::min(c.fx1 - c.fx0, static_cast<int>(IMAGE_WIDTH)), fingerH = std::min(c.fy1 - c.fy0, static_cast<int>(IMAGE_HEIGHT));
        const double fits = double(fingerW) * fingerH / (double(c.fx1 - c.fx0) * (c.fy1 - c.fy0));
        EXPECT_GE(inWindow, static_cast<long>(inImage * fits * 0.98)) << c.name;
    }
}

// Another sensor's resolution brought to 500 dpi: each new pixel is the mean
// of the source area it covers, so a shrunk image keeps its gray levels
// (and a uniform one stays uniform at any size).
TEST(ScannerImages, ResampleAveragesTheAreaEachNewPixelCovers) {
    struct Case {
        const char *name;
        int width, height;
        std::vector<std::uint8_t> pixels;
        int toWidth, toHeight;
        std::vector<std::uint8_t> expected;  // empty: no image
    };
    const Case cases[] = {
        {"halved", 4, 1, {0, 100, 200, 255}, 2, 1, {50, 228}},
        {"two thirds: a pixel split between two", 3, 1, {0, 90, 180}, 2, 1, {30, 150}},
        {"columns halved, rows kept", 2, 2, {10, 30, 50, 70}, 1, 2, {20, 60}},
        {"enlarged: each new pixel inside one old one", 2, 1, {0, 200}, 4, 1, {0, 0, 200, 200}},
        {"no size asked for", 2, 1, {0, 200}, 0, 1, {}},
        {"pixels missing", 4, 4, {1, 2, 3}, 2, 2, {}},
    };
    for (const Case &c : cases) {
        image_files::GrayImage img;
        img.width = c.width;
        img.height = c.height;
        img.pixels = c.pixels;
        const image_files::GrayImage out = image_files::Resample(img, c.toWidth, c.toHeight);
        EXPECT_EQ(out.pixels, c.expected) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(out.width * out.height, static_cast<int>(c.expected.size())) << c.name;
        }
    }
    // An FVC2002 DB2 frame (569 dpi) brought to 500 dpi: a uniform gray stays that gray.
    image_files::GrayImage flat;
    flat.width = 296;
    flat.height = 560;
    flat.pixels.assign(296u * 560u, 187);
    const image_files::GrayImage out = image_files::Resample(flat, 260, 492);
    ASSERT_EQ(out.pixels.size(), 260u * 492u);
    for (std::uint8_t v : out.pixels) ASSERT_EQ(v, 187);
}
