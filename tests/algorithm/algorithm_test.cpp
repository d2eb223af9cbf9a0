#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "fingerprint_algorithm/fingerprint_algorithm.h"
#include "fingerprint_algorithm/matcher.h"
#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/prepared_records.h"
#include "fingerprint_algorithm/record.h"
#include "fingerprint_algorithm/stages.h"
#include "fingerprint_algorithm/wsq/wsq.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/parameters.h"
#include "tests/support/loaded_library.h"

namespace {

// The library as the tool sees it.
PYRANA_LOADED_LIBRARY(LoadedAlgorithm, PYRANA_ALGORITHM_ENTRIES);
struct Algorithm : LoadedAlgorithm {
    Algorithm() : LoadedAlgorithm(testing_support::BuiltLibrary("ID_Fpr.dll")) {}
};

std::vector<std::uint8_t> Finger(std::uint64_t seed, long placement) { return scanner::PressedImpression(seed, placement); }

// The record decoded, changed by `change` and written again.
template <typename Change>
std::vector<std::uint8_t> Rewritten(const std::vector<std::uint8_t> &record, Change change) {
    fpr::Template t;
    EXPECT_TRUE(fpr::DecodeRecord(record.data(), t));
    change(t);
    std::vector<std::uint8_t> out(FEATURE_BYTES);
    fpr::EncodeRecord(t, out.data());
    return out;
}

// A current record (of `minutiae` minutiae) written as an earlier format
// would have held it: format 1 (version byte 1) its header and minutiae
// only; format 2 (version byte 2) also the ridge flow, in the last 48 bytes
// (no ridge period); format 3 the current layout. All of them with each
// bifurcation pointing into its fork, as they were written. The checksum
// made good.
std::vector<std::uint8_t> EarlierFormat(const std::vector<std::uint8_t> &current, std::size_t minutiae, int version) {
    std::vector<std::uint8_t> old(FEATURE_BYTES, 0);
    if (version == 3) old = current;
    else std::memcpy(old.data(), current.data(), 32 + 6 * minutiae);
    if (version == 2) std::memcpy(old.data() + FEATURE_BYTES - 48, current.data() + FEATURE_BYTES - 96, 48);
    old[4] = static_cast<std::uint8_t>(version);
    for (std::size_t i = 0; i < minutiae; ++i) {
        std::uint8_t *m = old.data() + 32 + 6 * i;
        if (m[1] >> 6 == 2) m[4] = static_cast<std::uint8_t>(m[4] + 128);
    }
    const std::uint32_t crc = fpr::Crc32(old.data() + 16, FEATURE_BYTES - 16, fpr::Crc32(old.data(), 12));
    for (int i = 0; i < 4; ++i) old[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return old;
}

// The minutiae of a drawn skeleton: all of it finger, the ridge flow at
// `flow` (radians) everywhere and certain.
std::vector<fpr::Minutia> MinutiaeOn(const fpr::ByteImage &skeleton, float flow, float period) {
    const int bw = skeleton.width / 8, bh = skeleton.height / 8;
    const fpr::OrientationField field{fpr::FloatImage(bw, bh, flow), fpr::FloatImage(bw, bh, 1.0f)};
    return fpr::Minutiae(skeleton, fpr::ByteImage(bw, bh, 1), field, period);
}

// Rotated about the centre by `degrees` and shifted, white outside.
std::vector<std::uint8_t> Moved(const std::vector<std::uint8_t> &img, double degrees, int dx, int dy) {
    std::vector<std::uint8_t> out(IMAGE_BYTES, 230);
    const double a = degrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < IMAGE_HEIGHT; ++y)
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            const double u = x - 128.0 - dx, v = y - 180.0 - dy;
            const int sx = static_cast<int>(std::lround(c * u + s * v + 128)), sy = static_cast<int>(std::lround(-s * u + c * v + 180));
            if (sx >= 0 && sy >= 0 && sx < IMAGE_WIDTH && sy < IMAGE_HEIGHT) out[y * IMAGE_WIDTH + x] = img[sy * IMAGE_WIDTH + sx];
        }
    return out;
}

class AlgorithmLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib.module, nullptr) << "cannot load " << testing_support::BuiltLibrary("ID_Fpr.dll");
        ASSERT_EQ(lib.FP_Begin(), 1);
    }
    void TearDown() override { lib.FP_End(); }
    std::vector<std::uint8_t> Record(const std::vector<std::uint8_t> &img) {
        std::vector<std::uint8_t> r(FEATURE_BYTES);
        EXPECT_EQ(lib.FP_FeatureExtract(7, 99, img.data(), r.data()), 1);
        return r;
    }
    float Match(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
        float s = -1;
        EXPECT_EQ(lib.FP_FeatureMatch(a.data(), b.data(), &s), 1);
        return s;
    }
    int Quality(const std::vector<std::uint8_t> &img) {
        unsigned char q = 0;
        EXPECT_EQ(lib.FP_GetQualityScore(img.data(), &q), 1);
        return q;
    }
    Algorithm lib;
};

TEST_F(AlgorithmLibrary, EveryCallButFourNeedsBegin) {
    lib.FP_End();
    std::vector<std::uint8_t> img = Finger(1, 0), rec(FEATURE_BYTES), out(COMPRESSED_BYTES);
    unsigned char q = 0, v[4] = {};
    float s = 0.5f;
    char text[256];
    EXPECT_EQ(lib.FP_GetQualityScore(img.data(), &q), FPR_NOT_INITIALISED);
    EXPECT_EQ(lib.FP_FeatureExtract(7, 99, img.data(), rec.data()), FPR_NOT_INITIALISED);
    EXPECT_EQ(lib.FP_FeatureMatch(rec.data(), rec.data(), &s), FPR_NOT_INITIALISED);
    EXPECT_EQ(lib.FP_ImageMatch(img.data(), rec.data(), &s), FPR_NOT_INITIALISED);
    EXPECT_EQ(lib.FP_Compress(7, 1, 99, img.data(), 5, out.data(), text), FPR_NOT_INITIALISED);
    EXPECT_EQ(lib.FP_GenFeatureFromEmpty1(0, rec.data()), FPR_NOT_INITIALISED);
    EXPECT_EQ(lib.FP_GetVersion(v), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(v), 4), "PY20");
    // Decompress works without FP_Begin.
    std::vector<std::uint8_t> wsqData;
    ASSERT_TRUE(wsq::Encode(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1.6, 500, wsqData));
    std::vector<std::uint8_t> decoded(IMAGE_BYTES);
    EXPECT_EQ(lib.FP_Decompress(wsqData.data(), decoded.data(), text), 1);
    EXPECT_EQ(lib.FP_Begin(), 1);
    EXPECT_EQ(lib.FP_FeatureExtract(6, 99, img.data(), rec.data()), FPR_BAD_ARGUMENT);
    EXPECT_EQ(lib.FP_FeatureExtract(7, 99, nullptr, rec.data()), FPR_BAD_ARGUMENT);
}

