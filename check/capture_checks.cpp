// The capture library's checks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "check/groups.h"
#include "check/guarded_buffer.h"
#include "check/text.h"
#include "platform/text.h"

namespace check {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSlack = 4096;

// Fractional milliseconds, so sub-millisecond call times are kept instead of truncated.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Opens the device the way the tool does: the description first, then Init.
bool OpenDevice(Context &c) {
    // The description is fetched only to keep the tool's order; its code and contents are not
    // examined here, since Description judges them.
    GuardedBuffer desc(CAPTURE_DESC_BYTES, kSlack);
    CALL(*c.capture, LIVESCAN_GetDesc, desc.chars());
    // Only Init's answer decides. On failure the check has already failed, and callers return
    // without a Close.
    const int r = CALL0(*c.capture, LIVESCAN_Init);
    if (r != PYRANA_OK) {
        c.Fail(Format("LIVESCAN_Init answered %1", r));
        return false;
    }
    return true;
}

// One capture pass; false (with the failing call noted) when a call does not answer 1.
bool Pass(Context &c, std::uint8_t *image, std::string *failure = nullptr) {
    // Each step runs only after the one before it answered PYRANA_OK; failure is left null when
    // the caller does not want the reason.
    int r = CALL(*c.capture, LIVESCAN_BeginCapture, 0);
    if (r != PYRANA_OK) {
        if (failure) *failure = Format("LIVESCAN_BeginCapture answered %1", r);
        return false;
    }
    r = CALL(*c.capture, LIVESCAN_GetFPRawData, 0, image);
    if (r != PYRANA_OK) {
        if (failure) *failure = Format("LIVESCAN_GetFPRawData answered %1", r);
        // EndCapture still closes the pass that BeginCapture opened; its own answer is dropped
        // because the GetFPRawData failure is the one reported.
        CALL(*c.capture, LIVESCAN_EndCapture, 0);
        return false;
    }
    r = CALL(*c.capture, LIVESCAN_EndCapture, 0);
    if (r != PYRANA_OK) {
        if (failure) *failure = Format("LIVESCAN_EndCapture answered %1", r);
        return false;
    }
    return true;
}

// CanaryDamage gives the count of changed canary bytes; zero reports nothing.
void CheckCanary(Context &c, const GuardedBuffer &b, const char *entry, const char *what) {
    if (const std::size_t damaged = b.CanaryDamage())
        c.Fail(Format("%1 wrote before the start of its %2 (%3 bytes of the canary changed)", entry, what, damaged));
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // For p of 0 nothing is subtracted, so the index is 0 instead of wrapping below zero.
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
    return v[k];
}

// LIVESCAN_Setup may open a dialog that waits for an operator: it is
// called only when LIVESCAN_IsSupportSetup answers 1, and with an operator.
bool SetupAllowed(Context &c) {
    // In batch mode, or without the entry point, IsSupportSetup itself is never called, so the
    // library is only asked with an operator present.
    if (!c.options.interactive || c.capture->LIVESCAN_IsSupportSetup == nullptr) return false;
    return CALL0(*c.capture, LIVESCAN_IsSupportSetup) == 1;
}
std::string SetupSkipped(Context &c) {
    // Uses the same interactive test as SetupAllowed to say which of its two refusals applied.
    return c.options.interactive ? std::string("LIVESCAN_Setup not called: LIVESCAN_IsSupportSetup does not answer 1")
                                 : std::string("LIVESCAN_Setup not called in batch mode (it may wait for an operator)");
}

// All three calls are made even when one fails, so each code is seen on a device never
// initialised. Any PYRANA_OK among them fails the check, which the check list marks as reported
// rather than required.
void BeforeInit(Context &c) {
    GuardedBuffer image(IMAGE_BYTES, kSlack);
    const int begin = CALL(*c.capture, LIVESCAN_BeginCapture, 0);
    const int raw = CALL(*c.capture, LIVESCAN_GetFPRawData, 0, image.data());
    const int end = CALL(*c.capture, LIVESCAN_EndCapture, 0);
    CheckCanary(c, image, "LIVESCAN_GetFPRawData", "frame buffer");
    Json codes{{"LIVESCAN_BeginCapture", begin}, {"LIVESCAN_GetFPRawData", raw}, {"LIVESCAN_EndCapture", end}};
    c.data["codes"] = codes;
    std::vector<std::string> ok;
    if (begin == PYRANA_OK) ok.push_back("LIVESCAN_BeginCapture");
    if (raw == PYRANA_OK) ok.push_back("LIVESCAN_GetFPRawData");
    if (end == PYRANA_OK) ok.push_back("LIVESCAN_EndCapture");
    if (!ok.empty()) c.Fail(Format("%1 answered 1 before LIVESCAN_Init", Join(ok, ", ")));
    c.Decide(Format("BeginCapture %1, GetFPRawData %2, EndCapture %3", begin, raw, end));
}

void InitClose(Context &c) {
    if (!OpenDevice(c)) return;
    const int version = CALL0(*c.capture, LIVESCAN_GetVersion);
    c.data["version"] = version;
    c.Note(Format("LIVESCAN_GetVersion answered %1", version));
    GuardedBuffer image(IMAGE_BYTES, kSlack);
    std::string why;
    if (!Pass(c, image.data(), &why)) c.Fail(why + " (first pass)");
    // A second initialisation press calls LIVESCAN_Init again, without a Close.
    const int twice = CALL0(*c.capture, LIVESCAN_Init);
    c.Note(Format("a second LIVESCAN_Init without LIVESCAN_Close answered %1", twice));
    // A pass after the repeated Init is tried only when that Init answered PYRANA_OK; a refusing
    // second Init is noted but not failed.
    if (twice == PYRANA_OK && !Pass(c, image.data(), &why)) c.Fail(why + " (pass after a repeated LIVESCAN_Init)");
    // The tool closes only at exit: Init after Close is noted, not judged.
    const int close = CALL0(*c.capture, LIVESCAN_Close);
    c.Note(Format("LIVESCAN_Close answered %1", close));
    const int again = CALL0(*c.capture, LIVESCAN_Init);
    std::string reopened = Format("Init after Close %1", again);
    if (again == PYRANA_OK && !Pass(c, image.data(), &why)) reopened += ", then " + why;
    c.Note(reopened + " (the tool never initialises after closing: not judged)");
    // Closes whatever the Init after Close opened, whatever it answered, so the next check starts
    // from a closed device.
    CALL0(*c.capture, LIVESCAN_Close);
    c.Decide(Format("Init 1, repeated Init %1, version %2; %3", twice, version, reopened));
}

// At most `n` UTF-16 units, not ending in half a character.
std::u16string WholeCharacters(const std::u16string &text, std::size_t n) {
    // If the cut lands just after a high surrogate, its low half lies beyond n, so that unit is
    // dropped: n = 80 can give 79 units.
    std::u16string head = text.substr(0, n);
    if (!head.empty() && head.back() >= 0xD800 && head.back() <= 0xDBFF) head.pop_back();
    return head;
}

// UTF-16 (whole characters: unpaired surrogates are U+FFFD already) as UTF-8.
std::string Utf8(const std::u16string &text) {
    // The char16_t units are copied into a uint16_t vector, the element type WideToNarrow is
    // called with here.
    const std::vector<std::uint16_t> units(text.begin(), text.end());
    return platform::WideToNarrow(units.data(), units.size());
}

void Description(Context &c) {
    GuardedBuffer desc(CAPTURE_DESC_BYTES);
    desc.Fill(0xA5);  // no zero byte in the fill: an unwritten terminator is seen
    const int r = CALL(*c.capture, LIVESCAN_GetDesc, desc.chars());
    c.Note(Format("LIVESCAN_GetDesc answered %1", r));
    CheckCanary(c, desc, "LIVESCAN_GetDesc", "1024-byte buffer");
    const std::uint8_t *d = desc.data();
    c.data["tag"] = d[0];
    c.Note(Format("byte 0 (tag): 0x%1", Hex2(d[0])));
    // UTF-16LE from byte 1; the last whole unit is bytes 1021 and 1022.
    std::u16string units;
    bool terminated = false;
    // Reads from byte 1 in steps of 2 while both bytes lie inside the buffer: at stops at 1021, so
    // at most 511 units are read and byte 1023 is never part of one.
    for (std::size_t at = 1; at + 1 < CAPTURE_DESC_BYTES; at += 2) {
        const char16_t u = static_cast<char16_t>(d[at] | (d[at + 1] << 8));
        // The first zero unit ends the text; nothing after it is read.
        if (u == 0) {
            terminated = true;
            break;
        }
        units.push_back(u);
    }
    // An unpaired surrogate is no character: it is shown as U+FFFD, so the
    // text is whole Unicode wherever it goes (strict JSON parsers refuse it).
    int unpaired = 0;
    std::u16string shown = units;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char16_t u = shown[i];
        // A high surrogate followed by a low one is a pair, and both are stepped over. A lone low
        // surrogate, or a high one that is last or followed by anything else, is counted and
        // replaced.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < shown.size() && shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            ++unpaired;
            shown[i] = 0xFFFD;
        }
    }
    const std::u16string &text = shown;
    // Only the first 64 bytes go to the report as hex; the min guards a buffer smaller than that.
    c.data["hex"] = material::Hex(d, std::min<std::size_t>(64, CAPTURE_DESC_BYTES));
    if (!terminated) {
        // No terminator: the bytes are no text the tool would show; at most
        // 80 characters of them, with a note.
        c.data["text"] = Utf8(WholeCharacters(text, 80));
        // Both counts are in UTF-16 units after replacement.
        c.data["text_note"] = Format("no terminator within 1024 bytes: the first %1 of %2 characters", WholeCharacters(text, 80).size(), text.size());
        c.Fail(Format("no zero UTF-16 unit within the 1024 bytes (bytes 1 to 1022 hold %1 units of text)", units.size()));
        return;
    }
    c.data["text"] = Utf8(text);
    if (unpaired) c.Note(Format("%1 unpaired surrogate units (shown as U+FFFD)", unpaired));
    if (units.empty()) c.Note("the description is empty");
    c.Note("text: " + Utf8(text));
    // The text whole when it is short, else cut at a word (never inside a
    // number such as "256 x 360").
    std::u16string head = text;
    // Example: 100 units are cut to the first 72 whole units, then at their last space if it lies
    // past index 20; a space at 65 leaves 65 units plus " ...". A space at 20 or earlier is
    // ignored, so a long first word keeps all 72 units.
    if (text.size() > 80) {
        head = WholeCharacters(text, 72);
        const std::size_t space = head.rfind(u' ');
        if (space != std::u16string::npos && space > 20) head = head.substr(0, space);
        head += u" ...";
    }
    // The zero unit starts at byte 1 + 2 * units: 10 units of text put it at bytes 21 and 22,
    // reported as byte 21.
    c.Decide(Format("%1 characters, terminated at byte %2: \"%3\"", units.size(), 1 + 2 * units.size(), Utf8(head)));
}

