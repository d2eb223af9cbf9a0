// The MSI as a user meets it: installed silently with msiexec, its files,
// Start-menu shortcut and Add/Remove Programs entry checked through the
// system's own calls, the installed PyranaDemo.exe driven through a full
// cycle, a newer package over an older one, an older one refused over a
// newer one, and uninstalling leaving nothing of ours. Run by
// installer_test.sh, which builds the packages and a fresh Wine prefix and
// names them here through the environment:
//   PYRANA_MSI_NEW, PYRANA_MSI_OLD   the build's package and an older one
//   PYRANA_MSI_REBUILD               the build packed again (a new product code)
//   PYRANA_MSI_VERSION               the build's package version
//   PYRANA_UPGRADE_CODE              the packages' upgrade code
//   PYRANA_BIN                       the build's bin/ (what must be installed)
//   PYRANA_DIALOG_DRIVER             dialog_driver_tests.exe
#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::wstring Env(const wchar_t *name) {
    wchar_t value[2048] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 2048);
    return length > 0 && length < 2048 ? std::wstring(value) : std::wstring();
}

std::string Bytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a command line to its end; its exit code, or -1 when it did not start.
long RunToEnd(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return -1;
    WaitForSingleObject(info.hProcess, 300000);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<long>(code);
}

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Where the package puts our files: ProgramFiles64Folder for x64 and
// ProgramFilesFolder for x86, which is what this process, built for the
// same architecture, gets as its Program Files.
fs::path InstallDir() { return fs::path(Folder(CSIDL_PROGRAM_FILES)) / L"PyranaDemo"; }

// A per-machine package puts its shortcut in the all-users Start menu;
// Wine's msi resolves ProgramMenuFolder to the user's. Either is ours.
std::vector<fs::path> ShortcutPlaces(const std::wstring &productName) {
    const std::wstring name = productName + L".lnk";
    return {fs::path(Folder(CSIDL_COMMON_PROGRAMS)) / name, fs::path(Folder(CSIDL_PROGRAMS)) / name};
}

// The products installed under our upgrade code.
std::vector<std::wstring> RelatedProducts(const std::wstring &upgradeCode) {
    std::vector<std::wstring> found;
    for (DWORD i = 0;; ++i) {
        wchar_t code[39] = {};
        if (MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, i, code) != ERROR_SUCCESS) break;
        found.push_back(code);
    }
    return found;
}

std::wstring ProductInfo(const std::wstring &product, const wchar_t *property) {
    wchar_t value[1024] = {};
    DWORD size = 1024;
    if (MsiGetProductInfoW(product.c_str(), property, value, &size) != ERROR_SUCCESS) return L"<none>";
    return value;
}

std::wstring UninstallValue(const std::wstring &product, const wchar_t *name) {
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return L"<none>";
    return value;
}