TEST_F(AlgorithmLibrary, RecordsRoundTripAndRandomBytesAreNotRecords) {
    const auto rec = Record(Finger(3, 0));
    fpr::Template t;
    ASSERT_TRUE(fpr::DecodeRecord(rec.data(), t));
    EXPECT_GT(t.minutiae.size(), 10u);
    std::vector<std::uint8_t> again(FEATURE_BYTES);
    fpr::EncodeRecord(t, again.data());
    EXPECT_EQ(again, rec);
    // The ridge flow travels with the minutiae, known over most of the finger.
    ASSERT_EQ(t.flow.size(), 96u);
    EXPECT_GT(std::count_if(t.flow.begin(), t.flow.end(), [](std::uint8_t f) { return f < 15; }), 30);
    // So does the ridge period, measured over much of it, near the finger's median.
    ASSERT_EQ(t.periods.size(), 96u);
    EXPECT_GT(std::count_if(t.periods.begin(), t.periods.end(), [](float p) { return p > 0; }), 20);
    for (float p : t.periods) {
        if (p > 0) {
            EXPECT_NEAR(p, t.period, 0.36f * t.period);
        }
    }

    std::mt19937 rng(1);
    for (int i = 0; i < 1000; ++i) {
        std::vector<std::uint8_t> junk(FEATURE_BYTES);
        for (auto &b : junk) b = static_cast<std::uint8_t>(rng());
        if (i % 2) std::memcpy(junk.data(), rec.data(), 16);  // even with a good header
        float s = 0.7f;
        ASSERT_EQ(lib.FP_FeatureMatch(junk.data(), rec.data(), &s), FPR_INVALID_RECORD);
        ASSERT_EQ(s, 0.0f);
    }
    // One flipped bit breaks the checksum.
    auto flipped = rec;
    flipped[40] ^= 1;
    float s = 0.7f;
    EXPECT_EQ(lib.FP_FeatureMatch(flipped.data(), rec.data(), &s), FPR_INVALID_RECORD);
}

// The ridge flow kept with the minutiae weighs in: the same record with its
// flow turned by a right angle no longer matches another impression of its
// finger. Records of the first format (minutiae only) are still read and
// matched.
TEST_F(AlgorithmLibrary, RidgeFlowWeighsInAndFirstFormatRecordsStillMatch) {
    const auto a = Record(Finger(16, 0)), b = Record(Finger(16, 1));
    fpr::Template t;
    ASSERT_TRUE(fpr::DecodeRecord(a.data(), t));
    const auto crossed = Rewritten(a, [](fpr::Template &turned) {
        for (auto &f : turned.flow)
            if (f < 15) f = static_cast<std::uint8_t>((f + 7) % 15);  // 84 degrees
    });
    const float good = Match(a, b);
    EXPECT_GT(good, 0.5f);
    EXPECT_LT(Match(crossed, b), good - 0.3f);

    const auto old = EarlierFormat(a, t.minutiae.size(), 1);
    fpr::Template decoded;
    ASSERT_TRUE(fpr::DecodeRecord(old.data(), decoded));
    EXPECT_TRUE(decoded.flow.empty());
    EXPECT_EQ(decoded.minutiae.size(), t.minutiae.size());
    EXPECT_FLOAT_EQ(Match(old, old), 1.0f);
    EXPECT_GT(Match(old, b), 0.5f);
}

// The ridge period kept with the minutiae weighs in, as a scale between
// the captures (two captures of one finger rarely measure more than 7 %
// apart, a faint one further) and as a pattern over the finger: the same
// record rewritten with other periods against another impression of its
// finger. Records of the second format (minutiae and flow, no period) are
// still read and matched.
TEST_F(AlgorithmLibrary, RidgePeriodWeighsInAndSecondFormatRecordsStillMatch) {
    const auto a = Record(Finger(17, 0)), b = Record(Finger(17, 1));
    fpr::Template t;
    ASSERT_TRUE(fpr::DecodeRecord(a.data(), t));
    EXPECT_GT(Match(a, b), 0.5f);
    // On the raw scale: the operator's score may be 1 for both (a match
    // this clear keeps its full score even at a third of its agreement).
    const auto raw = [](const std::vector<std::uint8_t> &x, const std::vector<std::uint8_t> &y) {
        fpr::Template tx, ty;
        EXPECT_TRUE(fpr::DecodeRecord(x.data(), tx) && fpr::DecodeRecord(y.data(), ty));
        return fpr::RawMatch(tx, ty);
    };
    const float base = raw(a, b);
    struct Case {
        const char *name;
        float upper, lower;  // period factor on the upper and the lower half of the cells
        int quality;  // of the rewritten record (the other's is its own, above 50)
        float lowest, highest;  // of the raw score, as a share of the unchanged record's
    };
    ASSERT_GE(t.quality, 60);
    const Case cases[] = {
        {"6 % wider all over (within one finger's captures)", 1.06f, 1.06f, t.quality, 0.95f, 1.05f},
        {"13 % wider all over (beyond them: held down)", 1.13f, 1.13f, t.quality, 0.3f, 0.75f},
        {"13 % wider all over, a faint capture (measured less surely)", 1.13f, 1.13f, 20, 0.95f, 1.05f},
        {"40 % wider all over (another finger's spacing)", 1.4f, 1.4f, t.quality, 0.0f, 0.1f},
        {"30 % wider above, 23 % finer below (another pattern)", 1.3f, 0.77f, t.quality, 0.0f, 0.5f},
    };
    for (const Case &c : cases) {
        const auto changed = Rewritten(a, [&c](fpr::Template &w) {
            w.quality = c.quality;
            // The median is the scale the cells are stored against: it
            // follows the cells' mean change.
            w.period *= std::sqrt(c.upper * c.lower);
            for (std::size_t k = 0; k < w.periods.size(); ++k) w.periods[k] *= k < w.periods.size() / 2 ? c.upper : c.lower;
        });
        const float share = raw(changed, b) / base;
        EXPECT_GE(share, c.lowest) << c.name;
        EXPECT_LE(share, c.highest) << c.name;
    }

    const auto second = EarlierFormat(a, t.minutiae.size(), 2);
    fpr::Template decoded;
    ASSERT_TRUE(fpr::DecodeRecord(second.data(), decoded));
    EXPECT_TRUE(decoded.periods.empty());
    EXPECT_EQ(decoded.flow, t.flow);
    EXPECT_EQ(decoded.minutiae.size(), t.minutiae.size());
    EXPECT_FLOAT_EQ(Match(second, second), 1.0f);
    EXPECT_GT(Match(second, b), 0.5f);
}