void ErrorTexts(Context &c) {
    // Codes the library gives in the ordinary run of things and for calls out of order.
    std::set<int> codes;
    GuardedBuffer image(IMAGE_BYTES, kSlack);
    codes.insert(CALL(*c.capture, LIVESCAN_BeginCapture, 0));
    codes.insert(CALL(*c.capture, LIVESCAN_GetFPRawData, 0, image.data()));
    codes.insert(CALL(*c.capture, LIVESCAN_EndCapture, 0));
    // After Init, GetFPRawData and EndCapture come without a BeginCapture, then BeginCapture gets
    // 1 instead of 0, to draw out the codes for calls out of order.
    codes.insert(CALL0(*c.capture, LIVESCAN_Init));
    codes.insert(CALL(*c.capture, LIVESCAN_GetFPRawData, 0, image.data()));
    codes.insert(CALL(*c.capture, LIVESCAN_EndCapture, 0));
    codes.insert(CALL(*c.capture, LIVESCAN_BeginCapture, 1));
    if (c.capture->LIVESCAN_Setup && SetupAllowed(c)) codes.insert(CALL0(*c.capture, LIVESCAN_Setup));
    // The texts are fetched after Close, on a closed device.
    CALL0(*c.capture, LIVESCAN_Close);
    Json table = Json::array();
    int empty = 0;
    for (int code : codes) {
        GuardedBuffer text(CAPTURE_ERROR_TEXT_BYTES);
        // The fill has no zero byte, so any zero found was written by the library.
        text.Fill(0xA5);
        CALL(*c.capture, LIVESCAN_GetErrorInfo, code, text.chars());
        CheckCanary(c, text, "LIVESCAN_GetErrorInfo", "1024-byte text buffer");
        // The text is the bytes before the first zero anywhere in the 1024.
        const void *zero = std::memchr(text.data(), 0, text.size());
        if (zero == nullptr) {
            c.Fail(Format("the text for code %1 has no terminating zero within 1024 bytes", code));
            continue;
        }
        const std::string t = ValidUtf8(std::string(text.chars(), static_cast<std::size_t>(static_cast<const char *>(zero) - text.chars())));
        // An empty text counts only for codes other than PYRANA_OK.
        if (t.empty() && code != PYRANA_OK) ++empty;
        table.push_back(Json{{"code", code}, {"text", t}});
        c.Note(Format("%1: %2", code, t));
    }
    c.data["texts"] = table;
    if (empty) c.Note(Format("%1 codes have an empty text", empty));
    c.Decide(Format("%1 codes, each with a terminated text", codes.size()));
}

