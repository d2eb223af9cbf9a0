#include "check/report.h"

#include <cstdio>
#include <filesystem>

#include "check/child_process.h"
#include "check/platform.h"
#include "check/sha256.h"
#include "check/text.h"

namespace check {

std::string Printable(const std::string &text) {
    const std::string valid = ValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    char b[16];
    for (std::size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t u = c < 0x80 ? c : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
            std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned>(u));
            out += b;
        } else if (u == 0xFFFE || u == 0xFFFF) {
            std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(u));
            out += b;
        } else {
            out.append(valid, i, len);
        }
        i += len;
    }
    return out;
}

std::string TerminalLine(const CheckResult &r) {
    const char *mark = r.verdict == Verdict::Pass ? "pass" : r.verdict == Verdict::Fail ? "FAIL" : "skip";
    std::string line = Format("  %1  %2  %3", mark, Pad(r.info->id, 32), Printable(r.value));
    if (r.verdict == Verdict::Fail && !r.info->required) line += "  (not required)";
    if (r.verdict == Verdict::Fail) line += "\n        what to fix: " + Printable(FixLine(r));
    return line;
}

namespace {
struct Counts {
    int passed = 0, failed = 0, skipped = 0, requiredFailed = 0;
};
Counts Count(const Run &run) {
    Counts c;
    for (const auto &r : run.results) {
        if (r.verdict == Verdict::Pass) ++c.passed;
        else if (r.verdict == Verdict::Skip) ++c.skipped;
        else {
            ++c.failed;
            if (r.info->required) ++c.requiredFailed;
        }
    }
    return c;
}
}  // namespace

int ExitCode(const Run &run) {
    if (run.interrupted) return 3;
    return Count(run).requiredFailed > 0 ? 1 : 0;
}

std::string SummaryLine(const Run &run) {
    const Counts c = Count(run);
    std::string s = Format("%1 checks in %2 s: %3 passed, %4 failed, %5 skipped", run.results.size(), Fixed(run.seconds, 1), c.passed,
                           c.failed, c.skipped);
    if (run.interrupted) s += "; interrupted, the rest did not run";
    s += run.exitCode == 0 ? " -- every required check passed" : run.interrupted ? "" : " -- a required check failed";
    return s;
}

std::string ProgramFolderFile(const char *name) {
    const std::string self = ChildProcess::SelfPath();
    if (self.empty()) return {};
    return Utf8Of(PathOf(self).parent_path() / name);
}