TEST_F(AlgorithmLibrary, NothingIsWrittenBeyondTheRecordOrTheQualityByte) {
    const auto img = Finger(4, 0);
    std::vector<std::uint8_t> guarded(FEATURE_BYTES + 64, 0xCC);
    ASSERT_EQ(lib.FP_FeatureExtract(7, 99, img.data(), guarded.data()), 1);
    for (std::size_t i = FEATURE_BYTES; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xCC);
    unsigned char q[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    ASSERT_EQ(lib.FP_GetQualityScore(img.data(), &q[1]), 1);
    EXPECT_EQ(q[0], 0xCC);
    EXPECT_EQ(q[2], 0xCC);
    EXPECT_LE(q[1], 100);
}

TEST_F(AlgorithmLibrary, SelfMatchIsOneAndMatchingIsSymmetric) {
    std::vector<std::vector<std::uint8_t>> records;
    for (std::uint64_t seed = 10; seed < 14; ++seed)
        for (long cycle = 0; cycle < 2; ++cycle) records.push_back(Record(Finger(seed, cycle)));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_FLOAT_EQ(Match(records[i], records[i]), 1.0f);
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            const float ab = Match(records[i], records[j]), ba = Match(records[j], records[i]);
            EXPECT_GE(ab, 0.0f);
            EXPECT_LE(ab, 1.0f);
            EXPECT_EQ(ab, ba) << i << "," << j;
        }
    }
}

// Three or four agreeing minutiae are weak evidence (impostors often find as
// many): a record holding only that many of a finger's minutiae must stay
// below the confident end of the scale against that finger, though it
// still scores 1 against itself.
TEST_F(AlgorithmLibrary, SmallRecordsStayWeakEvidence) {
    const auto full = Record(Finger(12, 0));
    fpr::Template t;
    ASSERT_TRUE(fpr::DecodeRecord(full.data(), t));
    ASSERT_GE(t.minutiae.size(), 20u);
    for (std::size_t keep : {3u, 4u}) {
        fpr::Template part = t;
        part.minutiae.resize(keep);
        std::vector<std::uint8_t> small(FEATURE_BYTES);
        fpr::EncodeRecord(part, small.data());
        EXPECT_LT(Match(small, full), 0.75f) << keep << " minutiae";
        EXPECT_FLOAT_EQ(Match(small, small), 1.0f) << keep << " minutiae";
    }
}

// Records that no scanner would produce but the format allows: everything
// stacked on one point, crowded into the far corner, a single minutia, a
// straight line. Matching them must stay in bounds (ASan watches) and give
// a proper score, the same both ways round.
TEST_F(AlgorithmLibrary, UnusualButWellFormedRecordsMatchSafely) {
    const auto real = Record(Finger(14, 0));
    struct Shape {
        const char *name;
        int count;
        fpr::Minutia (*at)(int);
    };
    const Shape shapes[] = {
        {"one point", 80, [](int) { return fpr::Minutia{100, 100, 1.0f, 1, 50}; }},
        {"far corner", 80, [](int k) { return fpr::Minutia{511.0f - k % 3, 511.0f - k / 3 % 3, 0.1f * k, 2, 50}; }},
        {"single", 1, [](int) { return fpr::Minutia{128, 180, 0.0f, 1, 50}; }},
        {"line", 80, [](int k) { return fpr::Minutia{static_cast<float>(3 * k), 180, 0.0f, 1 + k % 2, 50}; }},
    };
    for (const Shape &shape : shapes) {
        fpr::Template t;
        for (int k = 0; k < shape.count; ++k) t.minutiae.push_back(shape.at(k));
        std::vector<std::uint8_t> odd(FEATURE_BYTES);
        fpr::EncodeRecord(t, odd.data());
        const float ab = Match(odd, real), ba = Match(real, odd), self = Match(odd, odd);
        EXPECT_GE(ab, 0.0f) << shape.name;
        EXPECT_LE(ab, 1.0f) << shape.name;
        EXPECT_EQ(ab, ba) << shape.name;
        EXPECT_FLOAT_EQ(self, 1.0f) << shape.name;
    }
}

// The library keeps the records it matched lately ready for matching. With
// more records than it keeps, near-twins among them (one minutia moved by
// a pixel) and a mixed order, each score must be the one the two records
// give when decoded afresh, from any thread.
TEST_F(AlgorithmLibrary, RecentlyMatchedRecordsAreNeverConfused) {
    std::vector<std::vector<std::uint8_t>> records;
    for (std::uint64_t seed = 20; seed < 26; ++seed)
        for (long cycle = 0; cycle < 2; ++cycle) records.push_back(Record(Finger(seed, cycle)));
    for (std::size_t k = 0; k < 4; ++k) {
        fpr::Template t;
        ASSERT_TRUE(fpr::DecodeRecord(records[k].data(), t));
        t.minutiae[k].x += 1;
        std::vector<std::uint8_t> twin(FEATURE_BYTES);
        fpr::EncodeRecord(t, twin.data());
        records.push_back(twin);
    }
    const auto fresh = [&](std::size_t i, std::size_t j) {
        fpr::Template a, b;
        EXPECT_TRUE(fpr::DecodeRecord(records[i].data(), a));
        EXPECT_TRUE(fpr::DecodeRecord(records[j].data(), b));
        return fpr::MatchTemplates(a, b);
    };
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = 0; j < records.size(); ++j) order.emplace_back(i, j);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<float> expected;
    for (const auto &[i, j] : order) expected.push_back(fresh(i, j));
    const auto check = [&](int *mismatches) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            float s = -1;
            if (lib.FP_FeatureMatch(records[order[k].first].data(), records[order[k].second].data(), &s) != 1 || s != expected[k])
                ++*mismatches;
        }
    };
    int here = 0, there = 0;
    std::thread other(check, &there);
    check(&here);
    other.join();
    EXPECT_EQ(here, 0);
    EXPECT_EQ(there, 0);
    // Through an image as well: the record side comes from the kept ones.
    float s = -1;
    const auto image = Finger(20, 1);
    ASSERT_EQ(lib.FP_ImageMatch(image.data(), records[4].data(), &s), 1);
    fpr::Template a, b;
    std::vector<std::uint8_t> r(FEATURE_BYTES);
    ASSERT_EQ(lib.FP_FeatureExtract(7, 99, image.data(), r.data()), 1);
    ASSERT_TRUE(fpr::DecodeRecord(r.data(), a));
    ASSERT_TRUE(fpr::DecodeRecord(records[4].data(), b));
    EXPECT_EQ(s, fpr::MatchTemplates(a, b));
}

