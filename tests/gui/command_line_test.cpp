// The program's options: which capture and algorithm library the dialog
// binds, help and version.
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
#include "ui/command_line.h"

namespace {

using Action = command_line::Options::Action;
using testing_support::FakesFolder;

const char *ActionName(Action a) {
    switch (a) {
    case Action::Run: return "run";
    case Action::Help: return "help";
    case Action::Version: return "version";
    case Action::Error: return "error";
    }
    return "?";
}

struct ParseCase {
    const char *name;
    std::vector<const char *> arguments;  // after the program's name
    Action action;
    const char *capture = "";
    const char *algorithm = "";
    const char *textHas = "";  // part of the help, version or error text
    bool unknownOption = false;
    bool qtOptions = false;
};

void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, GivesTheActionAndTheChoices) {
    const ParseCase &c = GetParam();
    QStringList arguments{QStringLiteral("/usr/lib/pyranademo/PyranaDemo")};
    for (const char *a : c.arguments) arguments << QString::fromUtf8(a);
    const command_line::Options options = command_line::Parse(arguments);
    EXPECT_STREQ(ActionName(options.action), ActionName(c.action)) << options.text.toStdString();
    EXPECT_EQ(options.capture.toStdString(), c.capture);
    EXPECT_EQ(options.algorithm.toStdString(), c.algorithm);
    EXPECT_NE(options.text.toStdString().find(c.textHas), std::string::npos) << options.text.toStdString();
    EXPECT_EQ(options.unknownOption, c.unknownOption);
    EXPECT_EQ(options.qtOptions, c.qtOptions);
    if (c.action == Action::Run) {
        EXPECT_TRUE(options.text.isEmpty());
    }
}