void PassSequence(Context &c) {
    if (!OpenDevice(c)) return;
    GuardedBuffer a(IMAGE_BYTES, kSlack), b(IMAGE_BYTES, kSlack);
    std::string why;
    // A failure in the three plain passes stops the check before the threaded part, without a
    // Close.
    for (int i = 0; i < 3; ++i)
        if (!Pass(c, a.data(), &why)) {
            c.Fail(Format("%1 (pass %2)", why, i + 1));
            return;
        }
    // Two threads' passes interleaved call by call, as the preview worker's
    // and the capture button's passes may be.
    std::mutex m;
    std::condition_variable cv;
    // step sets the turn: thread who makes call k when step == 2k + who. That gives Begin 1, Begin
    // 2, Get 1, Get 2, End 1, End 2, the same order as the labels in `order`.
    int step = 0;
    int results[6] = {0, 0, 0, 0, 0, 0};
    const auto run = [&](int who, std::uint8_t *image) {
        const char *names[3] = {"LIVESCAN_BeginCapture", "LIVESCAN_GetFPRawData", "LIVESCAN_EndCapture"};
        (void)names;
        for (int k = 0; k < 3; ++k) {
            {
                std::unique_lock<std::mutex> lock(m);
                // The lock is released before the library call, so the call runs without m held
                // while the other thread waits for step to move.
                cv.wait(lock, [&] { return step == 2 * k + who; });
            }
            int r = 0;
            if (k == 0) r = CALL(*c.capture, LIVESCAN_BeginCapture, 0);
            else if (k == 1) r = CALL(*c.capture, LIVESCAN_GetFPRawData, 0, image);
            else r = CALL(*c.capture, LIVESCAN_EndCapture, 0);
            std::lock_guard<std::mutex> lock(m);
            // 2k + who puts each code at its position in `order` below.
            results[2 * k + who] = r;
            ++step;
            cv.notify_all();
        }
    };
    // Each thread gets its own frame buffer, a or b, so the two passes never share one.
    std::thread first(run, 0, a.data()), second(run, 1, b.data());
    first.join();
    second.join();
    const char *order[6] = {"BeginCapture (thread 1)", "BeginCapture (thread 2)", "GetFPRawData (thread 1)",
                            "GetFPRawData (thread 2)", "EndCapture (thread 1)", "EndCapture (thread 2)"};
    for (int k = 0; k < 6; ++k)
        if (results[k] != PYRANA_OK) c.Fail(Format("%1 answered %2 (interleaved passes)", order[k], results[k]));
    // Closed whatever the threaded codes were.
    CALL0(*c.capture, LIVESCAN_Close);
    c.Decide("3 passes, then 2 interleaved passes on two threads, every call 1");
}

