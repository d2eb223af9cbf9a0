#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "tests/support/fake_libraries.h"

using namespace testing_support;

namespace {

class Initialisation : public FakeLibraries {
protected:
    void SetDescription(std::initializer_list<std::pair<int, std::uint8_t>> bytes, std::uint8_t fill = 0) {
        std::lock_guard<std::mutex> guard(fake().mutex);
        std::fill(fake().description.begin(), fake().description.end(), fill);
        for (auto [i, b] : bytes) fake().description[i] = b;
    }
};

struct InitResultCase {
    int result;
    const char *status;
};

void PrintTo(const InitResultCase &c, std::ostream *os) { *os << "LIVESCAN_Init -> " << c.result; }

class InitialisationResults : public Initialisation, public ::testing::WithParamInterface<InitResultCase> {};

TEST_P(InitialisationResults, StatusLineShowsTheDeviceResult) {
    const auto c = GetParam();
    fake().ScriptResult("LIVESCAN_Init", 1, c.result);
    SetDescription({{1, 'A'}, {3, 'B'}});
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], c.status);
    if (c.result != 1) {
        EXPECT_EQ(fake().Count("LIVESCAN_GetVersion"), 0);
        EXPECT_EQ(fake().Count("FP_Begin"), 0);
        EXPECT_EQ(fake().Count("FP_GetVersion"), 0);
        EXPECT_EQ(state().initialised, 0);
        EXPECT_EQ(WorkersStarted(), 0);
    } else {
        EXPECT_EQ(state().initialised, 1);
        EXPECT_EQ(WorkersStarted(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, InitialisationResults,
    ::testing::Values(InitResultCase{0, "初始化采集器失败!--:0"}, InitResultCase{-2, "初始化采集器失败!--:-2"},
                      InitResultCase{2, "初始化采集器失败!--:2"},
                      InitResultCase{1, "设备信息:AB; 算法信息:开发者代码:01,版本号:02"}),
    [](const auto &info) {
        const int r = info.param.result;
        return r < 0 ? "Minus" + std::to_string(-r) : std::to_string(r);
    });

TEST_F(Initialisation, AlgorithmFailureKeepsTheToolUninitialised) {
    fake().ScriptResult("FP_Begin", 1, 0);
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status, "初始化算法失败!");
    EXPECT_EQ(fake().Count("LIVESCAN_Close"), 0);  // the device stays open
    EXPECT_EQ(WorkersStarted(), 0);

    workflow::ThreeShotTest();
    EXPECT_EQ(dialog.Form().status, "请先初始化!");
    EXPECT_EQ(fake().Count("LIVESCAN_BeginCapture"), 0);
    EXPECT_EQ(state().shotCount, 0);
}

struct DescriptionCase {
    const char *name;
    std::vector<std::pair<int, std::uint8_t>> bytes;
    std::uint8_t fill;
    std::string device;
};

void PrintTo(const DescriptionCase &c, std::ostream *os) { *os << c.name; }

class DescriptionBytes : public Initialisation, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionBytes, ShowInTheStatusLine) {
    const auto &c = GetParam();
    {
        std::lock_guard<std::mutex> guard(fake().mutex);
        std::fill(fake().description.begin(), fake().description.end(), c.fill);
        for (auto [i, b] : c.bytes) fake().description[i] = b;
    }
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status, "设备信息:" + c.device + "; 算法信息:开发者代码:01,版本号:02");
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, DescriptionBytes,
    ::testing::Values(
        DescriptionCase{"AB_whatever_byte0", {{0, 0xEE}, {1, 'A'}, {2, 0}, {3, 'B'}, {4, 0}}, 0, "AB"},
        DescriptionCase{"Empty", {{0, 'Z'}}, 0, ""},
        DescriptionCase{"Chinese", {{1, 0x07}, {2, 0x63}, {3, 0xB9}, {4, 0x7E}}, 0, "指纹"}),
    [](const auto &info) { return std::string(info.param.name); });

// Decodes UTF-8 into code points; false on any malformed sequence.
bool DecodeUtf8(const std::string &text, std::vector<char32_t> &out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + extra >= text.size()) return false;
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const char32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra]) return false;  // overlong
        out.push_back(cp);
        i += 1 + extra;
    }
    return true;
}

// Every version byte shows as the one character whose code it is: below
// 0x80 as itself, above as its Latin-1 character, and the status line stays
// valid UTF-8 whatever the library writes.
TEST_F(Initialisation, EveryVersionByteShowsAsItsOwnCharacter) {
    fake().ScriptResultFrom("LIVESCAN_BeginCapture", 1, -1);  // each worker leaves at once
    for (int byte = 1; byte < 256; ++byte) {
        {
            std::lock_guard<std::mutex> guard(fake().mutex);
            fake().version[0] = '0';
            fake().version[1] = '1';
            fake().version[2] = static_cast<std::uint8_t>(byte);
            fake().version[3] = 0xFF;
        }
        workflow::DeviceInitialisation();
        state().previewThread.Join();
        std::vector<char32_t> shown;
        ASSERT_TRUE(DecodeUtf8(dialog.controls[workflow::IDC_STATUS], shown)) << "byte " << byte;
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[shown.size() - 2], static_cast<char32_t>(byte)) << "byte " << byte;
        EXPECT_EQ(shown.back(), U'\u00FF');
    }
}