namespace {

const CheckResult *Find(const Run &run, const char *id) {
    for (const auto &r : run.results)
        if (std::string(r.info->id) == id) return &r;
    return nullptr;
}

std::string Text(const Json &o, const char *key) {
    if (!o.is_object()) return {};
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json FileIdentity(const std::string &path) {
    Json o = Json::object();
    o["file"] = path;
    if (path.empty()) return o;
    std::error_code ec;
    const auto size = std::filesystem::file_size(PathOf(path), ec);
    std::string error;
    const std::string hash = ec ? std::string() : Sha256OfFile(path, error);
    if (hash.empty()) return o;
    o["size"] = static_cast<double>(size);
    o["sha256"] = hash;
    return o;
}

}  // namespace

Json HostIdentity() {
    Json host = Json::object();
    host["os"] = platform::OsName();
    host["kernel"] = platform::Kernel();
    host["cpu"] = platform::Cpu();
    host["cores"] = platform::Cores();
    return host;
}

std::string FixLine(const CheckResult &r) {
    if (r.verdict != Verdict::Fail) return {};
    const std::string kind = Text(r.failure, "kind"), call = Text(r.failure, "call"), signal = Text(r.failure, "signal");
    if (kind == "crash")
        return call.empty() ? Format("find what brings the process down (%1) and mend it", signal)
                            : Format("mend %1: it brings the process down (%2)", call, signal);
    if (kind == "hang") return Format("make %1 return within the call limit", call);
    if (kind == "time limit") return Format("make the check's calls finish in time%1", call.empty() ? std::string() : " (" + call + ")");
    if (kind == "not loaded") return "make the library load (see loading) and export every entry point";
    if (r.value.find("entry point") != std::string::npos && r.value.find("is missing") != std::string::npos)
        return "export every entry point the tool binds (see loading)";
    return Format("keep the promise: %1", r.info->rule);
}

Json LibraryIdentity(const Run &run) {
    Json out = Json::object();
    const auto take = [&](const char *loading, const std::string &role, bool tested) {
        if (!tested) return;
        const CheckResult *l = Find(run, loading);
        // The file the loading check saw, else the one given: the table
        // keeps its identity whatever --only chose.
        std::string path = l ? Text(l->data, "path") : std::string();
        if (path.empty()) path = role == "capture" ? run.options.capture : run.options.algorithm;
        Json o = FileIdentity(path);
        const Json own = FileIdentity(ProgramFolderFile(role == "capture" ? platform::kCaptureFile : platform::kAlgorithmFile));
        if (o.contains("sha256") && own.contains("sha256") && o["sha256"] == own["sha256"]) o["ours"] = true;
        if (l) {
            o["entry_points_missing"] = l->data.contains("missing") ? l->data["missing"] : Json();
            o["calling_convention"] = l->data.contains("calling_convention") ? l->data["calling_convention"] : Json();
        }
        out[role] = o;
    };
    take("loading.capture", "capture", run.options.testCapture);
    take("loading.algorithm", "algorithm", run.options.testAlgorithm);
    const auto field = [](const Json &data, const char *key) { return data.contains(key) ? data[key] : Json(); };
    if (out.contains("capture")) {
        Json &o = out["capture"];
        if (const CheckResult *d = Find(run, "capture.description")) {
            o["description"] = field(d->data, "text");
            if (d->data.contains("text_note")) o["description_note"] = d->data["text_note"];
        }
        if (const CheckResult *v = Find(run, "capture.init_close")) o["version"] = field(v->data, "version");
    }
    if (out.contains("algorithm")) {
        Json &o = out["algorithm"];
        if (const CheckResult *v = Find(run, "algorithm.version")) {
            o["version"] = field(v->data, "version");
            o["developer"] = field(v->data, "developer");
        }
    }
    return out;
}

Json ToJson(const Run &run) {
    Json root = Json::object();
    root["tool"] = "pyrana-check";
    root["tool_version"] = PYRANA_CHECK_VERSION;
    root["format"] = 1;
    root["host"] = HostIdentity();
    root["started"] = run.started;
    root["seconds"] = run.seconds;
    Json opts = Json::object();
    opts["capture"] = run.options.testCapture ? Json(run.options.capture) : Json();
    opts["algorithm"] = run.options.testAlgorithm ? Json(run.options.algorithm) : Json();
    opts["images"] = run.options.images;
    opts["frames"] = run.options.frames;
    opts["call_limit_seconds"] = run.options.callLimitSeconds;
    opts["interactive"] = run.options.interactive;
    root["options"] = opts;
    root["libraries"] = LibraryIdentity(run);
    const Counts c = Count(run);
    Json summary = Json::object();
    summary["checks"] = static_cast<int>(run.results.size());
    summary["passed"] = c.passed;
    summary["failed"] = c.failed;
    summary["skipped"] = c.skipped;
    summary["required_failed"] = c.requiredFailed;
    summary["interrupted"] = run.interrupted;
    summary["exit_code"] = run.exitCode;
    root["summary"] = summary;
    Json checks = Json::array();
    for (const auto &r : run.results) {
        Json o = Json::object();
        o["id"] = r.info->id;
        o["group"] = r.info->group;
        o["title"] = r.info->title;
        o["rule"] = r.info->rule;
        o["required"] = r.info->required;
        o["verdict"] = VerdictName(r.verdict);
        o["value"] = r.value;
        o["evidence"] = r.evidence;
        o["seconds"] = r.seconds;
        if (!r.failure.empty()) o["failure"] = r.failure;
        if (r.verdict == Verdict::Fail) o["fix"] = FixLine(r);
        o["data"] = r.data;
        checks.push_back(std::move(o));
    }
    root["checks"] = std::move(checks);
    return root;
}

bool WriteJson(const Run &run, const std::string &file, std::string &error) {
    return platform::WriteWhole(file, JsonText(ToJson(run), 4) + "\n", error);
}

}  // namespace check
