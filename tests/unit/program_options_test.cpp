// The program's command line, read by the parser both front ends share:
// which capture and algorithm library to load, help and version; no
// toolkit involved.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/module.h"
#include "res/dialog_resources.h"
#include "tests/support/fake_libraries.h"
#include "ui/shared/program_options.h"

namespace {

using ToolkitOption = program_options::ToolkitOption;
using Action = program_options::Options::Action;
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
    bool toolkitHelp = false;
    bool toolkit = true;  // the front end has toolkit options (Qt's below)
};

// A few of Qt's, as the Qt front end lets them through.
const ToolkitOption kToolkitOptions[] = {{"platform", true}, {"style", true}, {"reverse", false}};

void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, GivesTheActionAndTheChoices) {
    const ParseCase &c = GetParam();
    std::vector<std::string> arguments{"/usr/lib/pyranademo/PyranaDemo"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const program_options::Options options =
        program_options::Parse(arguments, c.toolkit ? std::span(kToolkitOptions) : std::span<const ToolkitOption>());
    EXPECT_STREQ(ActionName(options.action), ActionName(c.action)) << options.text;
    EXPECT_EQ(options.capture, c.capture);
    EXPECT_EQ(options.algorithm, c.algorithm);
    EXPECT_NE(options.text.find(c.textHas), std::string::npos) << options.text;
    EXPECT_EQ(options.toolkitHelp, c.toolkitHelp);
    if (c.action == Action::Run) {
        EXPECT_TRUE(options.text.empty());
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
        ParseCase{"HelpAllAsksForTheToolkitsOptions", {"--help-all"}, Action::Help, "", "", "--capture <path>", true},
        ParseCase{"HelpAllUnknownWithoutAToolkit", {"--help-all"}, Action::Error, "", "", "Unknown option 'help-all'", false, false},
        ParseCase{"HelpWinsOverAMistake", {"--bogus", "--help"}, Action::Help, "", "", "--capture"},
        ParseCase{"HelpWinsOverAWrongPath", {"--capture", "/no/such", "--help"}, Action::Help, "", "", "--capture"},
        ParseCase{"Version", {"--version"}, Action::Version, "", "", kVersionLine.c_str()},
        ParseCase{"VersionShort", {"-v"}, Action::Version, "", "", "PyranaDemo 1."},
        ParseCase{"CaptureWithoutValue", {"--capture"}, Action::Error, "", "", "Missing value after '--capture'"},
        ParseCase{"EmptyCapture", {"--capture="}, Action::Error, "", "", "--capture needs a library file or a folder"},
        ParseCase{"EmptyAlgorithm", {"--algorithm", ""}, Action::Error, "", "", "--algorithm needs"},
        ParseCase{"CaptureTwice", {"--capture", "/a", "--capture", "/b"}, Action::Error, "", "", "--capture given more than once"},
        ParseCase{"StrayArgument", {"/opt/reader"}, Action::Error, "", "", "Unexpected argument '/opt/reader'"},
        ParseCase{"AfterDoubleDashNoOptions", {"--", "--capture"}, Action::Error, "", "", "Unexpected argument '--capture'"},
        // A mistyped option is an error at once, not something a toolkit
        // might know: no toolkit has to start to say so.
        ParseCase{"UnknownOption", {"--captur", "/a"}, Action::Error, "", "", "Unknown option 'captur'"},
        ParseCase{"UnknownOptionWithValue", {"--captur=/a"}, Action::Error, "", "", "Unknown option 'captur'"},
        ParseCase{"UnknownSingleDash", {"-capture", "/a"}, Action::Error, "", "", "Unknown option 'capture'"},
        // The toolkit's own options are let through with their values.
        ParseCase{"ToolkitOptionWithItsValue", {"-platform", "offscreen", "--capture", "/a"}, Action::Run, "/a"},
        ParseCase{"ToolkitOptionTwoDashesAndEquals", {"--platform=xcb", "-style", "fusion", "-reverse", "--algorithm", "/b"},
                  Action::Run, "", "/b"},
        ParseCase{"ToolkitOptionThenAMistake", {"-platform", "offscreen", "--captur", "/a"}, Action::Error, "", "",
                  "Unknown option 'captur'"},
        ParseCase{"NoToolkitNoToolkitOptions", {"-platform", "offscreen"}, Action::Error, "", "",
                  "Unknown option 'platform'", false, false}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(CommandLine, HelpNamesTheProgramByItsFileName) {
    for (const char *program : {"/usr/lib/pyranademo/PyranaDemo", "C:\\Program Files\\PyranaDemo\\PyranaDemo.exe"}) {
        const std::string help = program_options::HelpText(program);
        EXPECT_EQ(help.rfind(std::string("Usage: ") + (std::string(program).find('\\') != std::string::npos ? "PyranaDemo.exe" : "PyranaDemo") + " [options]\n", 0), 0u) << help;
        for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
            end = help.find('\n', at);
            if (end == std::string::npos) end = help.size();
            EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
        }
    }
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
    program_options::Options options;
    options.capture = c.capture;
    options.algorithm = c.algorithm;
    std::string why;
    EXPECT_EQ(program_options::ChooseLibraries(options, &why), c.accepted) << why;
    EXPECT_EQ(platform::ChosenModuleFile("ID_FprCap.dll"), c.chosenCapture);
    EXPECT_EQ(platform::ChosenModuleFile("ID_Fpr.dll"), c.chosenAlgorithm);
    EXPECT_NE(why.find(c.whyHas), std::string::npos) << why;
    if (c.accepted) {
        EXPECT_TRUE(why.empty());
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
    program_options::Options options;
    options.capture = "complete";
    std::string why;
    EXPECT_TRUE(program_options::ChooseLibraries(options, &why)) << why;
    std::filesystem::current_path(before);
    EXPECT_EQ(platform::ChosenModuleFile("ID_FprCap.dll"), FakesFolder("complete") + "/libID_FprCap.so");
    platform::ChooseModuleFile("ID_FprCap.dll", "");
}

}  // namespace
