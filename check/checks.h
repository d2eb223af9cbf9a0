// The checks: what each one is about, and the child-side context it runs in.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/format.h"
#include "check/json.h"
#include "check/libraries.h"
#include "check/options.h"

namespace check {

enum class Verdict { Pass, Fail, Skip };
const char *VerdictName(Verdict v);

struct Context;

// Libraries a check cannot run without, and ones it uses when they are under test.
enum Needs : unsigned { kNeedsCapture = 1, kNeedsAlgorithm = 2, kUsesCapture = 4, kUsesAlgorithm = 8 };

struct CheckInfo {
    const char *id;     // "group.name", stable: --only, JSON and the report use it
    const char *group;
    const char *title;  // what is checked, one line
    const char *rule;   // the promise of the library contract it holds the library to
    bool required;      // a failure makes the run fail
    unsigned needs;
    void (*run)(Context &);
    double timeLimitSeconds;  // whole check (each call has --call-limit too)
};

const std::vector<CheckInfo> &AllChecks();
const CheckInfo *FindCheck(const std::string &id);

// Thrown by a call through a missing entry point: the check is skipped (the
// loading check is the one that fails for it).
struct MissingEntry : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Context {
    explicit Context(const Options &o) : options(o) {}
    const Options &options;
    CaptureLib *capture = nullptr;      // null when not under test
    AlgorithmLib *algorithm = nullptr;  // null when not under test
    Verdict verdict = Verdict::Pass;
    std::string value;  // the number (or fact) that decided the verdict
    Json evidence = Json::array();
    Json data = Json::object();  // series and pictures for the report

    void Note(const std::string &line) { evidence.push_back(line); }
    // The first failure decides; later ones are kept as evidence.
    void Fail(const std::string &why) {
        if (verdict != Verdict::Fail) value = why;
        else Note(why);
        verdict = Verdict::Fail;
    }
    void Skip(const std::string &why) {
        verdict = Verdict::Skip;
        value = why;
    }
    void Decide(const std::string &passValue) {
        if (verdict == Verdict::Pass) value = passValue;
    }
};

// Thrown when an entry point lets a C++ exception out: a C interface has
// no exceptions, so the tool could not catch it either.
struct EntryThrew : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Calls an entry point, telling the parent which call this thread is in.
template <typename Fn, typename... Args>
int Call(const char *name, Fn fn, Args... args) {
    if (fn == nullptr) throw MissingEntry(name);
    trace::Enter(name);
    int r = 0;
    try {
        r = fn(args...);
    } catch (const std::exception &e) {
        trace::Leave();
        throw EntryThrew(std::string(name) + " let a C++ exception out of its C interface: " + e.what());
    } catch (...) {
        trace::Leave();
        throw EntryThrew(std::string(name) + " let a C++ exception out of its C interface");
    }
    trace::Leave();
    return r;
}
#define CALL(lib, entry, ...) ::check::Call(#entry, (lib).entry, __VA_ARGS__)
#define CALL0(lib, entry) ::check::Call(#entry, (lib).entry)

// A score or other float as the checks' texts show it: "nan", "inf" for
// what is no finite number, else as short as six digits allow.
inline std::string ScoreText(double v) {
    if (v != v) return "nan";
    if (v > 1e308 || v < -1e308) return v > 0 ? "inf" : "-inf";
    return format_detail::Number(v);
}

// Runs one check in this (child) process and sends its result to the parent.
int RunChild(const Options &options);

// Shared by several groups.
namespace material {
// Fingerprint images of the simulated scanner's fingers (independent of the
// capture library under test): `fingers` fingers, `impressions` each.
std::vector<std::vector<std::uint8_t>> FingerImages(int fingers, int impressions);
// The parent renders kMaterialFingers x kMaterialImpressions images into a
// file once; children read them from it.
constexpr int kMaterialFingers = 2, kMaterialImpressions = 2;
void UseMaterialFile(const std::string &file);
// A WSQ file's length, found from its markers as a library must find it;
// 0 when no end-of-image marker comes within `cap` bytes.
std::size_t WsqLength(const std::uint8_t *data, std::size_t cap);
std::string Hex(const std::uint8_t *data, std::size_t n);
// Base64 of a frame, as the report's strip holds it.
std::string Base64(const std::uint8_t *data, std::size_t n);
std::vector<std::uint8_t> FromBase64(const std::string &text);
}  // namespace material

}  // namespace check
