#include <gtest/gtest.h>

#include <cstring>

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
        EXPECT_EQ(state().previewThread.StartCount(), 0);
    } else {
        EXPECT_EQ(state().initialised, 1);
        EXPECT_EQ(state().previewThread.StartCount(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, InitialisationResults,
    ::testing::Values(InitResultCase{0, "初始化采集器失败!--:0"}, InitResultCase{-2, "初始化采集器失败!--:-2"},
                      InitResultCase{2, "初始化采集器失败!--:2"},
                      InitResultCase{1, "设备信息:AB; 算法信息:开发者代码:01,版本号:02"}));

TEST_F(Initialisation, AlgorithmFailureKeepsTheToolUninitialised) {
    fake().ScriptResult("FP_Begin", 1, 0);
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status, "初始化算法失败!");
    EXPECT_EQ(fake().Count("LIVESCAN_Close"), 0);  // the device stays open
    EXPECT_EQ(state().previewThread.StartCount(), 0);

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
    for (const auto &call : fake().Log()) {
        if (call.name.rfind("unload:", 0) == 0) continue;
        const bool shouldHold = call.name == "LIVESCAN_GetDesc" || call.name == "LIVESCAN_Init" ||
                                call.name == "LIVESCAN_GetVersion" || call.name == "LIVESCAN_GetFPRawData";
        EXPECT_EQ(call.lockHeld, shouldHold) << call.name;
    }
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
    EXPECT_EQ(state().previewThread.StartCount(), 2);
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

}  // namespace