const std::string kVersionLine = std::string("PyranaDemo ") + res::kVersion + "\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Parsing,
    ::testing::Values(
        ParseCase{"NoArgumentsSearchAsUsual", {}, Action::Run},
        ParseCase{"CaptureFolder", {"--capture", "/opt/reader"}, Action::Run, "/opt/reader"},
        ParseCase{"AlgorithmFileWithEquals", {"--algorithm=lib/libID_Fpr.so"}, Action::Run, "", "lib/libID_Fpr.so"},
        ParseCase{"BothInEitherOrder", {"--algorithm", "/b", "--capture", "/a"}, Action::Run, "/a", "/b"},
        ParseCase{"PathWithSpacesAndChinese", {"--capture", "/媒体/my reader"}, Action::Run, "/媒体/my reader"},
        ParseCase{"Help", {"--help"}, Action::Help, "", "", "--capture <path>"},
        ParseCase{"HelpNamesTheProgramAndBothOptions", {"-h"}, Action::Help, "", "", "Usage: PyranaDemo [options]"},
        ParseCase{"HelpListsAlgorithm", {"--help"}, Action::Help, "", "", "--algorithm <path>"},
        ParseCase{"HelpAllAsksForQtsOptions", {"--help-all"}, Action::Help, "", "", "--capture <path>", false, true},
        ParseCase{"HelpWinsOverAMistake", {"--bogus", "--help"}, Action::Help, "", "", "--capture"},
        ParseCase{"HelpWinsOverAWrongPath", {"--capture", "/no/such", "--help"}, Action::Help, "", "", "--capture"},
        ParseCase{"Version", {"--version"}, Action::Version, "", "", kVersionLine.c_str()},
        ParseCase{"VersionShort", {"-v"}, Action::Version, "", "", "PyranaDemo 1."},
        ParseCase{"CaptureWithoutValue", {"--capture"}, Action::Error, "", "", "--capture"},
        ParseCase{"EmptyCapture", {"--capture="}, Action::Error, "", "", "--capture needs a library file or a folder"},
        ParseCase{"EmptyAlgorithm", {"--algorithm", ""}, Action::Error, "", "", "--algorithm needs"},
        ParseCase{"CaptureTwice", {"--capture", "/a", "--capture", "/b"}, Action::Error, "", "", "--capture given more than once"},
        ParseCase{"StrayArgument", {"/opt/reader"}, Action::Error, "", "", "Unexpected argument '/opt/reader'"},
        ParseCase{"UnknownOption", {"--captur", "/a"}, Action::Error, "", "", "captur", true},
        // Qt's own option: unknown to us until QApplication has taken it out.
        ParseCase{"QtsPlatformOptionWaitsForQt", {"-platform", "offscreen"}, Action::Error, "", "", "", true}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(CommandLine, QtsOptionsTakenOutLeaveOursToRun) {
    // What QApplication leaves of "-platform offscreen --capture /a".
    const auto options = command_line::Parse({QStringLiteral("PyranaDemo"), QStringLiteral("--capture"), QStringLiteral("/a")});
    EXPECT_EQ(options.action, Action::Run);
    EXPECT_EQ(options.capture, QStringLiteral("/a"));
}

// Choosing: each path must name the library file or a folder that holds it.
struct ChoiceCase {
    const char *name;
    std::string capture, algorithm;      // given
    bool accepted;
    std::string chosenCapture, chosenAlgorithm;  // afterwards
    const char *whyHas = "";
};

void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

class Choosing : public ::testing::TestWithParam<ChoiceCase> {
protected:
    void TearDown() override {
        platform::ChooseModuleFile("ID_FprCap.dll", "");
        platform::ChooseModuleFile("ID_Fpr.dll", "");
    }
};

TEST_P(Choosing, HandsTheFilesToTheLoaderOrRefusesBoth) {
    const ChoiceCase &c = GetParam();
    command_line::Options options;
    options.capture = QString::fromStdString(c.capture);
    options.algorithm = QString::fromStdString(c.algorithm);
    QString why;
    EXPECT_EQ(command_line::ChooseLibraries(options, &why), c.accepted) << why.toStdString();
    EXPECT_EQ(platform::ChosenModuleFile("ID_FprCap.dll"), c.chosenCapture);
    EXPECT_EQ(platform::ChosenModuleFile("ID_Fpr.dll"), c.chosenAlgorithm);
    EXPECT_NE(why.toStdString().find(c.whyHas), std::string::npos) << why.toStdString();
    if (c.accepted) {
        EXPECT_TRUE(why.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Choosing,
    ::testing::Values(
        ChoiceCase{"NeitherKeepsTheSearch", "", "", true, "", ""},
        ChoiceCase{"Folders", FakesFolder("complete"), FakesFolder("partial"), true,
                   FakesFolder("complete") + "/libID_FprCap.so", FakesFolder("partial") + "/libID_Fpr.so"},
        ChoiceCase{"Files", FakesFolder("partial") + "/libID_FprCap.so", FakesFolder("complete") + "/./libID_Fpr.so", true,
                   FakesFolder("partial") + "/libID_FprCap.so", FakesFolder("complete") + "/libID_Fpr.so"},
        ChoiceCase{"OnlyCapture", FakesFolder("complete"), "", true, FakesFolder("complete") + "/libID_FprCap.so", ""},
        ChoiceCase{"FolderWithoutTheLibrary", FakesFolder("missing"), "", false, "", "",
                   "--capture " PYRANA_FAKES_DIR "/missing: neither a library file nor a folder that holds libID_FprCap.so"},
        ChoiceCase{"NoSuchFile", "", "/no/such/libID_Fpr.so", false, "", "", "--algorithm /no/such/libID_Fpr.so"},
        // A good capture choice is not kept when the algorithm one fails:
        // the program stops, and nothing half-chosen stays behind.
        ChoiceCase{"OneWrongRefusesBoth", FakesFolder("complete"), FakesFolder("missing"), false, "", "",
                   "libID_Fpr.so"}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

TEST(CommandLine, RelativePathsAreChosenAsAbsoluteFiles) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(PYRANA_FAKES_DIR);
    command_line::Options options;
    options.capture = QStringLiteral("complete");
    QString why;
    EXPECT_TRUE(command_line::ChooseLibraries(options, &why)) << why.toStdString();
    std::filesystem::current_path(before);
    EXPECT_EQ(platform::ChosenModuleFile("ID_FprCap.dll"), FakesFolder("complete") + "/libID_FprCap.so");
    platform::ChooseModuleFile("ID_FprCap.dll", "");
}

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
    QStringList arguments{QStringLiteral("PyranaDemo")};
    if (*c.capture) arguments << QStringLiteral("--capture") << QString::fromStdString(FakesFolder(c.capture));
    if (*c.algorithm)
        arguments << QStringLiteral("--algorithm") << QString::fromStdString(FakesFolder(c.algorithm) + "/libID_Fpr.so");
    const command_line::Options options = command_line::Parse(arguments);
    ASSERT_EQ(options.action, Action::Run) << options.text.toStdString();
    QString why;
    ASSERT_TRUE(command_line::ChooseLibraries(options, &why)) << why.toStdString();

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
