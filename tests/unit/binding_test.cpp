#include <gtest/gtest.h>

#if defined(_WIN32)
#include "platform/windows_api.h"
#else
#include <dlfcn.h>
#endif

#include <filesystem>

#include "tests/support/fake_libraries.h"

using namespace testing_support;
using components::algorithmLibrary;
using components::captureLibrary;

namespace {

// A fake of the build by its Windows name: complete/libID_Fpr.so, complete/ID_Fpr.dll.
std::string FakeFile(const char *variant, const char *windowsName) {
    return FakesFolder(variant) + "/" + platform::ModuleFileName(windowsName);
}

// Whether the process holds that library now (without loading it).
bool Loaded(const char *variant, const char *windowsName) {
    const std::string path = FakeFile(variant, windowsName);
#if defined(_WIN32)
    return ::GetModuleHandleW(std::filesystem::path(path).make_preferred().c_str()) != nullptr;
#else
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
#endif
}

// Two names of one existing file.
bool SameFile(const std::string &a, const std::string &b) {
    std::error_code error;
    return !a.empty() && std::filesystem::equivalent(a, b, error);
}

std::vector<std::string> ReleaseLog() {
    std::vector<std::string> names;
    for (const auto &c : fakes::TheControl().Log())
        if (c.name == "FP_End" || c.name == "LIVESCAN_Close" || c.name.rfind("unload:", 0) == 0) names.push_back(c.name);
    return names;
}

class Binding : public FakeLibraries {};

TEST_F(Binding, CompleteLibrariesResolveEveryEntryAndReleaseInLoadOrder) {
    EXPECT_NE(algorithmLibrary.module, nullptr);
    EXPECT_NE(captureLibrary.module, nullptr);
    int resolved = 0;
#define COUNT_ALGORITHM(name) resolved += algorithmLibrary.name ? 1 : 0;
#define COUNT_CAPTURE(name) resolved += captureLibrary.name ? 1 : 0;
    PYRANA_ALGORITHM_ENTRIES(COUNT_ALGORITHM)
    PYRANA_CAPTURE_ENTRIES(COUNT_CAPTURE)
    EXPECT_EQ(resolved, 31);

    workflow::ReleaseComponents(true);
    EXPECT_EQ(ReleaseLog(), (std::vector<std::string>{"FP_End", "LIVESCAN_Close", "unload:ID_Fpr", "unload:ID_FprCap"}));
    EXPECT_FALSE(Loaded("complete", "ID_Fpr.dll"));
    EXPECT_FALSE(Loaded("complete", "ID_FprCap.dll"));
    // Released once in the process's life.
    workflow::ReleaseComponents(true);
    EXPECT_EQ(fake().Count("FP_End"), 1);
    EXPECT_EQ(fake().Count("LIVESCAN_Close"), 1);
}

TEST_F(Binding, LibrariesLackingEntryPointsNeverHaveThemCalled) {
    workflow::ReleaseComponents(false);
    Bind("partial");
    EXPECT_FALSE(algorithmLibrary.FP_End);
    EXPECT_FALSE(algorithmLibrary.FP_GenFeatureFromEmpty1);
    EXPECT_FALSE(captureLibrary.LIVESCAN_Close);
    EXPECT_FALSE(captureLibrary.LIVESCAN_GetErrorInfo);
    EXPECT_TRUE(captureLibrary.LIVESCAN_Init);

    // A missing entry behaves as a call that returned 0 and wrote nothing.
    std::vector<unsigned char> record(FEATURE_BYTES, 77);
    EXPECT_EQ(algorithmLibrary.FP_GenFeatureFromEmpty1(3, record.data()), 0);
    EXPECT_EQ(record, std::vector<unsigned char>(FEATURE_BYTES, 77));

    workflow::ReleaseComponents(true);
    EXPECT_EQ(ReleaseLog(), (std::vector<std::string>{"unload:ID_Fpr", "unload:ID_FprCap"}));
}

TEST_F(Binding, MissingLibrariesLeaveNullTablesAndNothingIsCalled) {
    workflow::ReleaseComponents(false);
    Bind("missing");
    EXPECT_EQ(algorithmLibrary.module, nullptr);
    EXPECT_EQ(captureLibrary.module, nullptr);
    EXPECT_FALSE(captureLibrary.LIVESCAN_Init);

    // The operator still gets an answer: the device did not initialise (0).
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status, "初始化采集器失败!--:0");
    EXPECT_FALSE(state().previewThread.Running());
    workflow::ReleaseComponents(true);
    EXPECT_TRUE(fake().Log().empty());
}

