// The libfprint reader core against libfprint's virtual_image driver: what
// a finger's image becomes, what the preview sees between touches, and the
// reader's errors, removal and closing.
#include <gtest/gtest.h>

#include <fprint.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "fprint_scanner/fprint_scanner.h"
#include "fprint_scanner/frame.h"
#include "fprint_scanner/reader.h"
#include "simulated_scanner/device.h"
#include "tests/fprint/virtual_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
using fprint::TheReader;
using fprint_testing::VirtualReaderClient;
using fprint_testing::VirtualReaderEnvironment;
using Frame = std::vector<std::uint8_t>;

// Guards against a hang, not a speed requirement.
constexpr auto kPatience = std::chrono::seconds(15);

bool AllWhite(const Frame &f) {
    return std::all_of(f.begin(), f.end(), [](std::uint8_t v) { return v == 255; });
}

// A finger impression of any size: a 256 x 360 one from the simulated
// scanner, cropped, or put on a white canvas at (left, top).
Frame Impression(int width, int height, int left, int top, std::uint64_t seed = 3) {
    const Frame finger = scanner::PressedImpression(seed, 0);
    Frame image(static_cast<std::size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = x - left, sy = y - top;
            if (sx >= 0 && sx < IMAGE_WIDTH && sy >= 0 && sy < IMAGE_HEIGHT)
                image[static_cast<std::size_t>(y) * width + x] = finger[static_cast<std::size_t>(sy) * IMAGE_WIDTH + sx];
        }
    return image;
}

class VirtualReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TheReader().Init(), FPRINT_OK);
        ASSERT_TRUE(client_.Connect(environment_.Socket()));
        ASSERT_EQ(TheReader().BeginCapture(), FPRINT_OK);
    }
    void TearDown() override { TheReader().Close(); }

    int NextFrame(Frame &frame) {
        frame.assign(IMAGE_BYTES, 0);
        return TheReader().GetFrame(frame.data());
    }
    // Takes frames, as a preview does, until `done` (false after kPatience).
    // At least one: a frame asked for keeps the reader from pausing.
    bool FramesUntil(const std::function<bool()> &done) {
        Frame frame;
        const auto deadline = Clock::now() + kPatience;
        do {
            NextFrame(frame);
            if (done()) return true;
        } while (Clock::now() < deadline);
        return false;
    }
    // Puts an image on the reader once it waits for a finger and returns the
    // frame that shows it.
    Frame Touch(const Frame &image, int width, int height) {
        EXPECT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); })) << "the reader never waited for a finger";
        const long before = TheReader().ImagesReceived();
        EXPECT_TRUE(client_.SendImage(image, width, height));
        EXPECT_TRUE(FramesUntil([&] { return TheReader().ImagesReceived() > before; })) << "the image never arrived";
        Frame frame;
        EXPECT_EQ(NextFrame(frame), FPRINT_OK);
        return frame;
    }

    VirtualReaderEnvironment environment_;
    VirtualReaderClient client_;
};

// How the image of each size must come back: exactly the frame that the
// fit makes of it, and for 256 x 360 the image itself.
struct SizeCase {
    const char *name;
    int width, height, left, top;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.width << " x " << c.height; }

class ImageSizes : public VirtualReader, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSizes, ComeBackAsTheFittedFrame) {
    const SizeCase c = GetParam();
    const Frame image = Impression(c.width, c.height, c.left, c.top);
    const Frame frame = Touch(image, c.width, c.height);
    Frame expected(IMAGE_BYTES);
    ASSERT_TRUE(fprint::MakeFrame(image.data(), c.width, c.height, 500, expected.data()));
    EXPECT_EQ(frame, expected);
    // Around the finger: (nearly) all of its ridges are in the frame (the
    // platen around the finger is not white either, and may be cut).
    const auto inked = [](const Frame &f) { return std::count_if(f.begin(), f.end(), [](std::uint8_t v) { return v < 128; }); };
    EXPECT_GE(inked(frame), inked(image) * 95 / 100);
    if (c.width == IMAGE_WIDTH && c.height == IMAGE_HEIGHT) {
        EXPECT_EQ(frame, image);
    }
}