void FrameSize(Context &c) {
    if (!OpenDevice(c)) return;
    GuardedBuffer frame(IMAGE_BYTES);
    const std::uint8_t fills[] = {0x5A, 0xA5, 0x00, 0xFF, 0x3C, 0xC3};
    std::size_t longest = 0, shortest = IMAGE_BYTES;
    int full = 0;
    // The same pass is made over six fills and only the longest extent is judged, so frames are
    // called short only when every fill shows them short.
    for (std::uint8_t fill : fills) {
        frame.Fill(fill);
        std::string why;
        if (!Pass(c, frame.data(), &why)) {
            c.Fail(why);
            return;
        }
        CheckCanary(c, frame, "LIVESCAN_GetFPRawData", "92160-byte frame buffer");
        const std::size_t extent = frame.WrittenExtent(fill);
        longest = std::max(longest, extent);
        shortest = std::min(shortest, extent);
        // Counts the frames whose extent reached IMAGE_BYTES, for the note only.
        full += extent == IMAGE_BYTES;
    }
    CALL0(*c.capture, LIVESCAN_Close);
    c.data["longest_write"] = static_cast<double>(longest);
    c.Note(Format("%1 of %2 frames wrote their last byte", full, std::size(fills)));
    if (longest < IMAGE_BYTES)
        c.Fail(Format("frames end %1 bytes short: the last byte written is byte %2 of 92160", IMAGE_BYTES - longest, longest));
    c.Decide(Format("92160 bytes written, none past the end (%1 frames)", std::size(fills)));
}

// A small picture of a frame for the report's strip: every byte, base64.
std::string FrameData(const std::uint8_t *image) { return material::Base64(image, IMAGE_BYTES); }

