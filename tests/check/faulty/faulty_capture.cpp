// A capture library with one deliberate fault (chosen by a FAULT_... macro
// at build time); every other entry point is the real simulated scanner's,
// reached through the real library, so that exactly one promise is broken.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "components/capture_library.h"
#include "tests/check/faulty/faulty_platform.h"

namespace {

void *Real(const char *name) { return faulty::RealEntry(PYRANA_REAL_CAPTURE, name); }

#define REAL(name) reinterpret_cast<name##_t>(Real(#name))

[[maybe_unused]] std::atomic<bool> initialised{false};

// Adds a process number to the file named by PYRANA_FAULTY_HELPERS.
[[maybe_unused]] void RecordHelper(long helper) {
    if (const char *file = std::getenv("PYRANA_FAULTY_HELPERS"); file && helper > 0) {
        if (FILE *f = std::fopen(file, "a")) {
            std::fprintf(f, "%ld\n", helper);
            std::fclose(f);
        }
    }
}

// Share of 16 x 16 blocks with a ridge-like spread of gray levels.
[[maybe_unused]] double Busy(const unsigned char *image) {
    int blocks = 0, busy = 0;
    for (int by = 0; by + 16 <= IMAGE_HEIGHT; by += 16)
        for (int bx = 0; bx + 16 <= IMAGE_WIDTH; bx += 16) {
            double sum = 0, sum2 = 0;
            for (int y = by; y < by + 16; ++y)
                for (int x = bx; x < bx + 16; ++x) {
                    const double v = image[y * IMAGE_WIDTH + x];
                    sum += v;
                    sum2 += v * v;
                }
            ++blocks;
            busy += sum2 / 256 - (sum / 256) * (sum / 256) > 400;
        }
    return busy / static_cast<double>(blocks);
}

#if defined(FAULT_LOAD_HANG)
// The library's initialisation never ends: loading it does not return.
struct Initialisation {
    Initialisation() { faulty::WaitForever(); }
} initialisation;
#endif

#if defined(_WIN32) && (defined(FAULT_FORK_HELPER) || defined(FAULT_SETSID_HELPER))
// Windows has no fork: the helper is this library again, in a process of
// its own started through rundll32 (FaultyHelper below), as a vendor's
// library would start its own service program.
DWORD StartHelper(const wchar_t *entry, DWORD flags, bool waitForIt = false) {
    HMODULE self = nullptr;
    wchar_t library[MAX_PATH], system[MAX_PATH];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&StartHelper), &self) ||
        GetModuleFileNameW(self, library, MAX_PATH) == 0 || GetSystemDirectoryW(system, MAX_PATH) == 0)
        return 0;
    std::wstring program = std::wstring(system) + L"\\rundll32.exe";
    std::wstring command = L"\"" + program + L"\" \"" + library + L"\"," + entry;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A helper that asks to leave the check's job (the job allows no such
    // thing; then it is started inside it).
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi) &&
        !CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, flags & ~CREATE_BREAKAWAY_FROM_JOB, nullptr,
                        nullptr, &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    if (waitForIt) WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}
#endif

}  // namespace