TEST_F(Binding, ReleaseLeavesLibrariesLoadedWhileAWorkerIsStuckInThem) {
    // A device that hangs inside a capture call for longer than release waits.
    std::atomic<bool> unblock{false};
    std::atomic<bool> stuck{false};
    fake().onCall = [&](const std::string &name) {
        if (name != "LIVESCAN_BeginCapture") return;
        stuck = true;
        while (!unblock.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    workflow::DeviceInitialisation();
    while (!stuck.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workflow::ReleaseComponents(false);
    EXPECT_EQ(fake().Count("FP_End"), 1);
    EXPECT_EQ(fake().Count("LIVESCAN_Close"), 1);
    EXPECT_TRUE(Loaded("complete", "ID_FprCap.dll"));
    EXPECT_TRUE(Loaded("complete", "ID_Fpr.dll"));
    unblock = true;
    EXPECT_TRUE(workflow::StopPreviewWorker(std::chrono::seconds(5)));
    components::UnloadComponents();
}

}  // namespace

// The operator's --capture/--algorithm choice: a file or a folder, loaded by
// its absolute path whatever folder the tests point the search at.
TEST_F(Binding, ChosenFilesAndFoldersWinOverTheSearch) {
    workflow::ReleaseComponents(false);
    const std::string partial = FakesFolder("partial");
    std::string why;
    EXPECT_TRUE(SameFile(platform::ChooseModuleFile("ID_FprCap.dll", partial, &why), FakeFile("partial", "ID_FprCap.dll")));
    EXPECT_TRUE(SameFile(platform::ChooseModuleFile("ID_Fpr.dll", partial + "/./" + platform::ModuleFileName("ID_Fpr.dll"), &why),
                         FakeFile("partial", "ID_Fpr.dll")));
    Bind("complete");
    EXPECT_TRUE(Loaded("partial", "ID_FprCap.dll"));
    EXPECT_FALSE(captureLibrary.LIVESCAN_Close);  // the partial fake lacks it
    EXPECT_FALSE(algorithmLibrary.FP_End);
    workflow::ReleaseComponents(false);

    platform::ChooseModuleFile("ID_FprCap.dll", "");
    platform::ChooseModuleFile("ID_Fpr.dll", "");
    EXPECT_EQ(platform::ChosenModuleFile("ID_Fpr.dll"), "");
    Bind("complete");
    EXPECT_TRUE(captureLibrary.LIVESCAN_Close);
}

TEST(ModuleChoice, RelativePathsBecomeAbsoluteAndMissingOnesAreRefused) {
    const std::string folder = FakesFolder("complete");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::string why;
    // A bare name would make the loader search its path; a choice never does.
    const std::string file = FakeFile("complete", "ID_Fpr.dll");
    const std::string chosen = platform::ChooseModuleFile("ID_Fpr.dll", platform::ModuleFileName("ID_Fpr.dll"), &why);
    EXPECT_TRUE(std::filesystem::path(chosen).is_absolute()) << chosen;
    EXPECT_TRUE(SameFile(chosen, file));
    EXPECT_EQ(platform::ChooseModuleFile("ID_Fpr.dll", "no-such.so", &why), "");
    EXPECT_NE(why.find("no-such.so"), std::string::npos);
    // A refused choice leaves the previous one in place.
    EXPECT_EQ(platform::ChosenModuleFile("ID_Fpr.dll"), chosen);
    EXPECT_EQ(platform::ChooseModuleFile("ID_FprCap.dll", PYRANA_FAKES_DIR, &why), "");  // folder without it
    std::filesystem::current_path(before);
    platform::ChooseModuleFile("ID_Fpr.dll", "");
}