bool UninstallKeyExists(const std::wstring &product) {
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// What a shortcut starts and which icon it shows.
struct Link {
    std::wstring target, icon;
};
Link ReadLink(const fs::path &file) {
    Link link;
    IShellLinkW *shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&shell))))
        return link;
    IPersistFile *persist = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist)))) {
        if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, 0))) link.target = path;
            wchar_t icon[MAX_PATH] = {};
            int index = 0;
            if (SUCCEEDED(shell->GetIconLocation(icon, MAX_PATH, &index))) link.icon = icon;
        }
        persist->Release();
    }
    shell->Release();
    return link;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        newMsi_ = Env(L"PYRANA_MSI_NEW");
        oldMsi_ = Env(L"PYRANA_MSI_OLD");
        rebuildMsi_ = Env(L"PYRANA_MSI_REBUILD");
        version_ = Env(L"PYRANA_MSI_VERSION");
        upgradeCode_ = Env(L"PYRANA_UPGRADE_CODE");
        bin_ = Env(L"PYRANA_BIN");
        if (newMsi_.empty() || oldMsi_.empty() || rebuildMsi_.empty() || version_.empty() || upgradeCode_.empty() || bin_.empty())
            GTEST_SKIP() << "run through installer_test.sh, which builds the packages and names them";
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Every case starts with nothing of ours installed.
        ASSERT_TRUE(RelatedProducts(upgradeCode_).empty()) << "a product from an earlier case is still installed";
        ASSERT_FALSE(fs::exists(InstallDir()));
    }
    void TearDown() override {
        if (upgradeCode_.empty()) return;  // skipped before anything was done
        // Whatever a failed case left installed goes, so the next starts clean.
        for (const auto &product : RelatedProducts(upgradeCode_)) RunToEnd(L"msiexec /x " + product + L" /qn");
        CoUninitialize();
    }

    // msiexec's exit code; its verbose log, for a failure's message.
    long Msiexec(const std::wstring &action, const std::wstring &package) {
        log_ = fs::temp_directory_path() / L"pyranademo-msiexec.log";
        std::error_code ec;
        fs::remove(log_, ec);
        return RunToEnd(L"msiexec " + action + L" \"" + package + L"\" /qn /l*v \"" + log_.wstring() + L"\"");
    }
    std::string Log() const {
        const std::string text = Bytes(log_);  // UTF-16 or ANSI; the tail is what helps
        std::string plain;
        for (char c : text)
            if (c != '\0') plain += c;
        return plain.size() > 4000 ? plain.substr(plain.size() - 4000) : plain;
    }

    // The files the build's package holds (pyrana-check.exe once the build has it).
    std::set<std::wstring> PackagedNames() const {
        std::set<std::wstring> names{L"PyranaDemo.exe", L"ID_FprCap.dll", L"ID_Fpr.dll", L"wsq.exe"};
        if (fs::exists(fs::path(bin_) / L"pyrana-check.exe")) names.insert(L"pyrana-check.exe");
        return names;
    }
    std::set<std::wstring> InstalledNames() const {
        std::set<std::wstring> names;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(InstallDir(), ec)) names.insert(entry.path().filename().wstring());
        return names;
    }
    // Exactly the build's files are installed, byte for byte.
    void ExpectTheBuildsFiles() const {
        EXPECT_EQ(InstalledNames(), PackagedNames());
        for (const auto &name : PackagedNames())
            EXPECT_TRUE(Bytes(InstallDir() / name) == Bytes(fs::path(bin_) / name)) << fs::path(name).string();
    }
    std::wstring OnlyProduct() const {
        const auto products = RelatedProducts(upgradeCode_);
        EXPECT_EQ(products.size(), 1u);
        return products.empty() ? L"" : products.front();
    }
    void ExpectNothingLeft(const std::wstring &product) const {
        EXPECT_FALSE(fs::exists(InstallDir())) << InstallDir().string();
        for (const auto &place : ShortcutPlaces(ProductName())) EXPECT_FALSE(fs::exists(place)) << place.string();
        EXPECT_TRUE(RelatedProducts(upgradeCode_).empty());
        EXPECT_FALSE(UninstallKeyExists(product));
    }
    std::wstring ProductName() const { return sizeof(void *) == 8 ? L"PyranaDemo" : L"PyranaDemo (x86)"; }

    std::wstring newMsi_, oldMsi_, rebuildMsi_, version_, upgradeCode_, bin_;
    fs::path log_;
};