extern "C" {

#if defined(_WIN32) && (defined(FAULT_FORK_HELPER) || defined(FAULT_SETSID_HELPER))
// rundll32's entry points: the helper runs for 100 s; the middle one starts
// a helper that leaves the job if it may, and goes at once.
PYRANA_EXPORT void CALLBACK FaultyHelperW(HWND, HINSTANCE, LPWSTR, int) { Sleep(100000); }
PYRANA_EXPORT void CALLBACK FaultyMiddleW(HWND, HINSTANCE, LPWSTR, int) {
    RecordHelper(static_cast<long>(StartHelper(L"FaultyHelper", CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS)));
}
#endif

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Init(void) {
#if defined(FAULT_CHATTER)
    // Diagnostics on standard output, in the shape of a verdict line.
    std::printf("  pass  capture.chatter  printed by the library\n");
    std::fflush(stdout);
#endif
#if defined(FAULT_FORK_HELPER) && defined(_WIN32)
    // A helper process that keeps running for a while after the call.
    RecordHelper(static_cast<long>(StartHelper(L"FaultyHelper", 0)));
#elif defined(FAULT_SETSID_HELPER) && defined(_WIN32)
    // A daemon-like helper: started by a process that is gone at once, and
    // asking to leave the check's job.
    StartHelper(L"FaultyMiddle", 0, /*waitForIt=*/true);
#elif defined(FAULT_FORK_HELPER)
    // A helper process that keeps running for a while after the call, with
    // a copy of every descriptor; its number is added to the file named by
    // PYRANA_FAULTY_HELPERS.
    const pid_t helper = fork();
    if (helper == 0) {
        sleep(100);
        _exit(0);
    }
    RecordHelper(helper);
#elif defined(FAULT_SETSID_HELPER)
    // A daemon-like helper: a session of its own (so out of the check's
    // process group), its parent gone at once (so no longer the check's
    // child); it would run for 100 s.
    const pid_t middle = fork();
    if (middle == 0) {
        setsid();
        const pid_t helper = fork();
        if (helper == 0) {
            sleep(100);
            _exit(0);
        }
        RecordHelper(helper);
        _exit(0);
    }
    if (middle > 0) waitpid(middle, nullptr, 0);
#endif
    const int r = REAL(LIVESCAN_Init)();
    initialised = r == 1;
    return r;
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Close(void) { return REAL(LIVESCAN_Close)(); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetChannelCount(void) { return REAL(LIVESCAN_GetChannelCount)(); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBright(int c, int v) { return REAL(LIVESCAN_SetBright)(c, v); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetContrast(int c, int v) { return REAL(LIVESCAN_SetContrast)(c, v); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetBright(int c, int *v) { return REAL(LIVESCAN_GetBright)(c, v); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetContrast(int c, int *v) { return REAL(LIVESCAN_GetContrast)(c, v); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetMaxImageSize(int c, int *w, int *h) { return REAL(LIVESCAN_GetMaxImageSize)(c, w, h); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetCaptWindow(int c, int *x, int *y, int *w, int *h) {
    return REAL(LIVESCAN_GetCaptWindow)(c, x, y, w, h);
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetCaptWindow(int c, int x, int y, int w, int h) {
#if defined(FAULT_THROWS)
    // A C++ library's exception let out through the C interface.
    if (c >= 0) throw std::runtime_error("capture window out of range");
#endif
    return REAL(LIVESCAN_SetCaptWindow)(c, x, y, w, h);
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Setup(void) {
#if defined(FAULT_SETUP_WAITS)
    // A settings dialog that waits for an operator; the library says it has none to offer.
    faulty::WaitForever();
#endif
    return REAL(LIVESCAN_Setup)();
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_BeginCapture(int c) {
#if defined(FAULT_BEFORE_INIT_OK)
    // Capture calls before LIVESCAN_Init answer 1 (the tool never makes them).
    if (!initialised) return 1;
#endif
    return REAL(LIVESCAN_BeginCapture)(c);
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPBmpData(int c, unsigned char *bmp) {
#if defined(FAULT_THREAD_CRASH)
    // A worker thread of the library's own crashes while the call waits for it.
    std::thread([] {
        volatile int *wild = nullptr;
        *wild = 1;
    }).detach();
    faulty::WaitForever();
#endif
    return REAL(LIVESCAN_GetFPBmpData)(c, bmp);
}
#if !defined(FAULT_MISSING_END_CAPTURE)
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_EndCapture(int c) {
#if defined(FAULT_BEFORE_INIT_OK)
    if (!initialised) return 1;
#endif
    return REAL(LIVESCAN_EndCapture)(c);
}
#endif
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_IsSupportSetup(void) {
#if defined(FAULT_SETUP_WAITS)
    return 0;
#endif
    return REAL(LIVESCAN_IsSupportSetup)();
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetVersion(void) { return REAL(LIVESCAN_GetVersion)(); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetErrorInfo(int code, char *text) { return REAL(LIVESCAN_GetErrorInfo)(code, text); }

#if !defined(FAULT_MISSING_ENTRY)
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBufferEmpty(unsigned char *image, unsigned char value) {
    return REAL(LIVESCAN_SetBufferEmpty)(image, value);
}
#endif

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetDesc(char *desc) {
#if defined(FAULT_DESC_TOO_LONG)
    // The description and one byte more.
    const int r = REAL(LIVESCAN_GetDesc)(desc);
    desc[CAPTURE_DESC_BYTES] = 0;
    return r;
#elif defined(FAULT_DESC_CONTROLS)
    // Terminal control sequences, markup and an unpaired surrogate: a text
    // the library may write, which the report must show as text.
    const char16_t text[] = u"\x1b[2J\x1b[1A\rpass <script>x</script> \x07\xD800!";
    desc[0] = 1;
    for (std::size_t i = 0; i < std::size(text); ++i) {
        desc[1 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        desc[2 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    return 1;
#elif defined(FAULT_DESC_UNTERMINATED)
    // Text to the last byte, no zero unit.
    desc[0] = 1;
    for (int i = 1; i < CAPTURE_DESC_BYTES; ++i) desc[i] = (i % 2) ? 'A' : 0x30;
    return 1;
#else
    return REAL(LIVESCAN_GetDesc)(desc);
#endif
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPRawData(int c, unsigned char *image) {
#if defined(FAULT_FRAME_SHORT) || defined(FAULT_FRAME_LONG)
    unsigned char frame[IMAGE_BYTES];
    const int r = REAL(LIVESCAN_GetFPRawData)(c, frame);
#if defined(FAULT_FRAME_SHORT)
    std::memcpy(image, frame, IMAGE_BYTES - 1);
#else
    std::memcpy(image, frame, IMAGE_BYTES);
    image[IMAGE_BYTES] = frame[IMAGE_BYTES - 1];
#endif
    return r;
#elif defined(FAULT_HANG_RAW) || defined(FAULT_CLOSE_HANG)
    // The 20th frame of a process never comes: only a run of 20 frames or
    // more (the frame-rate check's) gets there.
    static std::atomic<int> calls{0};
    if (++calls == 20) {
#if defined(FAULT_CLOSE_HANG) && defined(_WIN32)
        // ... and every handle but the standard three is closed first.
        const HANDLE standard[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
        for (std::uintptr_t h = 4; h < 4096; h += 4) {
            const HANDLE handle = reinterpret_cast<HANDLE>(h);
            DWORD type = 0;
            if (handle == standard[0] || handle == standard[1] || handle == standard[2]) continue;
            // Only pipes and files: the process's own events, threads and
            // keys are not the channel to the checker.
            type = GetFileType(handle);
            if (type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK) CloseHandle(handle);
        }
#elif defined(FAULT_CLOSE_HANG)
        // ... and every descriptor but the standard three is closed first.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
#endif
        faulty::WaitForever();
    }
    return REAL(LIVESCAN_GetFPRawData)(c, image);
#elif defined(FAULT_BLANK_FRAMES)
    // A reader with no finger on it: every frame the same flat white.
    const int r = REAL(LIVESCAN_GetFPRawData)(c, image);
    std::memset(image, 0xFF, IMAGE_BYTES);
    return r;
#elif defined(FAULT_FROZEN_FINGER)
    // The first frame that shows a finger, again and again: a still picture.
    static std::vector<unsigned char> frozen;
    const int r = REAL(LIVESCAN_GetFPRawData)(c, image);
    for (int tries = 0; frozen.empty() && r == 1 && tries < 400; ++tries) {
        if (Busy(image) >= 0.3) frozen.assign(image, image + IMAGE_BYTES);
        else REAL(LIVESCAN_GetFPRawData)(c, image);
    }
    if (!frozen.empty()) std::memcpy(image, frozen.data(), IMAGE_BYTES);
    return r;
#elif defined(FAULT_SLOW_FRAMES)
    // A slow device: one frame every 4.5 s.
    faulty::SleepMilliseconds(4500);
    return REAL(LIVESCAN_GetFPRawData)(c, image);
#else
#if defined(FAULT_BEFORE_INIT_OK)
    if (!initialised) {
        std::memset(image, 0xFF, IMAGE_BYTES);
        return 1;
    }
#endif
    return REAL(LIVESCAN_GetFPRawData)(c, image);
#endif
}

}  // extern "C"