TEST_F(AlgorithmLibrary, RotatedAndShiftedImageStillMatchesWellAboveImpostors) {
    const auto img = Finger(21, 0);
    const auto rec = Record(img);
    float impostorMax = 0;
    for (std::uint64_t seed = 30; seed < 40; ++seed) impostorMax = std::max(impostorMax, Match(rec, Record(Finger(seed, 0))));
    // Up to 45 degrees either way, with a shift.
    for (const int degrees : {30, -45, 45}) {
        float moved = 0;
        ASSERT_EQ(lib.FP_ImageMatch(Moved(img, degrees, 12, -10).data(), rec.data(), &moved), 1);
        EXPECT_GT(moved, impostorMax + 0.1f) << degrees << " degrees; impostors up to " << impostorMax;
    }
    // Another impression of the same finger too.
    EXPECT_GT(Match(rec, Record(Finger(21, 1))), impostorMax);
}

// Two windows of one finger that share only a third of their height (a
// large finger seen through the sensor twice, once nearer its tip): the
// common area's minutiae must carry the match, well above impostors.
TEST_F(AlgorithmLibrary, PartlyOverlappingWindowsOfOneFingerMatchWellAboveImpostors) {
    constexpr int kShared = 120;  // rows both windows see
    constexpr int kSeen = (IMAGE_HEIGHT + kShared) / 2;
    std::vector<std::vector<std::uint8_t>> impostors;
    for (std::uint64_t other = 30; other < 36; ++other) impostors.push_back(Record(Finger(other, 0)));
    for (const std::uint64_t seed : {21u, 22u}) {
        const auto img = Finger(seed, 0);
        // The upper window sees rows 0 .. kSeen - 1 where they are; the lower
        // sees the rest from IMAGE_HEIGHT - kSeen, moved to the top.
        std::vector<std::uint8_t> upper(IMAGE_BYTES, 230), lower(IMAGE_BYTES, 230);
        std::copy_n(img.begin(), kSeen * IMAGE_WIDTH, upper.begin());
        std::copy_n(img.begin() + (IMAGE_HEIGHT - kSeen) * IMAGE_WIDTH, kSeen * IMAGE_WIDTH, lower.begin());
        const auto recUpper = Record(upper), recLower = Record(lower);
        float impostorMax = 0;
        for (const auto &rec : impostors) impostorMax = std::max({impostorMax, Match(recUpper, rec), Match(recLower, rec)});
        EXPECT_GT(Match(recUpper, recLower), std::max(0.75f, impostorMax + 0.1f)) << "finger " << seed << "; impostors up to " << impostorMax;
    }
}

// Wide ridges (12 px apart, as a large, well-pressed finger on an optical
// sensor shows them) with pores along them: the pores are no ridges of
// their own, so the period is read as the ridges' and the filter neither
// splits a ridge in two nor breaks it at its pores.
TEST(WideRidges, PoresAreNoRidgesOfTheirOwn) {
    constexpr float kPi = 3.14159265f, kPeriod = 12.0f;
    int minutiae = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const float cx = 128 + 20 * u(rng), cy = 40 + 20 * u(rng);
        // Dark ridges about 7 px wide between narrow light valleys.
        std::vector<float> gray(IMAGE_BYTES);
        for (int y = 0; y < IMAGE_HEIGHT; ++y)
            for (int x = 0; x < IMAGE_WIDTH; ++x) {
                const float phase = std::hypot(x - cx, y - cy) / kPeriod;
                const float d = std::fabs(phase - std::round(phase)) * kPeriod;  // px from the nearest ridge's middle
                gray[y * IMAGE_WIDTH + x] = d < 3.5f ? 70.0f : 200.0f;
            }
        // Pores: light dots along each ridge's middle, about a period apart.
        for (int ring = 2; ring < 40; ++ring) {
            const float r = ring * kPeriod;
            const int pores = static_cast<int>(2 * kPi * r / kPeriod);
            for (int k = 0; k < pores; ++k) {
                const float a = 2 * kPi * (k + 0.3f * u(rng)) / pores;
                const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
                for (int py = static_cast<int>(y) - 3; py <= static_cast<int>(y) + 3; ++py)
                    for (int px = static_cast<int>(x) - 3; px <= static_cast<int>(x) + 3; ++px)
                        if (px >= 0 && py >= 0 && px < IMAGE_WIDTH && py < IMAGE_HEIGHT && std::hypot(px - x, py - y) < 1.8f)
                            gray[py * IMAGE_WIDTH + px] = 190.0f;
            }
        }
        std::vector<std::uint8_t> img(IMAGE_BYTES);
        for (int i = 0; i < IMAGE_BYTES; ++i) img[i] = static_cast<std::uint8_t>(std::clamp(gray[i] + 10 * u(rng), 0.0f, 255.0f));
        const fpr::Template t = fpr::Extract(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT);
        EXPECT_NEAR(t.period, kPeriod, 1.0f) << "seed " << seed;
        for (const fpr::Minutia &m : t.minutiae) minutiae += std::hypot(m.x - cx, m.y - cy) > 60;
    }
    EXPECT_LE(minutiae, 12) << "false minutiae in six images";
}

TEST_F(AlgorithmLibrary, QualityOrdersClearOverDamagedOverBlank) {
    const auto clear = Finger(5, 0);
    auto blurred = clear, noisy = clear;
    for (int pass = 0; pass < 3; ++pass)
        for (int y = 1; y < IMAGE_HEIGHT - 1; ++y)
            for (int x = 1; x < IMAGE_WIDTH - 1; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) sum += blurred[(y + dy) * IMAGE_WIDTH + x + dx];
                blurred[y * IMAGE_WIDTH + x] = static_cast<std::uint8_t>(sum / 9);
            }
    std::mt19937 rng(3);
    std::normal_distribution<double> n(0, 60);
    for (auto &p : noisy) p = static_cast<std::uint8_t>(std::clamp(p + n(rng), 0.0, 255.0));
    const std::vector<std::uint8_t> blank(IMAGE_BYTES, 200), black(IMAGE_BYTES, 0);
    const int qc = Quality(clear), qb = Quality(blurred), qn = Quality(noisy);
    EXPECT_GT(qc, qb);
    EXPECT_GT(qc, qn);
    EXPECT_GT(qb, 0);
    EXPECT_EQ(Quality(blank), 0);
    EXPECT_EQ(Quality(black), 0);
}