void FrameRate(Context &c) {
    if (!OpenDevice(c)) return;
    const int n = c.options.frames;
    // Quality scores come only when an algorithm library is loaded with both entry points and
    // FP_Begin answers PYRANA_OK.
    const bool quality = c.algorithm && c.algorithm->FP_Begin && c.algorithm->FP_GetQualityScore &&
                         CALL0(*c.algorithm, FP_Begin) == PYRANA_OK;
    GuardedBuffer frame(IMAGE_BYTES, kSlack);
    std::vector<double> latency;
    Json latencyJson = Json::array(), qualityJson = Json::array(), strip = Json::array();
    const int stripFrames = 8;
    int failures = 0;
    std::string firstFailure;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        int r = CALL(*c.capture, LIVESCAN_BeginCapture, 0);
        // The timer starts after BeginCapture, so latency covers GetFPRawData alone. If
        // BeginCapture fails, raw takes its code and GetFPRawData is not called, but EndCapture
        // still is.
        const auto t0 = Clock::now();
        const int raw = r == PYRANA_OK ? CALL(*c.capture, LIVESCAN_GetFPRawData, 0, frame.data()) : r;
        const double ms = Ms(Clock::now() - t0);
        const int end = CALL(*c.capture, LIVESCAN_EndCapture, 0);
        if (r != PYRANA_OK || raw != PYRANA_OK || end != PYRANA_OK) {
            // Only the first failure's text is kept, while every failure is counted.
            if (failures++ == 0)
                firstFailure = Format("%1 answered %2 at frame %3 (BeginCapture %4, GetFPRawData %5, EndCapture %6)", r != PYRANA_OK ? "LIVESCAN_BeginCapture" : raw != PYRANA_OK ? "LIVESCAN_GetFPRawData" : "LIVESCAN_EndCapture", r != PYRANA_OK ? r : raw != PYRANA_OK ? raw : end, i + 1, r, raw, end);
            // A failed pass adds no latency, quality score or strip frame.
            continue;
        }
        latency.push_back(ms);
        // Rounded to hundredths of a millisecond for the report; the unrounded values feed the
        // percentiles.
        latencyJson.push_back(std::round(ms * 100) / 100);
        if (quality) {
            unsigned char q = 0;
            CALL(*c.algorithm, FP_GetQualityScore, frame.data(), &q);
            qualityJson.push_back(q);
        }
        // Example: with n = 100 the step is 12, so frames 0, 12, ..., 84 give the eight entries
        // and 96 is turned away by the cap. With n below 8 the step is 1 and the first eight
        // frames are kept. A failed frame at a sampled index leaves no entry.
        if (i % std::max(1, n / stripFrames) == 0 && strip.size() < static_cast<std::size_t>(stripFrames)) strip.push_back(FrameData(frame.data()));
        if (i % 10 == 9) trace::Progress(i + 1, n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    CALL0(*c.capture, LIVESCAN_Close);
    const double median = Percentile(latency, 0.5), p95 = Percentile(latency, 0.95),
                 worst = latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
    // Counts only successful passes over the whole loop's time, which includes BeginCapture,
    // EndCapture, scoring and strip encoding. The max avoids a division by zero when n is 0.
    const double fps = latency.size() / std::max(seconds, 1e-9);
    c.data["latency_ms"] = latencyJson;
    if (quality) c.data["quality"] = qualityJson;
    c.data["strip"] = strip;
    c.data["frames_per_second"] = fps;
    c.data["latency_median_ms"] = median;
    c.data["latency_p95_ms"] = p95;
    c.data["latency_worst_ms"] = worst;
    c.Note(Format("%1 frames in %2 s", latency.size(), Fixed(seconds, 2)));
    if (failures) c.Fail(Format("%1 (%2 of %3 passes failed)", firstFailure, failures, n));
    c.Decide(Format("%1 frames/s; GetFPRawData median %2 ms, 95th percentile %3 ms, worst %4 ms", Fixed(fps, 1), Fixed(median, 1), Fixed(p95, 1), Fixed(worst, 1)));
}

// Share of 16 x 16 blocks with a ridge-like spread of gray levels.
double FingerArea(const std::uint8_t *image) {
    // Only whole 16 x 16 blocks are used, so edge lines that do not fill a block are left out. A
    // block is busy when its variance exceeds 400, a standard deviation above 20 gray levels. The
    // result is the busy share of all blocks.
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
            const double mean = sum / 256, var = sum2 / 256 - mean * mean;
            ++blocks;
            busy += var > 20 * 20;
        }
    return busy / static_cast<double>(blocks);
}

// A frame with (next to) no ridge-like block: an empty reader's picture.
constexpr double kNoFinger = 0.02;