TEST_F(Initialisation, ZeroVersionByteEndsTheStatusText) {
    {
        std::lock_guard<std::mutex> guard(fake().mutex);
        const std::uint8_t v[4] = {0xB0, 0, '0', '2'};
        std::copy(v, v + 4, fake().version);
    }
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "设备信息:; 算法信息:开发者代码:\u00B0");
}

TEST_F(Initialisation, UnterminatedDescriptionEndsInsideTheBuffer) {
    // Units 0x4141 ('䅁') everywhere; byte 1023 differs and must never be read.
    {
        std::lock_guard<std::mutex> guard(fake().mutex);
        std::fill(fake().description.begin(), fake().description.end(), 0x41);
        fake().description[1023] = 0x42;
    }
    workflow::DeviceInitialisation();
    std::string expected;
    for (int i = 0; i < 511; ++i) expected += "\xE4\x85\x81";
    EXPECT_EQ(dialog.Form().status, "设备信息:" + expected + "; 算法信息:开发者代码:01,版本号:02");
}

TEST_F(Initialisation, DeviceLockIsHeldAroundExactlyTheThreeDeviceCalls) {
    fake().ScriptResult("LIVESCAN_BeginCapture", 1, -1);  // keep the worker out of the log
    workflow::DeviceInitialisation();
    state().previewThread.Join();
    std::set<long> holds;
    for (const auto &call : fake().Log()) {
        if (call.name.rfind("unload:", 0) == 0) continue;
        const bool shouldHold = call.name == "LIVESCAN_GetDesc" || call.name == "LIVESCAN_Init" ||
                                call.name == "LIVESCAN_GetVersion" || call.name == "LIVESCAN_GetFPRawData";
        EXPECT_EQ(call.lockHeld, shouldHold) << call.name;
        // Each held call has a hold of its own: one lock, one call, one unlock.
        if (call.lockHeld) {
            EXPECT_TRUE(holds.insert(call.lockHold).second) << call.name << " shares a hold";
        }
    }
    EXPECT_EQ(holds.size(), 3u);
    const auto names = fake().Names();
    const std::vector<std::string> head(names.begin(), names.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"LIVESCAN_GetDesc", "LIVESCAN_Init", "LIVESCAN_GetVersion", "FP_Begin",
                                              "FP_GetVersion"}));
}

TEST_F(Initialisation, SecondPressWhileAWorkerRunsLeavesExactlyOneWorker) {
    InitialiseAndWaitForPasses(3);
    ASSERT_TRUE(state().previewThread.Running());
    const auto gui = std::this_thread::get_id();
    workflow::DeviceInitialisation();
    EXPECT_TRUE(state().previewThread.Running());
    EXPECT_EQ(WorkersStarted(), 2);
    // The first worker had finished its pass and left before the second
    // press opened the device: no worker call between the press's first and
    // last device call.
    const auto log = fake().Log();
    std::size_t second = 0;
    int descs = 0;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].name == "LIVESCAN_GetDesc" && ++descs == 2) second = i;
    ASSERT_GT(second, 0u);
    EXPECT_EQ(log[second - 1].name, "LIVESCAN_EndCapture");
    for (std::size_t i = second; i < second + 5; ++i) EXPECT_EQ(log[i].thread, gui) << log[i].name;
    EXPECT_EQ(log[second + 4].name, "FP_GetVersion");
    EXPECT_EQ(fake().Count("LIVESCAN_Init"), 2);
}

TEST_F(Initialisation, RefreshReplacesTypedLimits) {
    dialog.Form().imageQualityLimit = "55";
    dialog.controls[workflow::IDC_IMAGE_QUALITY_LIMIT] = "99";  // typed after the last read
    fake().ScriptResult("LIVESCAN_Init", 1, -3);
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_IMAGE_QUALITY_LIMIT], "55");
}

// The library's own words for a failed initialisation go with the status
// text (the dialog shows them as its tooltip and description); the status
// text itself stays as it is.
TEST_F(Initialisation, FailedInitCarriesTheLibrarysTextForThatCode) {
#if defined(_WIN32)
    // A Windows library writes its text in the ANSI code page, which need not
    // hold Chinese (Wine's is 1252): words every code page spells alike.
    const std::string words = "device not connected (USB)";
#else
    const std::string words = "设备未连接 (USB)";
#endif
    fake().ScriptResult("LIVESCAN_Init", 1, -2);
    {
        std::lock_guard<std::mutex> guard(fake().mutex);
        fake().errorText = words;
    }
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "初始化采集器失败!--:-2");
    EXPECT_EQ(dialog.Form().statusDetail, words);
    const auto log = fake().Log();
    const auto info = std::find_if(log.begin(), log.end(), [](const auto &c) { return c.name == "LIVESCAN_GetErrorInfo"; });
    ASSERT_NE(info, log.end());
    EXPECT_EQ(info->args.at(0), -2);

    // The next status (here a successful press) takes the words away again.
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().statusDetail, "");
}

