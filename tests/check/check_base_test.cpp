// The checker's Qt-free parts: SHA-256 against the standard's vectors, the
// JSON text for what a library may give, and the SVG charts for whatever
// numbers a library may produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "check/binary_kind.h"
#include "check/format.h"
#include "check/json.h"
#include "check/sha256.h"
#include "check/svg_charts.h"
#include "check/text.h"
#ifndef _WIN32
#include "check/wine_bridge.h"
#endif

namespace {

using namespace check;

// Format replaces each %n with the n-th argument in a single pass. A place with no argument, such
// as %3 with one value, stays as written, and so does a % not followed by a number. Doubles print
// in shortest form (1e30 as 1e+30, NaN as "NaN"). Text taken from a value is not scanned again, so
// a %2 inside a library's string survives.
TEST(Format, NumberedPlacesFilledOnce) {
    EXPECT_EQ(Format("%1 of %2 frames", 3, 250), "3 of 250 frames");
    EXPECT_EQ(Format("%2 before %1", std::string("a"), "b"), "b before a");
    EXPECT_EQ(Format("score %1, rate %2", 0.25, 1e30), "score 0.25, rate 1e+30");
    EXPECT_EQ(Format("%1", std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(Format("100% of %1, %3 stays", "x"), "100% of x, %3 stays");
    EXPECT_EQ(Format("text: %1 (%2)", "library says %2", 7), "text: library says %2 (7)");  // values are not searched again
    // With one place, 2.345 comes out as 2.3. Infinity prints as "inf". The largest double with no
    // places is written out in all 309 integer digits rather than in exponent form.
    EXPECT_EQ(Fixed(2.345, 1), "2.3");
    EXPECT_EQ(Fixed(std::numeric_limits<double>::infinity(), 2), "inf");
    EXPECT_EQ(Fixed(std::numeric_limits<double>::max(), 0).size(), 309u);
    EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
    // An empty list joins to an empty string with no separator.
    EXPECT_EQ(Join({}, ", "), "");
}


// The vectors cover an empty input, three bytes, and a 56-byte message whose padding and length no
// longer fit its block. They also cover a 112-byte message spanning two blocks and a million bytes
// that run through many blocks.
TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char *digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The failure message reports the input's size rather than the input, since one input is a
    // million bytes long.
    for (const Case &c : cases) EXPECT_EQ(Sha256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size() << " bytes";
}

// Hashing the same 1000 bytes in equal pieces must match the one-shot digest. Sizes 55 and 56 sit
// where the padding byte and 8-byte length just fit or spill over. Sizes 63, 64 and 65 straddle
// the 64-byte block, and 1, 3 and 200 split blocks unevenly.
TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
    std::string data;
    // Multiplying by 37 and truncating to char spreads the bytes over the whole range, high bytes
    // included.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 37);
    const std::string whole = Sha256Hex(data.data(), data.size());
    for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        Sha256 s;
        // The last piece is cut to what remains, so with pieces of 3 the final Update gets 1000 -
        // 999 = 1 byte.
        for (std::size_t at = 0; at < data.size(); at += piece) s.Update(data.data() + at, std::min(piece, data.size() - at));
        const auto digest = s.Finish();
        char hex[65];
        // Finish gives 32 raw bytes. Each is printed as two lowercase hex digits, and a size of 3
        // leaves room for the terminator snprintf writes, so hex[64] ends the string.
        for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[static_cast<std::size_t>(i)]);
        EXPECT_EQ(whole, hex) << "pieces of " << piece;
    }
}

