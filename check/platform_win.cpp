// The checker's parent on Windows.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "check/platform.h"
#include "check/text.h"

namespace check::platform {

const char *const kCaptureFile = "ID_FprCap.dll";
const char *const kAlgorithmFile = "ID_Fpr.dll";

namespace {

std::atomic<bool> interruptFlag{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
    interruptFlag = true;
    return TRUE;  // handled: the run ends its check and writes its files
}

// Without the closing full stop: it stands inside a sentence of ours.
std::string SystemError(DWORD code) {
    std::string text = SystemMessage(code);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string RegistryText(const wchar_t *key, const wchar_t *value) {
    wchar_t buffer[512];
    DWORD bytes = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) return {};
    std::string s = Narrow(buffer);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// Wine answers as the Windows it stands in for; it says so itself.
std::string WineVersion() {
    using Fn = const char *(__cdecl *)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto fn = ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version"))) : nullptr;
    return fn ? fn() : "";
}

RTL_OSVERSIONINFOW Version() {
    RTL_OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    using Fn = LONG(WINAPI *)(RTL_OSVERSIONINFOW *);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (const auto fn = ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr)
        fn(&v);
    return v;
}

const char *Machine() {
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "x86_64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_ARM64: return "arm64";
    default: return "unknown";
    }
}

}  // namespace

namespace {
UINT consoleCodePage = 0;
void RestoreCodePage() {
    if (consoleCodePage) SetConsoleOutputCP(consoleCodePage);
}
HANDLE StandardHandle(int stream) {
    return GetStdHandle(stream == 0 ? STD_INPUT_HANDLE : stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
}  // namespace

// A closed standard handle is no descriptor another handle could take here.
// On a console, the texts (UTF-8, a library's Chinese description among
// them) are shown as such, and the progress line's escape sequences act;
// the console gets its code page back at the end.
void OpenStandardStreams() {
    DWORD mode = 0;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) || GetConsoleMode(err, &mode)) {
        consoleCodePage = GetConsoleOutputCP();
        if (consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreCodePage);
        else consoleCodePage = 0;
    }
}

// A console, not merely a character device (the C runtime's _isatty says
// yes to NUL too, which would make a service's run wait for an operator).
bool IsTerminal(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(StandardHandle(stream), &mode) != 0;
}

std::size_t TerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) && info.srWindow.Right > info.srWindow.Left)
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left);
    return 79;
}

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return interruptFlag; }

void BecomeSubreaper() {}
void EndLeftovers(long) {}

std::string OsName() {
    std::string name = RegistryText(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName");
    if (name.empty()) name = "Windows";
    const std::string wine = WineVersion();
    if (!wine.empty()) name += " (Wine " + wine + ")";
    return name;
}

std::string Kernel() {
    const RTL_OSVERSIONINFOW v = Version();
    return "Windows NT " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
           std::to_string(v.dwBuildNumber) + " " + Machine();
}

std::string Cpu() {
    std::string cpu = RegistryText(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString");
    return cpu.empty() ? Machine() : cpu;
}

int Cores() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

std::string UtcNow() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    char b[32];
    std::snprintf(b, sizeof b, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return b;
}

namespace {

// A file of that name made new (never one that is there already) holding `bytes`.
bool WriteNew(const std::wstring &name, const std::string &bytes, DWORD &code) {
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        return false;
    }
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) {
            code = GetLastError();
            ok = false;
            break;
        }
        p += written;
        left -= written;
    }
    CloseHandle(h);
    if (!ok) DeleteFileW(name.c_str());
    return ok;
}

std::wstring RandomSuffix() {
    static std::mt19937 random(static_cast<unsigned>(GetTickCount64() ^ GetCurrentProcessId()));
    wchar_t b[16];
    std::swprintf(b, 16, L".%08x", static_cast<unsigned>(random()));
    return b;
}

}  // namespace

bool WriteWhole(const std::string &file, const std::string &bytes, std::string &error) {
    const std::wstring target = Widen(file);
    DWORD code = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::wstring temp = target + RandomSuffix();
        if (!WriteNew(temp, bytes, code)) {
            if (code == ERROR_FILE_EXISTS) continue;
            break;
        }
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        code = GetLastError();
        DeleteFileW(temp.c_str());
        break;
    }
    error = "cannot write " + file + ": " + SystemError(code);
    return false;
}

std::string TemporaryFile(const std::string &bytes) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return {};
    DWORD code = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::wstring name = std::wstring(folder) + L"pyrana-check" + RandomSuffix();
        if (WriteNew(name, bytes, code)) return Narrow(name);
        if (code != ERROR_FILE_EXISTS) break;
    }
    return {};
}

void RemoveFile(const std::string &file) { DeleteFileW(Widen(file).c_str()); }

}  // namespace check::platform