TEST_F(AlgorithmLibrary, EmptyRecordsAreValidAndMatchNothing) {
    std::vector<std::uint8_t> e1(FEATURE_BYTES), e2(FEATURE_BYTES);
    ASSERT_EQ(lib.FP_GenFeatureFromEmpty1(200, e1.data()), 1);
    ASSERT_EQ(lib.FP_GenFeatureFromEmpty2(2, e2.data()), 1);
    EXPECT_EQ(lib.FP_GenFeatureFromEmpty2(9, e2.data()), FPR_BAD_ARGUMENT);
    fpr::Template t;
    ASSERT_TRUE(fpr::DecodeRecord(e1.data(), t));
    EXPECT_TRUE(t.empty);
    EXPECT_EQ(t.emptyKind, 1);
    EXPECT_EQ(t.emptyReason, 200);
    EXPECT_EQ(Match(e1, Record(Finger(6, 0))), 0.0f);
    EXPECT_EQ(Match(e1, e1), 0.0f);
}

TEST_F(AlgorithmLibrary, CompressionKeepsToItsBuffers) {
    const auto img = Finger(7, 0);
    std::vector<std::uint8_t> out(COMPRESSED_BYTES + 4096, 0xCC);
    std::vector<char> text(ALGORITHM_TEXT_BYTES + 64, '\x7F');
    ASSERT_EQ(lib.FP_Compress(7, 1, 99, img.data(), 5, out.data(), text.data()), 1);
    for (std::size_t i = COMPRESSED_BYTES; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC);
    for (std::size_t i = ALGORITHM_TEXT_BYTES; i < text.size(); ++i) ASSERT_EQ(text[i], '\x7F');
    EXPECT_LT(std::strlen(text.data()), static_cast<std::size_t>(ALGORITHM_TEXT_BYTES));
    // Ratio 1 on noise: still within 20480 bytes.
    std::mt19937 rng(9);
    std::vector<std::uint8_t> noise(IMAGE_BYTES);
    for (auto &p : noise) p = static_cast<std::uint8_t>(rng());
    std::fill(out.begin(), out.end(), 0xCC);
    ASSERT_EQ(lib.FP_Compress(7, 1, 99, noise.data(), 1, out.data(), text.data()), 1);
    for (std::size_t i = COMPRESSED_BYTES; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC);

    // Round trip through the entry points: the image comes back and matches itself.
    ASSERT_EQ(lib.FP_Compress(7, 1, 99, img.data(), 5, out.data(), text.data()), 1);
    std::vector<std::uint8_t> back(IMAGE_BYTES + 4096, 0xCC);
    ASSERT_EQ(lib.FP_Decompress(out.data(), back.data(), text.data()), 1);
    for (std::size_t i = IMAGE_BYTES; i < back.size(); ++i) ASSERT_EQ(back[i], 0xCC);
    back.resize(IMAGE_BYTES);
    float score = 0;
    ASSERT_EQ(lib.FP_ImageMatch(back.data(), Record(img).data(), &score), 1);
    EXPECT_GT(score, 0.5f);
}

TEST_F(AlgorithmLibrary, DecompressRefusesOtherSizesAndDamage) {
    std::vector<std::uint8_t> other(300 * 300, 128), data;
    for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(wsq::Encode(other.data(), 300, 300, 1.0, 500, data));
    std::vector<std::uint8_t> out(IMAGE_BYTES, 0xCC);
    char text[256];
    EXPECT_EQ(lib.FP_Decompress(data.data(), out.data(), text), FPR_WSQ_SIZE);
    EXPECT_EQ(out, std::vector<std::uint8_t>(IMAGE_BYTES, 0xCC));
    std::vector<std::uint8_t> junk(70000, 0x5A);
    junk.resize(junk.size() + 65536, 0);
    junk.push_back(0xFF);
    junk.push_back(0xA1);
    EXPECT_EQ(lib.FP_Decompress(junk.data(), out.data(), text), FPR_WSQ_DAMAGED);
    EXPECT_EQ(out, std::vector<std::uint8_t>(IMAGE_BYTES, 0xCC));
}

// A ridge broken by a gap: two endings facing each other. Whether the gap
// is short enough to be a break rather than two true endings depends on
// how close the finger's ridges lie: the same 20 px are two ridge periods
// of a fine finger but little more than one of a coarse one.
TEST(FalseMinutiae, ABrokenRidgeIsJudgedByTheRidgePeriod) {
    struct Case {
        int gap;
        float period;
        std::size_t kept;
    } const cases[] = {{20, 9.0f, 2}, {20, 13.5f, 0}, {20, 6.0f, 2}, {8, 6.0f, 0}, {10, 9.0f, 0}};
    for (const Case &c : cases) {
        constexpr int w = 128, h = 64, y = 32;
        fpr::ByteImage skeleton(w, h, 0);
        for (int x = 0; x < w; ++x)
            if (x <= 50 || x >= 50 + c.gap) skeleton.at(x, y) = 1;
        EXPECT_EQ(MinutiaeOn(skeleton, 0.0f, c.period).size(), c.kept) << c.gap << " px gap, period " << c.period;
    }
}

// A ridge that parts around a hole and joins again: a short hole (a pore)
// is no minutia, a long one (an enclosure) is two; how short follows the
// ridge period.
TEST(FalseMinutiae, AHoleInARidgeIsNoMinutiaButAnEnclosureIs) {
    struct Case {
        int length;
        float period;
        std::size_t kept;
    } const cases[] = {{10, 9.0f, 0}, {30, 9.0f, 2}, {16, 13.5f, 0}, {16, 9.0f, 2}};
    for (const Case &c : cases) {
        constexpr int w = 128, h = 64, y = 32, x0 = 50;
        const int x1 = x0 + c.length;
        fpr::ByteImage skeleton(w, h, 0);
        for (int x = 0; x < w; ++x)
            if (x <= x0 || x >= x1) skeleton.at(x, y) = 1;
        // The two sides of the hole, two pixels off the ridge's line.
        for (int side : {-1, 1}) {
            skeleton.at(x0 + 1, y + side) = skeleton.at(x1 - 1, y + side) = 1;
            for (int x = x0 + 2; x <= x1 - 2; ++x) skeleton.at(x, y + 2 * side) = 1;
        }
        EXPECT_EQ(MinutiaeOn(skeleton, 0.0f, c.period).size(), c.kept) << c.length << " px hole, period " << c.period;
    }
}