// With n = 12 there are 11 comparisons, and fewer than a quarter differing fails: 2 of 11 fails (8
// < 11), while 3 of 11 passes (12 is not below 11).
void Live(Context &c) {
    if (!OpenDevice(c)) return;
    const int n = 12;
    GuardedBuffer frame(IMAGE_BYTES, kSlack);
    // Captures n frames; how many consecutive ones differ, and whether every
    // frame was empty.
    int changed = 0, compared = 0;
    bool allEmpty = true;
    const auto capture = [&]() {
        // previous starts empty, so the first frame is not compared, and the swap reuses both
        // vectors' storage.
        std::vector<std::uint8_t> previous, current(IMAGE_BYTES);
        // Reset so that a second run, after a finger is found, replaces the first run's counts.
        changed = compared = 0;
        allEmpty = true;
        for (int i = 0; i < n; ++i) {
            std::string why;
            if (!Pass(c, frame.data(), &why)) {
                c.Fail(why);
                return false;
            }
            current.assign(frame.data(), frame.data() + IMAGE_BYTES);
            // allEmpty stays true only when every one of the n frames is below kNoFinger.
            allEmpty = allEmpty && FingerArea(current.data()) < kNoFinger;
            if (!previous.empty()) {
                ++compared;
                changed += current != previous;
            }
            previous.swap(current);
        }
        return true;
    };
    if (!capture()) return;
    // A reader with nothing on it may well give the same empty frame each
    // time (a real sensor's blank picture is often constant): that says
    // nothing about whether it is live. Only a finger can show it.
    if (changed * 4 < compared && allEmpty) {
        if (!c.options.interactive) {
            CALL0(*c.capture, LIVESCAN_Close);
            c.data["changed"] = changed;
            c.Skip(Format("no finger on the reader: %1 of %2 consecutive empty frames differ; not judged in batch mode "
                           "(run with --interactive and place a finger)", changed, compared));
            return;
        }
        std::fprintf(stderr, "\n  >>> Place a finger on the scanner now and leave it there (20 s) <<<\n");
        const auto until = Clock::now() + std::chrono::seconds(20);
        bool finger = false;
        while (!finger && Clock::now() < until) {
            std::string why;
            if (!Pass(c, frame.data(), &why)) {
                c.Fail(why);
                return;
            }
            // 0.15, the same mark FingerPlaced uses, is far above the 0.02 empty mark; the loop
            // ends at the first such frame or after 20 s.
            finger = FingerArea(frame.data()) >= 0.15;
        }
        if (!finger) {
            CALL0(*c.capture, LIVESCAN_Close);
            c.Skip("no finger on the reader within 20 s: its empty frames do not change; not judged");
            return;
        }
        // The 12 frames are captured again and judged with the finger expected to stay on the
        // reader.
        if (!capture()) return;
    }
    CALL0(*c.capture, LIVESCAN_Close);
    c.data["changed"] = changed;
    if (changed * 4 < compared)
        c.Fail(Format("only %1 of %2 consecutive frames differ: a still picture, not a live sensor", changed, compared));
    c.Decide(Format("%1 of %2 consecutive frames differ", changed, compared));
}

void FingerPlaced(Context &c) {
    if (!c.options.interactive) {
        c.Skip("batch mode: needs an operator to place a finger (run on a terminal or with --interactive)");
        return;
    }
    if (!OpenDevice(c)) return;
    std::fprintf(stderr, "\n  >>> Place a finger on the scanner now (20 s) <<<\n");
    GuardedBuffer frame(IMAGE_BYTES, kSlack);
    // Keeps the highest share over all frames, so the failure can say how close the reader came.
    double best = 0;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        std::string why;
        if (!Pass(c, frame.data(), &why)) {
            c.Fail(why);
            return;
        }
        best = std::max(best, FingerArea(frame.data()));
        if (best >= 0.15) break;
    }
    CALL0(*c.capture, LIVESCAN_Close);
    // Example: a best share of 0.08 reports that at most 8 % of the frame showed ridges.
    if (best < 0.15) c.Fail(Format("no finger seen in 20 s (at most %1 % of the frame showed ridges)", Fixed(best * 100, 0)));
    c.Decide(Format("a finger covered %1 % of the frame", Fixed(best * 100, 0)));
}