TEST_F(Installer, InstallsFilesShortcutAndUninstallEntryThenUninstallsEverything) {
    ASSERT_EQ(Msiexec(L"/i", newMsi_), 0) << Log();
    ExpectTheBuildsFiles();
    const std::wstring product = OnlyProduct();
    ASSERT_FALSE(product.empty());

    // Add/Remove Programs: name, publisher, version, how to uninstall, icon.
    EXPECT_EQ(UninstallValue(product, L"DisplayName"), ProductName());
    EXPECT_EQ(UninstallValue(product, L"Publisher"), L"The PyranaDemo developers");
    EXPECT_EQ(UninstallValue(product, L"DisplayVersion"), version_);
    EXPECT_NE(UninstallValue(product, L"UninstallString").find(L"/X" + product), std::wstring::npos);
    EXPECT_EQ(ProductInfo(product, L"VersionString"), version_);
    const std::wstring productIcon = ProductInfo(product, L"ProductIcon");
    EXPECT_TRUE(fs::is_regular_file(productIcon)) << fs::path(productIcon).string();
    EXPECT_EQ(Bytes(productIcon).substr(0, 4), std::string("\0\0\1\0", 4)) << "not an icon file";

    // The Start-menu shortcut starts the installed program, with its icon.
    fs::path shortcut;
    for (const auto &place : ShortcutPlaces(ProductName()))
        if (fs::exists(place)) shortcut = place;
    ASSERT_FALSE(shortcut.empty()) << "no " << fs::path(ProductName()).string() << ".lnk in the Start menu";
    const Link link = ReadLink(shortcut);
    EXPECT_TRUE(fs::equivalent(link.target, InstallDir() / L"PyranaDemo.exe")) << fs::path(link.target).string();
    EXPECT_TRUE(fs::is_regular_file(link.icon)) << fs::path(link.icon).string();

    // The installed program, with the installed DLLs beside it, passes the
    // same drive as the build's: a full cycle, then the exit button.
    const std::wstring driver = Env(L"PYRANA_DIALOG_DRIVER");
    if (!driver.empty()) {
        SetEnvironmentVariableW(L"PYRANA_DRIVEN_PROGRAM", (InstallDir() / L"PyranaDemo.exe").c_str());
        EXPECT_EQ(RunToEnd(L"\"" + driver + L"\" --gtest_filter=Driven.FullCycleThenExitEndsTheProgram"), 0);
        SetEnvironmentVariableW(L"PYRANA_DRIVEN_PROGRAM", nullptr);
    } else {
        ADD_FAILURE() << "PYRANA_DIALOG_DRIVER not given";
    }

    ASSERT_EQ(Msiexec(L"/x", newMsi_), 0) << Log();
    ExpectNothingLeft(product);
    EXPECT_FALSE(fs::exists(productIcon)) << "the icon kept for Add/Remove Programs is left";
}

// The older package ships a pyrana-check.exe and files whose bytes differ
// from the build's: after the upgrade only the build's files are there,
// under one product of the new version, and uninstalling that one product
// leaves nothing.
TEST_F(Installer, NewerVersionReplacesOlder) {
    ASSERT_EQ(Msiexec(L"/i", oldMsi_), 0) << Log();
    const std::wstring oldProduct = OnlyProduct();
    ASSERT_TRUE(fs::exists(InstallDir() / L"pyrana-check.exe"));
    ASSERT_FALSE(Bytes(InstallDir() / L"PyranaDemo.exe") == Bytes(fs::path(bin_) / L"PyranaDemo.exe"));

    ASSERT_EQ(Msiexec(L"/i", newMsi_), 0) << Log();
    const std::wstring product = OnlyProduct();
    EXPECT_NE(product, oldProduct);
    EXPECT_EQ(ProductInfo(product, L"VersionString"), version_);
    EXPECT_FALSE(UninstallKeyExists(oldProduct));
    ExpectTheBuildsFiles();

    ASSERT_EQ(Msiexec(L"/x", newMsi_), 0) << Log();
    ExpectNothingLeft(product);
}

// Every build is a product of its own: a rebuild of the installed version
// replaces it rather than landing beside it as a second entry.
TEST_F(Installer, RebuildOfTheSameVersionReplacesIt) {
    ASSERT_EQ(Msiexec(L"/i", newMsi_), 0) << Log();
    const std::wstring first = OnlyProduct();
    ASSERT_EQ(Msiexec(L"/i", rebuildMsi_), 0) << Log();
    const std::wstring product = OnlyProduct();
    EXPECT_NE(product, first);
    EXPECT_FALSE(UninstallKeyExists(first));
    ExpectTheBuildsFiles();
    ASSERT_EQ(Msiexec(L"/x", rebuildMsi_), 0) << Log();
    ExpectNothingLeft(product);
}

// An older package over a newer one is refused and changes nothing.
TEST_F(Installer, OlderVersionIsRefusedOverNewer) {
    ASSERT_EQ(Msiexec(L"/i", newMsi_), 0) << Log();
    const std::wstring product = OnlyProduct();
    EXPECT_NE(Msiexec(L"/i", oldMsi_), 0);
    EXPECT_EQ(RelatedProducts(upgradeCode_), std::vector<std::wstring>{product});
    ExpectTheBuildsFiles();
    ASSERT_EQ(Msiexec(L"/x", newMsi_), 0) << Log();
    ExpectNothingLeft(product);
}

}  // namespace