// Dry skin prints its ridges as rows of dots. Rings of dots (every 8 px
// along the ring, each shaken by up to 1.5 px; a ridge period of 9 px)
// have no minutiae away from their centre and their flow runs along the
// rings: the extraction must find next to no minutiae there and keep the
// flow within 20 deg of the rings' direction. (Ridge flow measured on the
// raw dots alone strayed in 24 cells over these ten images and left
// 226 false minutiae.)
TEST(DottedRidges, KeepTheirFlowAndMakeNoMinutiae) {
    constexpr float kPi = 3.14159265f, kPeriod = 9.0f, kSpacing = 8.0f, kJitter = 1.5f;
    int cells = 0, strayed = 0, minutiae = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> gray(IMAGE_BYTES, 200.0f);
        const float cx = 128 + 20 * u(rng), cy = 60 + 20 * u(rng);
        for (int ring = 3; ring < 45; ++ring) {
            const float r = ring * kPeriod;
            const int dots = static_cast<int>(2 * kPi * r / kSpacing);
            for (int k = 0; k < dots; ++k) {
                const float a = 2 * kPi * (k + 0.3f * u(rng)) / dots;
                const float x = cx + r * std::cos(a) + kJitter * u(rng), y = cy + r * std::sin(a) + kJitter * u(rng);
                const float radius = 1.8f + 0.6f * u(rng);
                for (int py = static_cast<int>(y) - 4; py <= static_cast<int>(y) + 4; ++py)
                    for (int px = static_cast<int>(x) - 4; px <= static_cast<int>(x) + 4; ++px) {
                        if (px < 0 || py < 0 || px >= IMAGE_WIDTH || py >= IMAGE_HEIGHT) continue;
                        const float ink = std::clamp(radius + 1 - std::hypot(px - x, py - y), 0.0f, 1.0f);
                        float &g = gray[py * IMAGE_WIDTH + px];
                        g = std::min(g, 200 - 120 * ink);
                    }
            }
        }
        std::vector<std::uint8_t> img(IMAGE_BYTES);
        for (int i = 0; i < IMAGE_BYTES; ++i) img[i] = static_cast<std::uint8_t>(std::clamp(gray[i] + 8 * u(rng), 0.0f, 255.0f));
        const fpr::Template t = fpr::Extract(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT);
        for (const fpr::Minutia &m : t.minutiae) minutiae += std::hypot(m.x - cx, m.y - cy) > 60;
        ASSERT_EQ(t.flow.size(), static_cast<std::size_t>(fpr::kFlowCols * fpr::kFlowRows));
        for (int c = 0; c < fpr::kFlowCols * fpr::kFlowRows; ++c) {
            const float x = (c % fpr::kFlowCols + 0.5f) * fpr::kFlowCell, y = (c / fpr::kFlowCols + 0.5f) * fpr::kFlowCell;
            if (t.flow[c] == fpr::kFlowNone || std::hypot(x - cx, y - cy) < 60) continue;
            const float along = std::fmod(std::atan2(y - cy, x - cx) + 2.5f * kPi, kPi);  // the ring's tangent
            const float d = std::fabs(t.flow[c] * kPi / fpr::kFlowSteps - along);
            ++cells;
            strayed += std::min(d, kPi - d) > 20 * kPi / 180;
        }
    }
    EXPECT_GT(cells, 500);
    EXPECT_EQ(strayed, 0);
    EXPECT_LE(minutiae, 40) << "false minutiae in ten images";
}

// Records of every earlier format read their bifurcations along the stem,
// as the current one does: the same minutiae, the same directions.
TEST_F(AlgorithmLibrary, EarlierFormatsReadBifurcationsAlongTheirStem) {
    const auto a = Record(Finger(18, 0));
    fpr::Template t;
    ASSERT_TRUE(fpr::DecodeRecord(a.data(), t));
    ASSERT_GT(std::count_if(t.minutiae.begin(), t.minutiae.end(), [](const fpr::Minutia &m) { return m.type == 2; }), 3);
    for (int version : {1, 2, 3}) {
        fpr::Template old;
        ASSERT_TRUE(fpr::DecodeRecord(EarlierFormat(a, t.minutiae.size(), version).data(), old)) << version;
        ASSERT_EQ(old.minutiae.size(), t.minutiae.size()) << version;
        for (std::size_t i = 0; i < t.minutiae.size(); ++i) EXPECT_NEAR(old.minutiae[i].angle, t.minutiae[i].angle, 1e-4f) << version;
        EXPECT_FLOAT_EQ(fpr::MatchTemplates(old, t), 1.0f) << version;
    }
}

// Directions on a drawn skeleton (ridges along y, the flow vertical): a
// bifurcation points along its stem, however its junction's pixels lie
// (here also with an extra pixel beside the junction that touches both the
// stem and a branch).
// Zhang-Suen thinning done the plain way: every pixel judged in every
// sub-iteration on the image as it was, until a round removes nothing.
fpr::ByteImage PlainThinning(fpr::ByteImage img) {
    const int w = img.width, h = img.height;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int sub = 0; sub < 2; ++sub) {
            std::vector<std::size_t> doomed;
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    if (!img.at(x, y)) continue;
                    const int p[8] = {img.at(x, y - 1),     img.at(x + 1, y - 1), img.at(x + 1, y), img.at(x + 1, y + 1),
                                      img.at(x, y + 1),     img.at(x - 1, y + 1), img.at(x - 1, y), img.at(x - 1, y - 1)};
                    int b = 0, a = 0;
                    for (int i = 0; i < 8; ++i) {
                        b += p[i];
                        a += p[i] == 0 && p[(i + 1) % 8] == 1;
                    }
                    const bool keep = sub == 0 ? (p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6])
                                               : (p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]);
                    if (b >= 2 && b <= 6 && a == 1 && !keep) doomed.push_back(static_cast<std::size_t>(y) * w + x);
                }
            for (std::size_t i : doomed) img.data[i] = 0;
            changed = changed || !doomed.empty();
        }
    }
    return img;
}