// Sha256OfFile hashes a file's contents. For a path that cannot be opened it returns an empty
// string and describes the failure in its error argument.
TEST(Sha256, OfAFileAndOfNoFile) {
    const auto file = std::filesystem::temp_directory_path() / "pyrana_sha256_test.bin";
    {
        std::FILE *f = OpenFile(file.string(), "wb");
        ASSERT_NE(f, nullptr);
        // The file holds exactly "abc", so its digest must equal the "abc" vector above.
        std::fputs("abc", f);
        std::fclose(f);
    }
    std::string error;
    EXPECT_EQ(Sha256OfFile(file.string(), error), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::filesystem::remove(file);
    // After removal the same path must fail, which proves the earlier digest came from the file.
    EXPECT_EQ(Sha256OfFile(file.string(), error), "");
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// Each byte that cannot start or continue a valid sequence becomes U+FFFD (EF BF BD), one
// replacement per rejected byte. A truncated three-byte sequence therefore gives two, an overlong
// pair two, and an encoded surrogate three.
TEST(Text, InvalidUtf8IsReplacedValidKept) {
    EXPECT_EQ(ValidUtf8("plain"), "plain");
    EXPECT_EQ(ValidUtf8("\xE6\x8C\x87\xE7\xBA\xB9"), "\xE6\x8C\x87\xE7\xBA\xB9");  // 指纹
    EXPECT_EQ(ValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(ValidUtf8("\xE6\x8C"), "\xEF\xBF\xBD\xEF\xBF\xBD");        // cut short
    EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");        // overlong '/'
    EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

// A library's string may hold invalid bytes and control characters, and its numbers may be NaN or
// infinite. The JSON text still has to parse.
TEST(Json, WhatALibraryGivesStillMakesADocument) {
    Json j;
    j["version"] = std::string("v1\xFF\x01");
    j["value"] = std::numeric_limits<double>::quiet_NaN();
    j["huge"] = std::numeric_limits<double>::infinity();
    j["n"] = 3;
    const std::string text = JsonText(j);
    EXPECT_EQ(text, "{\"version\":\"v1\xEF\xBF\xBD\\u0001\",\"value\":null,\"huge\":null,\"n\":3}");
    const Json back = ParseJson(text);
    EXPECT_EQ(back["n"], 3);
    EXPECT_TRUE(back["value"].is_null());
    // Truncated text parses to a null value instead of failing loudly.
    EXPECT_TRUE(ParseJson("{\"cut\": [1, 2").is_null());
}

// Every coordinate a chart writes is a finite number inside its picture.
void ExpectDrawable(const std::string &svg) {
    // Numeric geometry attributes must each parse completely as a finite number. The bounds -1 and
    // 561 allow a coordinate a pixel outside the drawing area.
    static const std::regex attribute(R"re(\b(x|y|x1|x2|y1|y2|width|height)="([^"]*)")re");
    // Path data may hold only move, line and horizontal-line commands with plain decimals. This
    // rules out exponent notation as well as nan or inf text.
    static const std::regex path(R"re(\bd="([^"]*)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), attribute); it != std::sregex_iterator(); ++it) {
        const std::string v = (*it)[2];
        char *end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        // end pointing at the terminator means the whole value was consumed. ASSERT stops the
        // helper at the first bad value so later checks do not cascade.
        ASSERT_TRUE(end && *end == 0 && std::isfinite(d)) << (*it)[0];
        EXPECT_GE(d, -1) << (*it)[0];
        EXPECT_LE(d, 561) << (*it)[0];
    }
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
        const std::string d = (*it)[1];
        EXPECT_EQ(d.find_first_not_of("MLh0123456789.- "), std::string::npos) << d;
    }
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    // Only "inf" directly before a closing quote is rejected, so attribute values ending in inf
    // are caught while ordinary words in text are not.
    EXPECT_EQ(svg.find("inf\""), std::string::npos);
    // The document must end exactly with its closing tag: nothing appended, nothing cut off.
    EXPECT_EQ(svg.rfind("</svg>"), svg.size() - 6);
}

// The labels along the x axis, left to right.
std::vector<std::string> XTicks(const std::string &svg) {
    // Tick labels are the centred text elements on the baseline y="270.0". Other text, such as
    // titles and legends, sits elsewhere and is not matched.
    static const std::regex tick(R"re(<text x="[^"]*" y="270.0" text-anchor="middle">([^<]*)</text>)re");
    std::vector<std::string> labels;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it) labels.push_back((*it)[1]);
    return labels;
}

std::size_t Count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    // The search resumes one character past each hit, so overlapping occurrences are counted too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every score set, including degenerate and non-finite ones, is drawn with both linear and
// logarithmic counts. Each result must be a drawable chart with distinct axis labels.
TEST(SvgCharts, HistogramOfAnyScores) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double big = std::numeric_limits<double>::max();
    struct Case {
        const char *name;
        std::vector<double> genuine, impostor;
        // The number of NaN or infinite inputs; only whether it is zero is checked against the
        // chart's note.
        std::size_t notFinite;
    };
    const Case cases[] = {
        {"ordinary", {80, 90, 95, 99}, {1, 3, 5, 20}, 0},
        {"constant", {7, 7, 7}, {7, 7}, 0},
        {"constant zero", {0, 0}, {0}, 0},
        {"huge", {big, big / 2}, {-big, 1}, 0},
        {"tiny", {1e-300, 3e-300}, {2e-300}, 0},
        {"close together", {1000000.0001, 1000000.0003}, {1000000.0002}, 0},
        {"NaN and infinite", {nan, 50, inf}, {-inf, 10, nan}, 4},
        {"only NaN", {nan}, {nan}, 2},
        {"empty", {}, {}, 0},
    };
    for (const Case &c : cases) {
        for (bool logCount : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (logCount ? ", log counts" : ""));
            // 20 is the bin count; the last argument switches the count axis to a logarithmic
            // scale.
            const std::string svg = svg::Histogram("Scores", c.genuine, c.impostor, 20, logCount);
            ExpectDrawable(svg);
            const auto ticks = XTicks(svg);
            // Even constant or empty data must produce at least two ticks, so the axis always
            // spans a range.
            EXPECT_GE(ticks.size(), 2u);
            // Equal set and vector sizes mean no label repeats. This matters for "close together",
            // where values differing by 0.0001 near a million need enough digits to differ.
            EXPECT_EQ(std::set<std::string>(ticks.begin(), ticks.end()).size(), ticks.size()) << "labels repeat";
            // The note about non-finite scores appears exactly when some score was NaN or
            // infinite.
            EXPECT_EQ(svg.find("not a finite number") != std::string::npos, c.notFinite > 0);
            // One bar per filled bin and set, besides the background, the
            // frame and the legend's two boxes: over 1..99 in 20 bins the
            // genuine scores fill 3 bins (95 and 99 share the last), the
            // impostor ones 2 (1, 3 and 5 share the first).
            if (std::string(c.name) == "ordinary") {
                EXPECT_EQ(Count(svg, "<rect"), 4u + 3 + 2);
            }
        }
    }
}

TEST(SvgCharts, ObservedRangeSetsTheAxis) {
    // The scores span 402 to 430, so the axis must follow that range rather than start at zero.
    const std::string svg = svg::Histogram("Scores", {410, 420, 430}, {402, 405});
    const auto ticks = XTicks(svg);
    ASSERT_FALSE(ticks.empty());
    EXPECT_GE(std::stod(ticks.front()), 400);
    EXPECT_LE(std::stod(ticks.back()), 430);
}

TEST(SvgCharts, LineAndDetCurves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN point in "capture" must break its line, and the constant series must still get a
    // usable y range.
    const std::string latency = svg::LineChart("Latency", {"frame", false}, {"ms", false},
                                               {{"capture", {{1, 12}, {2, 14}, {3, nan}, {4, 13}}}, {"constant", {{1, 5}, {4, 5}}}});
    ExpectDrawable(latency);
    // The skipped point is counted and reported in the chart's text.
    EXPECT_NE(latency.find("1 point not a finite number"), std::string::npos);
    // Each path's data starts right after its quote, so only a later move within the same path is
    // preceded by a space.
    EXPECT_EQ(Count(latency, " M"), 1u);  // the gap at the NaN starts a second stroke in the first line
    EXPECT_NE(latency.find("stroke-dasharray"), std::string::npos);

    // Zero is left out of the logarithmic x axis, so the axis runs from the smallest positive
    // value, 1e-4, to 1 in powers of ten, labelled in compact form.
    const std::string det = svg::DetCurve("DET", {{"ours", {{0, 0.5}, {1e-4, 0.1}, {1e-2, 0.01}, {1, 0}}}});
    ExpectDrawable(det);
    const auto ticks = XTicks(det);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), "1e-4");
    EXPECT_EQ(ticks.back(), "1");
    // An empty series list must still give a complete, drawable document.
    ExpectDrawable(svg::LineChart("empty", {"x", true}, {"y", true}, {}));
    // A matcher without errors: every false non-match rate 0 but one 1; the
    // rate axis still ends at 1, not at 10.
    const std::string perfect = svg::DetCurve("DET", {{"ours", {{1e-3, 1}, {1e-2, 0}, {1, 0}}}});
    // Searching for the label as element text, between > and </text>, keeps digits inside
    // attributes from matching.
    EXPECT_NE(perfect.find(">1</text>"), std::string::npos);
    EXPECT_EQ(perfect.find(">10</text>"), std::string::npos);
}

TEST(SvgCharts, TextIsEscaped) {
    // The title carries markup, an ampersand, a quote and a control byte, and the series name
    // carries an invalid byte.
    const std::string svg = svg::LineChart("<script>&\"\x01", {"x", false}, {"y", false}, {{"a\xFF", {{0, 1}}}});
    EXPECT_EQ(svg.find("<script>"), std::string::npos);
    // Markup characters become entities, and the control byte is written as the visible text \x01
    // rather than as a raw byte.
    EXPECT_NE(svg.find("&lt;script&gt;&amp;&quot;\\x01"), std::string::npos);
    // The invalid byte in the series name is replaced with U+FFFD, as ValidUtf8 does.
    EXPECT_NE(svg.find("a\xEF\xBF\xBD"), std::string::npos);
}

// FrameStrip takes raw 8-bit frames of the given width and height. A buffer of the wrong size is
// listed with its byte count instead of an image. Captions are escaped, and a frame without a
// caption is named by its 1-based position.
TEST(SvgCharts, FrameStripEmbedsHalfSizeBitmaps) {
    std::vector<std::uint8_t> frame(4 * 6);
    // Pixel i holds 10 * i, so with 4 columns the first row is 0, 10, 20, 30 and the second 40,
    // 50, 60, 70.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 10);
    const std::string html = svg::FrameStrip({frame, std::vector<std::uint8_t>(5)}, 4, 6, {"first <1>"});
    EXPECT_EQ(Count(html, "data:image/bmp;base64,"), 1u);
    EXPECT_NE(html.find("no image (5 bytes)"), std::string::npos);
    EXPECT_NE(html.find("alt=\"first &lt;1&gt;\""), std::string::npos);
    EXPECT_NE(html.find("frame 2"), std::string::npos);
    // 'BM' and the header of a 2 x 3 bitmap; its top-left pixel is the mean
    // of the frame's top-left 2 x 2 block: (0 + 10 + 40 + 50) / 4 = 25.
    const std::size_t at = html.find("base64,") + 7;
    // The payload runs from after "base64," up to the closing quote of the attribute.
    const std::string b64 = html.substr(at, html.find('"', at) - at);
    std::vector<std::uint8_t> bmp;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned bits = 0;
    int have = 0;
    for (char c : b64) {
        if (c == '=') break;
        // Each character adds 6 bits. Bits shifted out at the top do not matter, because only the
        // 8 bits just below the pending ones are taken.
        bits = bits << 6 | static_cast<unsigned>(alphabet.find(c));
        have += 6;
        // A byte is emitted whenever at least 8 bits are pending, and the count drops by 8. After
        // four characters, three bytes have been taken out of 24 bits.
        if (have >= 8) bmp.push_back(static_cast<std::uint8_t>(bits >> (have -= 8)));
    }
    // 1078 is the 14-byte file header, the 40-byte info header and a 256-entry, 4-byte palette. It
    // is followed by 3 rows of 2 pixels, each row padded to 4 bytes.
    ASSERT_GE(bmp.size(), 1078u + 4 * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // Width and height are little-endian fields at offsets 18 and 22. Small sizes fit in their low
    // byte.
    EXPECT_EQ(bmp[18], 2);  // width
    EXPECT_EQ(bmp[22], 3);  // height
    // 1078 + 4 * 2 is the first pixel of the third stored row, because each padded row is 4 bytes.
    EXPECT_EQ(bmp[1078 + 4 * 2], 25);  // rows bottom-up: the top row is the last
}

TEST(SvgCharts, LabelsTellNeighboursApart) {
    // Label prints a value with just enough digits to tell it from values one step away. 0.25 at
    // step 0.05 needs two decimals, 40 at step 10 needs none, and at 1e300 it switches to exponent
    // form.
    EXPECT_EQ(svg::Label(0.25, 0.05), "0.25");
    EXPECT_EQ(svg::Label(40, 10), "40");
    EXPECT_EQ(svg::Label(1e300, 1e299), "1e+300");
    // Values 1e293 apart near 1e300 must still print differently, so the exponent form gains
    // digits as the step shrinks.
    EXPECT_NE(svg::Label(1.0000001e300, 1e293), svg::Label(1.0000002e300, 1e293));
    EXPECT_EQ(svg::Label(2e-300, 1e-300), "2e-300");
    EXPECT_EQ(svg::Label(std::numeric_limits<double>::quiet_NaN(), 1), "NaN");
}

// A DOS header pointing at a PE header for `machine`.
std::vector<unsigned char> PeHead(unsigned machine, std::size_t peAt = 0x80) {
    // The buffer reaches just past the machine field. e_lfanew at 0x3C holds the little-endian
    // offset of the "PE\0\0" signature, and the machine type follows 4 bytes after it.
    std::vector<unsigned char> b(peAt + 24, 0);
    b[0] = 'M', b[1] = 'Z';
    b[0x3C] = static_cast<unsigned char>(peAt), b[0x3D] = static_cast<unsigned char>(peAt >> 8);
    b[peAt] = 'P', b[peAt + 1] = 'E';
    b[peAt + 4] = static_cast<unsigned char>(machine), b[peAt + 5] = static_cast<unsigned char>(machine >> 8);
    return b;
}

TEST(BinaryKind, FromTheHeaders) {
    struct Case {
        const char *name;
        std::vector<unsigned char> head;
        BinaryKind kind;
    };
    std::vector<unsigned char> farOut = PeHead(0x8664);
    farOut[0x3C] = 0xF0, farOut[0x3D] = 0xFF;  // e_lfanew past the end
    std::vector<unsigned char> cut = PeHead(0x14c);
    // Five bytes past the signature's start leave only half of the two-byte machine field.
    cut.resize(0x80 + 5);
    const Case cases[] = {
        {"x64", PeHead(0x8664), BinaryKind::PeX64},
        {"x86", PeHead(0x14c), BinaryKind::PeX86},
        {"arm64", PeHead(0xAA64), BinaryKind::PeOther},
        {"elf", {0x7f, 'E', 'L', 'F', 2, 1, 1}, BinaryKind::Elf},
        {"e_lfanew out of the file", farOut, BinaryKind::Unknown},
        {"cut short", cut, BinaryKind::Unknown},
        {"text", {'h', 'e', 'l', 'l', 'o'}, BinaryKind::Unknown},
        {"empty", {}, BinaryKind::Unknown},
    };
    for (const Case &c : cases) {
        const BinaryInfo info = InspectBinaryBytes(c.head);
        EXPECT_EQ(info.kind, c.kind) << c.name;
        // An error is reported exactly when the kind is Unknown. A recognised but unsupported PE
        // carries none.
        EXPECT_EQ(info.error.empty(), c.kind != BinaryKind::Unknown) << c.name;
    }
    // A path that does not exist is Missing, kept apart from an unreadable or unrecognised file.
    EXPECT_EQ(InspectBinary("/no/such/library.dll").kind, BinaryKind::Missing);
}

TEST(BinaryKind, WhichCheckerAPairNeeds) {
    const auto dir = std::filesystem::temp_directory_path() / "pyrana_pair_test";
    std::filesystem::create_directories(dir);
    // Writes the bytes to a file in the test folder and returns its path for PlanPair.
    const auto write = [&](const char *name, const std::vector<unsigned char> &bytes) {
        const std::string file = (dir / name).string();
        std::FILE *f = OpenFile(file, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    };
    // Each file is only as long as its header. PlanPair is expected to decide from the headers
    // alone, and the one-byte file is no known kind.
    const std::string x64 = write("a64.dll", PeHead(0x8664)), x86 = write("a86.dll", PeHead(0x14c)),
                      arm = write("arm.dll", PeHead(0xAA64)), so = write("lib.so", {0x7f, 'E', 'L', 'F', 2}),
                      junk = write("junk.so", {'x'});
    struct Case {
        std::string capture, algorithm;
        PairPlan::Runner runner;
        const char *says;
    };
    // PlanPair picks how a capture and algorithm library pair is run: natively, under one of the
    // two Windows checkers, or not at all. Mixed or unsupported kinds are refused with a reason.
    const Case cases[] = {
        {so, so, PairPlan::Native, ""},
        {"", "", PairPlan::Native, ""},
        {junk, so, PairPlan::Native, ""},  // not a library: the loading check's finding
        {x64, x64, PairPlan::WindowsX64, ""},
        {x86, x86, PairPlan::WindowsX86, ""},
        // One library given: only it is checked, by the checker of its kind.
        {x64, "", PairPlan::WindowsX64, ""},
        {"", x86, PairPlan::WindowsX86, ""},
        {so, x64, PairPlan::Refused, "one process cannot load both"},
        {x64, x86, PairPlan::Refused, "a64.dll is an x64 DLL and the algorithm library"},
        {arm, arm, PairPlan::Refused, "machine type 0xAA64"},
    };
    for (const Case &c : cases) {
        const PairPlan plan = PlanPair(c.capture, c.algorithm);
        EXPECT_EQ(plan.runner, c.runner) << c.capture << " + " << c.algorithm << ": " << plan.error;
        // An empty expected text is found at position 0 in any error, so those cases check the
        // runner alone.
        EXPECT_NE(plan.error.find(c.says), std::string::npos) << plan.error;
    }
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
TEST(BinaryKind, WineIsFoundOrItsPackageNamed) {
    // FindWine is pointed at a fake root folder, so every system location it probes is looked up
    // under this folder.
    const auto root = std::filesystem::temp_directory_path() / "pyrana_wine_root";
    std::filesystem::remove_all(root);
    const auto touch = [&](const std::string &relative, bool executable) {
        // The leading slash is dropped so the absolute-looking path lands under the fake root.
        // Executables get owner read, write and execute.
        const auto p = root / relative.substr(1);
        std::filesystem::create_directories(p.parent_path());
        std::FILE *f = std::fopen(p.c_str(), "w");
        std::fclose(f);
        if (executable) std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p.string();
    };
    std::string error;
    EXPECT_EQ(FindWine(PairPlan::WindowsX64, "", error, root.string()), "");
    // With no wine anywhere, the error names the wine64 package needed for x64 libraries.
    EXPECT_NE(error.find("wine64"), std::string::npos) << error;

    const std::string onPath = touch("/bin/wine", true);
    touch("/relative/wine", true);
    // The relative search-path entry is passed over even though a wine exists under root/relative.
    // The absolute entry's wine is returned.
    EXPECT_EQ(FindWine(PairPlan::WindowsX64, "relative:" + (root / "bin").string(), error, root.string()), onPath);
    error.clear();
    // A wine on the search path alone does not serve x86 libraries, and the error names the
    // wine32:i386 package.
    EXPECT_EQ(FindWine(PairPlan::WindowsX86, (root / "bin").string(), error, root.string()), "");
    EXPECT_NE(error.find("wine32:i386"), std::string::npos) << error;

    const std::string debian64 = touch("/usr/lib/wine/wine64", true);
    // With an empty search path, wine64 under usr/lib/wine is found for x64.
    EXPECT_EQ(FindWine(PairPlan::WindowsX64, "", error, root.string()), debian64);
    touch("/usr/lib/i386-linux-gnu/wine/i386-windows/ntdll.dll", false);
    // Once the i386 Windows ntdll.dll is present, the same search-path wine is accepted for x86.
    EXPECT_EQ(FindWine(PairPlan::WindowsX86, (root / "bin").string(), error, root.string()), onPath);
    std::filesystem::remove_all(root);
}
TEST(WineBridge, FileNamesBecomeWindowsNames) {
    // Absolute paths map onto drive Z: with backslashes, and .. segments are resolved. Spaces are
    // kept as they are.
    EXPECT_EQ(WindowsPath("/srv/libs/ID_Fpr.dll"), "Z:\\srv\\libs\\ID_Fpr.dll");
    EXPECT_EQ(WindowsPath("/a/b/../c d/x.html"), "Z:\\a\\c d\\x.html");
    // Relative paths are taken against the current folder, so the expected forms are built from
    // its Windows name.
    const std::string here = WindowsPath(std::filesystem::current_path().string());
    const std::vector<std::string> args{"--capture", "cap.dll", "--algorithm", "/x/alg.dll", "--only", "loading", "capture",
                                        "--report", "r.html", "--json", "/tmp/r.json", "--frames", "50", "--images", "imgs"};
    const std::vector<std::string> want{"--capture", here + "\\cap.dll", "--algorithm", "Z:\\x\\alg.dll", "--only", "loading",
                                        "capture", "--report", here + "\\r.html", "--json", "Z:\\tmp\\r.json", "--frames", "50",
                                        "--images", here + "\\imgs"};
    // Only the values of the file options (--capture, --algorithm, --report, --json and --images)
    // become Windows paths. The two --only words and the --frames count pass unchanged.
    EXPECT_EQ(WindowsArguments(args), want);
    // An option without its value is left for the checker to refuse.
    EXPECT_EQ(WindowsArguments({"--report", "--json"}), (std::vector<std::string>{"--report", "--json"}));
}

// Beside the program, then (in a build tree only) the sibling presets'
// builds; a folder named by the override alone. Never the working folder.
TEST(WineBridge, TheWindowsCheckersAreFoundWhereTheyAreDefined) {
    const auto root = std::filesystem::temp_directory_path() / "pyrana_checker_places";
    std::filesystem::remove_all(root);
    const auto touch = [&](const std::filesystem::path &p) {
        std::filesystem::create_directories(p.parent_path());
        std::fclose(std::fopen(p.c_str(), "w"));
        return p.string();
    };
    // The program lives in build/dev/bin, and the x64 checker is built under the sibling
    // build/windows-x64.
    const auto bin = root / "build" / "dev" / "bin";
    std::filesystem::create_directories(bin);
    const std::string sibling = touch(root / "build" / "windows-x64" / "bin" / "pyrana-check.exe");
    std::string error;
    // Not a build tree (no CMakeCache.txt): only beside the program.
    EXPECT_EQ(LocateWindowsChecker(PairPlan::WindowsX64, bin.string(), "", error), "");
    EXPECT_NE(error.find("not installed"), std::string::npos) << error;
    // CMakeCache.txt in the program's build folder marks a build tree, which allows the sibling
    // presets to be searched.
    touch(root / "build" / "dev" / "CMakeCache.txt");
    EXPECT_EQ(LocateWindowsChecker(PairPlan::WindowsX64, bin.string(), "", error), sibling);
    // A successful search clears the error left by the earlier failed one.
    EXPECT_EQ(error, "");
    EXPECT_EQ(LocateWindowsChecker(PairPlan::WindowsX86, bin.string(), "", error), "");
    // No x86 sibling exists, so the error names the build folder that was searched.
    EXPECT_NE(error.find("nor built in " + (root / "build").string()), std::string::npos) << error;
    // Installed beside the program, it comes first.
    const std::string beside = touch(bin / "windows-x64" / "pyrana-check.exe");
    EXPECT_EQ(LocateWindowsChecker(PairPlan::WindowsX64, bin.string(), "", error), beside);
    // The override alone.
    EXPECT_EQ(LocateWindowsChecker(PairPlan::WindowsX64, bin.string(), (root / "elsewhere").string(), error), "");
    EXPECT_NE(error.find("PYRANA_CHECK_WINDOWS"), std::string::npos) << error;
    // An override naming the build folder finds the sibling build just as the build-tree search
    // did.
    EXPECT_EQ(LocateWindowsChecker(PairPlan::WindowsX64, bin.string(), (root / "build").string(), error), sibling);
    std::filesystem::remove_all(root);
}

TEST(WineBridge, RunsTheCheckerAndPassesItsExitCodeOn) {
    const auto dir = std::filesystem::temp_directory_path() / "pyrana_wine_bridge_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "windows-x86");
    std::string error;
    // The windows-x86 folder exists but holds no executable, which still counts as not installed.
    EXPECT_EQ(WindowsChecker(PairPlan::WindowsX86, dir.string(), error), "");
    EXPECT_NE(error.find("x86 DLLs is not installed"), std::string::npos) << error;
    std::FILE *f = std::fopen((dir / "windows-x86" / "pyrana-check.exe").c_str(), "w");
    std::fclose(f);
    const std::string checker = WindowsChecker(PairPlan::WindowsX86, dir.string(), error);
    EXPECT_EQ(checker, (dir / "windows-x86" / "pyrana-check.exe").string());
    // A stand-in for Wine: records what it was given and exits 1, as a checker with a failed check.
    const std::string wine = (dir / "wine").string();
    f = std::fopen(wine.c_str(), "w");
    // The script writes each argument and then WINEDEBUG's value on a separate line. %% escapes
    // printf's own percent sign, and %s inserts the folder.
    std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$@\" \"$WINEDEBUG\" > '%s/args'\nexit 1\n", dir.c_str());
    std::fclose(f);
    std::filesystem::permissions(wine, std::filesystem::perms::owner_all);
    // RunUnderWine returns the child's exit code unchanged. An argument containing a space arrives
    // as a single argument.
    EXPECT_EQ(RunUnderWine(wine, checker, {"--capture", "Z:\\c d.dll"}, error), 1);
    std::FILE *got = std::fopen((dir / "args").c_str(), "r");
    ASSERT_NE(got, nullptr);
    char buffer[512] = {};
    // fread's count indexes the terminator. Reading one byte less than the buffer leaves room for
    // it.
    buffer[std::fread(buffer, 1, sizeof buffer - 1, got)] = 0;
    std::fclose(got);
    // The checker's path comes first, then the given arguments, and Wine runs with WINEDEBUG set
    // to -all.
    EXPECT_EQ(std::string(buffer), checker + "\n--capture\nZ:\\c d.dll\n-all\n");
    // A Wine program that cannot be started yields 2, kept apart from the checker's own codes,
    // with "cannot start" in the error.
    EXPECT_EQ(RunUnderWine((dir / "no-wine").string(), checker, {}, error), 2);
    EXPECT_NE(error.find("cannot start"), std::string::npos);
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace
