#include "check/runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "check/child_process.h"
#include "check/platform.h"

namespace check {
namespace {

using Clock = std::chrono::steady_clock;

struct OpenCall {
    std::string entry;
    Clock::time_point since;
};

}  // namespace

CheckResult RunInChild(const CheckInfo &info, const Options &options, const ProgressFn &progress) {
    CheckResult result;
    result.info = &info;
    const auto start = Clock::now();
    // A negative limit marks a check whose length follows --frames: each of
    // a frame's three calls may take up to the call limit (a longer one is a
    // hang, judged as such), so a slow device never fails on time alone.
    const double timeLimit =
        info.timeLimitSeconds < 0 ? 30 - info.timeLimitSeconds * options.frames * 3 * options.callLimitSeconds : info.timeLimitSeconds;
    const auto finish = [&](CheckResult &r) -> CheckResult & {
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return r;
    };

    std::vector<std::string> args{"--run-check", info.id, "--trace-fd", ChildProcess::kChannelArgument};
    for (auto &a : ChildArguments(options)) args.push_back(a);
    // Starting a process can fail for a moment on a busy system (Wine has
    // answered "Internal error" while the previous check's process was
    // still being torn down): that is the system's, not the library's, so
    // the start is tried again before the check is failed for it.
    std::unique_ptr<ChildProcess> started;
    std::string error;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        auto candidate = std::make_unique<ChildProcess>();
        if (candidate->Start(ChildProcess::SelfPath(), args, error)) started = std::move(candidate);
    }
    if (!started) {
        result.verdict = Verdict::Fail;
        result.value = error;
        return finish(result);
    }
    ChildProcess &child = *started;
    const long childId = child.Id();

    std::map<int, OpenCall> open;
    std::string pending, json;
    int crashSlot = -1;
    unsigned crashCode = 0;
    bool crashSeen = false, gotResult = false, killed = false;
    std::string killReason;
    Json failure = Json::object();

    const auto openCalls = [&]() {
        std::vector<std::string> calls;
        for (auto &[slot, c] : open) calls.push_back(c.entry);
        return Join(calls, ", ");
    };
    const auto handleLine = [&](const std::string &line) {
        if (line.size() < 2) return;
        const char kind = line[0];
        const std::string rest = line.substr(2);
        if (kind == 'C') {
            const auto space = rest.find(' ');
            if (space == std::string::npos) return;
            const int slot = std::atoi(rest.substr(0, space).c_str());
            open[slot] = OpenCall{rest.substr(space + 1), Clock::now()};
        } else if (kind == 'R') {
            open.erase(std::atoi(rest.c_str()));
        } else if (kind == 'P') {
            long done = 0, total = 0;
            if (std::sscanf(rest.c_str(), "%ld %ld", &done, &total) == 2 && progress) progress(done, total);
        } else if (kind == 'S') {
            crashSeen = std::sscanf(rest.c_str(), "%d %u", &crashSlot, &crashCode) == 2;
        } else if (kind == 'J') {
            json = rest;
            gotResult = true;
        }
    };
    // Reads what came within `ms`; false once the channel has ended.
    const auto readSome = [&](int ms) {
        const std::size_t before = pending.size();
        const bool more = child.Read(pending, ms);
        if (pending.size() != before) {
            std::size_t at;
            while ((at = pending.find('\n')) != std::string::npos) {
                handleLine(pending.substr(0, at));
                pending.erase(0, at + 1);
            }
        }
        return more && pending.size() != before;
    };
    const auto endAll = [&]() {
        child.EndAll();
        platform::EndLeftovers(childId);
    };

    for (;;) {
        readSome(100);
        if (child.Ended()) {
            // Everything the child wrote is in the pipe by now; the processes
            // it left behind are ended first, so none of them adds to it.
            endAll();
            while (readSome(0)) {
            }
            break;
        }
        if (killed) continue;
        const auto now = Clock::now();
        if (platform::Interrupted()) {
            killReason = "interrupted";
            failure["kind"] = "interrupted";
        } else if (std::chrono::duration<double>(now - start).count() > timeLimit) {
            failure["kind"] = "time limit";
            failure["seconds"] = timeLimit;
            killReason = Format("did not finish within %1 s", timeLimit);
        } else {
            for (auto &[slot, c] : open) {
                const double in = std::chrono::duration<double>(now - c.since).count();
                if (in > options.callLimitSeconds) {
                    failure["kind"] = "hang";
                    failure["call"] = c.entry;
                    failure["seconds"] = in;
                    killReason = Format("hang: %1 did not return within %2 s", c.entry, Fixed(in, 1));
                    break;
                }
            }
        }
        if (!killReason.empty()) {
            endAll();
            killed = true;
        }
    }
    const ChildExit exit = child.Wait();
    // Orphans handed over while the check ended are collected too.
    platform::EndLeftovers(0);

    const std::string kind = failure.value("kind", std::string());
    if (killed) {
        result.verdict = Verdict::Fail;
        if (kind == "time limit" && !open.empty()) killReason += " (in " + openCalls() + ")";
        if (kind != "hang" && !open.empty()) failure["call"] = openCalls();
        result.value = killReason;
        result.failure = failure;
        return finish(result);
    }
    if (gotResult) {
        const Json o = ParseJson(json);
        const std::string v = o.is_object() ? o.value("verdict", std::string()) : std::string();
        result.verdict = v == "pass" ? Verdict::Pass : v == "fail" ? Verdict::Fail : Verdict::Skip;
        if (o.is_object()) {
            result.value = o.value("value", std::string());
            if (o.contains("evidence") && o["evidence"].is_array()) result.evidence = o["evidence"];
            if (o.contains("data") && o["data"].is_object()) result.data = o["data"];
        }
        return finish(result);
    }
    // No result: the child died. The call it died in comes from its own
    // crash handler when it got that far, else from the calls still open.
    // A thread the library started is in none of the check's calls: the
    // calls open then are only when it happened, not where.
    result.verdict = Verdict::Fail;
    const bool libraryThread = crashSeen && crashSlot < 0;
    std::string call;
    if (crashSeen && crashSlot >= 0 && open.count(crashSlot)) call = open[crashSlot].entry;
    else if (!libraryThread && !open.empty()) call = openCalls();
    unsigned code = crashSeen ? crashCode : 0;
    if (code == 0 && exit.kind == ChildExit::Crashed) code = exit.code;
    if (code != 0) {
        failure["kind"] = "crash";
        failure["signal"] = CrashName(code);
        result.value = "crash: " + CrashName(code);
    } else {
        failure["kind"] = "exit";
        failure["exit_code"] = exit.code;
        result.value = Format("crash: the check's process exited with code %1 without a result", exit.code);
    }
    if (libraryThread) {
        failure["thread"] = "library";
        result.value += " on a thread the library started itself";
        if (!open.empty()) {
            failure["during"] = openCalls();
            result.value += " (while the check was in " + openCalls() + ")";
        }
    } else if (!call.empty()) {
        failure["call"] = call;
        result.value += " in " + call;
    } else {
        result.value += " outside any library call";
    }
    result.failure = failure;
    return finish(result);
}

}  // namespace check
