// The POSIX side of the checker's child processes: each case starts this
// program again as a check's child through ChildProcess, and the parent
// must learn the child's result, its crash with the call it was in, or end
// it for a hang, and everything the child started must end with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "check/child_process.h"
#include "check/trace.h"

namespace {

using namespace check;

// Runs in the restarted child. It opens the trace on the channel number the parent passed, so
// every Enter, Leave, Result and crash report reaches the parent. An unknown scenario returns 2
// after the trace is set up.
int RunScenario(const std::string &what, int channel) {
    trace::Open(channel);
    trace::InstallCrashHandler();
    // The test expects calls on this thread under slot 0, and calls on the second thread, which
    // calls Slot again, under slot 1.
    trace::Slot();
    if (what == "ok") {
        trace::Enter("LIVESCAN_Init");
        trace::Leave();
        trace::Result("{\"verdict\":\"pass\"}");
    } else if (what == "segv") {
        trace::Enter("LIVESCAN_GetFPRawData");
        // No Leave follows, so the parent still sees LIVESCAN_GetFPRawData open when the installed
        // handler reports slot 0 and SIGSEGV.
        std::raise(SIGSEGV);
    } else if (what == "second-thread") {
        trace::Enter("LIVESCAN_BeginCapture");
        std::thread([] {
            trace::Slot();
            trace::Enter("FP_FeatureExtract");
            // This is raised on the joined thread, so the crash report must carry that thread's
            // slot, 1, not the main thread's.
            std::raise(SIGBUS);
        }).join();
    } else if (what == "hang") {
        trace::Enter("FP_FeatureMatch");
        // Nothing here returns, so FP_FeatureMatch stays open until the parent's call limit ends
        // the child with SIGKILL.
        pause();
    } else if (what == "grandchild") {
        const pid_t pid = fork();
        if (pid == 0) {
            // The grandchild sleeps forever. Only ending it from outside removes it.
            for (;;) pause();
        }
        trace::Result(std::to_string(pid));
        // _exit leaves at once, without the static destructors a return through main would run.
        _exit(0);
    } else {
        return 2;
    }
    return 0;
}

// open maps each slot to the call it entered and has not left, so after a crash or hang it names
// the call at fault.
struct Outcome {
    std::map<int, std::string> open;
    bool crashed = false;
    int crashSlot = 0;
    unsigned crashCode = 0;
    std::string result;
    bool hung = false;
    ChildExit exit;
};

// Reads the child's trace until the child ends, a call stays open longer than callLimit seconds,
// or 60 seconds pass. It then ends everything the child started and reaps it.
Outcome RunChild(const std::string &scenario, double callLimit = 5) {
    Outcome o;
    ChildProcess child;
    std::string error;
    EXPECT_TRUE(child.Start(ChildProcess::SelfPath(), {"--child", scenario, ChildProcess::kChannelArgument}, error)) << error;
    std::string pending;
    std::map<int, std::chrono::steady_clock::time_point> since;
    // Each line is a letter, a space and text: C opens a call, R closes one, S reports a crash, J
    // carries the result. For example, "C 0 FP_FeatureMatch" gives rest "0 FP_FeatureMatch", so
    // open[0] becomes FP_FeatureMatch.
    const auto drain = [&](int ms) {
        const bool more = child.Read(pending, ms);
        for (std::size_t at; (at = pending.find('\n')) != std::string::npos; pending.erase(0, at + 1)) {
            const std::string line = pending.substr(0, at), rest = line.substr(2);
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
            }
        }
        return more;
    };
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        drain(50);
        if (child.Ended()) {
            child.EndAll();
            // Reads until Read reports no more, so lines written just before the end, such as a
            // crash report, are not lost.
            while (drain(0)) {
            }
            break;
        }
        // Only slots still open count, so a long call that returned is no hang. With callLimit 1,
        // FP_FeatureMatch open past one second sets hung.
        for (const auto &[slot, at] : since)
            if (o.open.count(slot) && std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count() > callLimit)
                o.hung = true;
        if (o.hung || std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            EXPECT_TRUE(o.hung) << scenario << ": neither ended nor hung in a call";
            child.EndAll();
            break;
        }
    }
    // After a hang the child was ended with SIGKILL, which Wait reports as Crashed.
    o.exit = child.Wait();
    return o;
}

TEST(ChildProcess, ResultCrashAndHang) {
    const Outcome ok = RunChild("ok");
    EXPECT_EQ(ok.result, "{\"verdict\":\"pass\"}");
    EXPECT_EQ(ok.exit.kind, ChildExit::Exited);
    EXPECT_TRUE(ok.open.empty());

    const Outcome segv = RunChild("segv");
    ASSERT_TRUE(segv.crashed);
    EXPECT_EQ(segv.crashSlot, 0);
    EXPECT_EQ(CrashName(segv.crashCode), "SIGSEGV");
    EXPECT_EQ(segv.open.at(0), "LIVESCAN_GetFPRawData");
    EXPECT_EQ(segv.exit.kind, ChildExit::Crashed);
    EXPECT_EQ(segv.exit.code, static_cast<unsigned>(SIGSEGV));

    const Outcome thread = RunChild("second-thread");
    ASSERT_TRUE(thread.crashed);
    EXPECT_EQ(thread.crashSlot, 1);
    EXPECT_EQ(CrashName(thread.crashCode), "SIGBUS");
    EXPECT_EQ(thread.open.at(1), "FP_FeatureExtract");

    const Outcome hang = RunChild("hang", 1);
    EXPECT_TRUE(hang.hung);
    EXPECT_EQ(hang.open.at(0), "FP_FeatureMatch");
    EXPECT_EQ(hang.exit.kind, ChildExit::Crashed);
    EXPECT_EQ(hang.exit.code, static_cast<unsigned>(SIGKILL));
}

// A process is gone (or only a zombie no one has reaped yet).
bool Gone(pid_t pid) {
    // An unreadable stat file means the process is gone. State Z counts as gone too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return !(stat >> pidText >> name >> state) || state == "Z";
}

TEST(ChildProcess, WhatTheChildStartedEndsWithIt) {
    const Outcome o = RunChild("grandchild");
    ASSERT_FALSE(o.result.empty());
    const pid_t grandchild = static_cast<pid_t>(std::stol(o.result));
    bool gone = false;
    // Polls up to 100 times, 20 ms apart (about 2 s), since the grandchild may end a little after
    // the check.
    for (int i = 0; i < 100 && !(gone = Gone(grandchild)); ++i) usleep(20000);
    EXPECT_TRUE(gone) << "process " << grandchild << " outlived its check";
    if (!gone) kill(grandchild, SIGKILL);
}

}  // namespace

int main(int argc, char **argv) {
    // With --child, a scenario and a channel, this is the child side that RunChild starts. Any
    // other run is the test runner.
    if (argc >= 4 && std::string(argv[1]) == "--child") return RunScenario(argv[2], std::atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