// What the tool does at exit: one LIVESCAN_Close, with or without an Init
// before it; it ignores the code. What is judged is that each returns (a
// crash or a hang fails the check); the codes are only noted.
void CloseTwice(Context &c) {
    // The Close before Init is the check's first call, so it meets a device this check has not
    // opened.
    const int before = CALL0(*c.capture, LIVESCAN_Close);
    const int init = CALL0(*c.capture, LIVESCAN_Init);
    const int first = CALL0(*c.capture, LIVESCAN_Close);
    c.data["codes"] = Json{{"close_before_init", before}, {"init", init}, {"close", first}};
    c.Decide(Format("LIVESCAN_Close returned before Init (%1) and after Init (%2, Init %3); codes are not judged: the tool ignores them", before, first, init));
}

// A second Close: the tool never makes one, so a library that goes wrong
// on it is reported, not failed.
void CloseAgain(Context &c) {
    // Init first, so the first Close shuts an open device and the second meets a closed one.
    const int init = CALL0(*c.capture, LIVESCAN_Init);
    const int first = CALL0(*c.capture, LIVESCAN_Close);
    const int second = CALL0(*c.capture, LIVESCAN_Close);
    c.Decide(Format("Init %1, Close %2, Close again %3 (codes not judged)", init, first, second));
}

