// The algorithm library's checks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "check/groups.h"
#include "check/guarded_buffer.h"
#include "check/text.h"
#include "image_files/image_files.h"
#include "fingerprint_algorithm/wsq/wsq.h"

namespace check {
namespace {

constexpr std::size_t kSlack = 4096;
constexpr std::size_t kExportGuardZeros = 65536;  // what the export puts after a file's bytes

using Images = std::vector<std::vector<std::uint8_t>>;
using Record = std::vector<std::uint8_t>;

// Reports only when CanaryDamage returns a nonzero count; a zero count means the bytes in front of
// the buffer are unchanged and nothing is recorded.
void CheckCanary(Context &c, const GuardedBuffer &b, const char *entry, const char *what) {
    if (const std::size_t damaged = b.CanaryDamage())
        c.Fail(Format("%1 wrote before the start of its %2 (%3 canary bytes changed)", entry, what, damaged));
}

// Callers return as soon as this gives false, so each check that needs an initialised library
// stops after a single failure and does not go on to report what follows from it.
bool Begin(Context &c) {
    const int r = CALL0(*c.algorithm, FP_Begin);
    if (r != PYRANA_OK) {
        c.Fail(Format("FP_Begin answered %1", r));
        return false;
    }
    return true;
}

// An input image that ends at the guard page and cannot be written.
struct InputImage {
    // The buffer holds exactly IMAGE_BYTES; the memcpy below copies that many bytes, so the source
    // vector must hold at least IMAGE_BYTES.
    GuardedBuffer buffer{IMAGE_BYTES};
    explicit InputImage(const std::vector<std::uint8_t> &image) {
        std::memcpy(buffer.data(), image.data(), IMAGE_BYTES);
        // Made read-only after the copy, so a library that writes into its input image is caught
        // rather than silently changing the image for later calls.
        buffer.SetReadOnly(true);
    }
    const unsigned char *data() const { return buffer.data(); }
};

// Compressed data the way the export hands it over: the file's bytes, then
// zero bytes and an end-of-image marker, then the guard page.
struct ExportInput {
    GuardedBuffer buffer;
    // The buffer holds the file plus kExportGuardZeros zeros plus a two-byte marker when
    // guardBytes is set. For a 1000-byte file that is 66538 bytes, with the marker at offsets
    // 66536 and 66537. Without guardBytes it holds the file alone.
    explicit ExportInput(const std::vector<std::uint8_t> &file, bool guardBytes = true, std::size_t slack = 0)
        : buffer(file.size() + (guardBytes ? kExportGuardZeros + 2 : 0), slack) {
        // An empty file skips the copy, so only the zeros and the marker are readable (or nothing
        // at all without guardBytes).
        if (!file.empty()) std::memcpy(buffer.data(), file.data(), file.size());
        if (guardBytes) {
            // The bytes between the file and the marker are not written here; the layout comment
            // above relies on them being zero.
            buffer.data()[file.size() + kExportGuardZeros] = 0xFF;
            buffer.data()[file.size() + kExportGuardZeros + 1] = 0xA1;
        }
        // The library is handed this data only after it is made read-only, so any write into the
        // compressed input is caught.
        buffer.SetReadOnly(true);
    }
    const unsigned char *data() const { return buffer.data(); }
};

Record Extract(Context &c, const std::vector<std::uint8_t> &image) {
    // A failing call is reported but the buffer's bytes are still returned, so callers always get
    // FEATURE_BYTES bytes back.
    GuardedBuffer out(FEATURE_BYTES, kSlack);
    const int r = CALL(*c.algorithm, FP_FeatureExtract, 7, 99, image.data(), out.data());
    if (r != PYRANA_OK) c.Fail(Format("FP_FeatureExtract answered %1", r));
    return Record(out.data(), out.data() + FEATURE_BYTES);
}

float Match(Context &c, const Record &a, const Record &b, int *code = nullptr) {
    float score = 0;
    const int r = CALL(*c.algorithm, FP_FeatureMatch, a.data(), b.data(), &score);
    // With a code pointer the caller receives the return code and decides what it means; without
    // one, any answer other than PYRANA_OK is a failure.
    if (code) *code = r;
    else if (r != PYRANA_OK) c.Fail(Format("FP_FeatureMatch answered %1", r));
    return score;
}

std::vector<std::uint8_t> OurWsq(const std::vector<std::uint8_t> &image, double bitrate, int restart = 0) {
    std::vector<std::uint8_t> out;
    // The output vector is filled by our own encoder; restart 0 is the default used by every
    // caller except the restart-interval case in DecompressReference.
    wsq::Encode(image.data(), IMAGE_WIDTH, IMAGE_HEIGHT, bitrate, 500, out, restart);
    return out;
}

// Two fingers, two impressions each: images 2k and 2k+1 are one finger.
const Images &Fingers() {
    // Built once, on first use, and shared by every check, so each check sees the same images in
    // the same order.
    static const Images images = material::FingerImages(material::kMaterialFingers, material::kMaterialImpressions);
    return images;
}

// The export decompresses whether or not FP_Begin ever ran: FP_Decompress,
// first thing in a fresh process, must work as it does after FP_Begin. (The
// compressed format is the library's own; a library that does not read our
// WSQ file is judged by its answer after FP_Begin.)
void BeforeBegin(Context &c) {
    // A single image encoded with our encoder at 2.25 is decoded twice: first with no FP_Begin at
    // all, then again after it.
    const auto &img = Fingers()[0];
    GuardedBuffer text(ALGORITHM_TEXT_BYTES, kSlack), image(IMAGE_BYTES, kSlack);
    const auto file = OurWsq(img, 2.25);
    int before = 0;
    {
        ExportInput in(file, true, kSlack);
        before = CALL(*c.algorithm, FP_Decompress, in.data(), image.data(), text.chars());
    }
    c.data["codes"] = Json{{"FP_Decompress", before}};
    // Success before FP_Begin settles the check at once; FP_Begin is never called, so the first
    // call really did run in a fresh state.
    if (before == PYRANA_OK) {
        c.Decide("FP_Decompress answered 1 before FP_Begin");
        return;
    }
    if (!Begin(c)) return;
    ExportInput in(file, true, kSlack);
    const int after = CALL(*c.algorithm, FP_Decompress, in.data(), image.data(), text.chars());
    // Overwrites the first record of codes so that it holds both answers.
    c.data["codes"] = Json{{"FP_Decompress", before}, {"FP_Decompress after FP_Begin", after}};
    // Only working after FP_Begin but not before it is a failure; refusing both times is put down
    // to the library's choice of format, not to call order.
    if (after == PYRANA_OK)
        c.Fail(Format("FP_Decompress answered %1 before FP_Begin, 1 after it; the export needs it to work before", before));
    c.Decide(Format("FP_Decompress answered %1 before FP_Begin and %2 after it: the library does not read this WSQ file, which "
                     "is its choice of format", before, after));
}

// The other calls before FP_Begin: the tool never makes them, so what they
// do (a crash included) is reported, not required.
void CallsBeforeBegin(Context &c) {
    const auto &img = Fingers()[0];
    // The output buffers are given the slack argument because nothing here checks their canaries
    // or contents; only the return codes are recorded.
    GuardedBuffer rec(FEATURE_BYTES, kSlack), out(COMPRESSED_BYTES, kSlack), text(ALGORITHM_TEXT_BYTES, kSlack);
    unsigned char q = 0;
    float s = 0;
    Json codes = Json::object();
    codes["FP_GetQualityScore"] = CALL(*c.algorithm, FP_GetQualityScore, img.data(), &q);
    codes["FP_FeatureExtract"] = CALL(*c.algorithm, FP_FeatureExtract, 7, 99, img.data(), rec.data());
    // Matches whatever the extraction left in rec against itself, so the answer does not depend on
    // extraction having succeeded.
    codes["FP_FeatureMatch"] = CALL(*c.algorithm, FP_FeatureMatch, rec.data(), rec.data(), &s);
    codes["FP_ImageMatch"] = CALL(*c.algorithm, FP_ImageMatch, img.data(), rec.data(), &s);
    codes["FP_Compress"] = CALL(*c.algorithm, FP_Compress, 7, 1, 99, img.data(), 5, out.data(), text.chars());
    std::vector<std::string> list;
    // Each entry becomes "name code", for example "FP_Compress 1", and the list is joined into the
    // decision text.
    for (auto it = codes.begin(); it != codes.end(); ++it) list.push_back(Format("%1 %2", it.key(), it.value().get<int>()));
    c.data["codes"] = codes;
    c.Decide("before FP_Begin: " + Join(list, ", "));
}

void Version(Context &c) {
    GuardedBuffer v(ALGORITHM_VERSION_BYTES);
    // bytes[0] holds the result after a 0x00 fill, bytes[1] after a 0xFF fill.
    std::uint8_t bytes[2][4];
    const std::uint8_t fills[2] = {0x00, 0xFF};
    for (int k = 0; k < 2; ++k) {
        // Filling with two different values before each call exposes unwritten bytes: a byte the
        // library never writes reads 0x00 once and 0xFF once.
        v.Fill(fills[k]);
        CALL(*c.algorithm, FP_GetVersion, v.data());
        CheckCanary(c, v, "FP_GetVersion", "4-byte buffer");
        std::memcpy(bytes[k], v.data(), 4);
    }
    c.Note("bytes: " + material::Hex(bytes[1], 4));
    // Every byte must agree across the two runs; the count tells how many differed, for example 2
    // if only the first two bytes were written.
    if (std::memcmp(bytes[0], bytes[1], 4) != 0) {
        int unwritten = 0;
        for (int i = 0; i < 4; ++i) unwritten += bytes[0][i] != bytes[1][i];
        c.Fail(Format("%1 of the 4 version bytes are not written", unwritten));
        return;
    }
    // Each byte a character of Latin-1, as the tool shows them.
    std::string developer, version;
    for (int i = 0; i < 4; ++i) {
        // A control byte is reported, but the loop goes on and still converts it, so the decision
        // text shows all four bytes.
        if (bytes[0][i] < 0x20 || bytes[0][i] == 0x7F) c.Fail(Format("version byte %1 is the control code 0x%2, not a character", i, Hex2(bytes[0][i])));
        const unsigned char b = bytes[0][i];
        // Bytes 0 and 1 form the developer code; bytes 2 and 3 form the version.
        std::string &to = i < 2 ? developer : version;
        // The Latin-1 byte is turned into UTF-8: bytes below 0x80 are kept as they are, and higher
        // ones become two bytes. For example 0xE9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 |
        // 0x29).
        if (b < 0x80) {
            to += static_cast<char>(b);
        } else {
            to += static_cast<char>(0xC0 | (b >> 6));
            to += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    c.data["developer"] = developer;
    c.data["version"] = version;
    c.Decide(Format("developer code %1, version %2", developer, version));
}

void Quality(Context &c) {
    if (!Begin(c)) return;
    // A single byte with no slack argument, so a write beyond it or before it is caught by the
    // guard or by CheckCanary.
    GuardedBuffer q(1);
    Json values = Json::array();
    for (const auto &image : Fingers()) {
        // Each image gets a read-only copy, so a library that writes into its input is caught on
        // the first call.
        InputImage in(image);
        int seen[3];
        for (int k = 0; k < 3; ++k) {
            // The fills run 0xFF, 0x00, 0xFF. A library that never writes the byte gives 255, 0,
            // 255, which fails the equality test below just as an unstable grade does.
            q.Fill(k == 1 ? 0x00 : 0xFF);
            const int r = CALL(*c.algorithm, FP_GetQualityScore, in.data(), q.data());
            if (r != PYRANA_OK) c.Fail(Format("FP_GetQualityScore answered %1", r));
            CheckCanary(c, q, "FP_GetQualityScore", "1-byte quality");
            seen[k] = q.data()[0];
        }
        if (seen[0] != seen[1] || seen[1] != seen[2])
            c.Fail(Format("one image graded %1, %2, %3 (or the byte is not written)", seen[0], seen[1], seen[2]));
        // The contract's range is 0 to 255 (the tool prints the byte as it is).
        if (seen[0] > 100) c.Note(Format("quality %1 is above 100", seen[0]));
        values.push_back(seen[0]);
    }
    c.data["qualities"] = values;
    std::vector<std::string> list;
    for (const auto &v : values) list.push_back(std::to_string(v.get<int>()));
    c.Decide(Format("qualities %1 of %2 finger images, each the same three times", Join(list, ", "), values.size()));
}

void QualityBlank(Context &c) {
    if (!Begin(c)) return;
    // Starts at 255, the largest possible byte, so the first finger always lowers it (or leaves it
    // equal).
    int lowestFinger = 255;
    for (const auto &image : Fingers()) {
        unsigned char q = 0;
        // Finger grades are read into a plain local byte and their return codes are ignored; here
        // they serve only as the threshold.
        CALL(*c.algorithm, FP_GetQualityScore, image.data(), &q);
        lowestFinger = std::min(lowestFinger, static_cast<int>(q));
    }
    std::vector<std::string> list;
    // Three uniform images are used: all 255, all 240, and all 0.
    const std::pair<const char *, int> blanks[] = {{"white", 255}, {"light gray 240 (the tool's empty shot)", 240}, {"black", 0}};
    for (const auto &[name, value] : blanks) {
        InputImage in(std::vector<std::uint8_t>(IMAGE_BYTES, static_cast<std::uint8_t>(value)));
        GuardedBuffer q(1);
        CALL(*c.algorithm, FP_GetQualityScore, in.data(), q.data());
        const int v = q.data()[0];
        list.push_back(Format("%1 %2", name, v));
        // Both limits apply. With the lowest finger at 35, a blank graded 18 passes; a blank
        // graded 21 fails the limit of 20, and with the lowest finger at 15 a blank graded 15
        // fails the second limit.
        if (v > 20 || v >= lowestFinger) c.Fail(Format("a %1 image has quality %2 (fingers from %3)", name, v, lowestFinger));
    }
    c.Decide(Format("%1; the lowest finger %2", Join(list, ", "), lowestFinger));
}

void ExtractCheck(Context &c) {
    if (!Begin(c)) return;
    // No slack argument here, so writing even one byte past the 512 is caught, which the check's
    // description requires.
    GuardedBuffer out(FEATURE_BYTES);
    int n = 0;
    for (const auto &image : Fingers()) {
        InputImage in(image);
        Record first;
        // Two fills, 0x5A and 0xA5, differ in every bit, so any byte the extraction leaves
        // unwritten must differ between the two runs.
        for (std::uint8_t fill : {0x5A, 0xA5}) {
            out.Fill(fill);
            const int r = CALL(*c.algorithm, FP_FeatureExtract, 7, 99, in.data(), out.data());
            if (r != PYRANA_OK) c.Fail(Format("FP_FeatureExtract answered %1", r));
            CheckCanary(c, out, "FP_FeatureExtract", "512-byte record");
            // Only the first run's record is kept; after the loop, out still holds the second
            // run's record for the comparison.
            if (first.empty()) first.assign(out.data(), out.data() + FEATURE_BYTES);
        }
        if (std::memcmp(first.data(), out.data(), FEATURE_BYTES) != 0) {
            // last ends as the highest differing offset, because each mismatch overwrites it.
            std::size_t differ = 0, last = 0;
            for (std::size_t i = 0; i < FEATURE_BYTES; ++i)
                if (first[i] != out.data()[i]) {
                    ++differ;
                    last = i;
                }
            c.Fail(Format("two extractions of one image differ in %1 bytes (the last at byte %2): not deterministic, or bytes left unwritten", differ, last));
        }
        ++n;
    }
    c.Decide(Format("%1 images: 512 bytes written, the same each time", n));
}

struct Scores {
    // Holds one record per finger image, in the order of Fingers(), and self[i] is record i
    // matched against itself.
    std::vector<Record> records;
    std::vector<float> self;
    // The starting values lie far outside any real score, so the first genuine and impostor pair
    // each replace them. With no pair of a given kind, the value stays at this sentinel.
    float maxImpostor = -1e30f, minGenuine = 1e30f;
    // Scores that are no finite number (a NaN compares false with every
    // limit, so it would slip through each comparison below).
    int notFinite = 0, scored = 0;
    float firstNotFinite = 0;
};

Scores Score(Context &c) {
    Scores s;
    // Counts every score. Because the post-increment compares the old count with 0, only the first
    // non-finite value is stored in firstNotFinite.
    const auto seen = [&s](float v) {
        ++s.scored;
        if (!std::isfinite(v) && s.notFinite++ == 0) s.firstNotFinite = v;
        return v;
    };
    for (const auto &image : Fingers()) s.records.push_back(Extract(c, image));
    for (const auto &r : s.records) s.self.push_back(seen(Match(c, r, r)));
    // Each unordered pair is matched once, in the order (i, j) with i < j. With four records that
    // is 4 self-matches and 6 pairs, so scored ends at 10.
    for (std::size_t i = 0; i < s.records.size(); ++i)
        for (std::size_t j = i + 1; j < s.records.size(); ++j) {
            const float v = seen(Match(c, s.records[i], s.records[j]));
            // Records 2k and 2k+1 share k = i / 2, so (0,1) and (2,3) are genuine pairs while
            // (0,2), (0,3), (1,2) and (1,3) are impostor pairs.
            if (i / 2 == j / 2) s.minGenuine = std::min(s.minGenuine, v);
            else s.maxImpostor = std::max(s.maxImpostor, v);
        }
    return s;
}

void SelfMatch(Context &c) {
    if (!Begin(c)) return;
    const Scores s = Score(c);
    if (s.notFinite)
        c.Fail(Format("%1 of %2 scores of FP_FeatureMatch are not finite numbers (the first: %3)", s.notFinite, s.scored, ScoreText(s.firstNotFinite)));
    // Only this call's score goes into the guarded 4-byte buffer; the comparisons below use the
    // scores already gathered by Score.
    GuardedBuffer score(sizeof(float));
    for (std::size_t i = 0; i < s.records.size(); ++i) {
        GuardedBuffer a(FEATURE_BYTES);
        std::memcpy(a.data(), s.records[i].data(), FEATURE_BYTES);
        // A read-only copy passed as both arguments checks that matching a record against itself
        // writes into neither input.
        a.SetReadOnly(true);
        score.Fill(0xA5);
        CALL(*c.algorithm, FP_FeatureMatch, a.data(), a.data(), reinterpret_cast<float *>(score.data()));
        CheckCanary(c, score, "FP_FeatureMatch", "score");
        // Prefilled with 0xA5; if all four bytes still read 0xA5 afterwards, no score was stored.
        if (score.CountEqual(0xA5, sizeof(float)) == sizeof(float)) c.Fail("FP_FeatureMatch left the score unwritten");
        // A non-finite self score was already reported above, so it is skipped here; this also
        // keeps a NaN out of the comparison.
        if (std::isfinite(s.self[i]) && s.self[i] <= s.maxImpostor)
            c.Fail(Format("record %1 matches itself with %2, no higher than an impostor pair (%3)", i, s.self[i], s.maxImpostor));
    }
    // This needs at least one record; Fingers() is never empty for these checks.
    const float lowestSelf = *std::min_element(s.self.begin(), s.self.end());
    c.data["self"] = lowestSelf;
    c.data["genuine_min"] = s.minGenuine;
    c.data["impostor_max"] = s.maxImpostor;
    c.Decide(Format("lowest self-match %1; genuine pairs from %2, impostors up to %3", lowestSelf, s.minGenuine, s.maxImpostor));
}

void Symmetry(Context &c) {
    if (!Begin(c)) return;
    const Scores s = Score(c);
    // Uses the largest self score as the scale, with 1e-6 as a floor so the tolerance never drops
    // to zero or below. With a self score of 100, pairs may differ by up to 0.1.
    const float scale = std::max(1e-6f, *std::max_element(s.self.begin(), s.self.end()));
    double worst = 0;
    for (std::size_t i = 0; i < s.records.size(); ++i)
        for (std::size_t j = i + 1; j < s.records.size(); ++j)
            worst = std::max(worst, std::fabs(static_cast<double>(Match(c, s.records[i], s.records[j])) - Match(c, s.records[j], s.records[i])));
    if (worst > 1e-3 * scale) c.Fail(Format("match(a, b) and match(b, a) differ by up to %1", worst));
    c.Decide(Format("largest difference between match(a, b) and match(b, a): %1", worst));
}

void RandomRecord(Context &c) {
    if (!Begin(c)) return;
    const Scores s = Score(c);
    // The seed is fixed, so every run tries the same eight junk records.
    std::mt19937 random(20480);
    int accepted = 0, refused = 0;
    float highest = -1e30f;
    for (int k = 0; k < 8; ++k) {
        GuardedBuffer junk(FEATURE_BYTES);
        // Each byte takes the low 8 bits of a 32-bit draw.
        for (std::size_t i = 0; i < FEATURE_BYTES; ++i) junk.data()[i] = static_cast<std::uint8_t>(random());
        junk.SetReadOnly(true);
        // The junk records are paired with the real records in turn: junk k goes against real
        // record k modulo the record count.
        const Record &real = s.records[static_cast<std::size_t>(k) % s.records.size()];
        // Both argument orders are tried, so there are 16 calls in all, as the messages state.
        for (int order = 0; order < 2; ++order) {
            float score = 0;
            const int r = order == 0 ? CALL(*c.algorithm, FP_FeatureMatch, junk.data(), real.data(), &score)
                                     : CALL(*c.algorithm, FP_FeatureMatch, real.data(), junk.data(), &score);
            // A refusal is the accepted answer, so its score is neither compared nor counted in
            // highest.
            if (r != PYRANA_OK) {
                ++refused;
                continue;
            }
            highest = std::max(highest, score);
            // Only scores strictly above the best impostor count as accepted; a tie with an
            // impostor passes.
            if (score > s.maxImpostor) ++accepted;
        }
    }
    if (accepted) c.Fail(Format("%1 of 16 matches against random bytes scored above every impostor pair (up to %2)", accepted, highest));
    c.Decide(Format("16 matches against random bytes: %1 refused with a code, the rest scored no higher than impostors", refused));
}

void ImageMatch(Context &c) {
    if (!Begin(c)) return;
    const Scores s = Score(c);
    // The same scale rule as in Symmetry; the tolerance here is 2 percent of it, so a self score
    // of 100 allows a difference of 2.0.
    const float scale = std::max(1e-6f, *std::max_element(s.self.begin(), s.self.end()));
    double worst = 0;
    // Each image against its own record, its finger's other one and another finger's.
    for (std::size_t i = 0; i < s.records.size(); ++i)
        for (const std::size_t j : {i, i ^ 1, (i + 2) % s.records.size()}) {
            // The read-only image is rebuilt for each j, so every call starts from an untouched
            // copy.
            InputImage in(Fingers()[i]);
            float byImage = 0;
            const int r = CALL(*c.algorithm, FP_ImageMatch, in.data(), s.records[j].data(), &byImage);
            if (r != PYRANA_OK) c.Fail(Format("FP_ImageMatch answered %1", r));
            if (!std::isfinite(byImage)) {
                c.Fail(Format("FP_ImageMatch gave the score %1, not a finite number", ScoreText(byImage)));
                continue;
            }
            // A feature match that is no number is the self-match check's finding.
            const float byRecord = Match(c, s.records[i], s.records[j]);
            // The image path's score is compared with the record path's score for the same pair
            // (record i against record j).
            if (std::isfinite(byRecord)) worst = std::max(worst, std::fabs(static_cast<double>(byImage) - byRecord));
        }
    if (worst > 0.02 * scale) c.Fail(Format("FP_ImageMatch differs from extraction and FP_FeatureMatch by up to %1 (self-match %2)", worst, scale));
    c.Decide(Format("largest difference from extract + match: %1", worst));
}

void EmptyRecords(Context &c) {
    if (!Begin(c)) return;
    const Scores s = Score(c);
    std::vector<std::string> list;
    struct Variant {
        const char *name;
        // All four entries share one function-pointer type, so both generators are called through
        // the same Call.
        FP_GenFeatureFromEmpty1_t fn;
        int reason;
    };
    // Each generator is tried with the reason values 1 and 3.
    const Variant variants[] = {{"FP_GenFeatureFromEmpty1", c.algorithm->FP_GenFeatureFromEmpty1, 1},
                                {"FP_GenFeatureFromEmpty1", c.algorithm->FP_GenFeatureFromEmpty1, 3},
                                {"FP_GenFeatureFromEmpty2", c.algorithm->FP_GenFeatureFromEmpty2, 1},
                                {"FP_GenFeatureFromEmpty2", c.algorithm->FP_GenFeatureFromEmpty2, 3}};
    for (const Variant &v : variants) {
        GuardedBuffer out(FEATURE_BYTES);
        Record first;
        int r = 0;
        for (std::uint8_t fill : {0x5A, 0xA5}) {
            out.Fill(fill);
            // r keeps only the second call's answer, which is what the list shows and what decides
            // whether the record is examined.
            r = Call(v.name, v.fn, v.reason, out.data());
            CheckCanary(c, out, v.name, "512-byte record");
            if (first.empty()) first.assign(out.data(), out.data() + FEATURE_BYTES);
        }
        list.push_back(Format("%1(%2) %3", v.name, v.reason, r));
        // When the generator refuses, that answer is only listed; no record is checked.
        if (r != PYRANA_OK) continue;
        // The two calls run over the 0x5A and 0xA5 fills, so any byte that differs between them
        // was never written.
        if (std::memcmp(first.data(), out.data(), FEATURE_BYTES) != 0) c.Fail(Format("%1 leaves bytes of the record unwritten", v.name));
        const Record empty(out.data(), out.data() + FEATURE_BYTES);
        int code = 0;
        // The code is taken instead of letting Match fail, so a refusal to match an empty record
        // is not a failure; only a successful score above the best impostor is.
        const float score = Match(c, empty, s.records[0], &code);
        if (code == PYRANA_OK && score > s.maxImpostor)
            c.Fail(Format("the record of %1 matches a finger with %2, above every impostor pair", v.name, score));
    }
    c.Decide(Join(list, ", "));
}

void CompressBounds(Context &c) {
    if (!Begin(c)) return;
    // No slack argument, so any write past 20480 output bytes or past 256 text bytes is caught.
    GuardedBuffer out(COMPRESSED_BYTES), text(ALGORITHM_TEXT_BYTES);
    std::size_t largest = 0;
    for (const auto &image : Fingers()) {
        InputImage in(image);
        for (std::uint8_t fill : {0x00, 0xFF}) {
            out.Fill(fill);
            // The text is prefilled with 0xA5 so an untouched text can be told apart from a
            // written one.
            text.Fill(0xA5);
            const int r = CALL(*c.algorithm, FP_Compress, 7, 1, 99, in.data(), 5, out.data(), text.chars());
            if (r != PYRANA_OK) c.Fail(Format("FP_Compress answered %1", r));
            CheckCanary(c, out, "FP_Compress", "20480-byte output");
            CheckCanary(c, text, "FP_Compress", "256-byte text");
            // An untouched text passes. A written text must hold a zero somewhere in its 256
            // bytes: a 0xA5 text with one byte changed and no zero fails.
            if (text.CountEqual(0xA5, ALGORITHM_TEXT_BYTES) != ALGORITHM_TEXT_BYTES && !std::memchr(text.data(), 0, ALGORITHM_TEXT_BYTES))
                c.Fail("FP_Compress wrote a text without a terminating zero within 256 bytes");
            // WrittenExtent is given this run's fill; the larger reading of the 0x00 and 0xFF runs
            // over all images is kept.
            largest = std::max(largest, out.WrittenExtent(fill));
        }
    }
    c.data["largest"] = static_cast<double>(largest);
    c.Decide(Format("largest output %1 of 20480 bytes", largest));
}

double Psnr(const std::uint8_t *a, const std::uint8_t *b, std::size_t n) {
    double sum = 0;
    // The uint8 operands are promoted to int before the subtraction, so a difference like 3 - 200
    // gives -197 rather than wrapping around.
    for (std::size_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    // Identical images give 99 instead of dividing by zero. Every pixel off by 1 gives a mean of 1
    // and 10 log10(65025), about 48.1 dB.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

void CompressWsq(Context &c) {
    if (!Begin(c)) return;
    // cap equals the 20480 plus the 65536 passed as the output buffer's second argument, and
    // bounds how far WsqLength scans.
    const std::size_t cap = COMPRESSED_BYTES + 65536;
    GuardedBuffer out(COMPRESSED_BYTES, 65536), text(ALGORITHM_TEXT_BYTES, kSlack);
    std::vector<std::string> sizes;
    const auto compress = [&](const std::vector<std::uint8_t> &image, int ratio, std::size_t &length) -> bool {
        // The output is cleared before each call, so bytes left over from an earlier, longer
        // result cannot be taken for markers of this one.
        out.Fill(0);
        const int r = CALL(*c.algorithm, FP_Compress, 7, 1, 99, image.data(), ratio, out.data(), text.chars());
        if (r != PYRANA_OK) {
            c.Fail(Format("FP_Compress at ratio %1 answered %2", ratio, r));
            return false;
        }
        // A zero length means the start and end-of-image markers were not both found; this is
        // reported with the first 8 bytes and stops the check.
        length = material::WsqLength(out.data(), cap);
        if (length == 0) {
            c.Fail(Format("the output is not WSQ: no start and end-of-image markers (first bytes %1)", material::Hex(out.data(), 8)));
            return false;
        }
        wsq::Image decoded;
        // Only the measured length is handed to our decoder, so data after the end-of-image marker
        // is ignored.
        const wsq::Status s = wsq::Decode(out.data(), length, decoded);
        if (s != wsq::Status::Ok) {
            c.Fail(Format("our WSQ decoder refuses the output: %1", wsq::StatusText(s)));
            return false;
        }
        if (decoded.width != IMAGE_WIDTH || decoded.height != IMAGE_HEIGHT) {
            c.Fail(Format("the WSQ image is %1 x %2, not 256 x 360", decoded.width, decoded.height));
            return false;
        }
        c.Note(Format("ratio %1: %2 bytes, PSNR %3 dB", ratio, length, Fixed(Psnr(decoded.pixels.data(), image.data(), IMAGE_BYTES), 1)));
        return true;
    };
    for (const auto &image : Fingers()) {
        std::size_t length = 0;
        // A false answer has already been reported by compress, and the whole check stops there.
        if (!compress(image, 5, length)) return;
        sizes.push_back(std::to_string(length));
    }
    // Its size follows the ratio asked for.
    std::size_t previous = 0;
    std::vector<std::string> byRatio;
    // Ratios rise from 5 to 20, so each file must be strictly smaller than the one before it;
    // previous starts at 0, which skips the comparison for the first file.
    for (int ratio : {5, 10, 20}) {
        std::size_t length = 0;
        if (!compress(Fingers()[0], ratio, length)) return;
        byRatio.push_back(Format("%1:%2", ratio, length));
        // The target is IMAGE_BYTES divided by the ratio: for 92160 bytes at ratio 5 it is 18432,
        // and any length from about 7373 to 23962 is accepted.
        const double target = static_cast<double>(IMAGE_BYTES) / ratio;
        if (length > 1.3 * target || length < 0.4 * target)
            c.Fail(Format("ratio %1 gave %2 bytes; asked for about %3", ratio, length, Fixed(target, 0)));
        if (previous && length >= previous) c.Fail(Format("a higher ratio gave no smaller file (%1)", Join(byRatio, ", ")));
        previous = length;
    }
    c.Decide(Format("standard WSQ, 256 x 360; sizes at ratio 5: %1; by ratio %2", Join(sizes, ", "), Join(byRatio, ", ")));
}

int MaxDifference(const std::uint8_t *a, const std::uint8_t *b, std::size_t n) {
    int worst = 0;
    // The uint8 difference is taken as an int before abs, so 0 against 255 gives 255.
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path &path) {
    std::vector<std::uint8_t> bytes;
    // A failed read and an empty file both give an empty vector; the caller skips both alike.
    if (!image_files::ReadFile(path.string(), bytes)) return {};
    return bytes;
}

std::string ReferenceFolder() {
    // A non-empty environment variable comes first; otherwise the built-in default is used, and
    // with none an empty string turns the reference-set part off.
    const char *env = std::getenv("PYRANA_CHECK_WSQ_REFERENCE");
    if (env && *env) return env;
#ifdef PYRANA_WSQ_REFERENCE
    return PYRANA_WSQ_REFERENCE;
#else
    return {};
#endif
}

void DecompressReference(Context &c) {
    if (!Begin(c)) return;
    GuardedBuffer out(IMAGE_BYTES), text(ALGORITHM_TEXT_BYTES);
    int files = 0, worst = 0;
    // Only even indices are used, which gives one impression of each finger.
    for (std::size_t i = 0; i < Fingers().size(); i += 2)
        for (const auto &[rate, restart] : {std::pair{0.75, 0}, std::pair{2.25, 0}, std::pair{1.6, 6}}) {
            const auto file = OurWsq(Fingers()[i], rate, restart);
            wsq::Image ours;
            // Our own decoding of our own file is the standard against which the library's image
            // is measured.
            wsq::Decode(file.data(), file.size(), ours);
            ExportInput in(file, true, kSlack);
            std::vector<std::uint8_t> first;
            // Two fills, 0x5A and 0xA5, show pixels the library never writes; a refusal ends the
            // pair of calls after the first.
            for (std::uint8_t fill : {0x5A, 0xA5}) {
                out.Fill(fill);
                const int r = CALL(*c.algorithm, FP_Decompress, in.data(), out.data(), text.chars());
                CheckCanary(c, out, "FP_Decompress", "92160-byte image");
                CheckCanary(c, text, "FP_Decompress", "256-byte text");
                if (r != PYRANA_OK) {
                    c.Fail(Format("a WSQ file of %1 bpp (restart interval %2) was refused with %3", rate, restart, r));
                    break;
                }
                if (first.empty()) first.assign(out.data(), out.data() + IMAGE_BYTES);
            }
            if (std::memcmp(first.data(), out.data(), IMAGE_BYTES) != 0) c.Fail("FP_Decompress leaves bytes of the image unwritten");
            // Takes the largest gray-level difference over every file; more than 1 fails after the
            // loop.
            worst = std::max(worst, MaxDifference(out.data(), ours.pixels.data(), IMAGE_BYTES));
            ++files;
        }
    if (worst > 1) c.Fail(Format("decoded images differ from the standard decoding by up to %1 gray levels", worst));
    // Files of other encoders: the public reference set. They are not 256 x
    // 360, so the library answers them with a code, within its buffers.
    int others = 0, refused = 0;
    const std::string folder = ReferenceFolder();
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; the iteration
    // also stops on the first error.
    if (!folder.empty() && fs::is_directory(fs::path(folder) / "wsq", ec)) {
        for (const char *sub : {"0.75", "2.25", "nonstandard-taps"}) {
            std::vector<fs::path> names;
            for (fs::directory_iterator it(fs::path(folder) / "wsq" / sub, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().extension() == ".wsq" && it->is_regular_file(ec)) names.push_back(it->path());
            // Sorting makes the choice of the first two files the same on every run, whatever
            // order the directory lists them in.
            std::sort(names.begin(), names.end());
            if (names.size() > 2) names.resize(2);  // two of each kind: decoding a large image takes a while
            for (const fs::path &name : names) {
                const auto file = ReadAll(name);
                if (file.empty()) continue;
                // Built without the slack argument, so a read past the marker that follows the
                // file is caught.
                ExportInput in(file, true);
                out.Fill(0x5A);
                const int r = CALL(*c.algorithm, FP_Decompress, in.data(), out.data(), text.chars());
                CheckCanary(c, out, "FP_Decompress", "92160-byte image");
                ++others;
                refused += r != PYRANA_OK;
                // These files are not 256 x 360, so success counts as a failure; a refusal is what
                // is expected.
                if (r == PYRANA_OK) c.Fail(Format("%1/%2 (not 256 x 360) answered 1", sub, name.filename().string()));
            }
        }
        c.Note(Format("reference set %1: %2 files of other sizes, %3 refused with a code", folder, others, refused));
    } else {
        c.Note("the public WSQ reference set was not found (PYRANA_CHECK_WSQ_REFERENCE names its folder)");
    }
    c.Decide(Format("%1 standard files decoded within %2 gray level of the standard; %3 of other sizes refused", files, worst, refused));
}

void DecompressDamaged(Context &c) {
    // DecompressDamaged never calls FP_Begin itself; its calls rely only on the state left by
    // earlier calls.
    const auto good = OurWsq(Fingers()[0], 1.6);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
    // The cuts run from no bytes at all up to the last two bytes dropped, the place where a whole
    // WSQ file keeps its end-of-image marker.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(40), std::size_t(300), good.size() / 2, good.size() - 2})
        cases.emplace_back(Format("cut to %1 bytes", cut), std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    // A fixed seed, so the eight bit flips and the noise bytes are the same on every run.
    std::mt19937 random(92160);
    for (int k = 0; k < 8; ++k) {
        auto damaged = good;
        const std::size_t at = random() % damaged.size();
        // Flips one bit, chosen from 0 to 7, in one byte at a random offset. A flip may land where
        // the file still decodes, so these cases are not required to be refused.
        damaged[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        cases.emplace_back(Format("bit flipped at byte %1", at), damaged);
    }
    std::vector<std::uint8_t> noise(3000);
    for (auto &b : noise) b = static_cast<std::uint8_t>(random());
    cases.emplace_back("3000 random bytes", noise);
    auto header = good;
    // Writes 0xFF 0xA2 one third of the way in, overwriting two bytes of the good file.
    header[header.size() / 3] = 0xFF;
    header[header.size() / 3 + 1] = 0xA2;
    cases.emplace_back("a frame marker inside the data", header);

    GuardedBuffer out(IMAGE_BYTES), text(ALGORITHM_TEXT_BYTES);
    int refused = 0;
    for (const auto &[name, file] : cases) {
        // Every case is passed the way the export passes it, followed by zeros and an end-of-image
        // marker, so a decoder that scans for a marker can find the trailing one even in a cut
        // file.
        ExportInput in(file, true);
        const int r = CALL(*c.algorithm, FP_Decompress, in.data(), out.data(), text.chars());
        CheckCanary(c, out, "FP_Decompress", "92160-byte image");
        CheckCanary(c, text, "FP_Decompress", "256-byte text");
        refused += r != PYRANA_OK;
        // Which cases must be refused is decided from the name's prefix; only names starting with
        // "cut" or "3000" are required, so renaming a case changes what it requires.
        const bool mustRefuse = name.rfind("cut", 0) == 0 || name.rfind("3000", 0) == 0;
        if (mustRefuse && r == PYRANA_OK) c.Fail(Format("%1: answered 1", name));
        c.Note(Format("%1: %2", name, r));
    }
    c.Decide(Format("%1 damaged files, %2 refused with a code, none read or written past its buffer", cases.size(), refused));
}

void DecompressInputGuard(Context &c) {
    if (!Begin(c)) return;
    // The library's own file when it makes one, else ours.
    std::vector<std::uint8_t> file;
    {
        GuardedBuffer out(COMPRESSED_BYTES, 65536), text(ALGORITHM_TEXT_BYTES, kSlack);
        // Our finger image is passed straight to FP_Compress, and on success the length is
        // measured up to the end-of-image marker.
        if (CALL(*c.algorithm, FP_Compress, 7, 1, 99, Fingers()[0].data(), 5, out.data(), text.chars()) == PYRANA_OK) {
            const std::size_t n = material::WsqLength(out.data(), COMPRESSED_BYTES + 65536);
            if (n) file.assign(out.data(), out.data() + n);
        }
    }
    // own decides what counts as a failure below: only the library's own file must be accepted.
    const bool own = !file.empty();
    if (!own) {
        file = OurWsq(Fingers()[0], 1.6);
        c.Note("the library's own output is not WSQ: decoding a file of our encoder (a refusal is its choice of format; "
               "reading past the file's end is still a fault)");
    }
    GuardedBuffer out(IMAGE_BYTES, kSlack), text(ALGORITHM_TEXT_BYTES, kSlack);
    // Exactly the file: its end-of-image marker is the last readable byte.
    ExportInput tight(file, false);
    int r = CALL(*c.algorithm, FP_Decompress, tight.data(), out.data(), text.chars());
    if (r != PYRANA_OK && own) c.Fail(Format("FP_Decompress answered %1 for its own file ending at its end-of-image marker", r));
    // The same file again, followed by zeros and a marker as the export passes it.
    ExportInput exported(file, true);
    r = CALL(*c.algorithm, FP_Decompress, exported.data(), out.data(), text.chars());
    if (r != PYRANA_OK && own) c.Fail(Format("FP_Decompress answered %1 for its own file as the export passes it", r));
    c.Decide(Format("a %1-byte file decoded without reading past its end-of-image marker", file.size()));
}

}  // namespace

const std::vector<CheckInfo> &AlgorithmChecks() {
    // Every entry carries the kNeedsAlgorithm flag.
    const unsigned a = kNeedsAlgorithm;
    // Built once on first call. The fifth field is false exactly for the entries whose text says
    // reported, not required, and true for the others.
    static const std::vector<CheckInfo> checks{
        {"algorithm.before_begin", "algorithm", "FP_Decompress before FP_Begin",
         "the export calls FP_Decompress whether or not FP_Begin ever ran: it works then as after FP_Begin", true, a,
         BeforeBegin, 60},
        {"algorithm.calls_before_begin", "algorithm", "other calls before FP_Begin",
         "the tool makes no other call before FP_Begin: what they answer is reported, not required", false, a, CallsBeforeBegin,
         60},
        {"algorithm.version", "algorithm", "the 4 version bytes",
         "FP_GetVersion writes 4 characters: developer code, version", true, a, Version, 30},
        {"algorithm.quality", "algorithm", "quality in 0..100, the same each time",
         "FP_GetQualityScore writes the one quality byte (0 to 255) the tool prints, the same for one image every time", true, a,
         Quality, 60},
        {"algorithm.quality_blank", "algorithm", "quality of a blank image is low",
         "an image with no finger grades below every finger (at most 20); the contract fixes no grades: reported, not required",
         false, a, QualityBlank, 60},
        {"algorithm.extract", "algorithm", "extraction: exactly 512 bytes, deterministic",
         "FP_FeatureExtract writes all 512 bytes of the record and not one more; one image gives one record", true, a,
         ExtractCheck, 60},
        {"algorithm.self_match", "algorithm", "a record matches itself best",
         "FP_FeatureMatch of a record with itself scores above every impostor pair", true, a, SelfMatch, 60},
        {"algorithm.symmetry", "algorithm", "match(a, b) equals match(b, a)",
         "the tool matches each pair in one order only and the contract asks for no symmetry: reported, not required", false, a,
         Symmetry, 60},
        {"algorithm.random_record", "algorithm", "random bytes as a record are rejected",
         "a record that is not one is refused with a code, or scores no higher than an impostor", true, a, RandomRecord, 60},
        {"algorithm.image_match", "algorithm", "image match agrees with extract + match",
         "FP_ImageMatch(image, record) scores as FP_FeatureExtract then FP_FeatureMatch do", true, a, ImageMatch, 120},
        {"algorithm.empty_records", "algorithm", "FP_GenFeatureFromEmpty1 and 2",
         "each answers with a code; a record it makes fills 512 bytes and matches no finger; the tool never calls them: "
         "reported, not required",
         false, a, EmptyRecords, 60},
        {"algorithm.compress_bounds", "algorithm", "compression stays within 20480 bytes",
         "FP_Compress writes at most 20480 bytes and a terminated text of at most 256", true, a, CompressBounds, 120},
        {"algorithm.compress_wsq", "algorithm", "compression output is standard WSQ of the requested ratio",
         "WSQ that any WSQ decoder reads, its size following the ratio; the format and the ratio's meaning are the "
         "library's choice: reported, not required",
         false, a, CompressWsq, 120},
        {"algorithm.decompress_reference", "algorithm", "decompression of standard WSQ files",
         "FP_Decompress reproduces the standard WSQ decoding within 1 gray level, in 92160 bytes; the format is the "
         "library's choice: reported, not required",
         false, a, DecompressReference, 120},
        {"algorithm.decompress_damaged", "algorithm", "damaged and truncated WSQ files",
         "a file that is not whole WSQ is refused with a code; nothing read or written past the buffers", true, a,
         DecompressDamaged, 120},
        {"algorithm.decompress_input_guard", "algorithm", "decompression stops at the end-of-image marker",
         "FP_Decompress finds the data's end by itself and reads no byte after it", true, a, DecompressInputGuard, 60},
    };
    return checks;
}

}  // namespace check
