// The checker's isolation on Windows (run under Wine): each case starts this
// program again as a check's child, which does one thing a faulty library
// might do inside a named call; the parent reads the channel as the checker
// does and must learn which call, on which thread, ended how.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "check/child_process.h"
#include "check/guarded_buffer.h"
#include "check/libraries.h"
#include "check/text.h"
#include "check/trace.h"

namespace {

using namespace check;

// The DLL whose DllMain misbehaves, beside this program.
std::string FaultDll() {
    const std::string self = ChildProcess::SelfPath();
    return self.substr(0, self.find_last_of("\\/") + 1) + PYRANA_DLLMAIN_FAULT_NAME;
}

volatile int sink = 0;

// Recursion the compiler cannot turn into a loop.
int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return Recurse(depth + 1) + frame[0];
}

// A thread of the library's own, which the check knows nothing of.
DWORD WINAPI CrashingThread(void *) {
    *static_cast<volatile int *>(nullptr) = 1;
    return 0;
}

[[noreturn]] void Throw() { throw std::runtime_error("out of a C interface"); }

// The child's side: one scenario, then (if it got that far) a result.
int RunScenario(const std::string &what, int channel) {
    trace::Open(channel);
    trace::InstallCrashHandler();
    trace::Slot();
    if (what == "ok") {
        trace::Enter("LIVESCAN_Init");
        trace::Leave();
        trace::Result("{\"verdict\":\"pass\"}");
    } else if (what == "access") {
        trace::Enter("LIVESCAN_GetFPRawData");
        *static_cast<volatile int *>(nullptr) = 1;
    } else if (what == "overflow") {
        trace::Enter("FP_FeatureExtract");
        sink = Recurse(0);
    } else if (what == "illegal") {
        trace::Enter("FP_GetQualityScore");
        __builtin_trap();
    } else if (what == "abort") {
        trace::Enter("LIVESCAN_Close");
        std::abort();
    } else if (what == "throw") {
        trace::Enter("FP_Begin");
        Throw();
    } else if (what == "foreign-throw") {
        trace::Enter("FP_End");
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);  // a C++ exception of another compiler
    } else if (what == "heap") {
        trace::Enter("FP_FeatureMatch");
        RaiseException(0xC0000374, EXCEPTION_NONCONTINUABLE, 0, nullptr);  // as the heap reports its corruption
    } else if (what == "overrun") {
        GuardedBuffer desc(1024);
        trace::Enter("LIVESCAN_GetDesc");
        desc.data()[1024] = 1;  // one past the end
    } else if (what == "read-only") {
        GuardedBuffer image(4096 + 17);
        image.SetReadOnly(true);
        sink = image.data()[4096 + 16];  // reading is fine
        trace::Enter("FP_FeatureExtract");
        image.data()[0] = 1;
    } else if (what == "read-past") {
        GuardedBuffer image(300);
        image.SetReadOnly(true);
        trace::Enter("FP_GetQualityScore");
        sink = image.data()[300];
    } else if (what == "second-thread") {
        trace::Enter("LIVESCAN_BeginCapture");
        std::thread([] {
            trace::Slot();
            trace::Enter("FP_FeatureExtract");
            *static_cast<volatile int *>(nullptr) = 1;
        }).join();
    } else if (what == "library-thread") {
        trace::Enter("LIVESCAN_Init");
        HANDLE t = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
    } else if (what == "overflow-thread") {
        trace::Enter("LIVESCAN_BeginCapture");
        std::thread([] {
            trace::Slot();
            trace::Enter("FP_GetQualityScore");
            sink = Recurse(0);
        }).join();
    } else if (what == "hang") {
        trace::Enter("LIVESCAN_GetFPRawData");
        Sleep(INFINITE);
    } else if (what == "grandchild") {
        // A process the library starts, which would outlive its check.
        std::wstring line(L"\"");
        line += Widen(ChildProcess::SelfPath());
        line += L"\" --child sleep -1";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
        trace::Result(std::to_string(pi.dwProcessId));
    } else if (what == "sleep") {
        Sleep(INFINITE);
    } else if (what == "dllmain") {
        CaptureLib capture;
        if (!Load(capture, FaultDll())) {
            trace::Result("error " + capture.error);
        } else {
            trace::Result(std::string(capture.LIVESCAN_GetVersion ? "version " : "no version ") +
                          std::to_string(capture.LIVESCAN_GetVersion ? capture.LIVESCAN_GetVersion() : -1) + " from " +
                          capture.path);
        }
    } else if (what == "missing-dll") {
        AlgorithmLib algorithm;
        trace::Result(Load(algorithm, "C:\\no\\such\\ID_Fpr.dll") ? "loaded" : "error " + algorithm.error);
    } else {
        return 2;
    }
    return 0;
}

// What the parent learnt of one child.
struct Outcome {
    std::map<int, std::string> open;  // slot -> call still open at the end
    bool crashed = false;
    int crashSlot = 0;
    unsigned crashCode = 0;
    std::string result;
    bool gotResult = false;
    bool killedForHang = false;
    std::string hungCall;
    ChildExit exit;
    double seconds = 0;
};

Outcome RunChecked(const std::string &scenario, double callLimit = 5, const char *dllmainFault = "") {
    SetEnvironmentVariableA("PYRANA_DLLMAIN_FAULT", dllmainFault);
    Outcome o;
    ChildProcess child;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(child.Start(ChildProcess::SelfPath(), {"--child", scenario, ChildProcess::kChannelArgument}, error)) << error;
    std::map<int, std::chrono::steady_clock::time_point> since;
    std::string pending;
    const auto handle = [&](const std::string &line) {
        if (line.size() < 2) return;
        const std::string rest = line.substr(2);
        if (line[0] == 'C') {
            const int slot = std::atoi(rest.c_str());
            o.open[slot] = rest.substr(rest.find(' ') + 1);
            since[slot] = std::chrono::steady_clock::now();
        } else if (line[0] == 'R') {
            o.open.erase(std::atoi(rest.c_str()));
        } else if (line[0] == 'S') {
            o.crashed = std::sscanf(rest.c_str(), "%d %u", &o.crashSlot, &o.crashCode) == 2;
        } else if (line[0] == 'J') {
            o.result = rest;
            o.gotResult = true;
        }
    };
    const auto drain = [&](int ms) {
        const bool more = child.Read(pending, ms);
        for (std::size_t at; (at = pending.find('\n')) != std::string::npos; pending.erase(0, at + 1)) handle(pending.substr(0, at));
        return more;
    };
    for (;;) {
        drain(50);
        if (child.Ended()) {
            child.EndAll();
            while (drain(0) && !pending.empty()) {
            }
            drain(0);
            break;
        }
        for (const auto &[slot, call] : o.open) {
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - since[slot]).count() > callLimit) {
                o.killedForHang = true;
                o.hungCall = call;
            }
        }
        if (o.killedForHang) {
            child.EndAll();
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            ADD_FAILURE() << scenario << ": the child neither ended nor hung in a call";
            child.EndAll();
            break;
        }
    }
    o.exit = child.Wait();
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

TEST(WindowsIsolation, AGoodChildReportsItsResult) {
    const Outcome o = RunChecked("ok");
    EXPECT_TRUE(o.gotResult);
    EXPECT_EQ(o.result, "{\"verdict\":\"pass\"}");
    EXPECT_TRUE(o.open.empty());
    EXPECT_FALSE(o.crashed);
    EXPECT_EQ(o.exit.kind, ChildExit::Exited);
    EXPECT_EQ(o.exit.code, 0u);
}

// Each fault is reported by the child itself with the call it was in.
TEST(WindowsIsolation, CrashesNameTheOpenCallAndThread) {
    struct Case {
        const char *scenario;
        unsigned code;
        int slot;
        const char *call;
    };
    const Case cases[] = {
        {"access", 0xC0000005, 0, "LIVESCAN_GetFPRawData"},
        {"overflow", 0xC00000FD, 0, "FP_FeatureExtract"},
        {"illegal", 0xC000001D, 0, "FP_GetQualityScore"},
        {"abort", 0x40000015, 0, "LIVESCAN_Close"},
        {"throw", 0x40000015, 0, "FP_Begin"},  // uncaught: std::terminate, which aborts
        {"foreign-throw", 0xE06D7363, 0, "FP_End"},
        {"heap", 0xC0000374, 0, "FP_FeatureMatch"},
        {"overrun", 0xC0000005, 0, "LIVESCAN_GetDesc"},
        {"read-only", 0xC0000005, 0, "FP_FeatureExtract"},
        {"read-past", 0xC0000005, 0, "FP_GetQualityScore"},
        {"second-thread", 0xC0000005, 1, "FP_FeatureExtract"},
        {"overflow-thread", 0xC00000FD, 1, "FP_GetQualityScore"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        const Outcome o = RunChecked(c.scenario);
        EXPECT_FALSE(o.gotResult);
        ASSERT_TRUE(o.crashed) << "no crash report; exit code " << std::hex << o.exit.code;
        EXPECT_EQ(o.crashCode, c.code) << CrashName(o.crashCode);
        EXPECT_EQ(o.crashSlot, c.slot);
        ASSERT_TRUE(o.open.count(c.slot));
        EXPECT_EQ(o.open.at(c.slot), c.call);
        EXPECT_EQ(o.exit.code, c.code);
    }
}

TEST(WindowsIsolation, ACrashOnALibrarysOwnThreadIsToldApart) {
    const Outcome o = RunChecked("library-thread");
    ASSERT_TRUE(o.crashed);
    EXPECT_EQ(o.crashSlot, -1);
    EXPECT_EQ(o.crashCode, 0xC0000005u);
    EXPECT_EQ(o.open.at(0), "LIVESCAN_Init");  // only when it happened, not where
}

TEST(WindowsIsolation, AHungCallIsNamedAndEnded) {
    const Outcome o = RunChecked("hang", 1.5);
    EXPECT_TRUE(o.killedForHang);
    EXPECT_EQ(o.hungCall, "LIVESCAN_GetFPRawData");
    EXPECT_LT(o.seconds, 30);
}

TEST(WindowsIsolation, ProcessesALibraryStartsEndWithItsCheck) {
    const Outcome o = RunChecked("grandchild");
    ASSERT_TRUE(o.gotResult) << "exit code " << o.exit.code;
    const DWORD pid = static_cast<DWORD>(std::stoul(o.result));
    HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (grandchild != nullptr) {
        EXPECT_EQ(WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0) << "process " << pid << " outlived its check";
        CloseHandle(grandchild);
    }
}

TEST(WindowsIsolation, DllMainCrashOrHangIsTheLoadingCall) {
    const std::string call = "LoadLibrary(" + std::string(PYRANA_DLLMAIN_FAULT_NAME) + ")";
    const Outcome good = RunChecked("dllmain");
    ASSERT_TRUE(good.gotResult) << good.exit.code;
    EXPECT_EQ(good.result.rfind("version 7 from ", 0), 0u) << good.result;
    EXPECT_NE(good.result.find(PYRANA_DLLMAIN_FAULT_NAME), std::string::npos) << good.result;

    const Outcome crash = RunChecked("dllmain", 5, "crash");
    ASSERT_TRUE(crash.crashed) << crash.result;
    EXPECT_EQ(crash.crashCode, 0xC0000005u);
    EXPECT_EQ(crash.open.at(0), call);

    const Outcome hang = RunChecked("dllmain", 1.5, "hang");
    EXPECT_TRUE(hang.killedForHang);
    EXPECT_EQ(hang.hungCall, call);
}

TEST(WindowsIsolation, AMissingDllIsAnErrorNotACrash) {
    const Outcome o = RunChecked("missing-dll");
    ASSERT_TRUE(o.gotResult);
    EXPECT_EQ(o.result.rfind("error C:\\no\\such\\ID_Fpr.dll: ", 0), 0u) << o.result;
}

TEST(WindowsIsolation, GuardedBufferCanaryAndExtent) {
    GuardedBuffer b(100, 8);
    EXPECT_EQ(b.CanaryDamage(), 0u);
    b.Fill(0xAA);
    b.data()[41] = 1;
    EXPECT_EQ(b.WrittenExtent(0xAA), 42u);
    EXPECT_EQ(b.CountEqual(0xAA, 100), 99u);
    b.data()[-1] ^= 0xFF;  // just before the buffer: in the canary
    b.data()[-3] ^= 0xFF;
    EXPECT_EQ(b.CanaryDamage(), 2u);
    b.RestoreCanary();
    EXPECT_EQ(b.CanaryDamage(), 0u);
    // The slack is zeros and readable; its end is the guard page's start.
    EXPECT_EQ(b.data()[107], 0);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(b.data() + 108, &info, sizeof info), 0u);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_NOACCESS));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data() + 108) % 4096, 0u);
}

TEST(WindowsIsolation, CrashNames) {
    EXPECT_EQ(CrashName(0xC0000005), "access violation (0xC0000005)");
    EXPECT_EQ(CrashName(0xC00000FD), "stack overflow (0xC00000FD)");
    EXPECT_EQ(CrashName(0x12345678), "exception 0x12345678");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") return RunScenario(argv[2], std::atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