INSTANTIATE_TEST_SUITE_P(VirtualImage, ImageSizes,
                         ::testing::Values(SizeCase{"Sensor256x360", 256, 360, 0, 0},
                                           SizeCase{"Small192x192", 192, 192, -32, -84},
                                           SizeCase{"Swipe288x700", 288, 700, 20, 250},
                                           SizeCase{"Wide400x300", 400, 300, 100, -30}),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

TEST_F(VirtualReader, WhiteFramesAtTheFrameIntervalWhileNoFingerIsOn) {
    constexpr int kFrames = 26;
    Frame frame;
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(NextFrame(frame), FPRINT_OK) << "frame " << i;
        EXPECT_TRUE(AllWhite(frame)) << "frame " << i;
    }
    // Each frame waits for the next tick of the 40 ms clock: 26 frames span
    // at least 25 intervals however fast the machine.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25 * 40));
}

TEST_F(VirtualReader, TheLastImageStaysInThePreviewUntilTheNext) {
    const Frame first = Touch(Impression(256, 360, 0, 0, 3), 256, 360);
    Frame frame;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(NextFrame(frame), FPRINT_OK);
        EXPECT_EQ(frame, first);
    }
    const Frame second = Touch(Impression(256, 360, 0, 0, 4), 256, 360);
    EXPECT_NE(second, first);
}

TEST_F(VirtualReader, ARetryErrorLetsThePreviewGoOn) {
    const Frame image = Impression(256, 360, 0, 0);
    ASSERT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
    ASSERT_TRUE(client_.SendRetry(0 /* FP_DEVICE_RETRY_GENERAL */));
    Frame frame;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(NextFrame(frame), FPRINT_OK);
    EXPECT_EQ(Touch(image, 256, 360), image);
}

TEST_F(VirtualReader, AFatalErrorBecomesACodeWithLibfprintsText) {
    ASSERT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
    ASSERT_TRUE(client_.SendFatal(5 /* FP_DEVICE_ERROR_PROTO */));
    Frame frame;
    int code = FPRINT_OK;
    ASSERT_TRUE(FramesUntil([&] { return (code = NextFrame(frame)) != FPRINT_OK; }));
    EXPECT_EQ(code, FPRINT_DEVICE_FAILED);
    const std::string text = TheReader().ErrorText(code);
    EXPECT_EQ(text.rfind("-8: ", 0), 0u) << text;
    EXPECT_NE(text.find("(libfprint: "), std::string::npos) << text;
    // The failure stays until the reader is opened again.
    EXPECT_EQ(NextFrame(frame), FPRINT_DEVICE_FAILED);
    ASSERT_EQ(TheReader().Init(), FPRINT_OK);
    ASSERT_EQ(TheReader().BeginCapture(), FPRINT_OK);
    EXPECT_EQ(NextFrame(frame), FPRINT_OK);
}

TEST_F(VirtualReader, ARemovedReaderGivesACodeAndOpensAgainOnceBack) {
    // Made first: synthesising it takes long enough under a sanitizer for
    // the reader to pause, and an image sent to a paused reader is lost.
    const Frame image = Impression(256, 360, 0, 0);
    ASSERT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
    ASSERT_TRUE(client_.SendRemoved());
    Frame frame;
    int code = FPRINT_OK;
    ASSERT_TRUE(FramesUntil([&] { return (code = NextFrame(frame)) != FPRINT_OK; }));
    EXPECT_EQ(code, FPRINT_REMOVED) << TheReader().ErrorText(code);
    // The virtual reader is back as soon as libfprint looks for readers again.
    ASSERT_EQ(TheReader().Init(), FPRINT_OK);
    VirtualReaderClient again;
    ASSERT_TRUE(again.Connect(environment_.Socket()));
    ASSERT_EQ(TheReader().BeginCapture(), FPRINT_OK);
    ASSERT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
    ASSERT_TRUE(again.SendImage(image, 256, 360));
    ASSERT_TRUE(FramesUntil([] { return TheReader().ImagesReceived() > 0; }));
    ASSERT_EQ(NextFrame(frame), FPRINT_OK);
    EXPECT_EQ(frame, image);
}

TEST_F(VirtualReader, CloseDuringACaptureReturnsAndTheReaderOpensAgain) {
    const Frame image = Impression(256, 360, 0, 0);
    ASSERT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
    EXPECT_EQ(TheReader().Close(), FPRINT_OK);
    Frame frame;
    EXPECT_EQ(NextFrame(frame), FPRINT_NOT_INITIALISED);
    ASSERT_EQ(TheReader().Init(), FPRINT_OK);
    VirtualReaderClient again;
    ASSERT_TRUE(again.Connect(environment_.Socket()));
    ASSERT_EQ(TheReader().BeginCapture(), FPRINT_OK);
    ASSERT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
    ASSERT_TRUE(again.SendImage(image, 256, 360));
    ASSERT_TRUE(FramesUntil([] { return TheReader().ImagesReceived() > 0; }));
    ASSERT_EQ(NextFrame(frame), FPRINT_OK);
    EXPECT_EQ(frame, image);
}

TEST_F(VirtualReader, CapturingPausesWhenNoFrameIsAskedForAndResumes) {
    ASSERT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
    // No frame asked for: after FPRINT_IDLE_SECONDS the capture is cancelled.
    const auto deadline = Clock::now() + kPatience;
    while (TheReader().WaitingForFinger() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(TheReader().WaitingForFinger());
    EXPECT_TRUE(FramesUntil([] { return TheReader().WaitingForFinger(); }));
}

TEST_F(VirtualReader, PassesBelongToTheirThread) {
    Frame frame;
    EXPECT_EQ(NextFrame(frame), FPRINT_OK);
    int other = 0;
    std::thread([&] {
        Frame f(IMAGE_BYTES);
        other = TheReader().GetFrame(f.data());
    }).join();
    EXPECT_EQ(other, FPRINT_NO_PASS);
    EXPECT_EQ(TheReader().EndCapture(), FPRINT_OK);
    EXPECT_EQ(NextFrame(frame), FPRINT_NO_PASS);
    EXPECT_EQ(TheReader().EndCapture(), FPRINT_NO_PASS);
}

// What each way a capture can fail means for the frames (the virtual
// reader cannot overheat, so "too hot" is checked here only).
TEST(FprintReader, CaptureErrorsBecomeCodes) {
    struct Case {
        GQuark domain;
        int code;
        int expected;
    } cases[] = {
        {FP_DEVICE_RETRY, FP_DEVICE_RETRY_GENERAL, FPRINT_OK},
        {FP_DEVICE_RETRY, FP_DEVICE_RETRY_TOO_SHORT, FPRINT_OK},
        {FP_DEVICE_RETRY, FP_DEVICE_RETRY_REMOVE_FINGER, FPRINT_OK},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, FPRINT_OK},
        {FP_DEVICE_ERROR, FP_DEVICE_ERROR_TOO_HOT, FPRINT_TOO_HOT},
        {FP_DEVICE_ERROR, FP_DEVICE_ERROR_REMOVED, FPRINT_REMOVED},
        {FP_DEVICE_ERROR, FP_DEVICE_ERROR_PROTO, FPRINT_DEVICE_FAILED},
        {FP_DEVICE_ERROR, FP_DEVICE_ERROR_GENERAL, FPRINT_DEVICE_FAILED},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, FPRINT_DEVICE_FAILED},
    };
    for (const Case &c : cases) {
        GError *error = g_error_new_literal(c.domain, c.code, "test");
        EXPECT_EQ(fprint::CaptureErrorCode(error), c.expected) << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(error);
    }
    EXPECT_EQ(fprint::CaptureErrorCode(nullptr), FPRINT_OK);
}

TEST(FprintReader, NoReaderIsMinusTwo) {
    ::setenv("FP_DRIVERS_WHITELIST", "virtual_image", 1);
    ::unsetenv("FP_VIRTUAL_IMAGE");
    EXPECT_EQ(TheReader().Init(), FPRINT_NO_DEVICE);
    std::string text;
    EXPECT_EQ(TheReader().Describe(text), FPRINT_NO_DEVICE);
    EXPECT_NE(text.find("no image-capable"), std::string::npos) << text;
    Frame frame(IMAGE_BYTES);
    EXPECT_EQ(TheReader().BeginCapture(), FPRINT_NOT_INITIALISED);
    EXPECT_EQ(TheReader().GetFrame(frame.data()), FPRINT_NOT_INITIALISED);
    EXPECT_EQ(TheReader().Close(), FPRINT_OK);
}

TEST(FprintReader, AReaderNamedThatIsNotThereIsMinusTwo) {
    VirtualReaderEnvironment environment;
    ::setenv("PYRANA_FPRINT_DEVICE", "uru4000", 1);
    EXPECT_EQ(TheReader().Init(), FPRINT_NO_DEVICE);
    EXPECT_NE(TheReader().ErrorText(FPRINT_NO_DEVICE).find("PYRANA_FPRINT_DEVICE=uru4000"), std::string::npos);
    ::setenv("PYRANA_FPRINT_DEVICE", "1", 1);
    EXPECT_EQ(TheReader().Init(), FPRINT_NO_DEVICE);
    ::setenv("PYRANA_FPRINT_DEVICE", "virtual_image", 1);
    EXPECT_EQ(TheReader().Init(), FPRINT_OK);
    ::setenv("PYRANA_FPRINT_DEVICE", "0", 1);
    EXPECT_EQ(TheReader().Init(), FPRINT_OK);
    ::unsetenv("PYRANA_FPRINT_DEVICE");
    TheReader().Close();
}

TEST(FprintReader, OpensAndClosesTwentyTimes) {
    VirtualReaderEnvironment environment;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(TheReader().Init(), FPRINT_OK) << "round " << i;
        ASSERT_EQ(TheReader().Close(), FPRINT_OK) << "round " << i;
    }
}

TEST(FprintReader, DescribesTheReaderBeforeAndAfterInit) {
    VirtualReaderEnvironment environment;
    std::string before, after;
    ASSERT_EQ(TheReader().Describe(before), FPRINT_OK);
    EXPECT_EQ(before.rfind("libfprint virtual_image (swipe): ", 0), 0u) << before;
    EXPECT_NE(before.find("256 x 360"), std::string::npos) << before;
    ASSERT_EQ(TheReader().Init(), FPRINT_OK);
    ASSERT_EQ(TheReader().Describe(after), FPRINT_OK);
    EXPECT_EQ(after, before);
    TheReader().Close();
}

TEST(FprintReader, RefusesACallerThatRunsGLibsDefaultContext) {
    VirtualReaderEnvironment environment;
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    EXPECT_EQ(TheReader().Init(), FPRINT_NO_ANSWER);
    EXPECT_NE(TheReader().ErrorText(FPRINT_NO_ANSWER).find("QT_NO_GLIB=1"), std::string::npos);
    g_main_context_release(g_main_context_default());
    EXPECT_EQ(TheReader().Init(), FPRINT_OK);
    TheReader().Close();
}

// A host whose own thread runs a GLib main loop on the default context.
TEST(FprintReader, RefusesToShareGLibsDefaultContextWithAHostLoop) {
    VirtualReaderEnvironment environment;
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    std::thread host([loop] { g_main_loop_run(loop); });
    const auto deadline = Clock::now() + kPatience;
    while (!g_main_loop_is_running(loop) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(TheReader().Init(), FPRINT_NO_ANSWER);
    EXPECT_NE(TheReader().ErrorText(FPRINT_NO_ANSWER).find("QT_NO_GLIB=1"), std::string::npos);
    g_main_loop_quit(loop);
    host.join();
    g_main_loop_unref(loop);
    EXPECT_EQ(TheReader().Init(), FPRINT_OK);
    TheReader().Close();
}

}  // namespace