void OtherEntries(Context &c) {
    if (!OpenDevice(c)) return;
    Json codes = Json::object();
    std::vector<std::string> missing;
    const auto record = [&](const char *name, int r) {
        codes[name] = r;
        c.Note(Format("%1 answered %2", name, r));
    };
    const auto out = [&](GuardedBuffer &b, const char *entry) { CheckCanary(c, b, entry, "output"); };
    const CaptureLib &l = *c.capture;
// A null entry point is listed as missing instead of called; otherwise its code is recorded under
// its own name. The device stays open through every call below.
#define PYRANA_OTHER(name, ...)                   \
    if (l.name == nullptr) missing.push_back(#name);      \
    else {                                        \
        record(#name, CALL(l, name, __VA_ARGS__)); \
    }
#define PYRANA_OTHER0(name)                   \
    if (l.name == nullptr) missing.push_back(#name);  \
    else {                                    \
        record(#name, CALL0(l, name));        \
    }
    PYRANA_OTHER0(LIVESCAN_GetChannelCount)
    PYRANA_OTHER(LIVESCAN_SetBright, 0, 128)
    PYRANA_OTHER(LIVESCAN_SetContrast, 0, 128)
    {
        // Each int output gets its own guarded buffer sized for one int. It is canary-checked
        // after the call even when the entry point was missing, in which case nothing wrote to it.
        GuardedBuffer v(sizeof(int));
        PYRANA_OTHER(LIVESCAN_GetBright, 0, reinterpret_cast<int *>(v.data()))
        out(v, "LIVESCAN_GetBright");
    }
    {
        GuardedBuffer v(sizeof(int));
        PYRANA_OTHER(LIVESCAN_GetContrast, 0, reinterpret_cast<int *>(v.data()))
        out(v, "LIVESCAN_GetContrast");
    }
    {
        GuardedBuffer w(sizeof(int)), h(sizeof(int));
        PYRANA_OTHER(LIVESCAN_GetMaxImageSize, 0, reinterpret_cast<int *>(w.data()), reinterpret_cast<int *>(h.data()))
        out(w, "LIVESCAN_GetMaxImageSize");
        out(h, "LIVESCAN_GetMaxImageSize");
    }
    {
        GuardedBuffer x(sizeof(int)), y(sizeof(int)), w(sizeof(int)), h(sizeof(int));
        PYRANA_OTHER(LIVESCAN_GetCaptWindow, 0, reinterpret_cast<int *>(x.data()), reinterpret_cast<int *>(y.data()),
                     reinterpret_cast<int *>(w.data()), reinterpret_cast<int *>(h.data()))
        for (GuardedBuffer *b : {&x, &y, &w, &h}) out(*b, "LIVESCAN_GetCaptWindow");
    }
    // The capture window is set to the whole frame.
    PYRANA_OTHER(LIVESCAN_SetCaptWindow, 0, 0, 0, IMAGE_WIDTH, IMAGE_HEIGHT)
    PYRANA_OTHER0(LIVESCAN_IsSupportSetup)
    // A settings dialog waits for an operator: LIVESCAN_Setup only when the
    // library says it offers one, and never in batch mode.
    if (l.LIVESCAN_Setup == nullptr) missing.push_back("LIVESCAN_Setup");
    else if (SetupAllowed(c)) record("LIVESCAN_Setup", CALL0(l, LIVESCAN_Setup));
    else c.Note(SetupSkipped(c));
    {
        GuardedBuffer bmp(CAPTURE_BMP_BYTES);
        if (l.LIVESCAN_GetFPBmpData == nullptr) missing.push_back("LIVESCAN_GetFPBmpData");
        else {
            // GetFPBmpData is called inside a BeginCapture/EndCapture pass like the raw frame;
            // only its own code is recorded.
            CALL(l, LIVESCAN_BeginCapture, 0);
            record("LIVESCAN_GetFPBmpData", CALL(l, LIVESCAN_GetFPBmpData, 0, bmp.data()));
            CALL(l, LIVESCAN_EndCapture, 0);
            out(bmp, "LIVESCAN_GetFPBmpData");
        }
    }
    {
        GuardedBuffer image(IMAGE_BYTES);
        // SetBufferEmpty gets a frame-sized guarded buffer and the value 0x55.
        PYRANA_OTHER(LIVESCAN_SetBufferEmpty, image.data(), static_cast<unsigned char>(0x55))
        out(image, "LIVESCAN_SetBufferEmpty");
    }
#undef PYRANA_OTHER
#undef PYRANA_OTHER0
    CALL0(l, LIVESCAN_Close);
    c.data["codes"] = codes;
    if (!missing.empty()) c.Note("not exported (see loading): " + Join(missing, ", "));
    // The count covers the entry points actually called, which is fewer than twelve when some are
    // missing.
    c.Decide(Format("%1 entry points answered within their buffers", codes.size()));
}

}  // namespace

// Built once on first call. The boolean is false for the four entries described as reported rather
// than required, or as needing an operator. Only frame_rate carries kUsesAlgorithm, which matches
// FrameRate's optional quality scores.
const std::vector<CheckInfo> &CaptureChecks() {
    static const std::vector<CheckInfo> checks{
        {"capture.before_init", "capture", "capture calls before LIVESCAN_Init",
         "capture passes come only after a successful LIVESCAN_Init (the tool never captures before it); reported, not required",
         false, kNeedsCapture, BeforeInit, 60},
        {"capture.init_close", "capture", "LIVESCAN_Init, initialising again, LIVESCAN_Close",
         "LIVESCAN_Init answers 1 on success and a pass follows; after a repeated Init (a second press) passes still work",
         true, kNeedsCapture, InitClose, 60},
        {"capture.description", "capture", "the 1024-byte description",
         "LIVESCAN_GetDesc writes at most 1024 bytes: a tag byte, then zero-terminated UTF-16LE text from byte 1", true,
         kNeedsCapture, Description, 60},
        {"capture.error_texts", "capture", "error texts of every code the library gives",
         "LIVESCAN_GetErrorInfo writes a terminated text of at most 1024 bytes for a result code", true, kNeedsCapture,
         ErrorTexts, 60},
        {"capture.pass_sequence", "capture", "capture passes, also interleaved on two threads",
         "BeginCapture, GetFPRawData, EndCapture each answer 1; the preview's and the capture button's passes interleave",
         true, kNeedsCapture, PassSequence, 60},
        {"capture.frame_size", "capture", "frames of exactly 92160 bytes",
         "LIVESCAN_GetFPRawData writes one 256 x 360 image: all 92160 bytes and not one more", true, kNeedsCapture,
         FrameSize, 60},
        {"capture.frame_rate", "capture", "frame rate and per-call latency over --frames N",
         "the preview worker's pace is the device's: every pass of a long run answers 1", true,
         kNeedsCapture | kUsesAlgorithm, FrameRate, -1},
        {"capture.live", "capture", "frames change over time",
         "a live sensor delivers a new image at each pass, not a still picture", true, kNeedsCapture, Live, 60},
        {"capture.finger_placed", "capture", "a finger is seen when the operator places one",
         "the device shows the finger on it (needs an operator)", false, kNeedsCapture, FingerPlaced, 60},
        {"capture.close_twice", "capture", "LIVESCAN_Close before LIVESCAN_Init and after it",
         "the tool calls LIVESCAN_Close at exit whether or not LIVESCAN_Init ran: each call returns (no crash, no hang); its code is ignored",
         true, kNeedsCapture, CloseTwice, 60},
        {"capture.close_again", "capture", "a second LIVESCAN_Close",
         "the tool closes once; a second Close returning is good manners, reported, not required", false, kNeedsCapture,
         CloseAgain, 60},
        {"capture.other_entries", "capture", "the twelve entry points the tool does not call",
         "each answers with a code and writes nothing past its outputs; the tool never calls them and their arguments are "
         "open: reported, not required",
         false, kNeedsCapture, OtherEntries, 60},
    };
    // The same vector object is returned on every call.
    return checks;
}

}  // namespace check
