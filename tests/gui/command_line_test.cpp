// The dialog binds the libraries the program's options chose.
#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/module.h"
#include "res/resources.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/support/fake_libraries.h"
#include "ui/shared/program_options.h"

namespace {

using Action = program_options::Options::Action;
using testing_support::FakesFolder;

// The dialog binds what the options chose, and searches as before for a
// library no option names. The search folder stands for LD_LIBRARY_PATH and
// the folder beside the program.
struct BindCase {
    const char *name;
    const char *searchFolder;
    const char *capture;    // fakes variant, or "" for none
    const char *algorithm;
    const char *status;     // after 初始化采集器
};

void PrintTo(const BindCase &c, std::ostream *os) { *os << c.name; }

class ChosenLibraries : public gui_testing::Dialog, public ::testing::WithParamInterface<BindCase> {
protected:
    void TearDown() override {
        gui_testing::Dialog::TearDown();
        platform::ChooseModuleFile("ID_FprCap.dll", "");
        platform::ChooseModuleFile("ID_Fpr.dll", "");
    }
};

TEST_P(ChosenLibraries, DialogBindsThem) {
    const BindCase &c = GetParam();
    platform::SetModuleDirectory(FakesFolder(c.searchFolder));
    std::vector<std::string> arguments{"PyranaDemo"};
    if (*c.capture) arguments.insert(arguments.end(), {"--capture", FakesFolder(c.capture)});
    if (*c.algorithm) arguments.insert(arguments.end(), {"--algorithm", FakesFolder(c.algorithm) + "/libID_Fpr.so"});
    const program_options::Options options = program_options::Parse(arguments);
    ASSERT_EQ(options.action, Action::Run) << options.text;
    std::string why;
    ASSERT_TRUE(program_options::ChooseLibraries(options, &why)) << why;

    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(Text(1000).toStdString(), c.status);
    const bool captureBound = std::string(c.status).rfind("初始化采集器失败", 0) != 0;
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Init"), captureBound ? 1 : 0);
    QTest::mouseClick(Item<QPushButton>(1), Qt::LeftButton);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ChosenLibraries,
    ::testing::Values(
        BindCase{"BothChosenNothingToSearch", "missing", "complete", "complete",
                 "设备信息:; 算法信息:开发者代码:01,版本号:02"},
        BindCase{"CaptureChosenAlgorithmSearchedAndMissing", "missing", "complete", "", "初始化算法失败!"},
        BindCase{"AlgorithmChosenCaptureSearchedAndMissing", "missing", "", "complete", "初始化采集器失败!--:0"},
        BindCase{"NoOptionsSearchAsBefore", "complete", "", "", "设备信息:; 算法信息:开发者代码:01,版本号:02"}),
    [](const ::testing::TestParamInfo<BindCase> &info) { return std::string(info.param.name); });

}  // namespace