// The thinning judges again only the rows beside a change: it must end
// with exactly the skeleton of the plain way, on shapes that take many
// rounds (wide bars, a disc, a ring), on shapes far apart and on noise.
TEST(Skeleton, IsThePlainZhangSuenThinning) {
    constexpr int w = 96, h = 80;
    struct Case {
        const char *name;
        std::function<bool(int, int)> ridge;
    };
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(w * h);
    for (auto &v : noise) v = static_cast<std::uint8_t>(random() % 100 < 55);
    const Case cases[] = {
        {"wide bar", [](int x, int y) { return y >= 20 && y < 45 && x > 5 && x < 90; }},
        {"disc", [](int x, int y) { return (x - 48) * (x - 48) + (y - 40) * (y - 40) < 30 * 30; }},
        {"ring", [](int x, int y) { const int d = (x - 40) * (x - 40) + (y - 40) * (y - 40); return d < 35 * 35 && d > 12 * 12; }},
        {"blocks far apart", [](int x, int y) { return (y > 2 && y < 12 && x > 10 && x < 60) || (y > 60 && y < 78 && x > 30 && x < 50); }},
        {"stripes", [](int x, int y) { return (x + 2 * y) % 11 < 6; }},
        {"noise", [&noise](int x, int y) { return noise[y * w + x] != 0; }},
    };
    for (const Case &c : cases) {
        // Ridges are where the enhanced image is negative; the mask's
        // blocks all hold finger.
        fpr::FloatImage enhanced(w, h, 1.0f);
        fpr::ByteImage start(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (c.ridge(x, y)) {
                    enhanced.at(x, y) = -1.0f;
                    if (x > 0 && y > 0 && x < w - 1 && y < h - 1) start.at(x, y) = 1;
                }
        const fpr::ByteImage mask(w / fpr::kBlock, h / fpr::kBlock, 1);
        const fpr::ByteImage thinned = fpr::Skeleton(enhanced, mask);
        EXPECT_EQ(thinned.data, PlainThinning(start).data) << c.name;
        EXPECT_LT(std::count(thinned.data.begin(), thinned.data.end(), 1), std::count(start.data.begin(), start.data.end(), 1)) << c.name;
    }
}

TEST(MinutiaDirections, ABifurcationPointsAlongItsStemHoweverItsJunctionLies) {
    constexpr float kUp = 3 * 3.14159265f / 2, kDown = 3.14159265f / 2;
    struct Case {
        const char *what;
        bool extraPixel;
        bool stemAbove;
        float angle;
    } const cases[] = {{"fork below a stem", false, true, kUp},
                       {"fork below a stem, thick junction", true, true, kUp},
                       {"fork above a stem", false, false, kDown},
                       {"fork above a stem, thick junction", true, false, kDown}};
    for (const Case &c : cases) {
        constexpr int w = 64, h = 64, jx = 32, jy = 32;
        fpr::ByteImage skeleton(w, h, 0);
        const int away = c.stemAbove ? 1 : -1;  // from the junction towards the fork
        // The stem and two branches spreading from the junction (x off by
        // about k / 3), each to the image's edge.
        for (int k = 0; jy - away * k >= 0 && jy - away * k < h; ++k) skeleton.at(jx, jy - away * k) = 1;
        for (int k = 1; jy + away * k >= 0 && jy + away * k < h; ++k) {
            skeleton.at(jx - 1 - k / 3, jy + away * k) = 1;
            skeleton.at(jx + 1 + k / 3, jy + away * k) = 1;
        }
        if (c.extraPixel) skeleton.at(jx - 1, jy) = 1;
        const auto found = MinutiaeOn(skeleton, kDown, 9.0f);
        std::vector<fpr::Minutia> forks, ends;
        for (const auto &m : found) (m.type == 2 ? forks : ends).push_back(m);
        ASSERT_EQ(forks.size(), 1u) << c.what;
        EXPECT_NEAR(forks[0].x, jx, 1) << c.what;
        EXPECT_NEAR(forks[0].angle, c.angle, 0.2f) << c.what;
        EXPECT_TRUE(ends.empty()) << c.what;  // the lines run off the image
    }
}

// A gallery twice as large as what a thread keeps, run through in one
// order, in the other, and searched with one probe many times over: every
// answer is the asked record's own minutiae, whether kept or prepared anew,
// the record asked for before survives the next call, and damaged bytes
// are refused.
TEST(PreparedRecords, EachRecordIsItsOwnWhetherKeptOrEvicted) {
    fpr::Template base;
    for (int k = 0; k < 12; ++k) base.minutiae.push_back(fpr::Minutia{20.0f + 15 * k, 40.0f + 9 * k, 0.3f * k, 1 + k % 2, 80});
    constexpr int n = 2 * fpr::PreparedRecords::kSlots;
    std::vector<std::vector<std::uint8_t>> records;
    for (int r = 0; r < n; ++r) {
        fpr::Template t = base;
        t.minutiae[r % 12].x += 1 + r / 12;  // every record differs from every other in one place
        records.emplace_back(FEATURE_BYTES);
        fpr::EncodeRecord(t, records.back().data());
    }
    fpr::PreparedRecords kept;
    std::vector<int> order(n);
    for (int r = 0; r < n; ++r) order[r] = r;
    std::vector<int> visits = order;
    visits.insert(visits.end(), order.rbegin(), order.rend());
    for (int sweep = 0; sweep < 8; ++sweep)
        for (int r = 1; r < n; ++r) visits.insert(visits.end(), {0, r});
    const auto holds = [&](const fpr::PreparedTemplate *p, int r) {
        fpr::Template expected;
        if (p == nullptr || !fpr::DecodeRecord(records[r].data(), expected)) return false;
        if (p->get().minutiae.size() != expected.minutiae.size()) return false;
        for (std::size_t k = 0; k < expected.minutiae.size(); ++k)
            if (p->get().minutiae[k].x != expected.minutiae[k].x) return false;
        return true;
    };
    const fpr::PreparedTemplate *previous = nullptr;
    int previousRecord = -1;
    for (int r : visits) {
        const fpr::PreparedTemplate *p = kept.Get(records[r].data());
        ASSERT_TRUE(holds(p, r)) << r;
        // The record asked for before is still there (FP_FeatureMatch asks
        // for two and compares them).
        if (previous != nullptr) {
            ASSERT_TRUE(holds(previous, previousRecord)) << previousRecord;
        }
        // The same record asked again right away is the same kept one.
        EXPECT_EQ(kept.Get(records[r].data()), p) << r;
        previous = p;
        previousRecord = r;
    }
    std::vector<std::uint8_t> damaged = records[0];
    damaged[100] ^= 0x40;
    EXPECT_EQ(kept.Get(damaged.data()), nullptr);
}

// Threaded: quality from a "preview" thread while the other thread does everything else.
TEST_F(AlgorithmLibrary, QualityRunsConcurrentlyWithEveryOtherCall) {
    const auto a = Finger(8, 0), b = Finger(8, 1);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread preview([&] {
        unsigned char q;
        while (!done.load())
            if (lib.FP_GetQualityScore(a.data(), &q) != 1) ++failures;
    });
    for (int i = 0; i < 5; ++i) {
        const auto ra = Record(a), rb = Record(b);
        Match(ra, rb);
        std::vector<std::uint8_t> c(COMPRESSED_BYTES), d(IMAGE_BYTES);
        char text[256];
        if (lib.FP_Compress(7, 1, 99, b.data(), 5, c.data(), text) != 1) ++failures;
        if (lib.FP_Decompress(c.data(), d.data(), text) != 1) ++failures;
        float s;
        if (lib.FP_ImageMatch(d.data(), rb.data(), &s) != 1) ++failures;
    }
    done = true;
    preview.join();
    EXPECT_EQ(failures.load(), 0);
}

// 40 minutiae scattered over the frame, at least 16 px apart, endings and
// bifurcations in turn: a finger for tests that bend one print.
fpr::Template ScatteredFinger(std::mt19937 &random) {
    std::uniform_real_distribution<float> ux(20, 236), uy(20, 340), angle(0, 6.2831853f);
    fpr::Template t;
    while (t.minutiae.size() < 40) {
        fpr::Minutia m{ux(random), uy(random), angle(random), 1 + static_cast<int>(t.minutiae.size() % 2), 80};
        bool apart = true;
        for (const auto &o : t.minutiae) apart = apart && std::hypot(o.x - m.x, o.y - m.y) >= 16;
        if (apart) t.minutiae.push_back(m);
    }
    return t;
}

}  // namespace