struct ErrorTextCase {
    const char *name;
    int result;          // what LIVESCAN_GetErrorInfo returns
    std::string written; // what it writes
    std::string detail;  // what the status line carries
};

void PrintTo(const ErrorTextCase &c, std::ostream *os) { *os << c.name; }

class ErrorTexts : public Initialisation, public ::testing::WithParamInterface<ErrorTextCase> {};

TEST_P(ErrorTexts, OnlyARealTextIsKeptAndNeverMoreThanTheBuffer) {
    const auto c = GetParam();
#if defined(_WIN32)
    if (std::string(c.name) == "NotUtf8")
        GTEST_SKIP() << "a Windows library writes the ANSI code page, where these bytes are characters";
#endif
    fake().ScriptResult("LIVESCAN_Init", 1, -5);
    fake().ScriptResult("LIVESCAN_GetErrorInfo", 1, c.result);
    {
        std::lock_guard<std::mutex> guard(fake().mutex);
        fake().errorText = c.written;
    }
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "初始化采集器失败!--:-5");
    EXPECT_EQ(dialog.Form().statusDetail, c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorTexts,
    ::testing::Values(ErrorTextCase{"Given", 1, "sensor not found", "sensor not found"},
                      ErrorTextCase{"CallFailed", 0, "sensor not found", ""},
                      ErrorTextCase{"Empty", 1, "", ""}, ErrorTextCase{"OnlySpaces", 1, "  \r\n", ""},
                      // A full buffer with no terminator ends at the buffer's end.
                      ErrorTextCase{"Unterminated", 1, std::string(CAPTURE_ERROR_TEXT_BYTES + 40, 'x'),
                                    std::string(CAPTURE_ERROR_TEXT_BYTES, 'x')},
                      // Bytes that are no UTF-8 are not passed on as they are.
                      ErrorTextCase{"NotUtf8", 1, "bad \xff\xfe byte \xe6\x96", "bad ?? byte ??"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Initialisation, LibraryWithoutErrorTextsLeavesTheStatusAlone) {
    workflow::ReleaseComponents(false);  // the complete fakes bound by SetUp go first
    Bind("partial");                     // lacks LIVESCAN_GetErrorInfo
    fake().ScriptResult("LIVESCAN_Init", 1, -2);
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "初始化采集器失败!--:-2");
    EXPECT_EQ(dialog.Form().statusDetail, "");
}

// A library that did not load: the status text stays as it always was,
// the loader's message goes with it and to the terminal.
TEST_F(Initialisation, LibraryThatDidNotLoadCarriesTheLoadersMessage) {
    workflow::ReleaseComponents(false);  // the complete fakes bound by SetUp go first
    ::testing::internal::CaptureStderr();
    Bind("missing");
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(terminal.find("PyranaDemo: ID_FprCap.dll was not loaded: "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("PyranaDemo: ID_Fpr.dll was not loaded: "), std::string::npos) << terminal;
    // The loader's message names the file it looked for.
    const std::string file = platform::ModuleFileName(components::kCaptureLibraryName);
    EXPECT_NE(terminal.find(file), std::string::npos) << terminal;
    EXPECT_NE(components::captureLibrary.loadError.find(file), std::string::npos);

    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "初始化采集器失败!--:0");
    EXPECT_EQ(dialog.Form().statusDetail, components::captureLibrary.loadError);
}

TEST_F(Initialisation, AlgorithmThatDidNotLoadCarriesTheLoadersMessage) {
    // A text file where the algorithm library should be: it exists, but the
    // loader refuses it, and says so.
    const std::string junk = ::testing::TempDir() + "pyrana-not-a-library.txt";
    { std::ofstream(junk) << "not a library\n"; }
    ASSERT_FALSE(platform::ChooseModuleFile(components::kAlgorithmLibraryName, junk).empty());
    workflow::ReleaseComponents(false);  // the fakes bound by SetUp go first
    ::testing::internal::CaptureStderr();
    Bind("complete");
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    platform::ChooseModuleFile(components::kAlgorithmLibraryName, "");
    std::remove(junk.c_str());
    EXPECT_NE(terminal.find("PyranaDemo: ID_Fpr.dll was not loaded: "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("pyrana-not-a-library.txt"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("ID_FprCap.dll"), std::string::npos) << terminal;

    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "初始化算法失败!");
    EXPECT_FALSE(dialog.Form().statusDetail.empty());
    EXPECT_EQ(dialog.Form().statusDetail, components::algorithmLibrary.loadError);
}

}  // namespace