// Skin stretched by a drag (the plastic distortion model of
// bench/plastic_distortion.h: the first contact stays put, the far skin
// turns and shifts): one rigid map cannot hold both ends of two such
// captures together, but the matcher's smooth correction pairs the far
// minutiae too, so the stretched copy scores nearly as high as an
// unstretched one; a different finger stays low however the map may bend.
TEST(SkinDistortion, AStretchedCaptureStillPairsItsFarMinutiae) {
    std::mt19937 random(31);
    const auto finger = [&] { return ScatteredFinger(random); };
    const fpr::Template a = finger(), other = finger();
    // The drag: contact at (128, 120), the skin beyond 40 px turned by
    // 6 degrees and shifted 16 px, growing in over 60 px.
    const float cx = 128, cy = 120, theta = 0.105f, dx = 11.3f, dy = 11.3f;
    const auto stretched = [&](float strength) {
        fpr::Template t;
        for (const fpr::Minutia &m : a.minutiae) {
            const float rx = m.x - cx, ry = m.y - cy, c = std::cos(theta * strength), s = std::sin(theta * strength);
            const float beyond = std::max(0.0f, std::hypot(rx, ry) - 40.0f), brake = 1 - std::exp(-beyond * beyond / (2 * 30.0f * 30.0f));
            fpr::Minutia n = m;
            n.x = m.x + (cx + c * rx - s * ry + dx * strength - m.x) * brake;
            n.y = m.y + (cy + s * rx + c * ry + dy * strength - m.y) * brake;
            n.angle = std::fmod(m.angle + theta * strength * brake + 6.2831853f, 6.2831853f);
            t.minutiae.push_back(n);
        }
        return t;
    };
    const float straight = fpr::RawMatch(a, stretched(0)), bent = fpr::RawMatch(a, stretched(1));
    EXPECT_GT(bent, 0.8f * straight) << "stretched " << bent << ", unstretched " << straight;
    EXPECT_LT(fpr::MatchTemplates(a, other), 0.5f);
    EXPECT_LT(fpr::MatchTemplates(stretched(1), other), 0.5f);
}

// A harder drag: the skin beyond the first contact slides as a whole, by
// more than one smooth field can follow over the short stretch between
// them. One rigid map holds the contact's part of two such captures, a
// second map the dragged part; the matcher pairs both parts, and a
// different finger stays low. Each row: the drag's turn (radians) and
// shift (px), and the share of the undragged copy's score the dragged one
// must keep (a single map, bent or not, kept 0.54-0.67 of it).
TEST(SkinDistortion, ADraggedPartPairsUnderItsOwnMapToo) {
    std::mt19937 random(7);
    const auto finger = [&] { return ScatteredFinger(random); };
    const fpr::Template a = finger(), other = finger();
    struct Drag {
        float theta, dx, dy, keep;
    };
    for (const Drag &drag : {Drag{0.08f, 0.0f, 16.0f, 0.68f}, Drag{-0.08f, 14.0f, 6.0f, 0.68f}, Drag{0.1f, 10.0f, 14.0f, 0.68f}, Drag{0.0f, 0.0f, 20.0f, 0.68f}}) {
        // Contact about (128, 110); the skin below y = 170 turned about
        // the contact and shifted, growing in over 20 px.
        // (The reference: the whole print moved so, rigidly, with the
        // same minutiae kept.)
        const float cx = 128, cy = 110;
        fpr::Template dragged, moved;
        for (const fpr::Minutia &m : a.minutiae) {
            const auto move = [&](float hold) {
                const float rx = m.x - cx, ry = m.y - cy, c = std::cos(drag.theta * hold), s = std::sin(drag.theta * hold);
                fpr::Minutia n = m;
                n.x = cx + c * rx - s * ry + drag.dx * hold;
                n.y = cy + s * rx + c * ry + drag.dy * hold;
                n.angle = std::fmod(m.angle + drag.theta * hold + 2 * 6.2831853f, 6.2831853f);
                return n;
            };
            const fpr::Minutia n = move(std::clamp((m.y - 170.0f) / 20.0f, 0.0f, 1.0f));
            if (n.x < 0 || n.x >= 256 || n.y < 0 || n.y >= 360) continue;
            dragged.minutiae.push_back(n);
            moved.minutiae.push_back(move(1));
        }
        const float straight = fpr::RawMatch(a, moved), bent = fpr::RawMatch(a, dragged);
        EXPECT_GT(bent, drag.keep * straight)
            << "drag " << drag.theta << " rad, " << drag.dx << ", " << drag.dy << " px: " << bent << " against " << straight;
        EXPECT_LT(fpr::MatchTemplates(dragged, other), 0.5f);
    }
}
