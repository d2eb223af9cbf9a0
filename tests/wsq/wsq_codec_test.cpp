// The encoder, round trips, the size cap and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <ostream>
#include <sstream>
#include <string>

#include "fingerprint_algorithm/wsq/wsq.h"
#include "tests/wsq/reference_data.h"

namespace fs = std::filesystem;

namespace {

using wsq_test::kReference;
using wsq_test::ReadAll;

// PSNR in dB of two 8-bit images; b must be at least as long as a. The bytes promote to int, so
// differences may be negative and squares stay at most 65025. Identical images give mse 0, which
// is reported as 99 dB instead of infinity. Example: mse 1 gives 10·log10(65025) ≈ 48.13 dB.
double Psnr(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
    const double mse = se / a.size();
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A fingerprint-like test image: curved ridges of varying period, noise.
std::vector<std::uint8_t> Ridges(int w, int h, unsigned seed) {
    // A fixed seed makes the image the same on every run.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 6);
    std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The distance from a centre at 45% of the width and 60% of the height, stretched 1.2
            // times vertically, gives elliptical rings.
            const double r = std::hypot(x - w * 0.45, (y - h * 0.6) * 1.2);
            // The cosine has a period of 9.5 pixels of r (6.2832 ≈ 2π), and the x·y term slowly
            // shifts its phase. The amplitude is 90 around 128, plus noise with standard deviation
            // 6, clamped to 0..255.
            const double v = 128 + 90 * std::cos(r / 9.5 * 6.2832 + 0.002 * x * y / 10) + noise(rng);
            img[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return img;
}

// Appends 64 KiB of zeros and then 0xFF 0xA1, so a decode given no length runs into a marker
// inside the buffer. 0xA1 is the byte the "eoi first" case puts in place of the start marker.
std::vector<std::uint8_t> Guarded(std::vector<std::uint8_t> data) {
    data.resize(data.size() + 65536, 0);
    data.push_back(0xFF);
    data.push_back(0xA1);
    return data;
}

TEST(WsqEncoder, MatchesTheReferenceEncoderAtTheSameBitRate) {
    std::ifstream sizes(kReference / "sizes.txt");
    // Skips the test when the reference set is absent.
    if (!sizes) GTEST_SKIP() << "reference data not present";
    std::string line;
    int compared = 0;
    double worst = 99;
    while (std::getline(sizes, line)) {
        // Blank lines and lines starting with '#' are ignored; every other line gives a name, a
        // width and a height.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name;
        int w, h;
        in >> name >> w >> h;
        const auto original = ReadAll(kReference / "original" / (name + ".raw"));
        for (const char *rate : {"0.75", "2.25"}) {
            const auto refFile = ReadAll(kReference / "wsq" / rate / (name + ".wsq"));
            const auto refDecoded = ReadAll(kReference / "decoded" / rate / (name + ".raw"));
            // A rate whose reference files are missing is skipped for that image only.
            if (refFile.empty() || refDecoded.empty()) continue;
            std::vector<std::uint8_t> ours;
            ASSERT_TRUE(wsq::Encode(original.data(), w, h, std::atof(rate), 500, ours));
            wsq::Image decoded;
            ASSERT_EQ(wsq::Decode(ours.data(), ours.size(), decoded), wsq::Status::Ok);
            const double pOurs = Psnr(decoded.pixels, original), pRef = Psnr(refDecoded, original);
            // Rate-distortion: PSNR per doubling of size is ~6 dB at these rates, so compare
            // at equal size by crediting the size difference.
            const double credit = 6.02 * std::log2(static_cast<double>(refFile.size()) / ours.size());
            std::printf("%-10s %s  ours %6zu B %.2f dB   reference %6zu B %.2f dB   at equal size %+.2f dB\n", name.c_str(), rate,
                        ours.size(), pOurs, refFile.size(), pRef, pOurs + credit - pRef);
            worst = std::min(worst, pOurs + credit - pRef);
            // Allows our result to fall up to 0.2 dB short of the reference after the credit.
            EXPECT_GE(pOurs + credit, pRef - 0.2) << name << " at " << rate;
            ++compared;
        }
    }
    // Fails when sizes.txt exists but no pair of reference files was found, so an empty set cannot
    // pass.
    EXPECT_GT(compared, 0);
    RecordProperty("worst_psnr_margin_db", std::to_string(worst));
}

struct RoundTrip {
    int ratio;
    double minPsnr;
};
// Readable in test names and failure messages (no byte dump).
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << "ratio " << c.ratio << ", PSNR >= " << c.minPsnr << " dB"; }

class WsqRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WsqRoundTrip, SensorImageKeepsItsQuality) {
    const auto [ratio, minPsnr] = GetParam();
    const auto img = Ridges(256, 360, 1);
    std::vector<std::uint8_t> out;
    // Ratio r asks for 8/r bits per pixel, e.g. 0.8 for ratio 10. 20480 is the byte cap, and 500
    // the ppi checked after decoding.
    ASSERT_TRUE(wsq::EncodeToRate(img.data(), 256, 360, 8.0 / ratio, 20480, 500, out));
    wsq::Image decoded;
    ASSERT_EQ(wsq::Decode(out.data(), out.size(), decoded), wsq::Status::Ok);
    ASSERT_EQ(decoded.width, 256);
    ASSERT_EQ(decoded.height, 360);
    EXPECT_EQ(decoded.ppi, 500);
    const double psnr = Psnr(decoded.pixels, img);
    std::printf("ratio %2d: %zu bytes, %.3f bpp, PSNR %.2f dB\n", ratio, out.size(), out.size() * 8.0 / (256 * 360), psnr);
    EXPECT_GE(psnr, minPsnr);
    // Close to the requested rate: within a few percent below, never far above.
    EXPECT_LE(out.size() * 8.0 / (256 * 360), 8.0 / ratio * 1.03);
    EXPECT_GE(out.size() * 8.0 / (256 * 360), 8.0 / ratio * 0.85);
}

INSTANTIATE_TEST_SUITE_P(Ratios, WsqRoundTrip, ::testing::Values(RoundTrip{5, 33.0}, RoundTrip{10, 28.0}, RoundTrip{15, 25.0}),
                         [](const auto &info) { return "Ratio" + std::to_string(info.param.ratio); });

TEST(WsqCap, WhiteNoiseStaysUnderTheCompressedLimit) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(256 * 360);
    for (auto &p : noise) p = static_cast<std::uint8_t>(rng());
    // Ratio 1 (8 bits per pixel) is the library's widest request.
    std::vector<std::uint8_t> plain;
    ASSERT_TRUE(wsq::Encode(noise.data(), 256, 360, 8.0, 500, plain));
    // Guards the premise: the uncapped noise encode is over 20480 bytes, so the capped encode
    // really has to shrink it.
    EXPECT_GT(plain.size(), 20480u);  // the worst case really is over the limit
    std::vector<std::uint8_t> capped;
    ASSERT_TRUE(wsq::EncodeCapped(noise.data(), 256, 360, 8.0, 20480, 500, capped));
    EXPECT_LE(capped.size(), 20480u);
    wsq::Image decoded;
    EXPECT_EQ(wsq::Decode(capped.data(), capped.size(), decoded), wsq::Status::Ok);
}

TEST(WsqSizes, OddAndEvenSizesRoundTrip) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{256, 360}, {257, 361}, {300, 301}, {131, 140}, {128, 128}, {641, 480}}) {
        const auto img = Ridges(w, h, static_cast<unsigned>(w * h));
        std::vector<std::uint8_t> out;
        // Sizes include odd and non-multiple dimensions; the ppi here is -1, and only the
        // dimensions and quality are checked afterwards.
        ASSERT_TRUE(wsq::Encode(img.data(), w, h, 2.25, -1, out)) << w << "x" << h;
        wsq::Image decoded;
        ASSERT_EQ(wsq::Decode(out.data(), out.size(), decoded), wsq::Status::Ok) << w << "x" << h;
        EXPECT_EQ(decoded.width, w);
        EXPECT_EQ(decoded.height, h);
        EXPECT_GE(Psnr(decoded.pixels, img), 30.0) << w << "x" << h;
    }
    std::vector<std::uint8_t> tiny(100 * 100, 9), out;
    // A 100×100 image is rejected by the encoder.
    EXPECT_FALSE(wsq::Encode(tiny.data(), 100, 100, 1.0, -1, out));
    std::vector<std::uint8_t> flat(256 * 360, 77);
    // A flat image must decode back to exactly the same pixels, not just within a PSNR bound.
    ASSERT_TRUE(wsq::Encode(flat.data(), 256, 360, 1.0, -1, out));
    wsq::Image decoded;
    ASSERT_EQ(wsq::Decode(out.data(), out.size(), decoded), wsq::Status::Ok);
    EXPECT_EQ(decoded.pixels, flat);
}

TEST(WsqRestarts, RestartMarkersInTheDataDecodeToTheSameImage) {
    const auto img = Ridges(256, 360, 4);
    std::vector<std::uint8_t> plain, restarted;
    ASSERT_TRUE(wsq::Encode(img.data(), 256, 360, 1.6, 500, plain));
    for (int interval : {1, 7, 64, 500}) {
        ASSERT_TRUE(wsq::Encode(img.data(), 256, 360, 1.6, 500, restarted, interval));
        int markers = 0;
        // Counts each 0xFF followed by 0xB0..0xB7 anywhere in the output; at least one must appear
        // for every interval.
        for (std::size_t i = 0; i + 1 < restarted.size(); ++i) markers += restarted[i] == 0xFF && restarted[i + 1] >= 0xB0 && restarted[i + 1] <= 0xB7;
        EXPECT_GT(markers, 0) << interval;
        wsq::Image a, b;
        ASSERT_EQ(wsq::Decode(plain.data(), plain.size(), a), wsq::Status::Ok);
        ASSERT_EQ(wsq::Decode(restarted.data(), restarted.size(), b), wsq::Status::Ok) << interval;
        // Restart markers must leave the decoded pixels identical to those of the encode without
        // them.
        EXPECT_EQ(a.pixels, b.pixels) << interval;
    }
}

// Damaged inputs: each must fail with a status, never crash, never read
// beyond what it was given (ASan checks the reads).
class WsqDamage : public ::testing::Test {
protected:
    void SetUp() override {
        const auto img = Ridges(256, 360, 3);
        ASSERT_TRUE(wsq::Encode(img.data(), 256, 360, 1.6, 500, file));
        // Records each offset where 0xFF is followed by 0xA0..0xA8 as a marker position for the
        // damage tests.
        for (std::size_t i = 0; i + 1 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] >= 0xA0 && file[i + 1] <= 0xA8) markers.push_back(i);
    }
    wsq::Status Bounded(const std::vector<std::uint8_t> &d) {
        wsq::Image img;
        // Exactly sized heap copy, so any over-read is caught.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[d.size() + (d.empty() ? 1 : 0)]);
        std::copy(d.begin(), d.end(), copy.get());
        return wsq::Decode(copy.get(), d.size(), img);
    }
    wsq::Status Unbounded(const std::vector<std::uint8_t> &d) {
        wsq::Image img;
        const auto g = Guarded(d);
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[g.size()]);
        std::copy(g.begin(), g.end(), copy.get());
        // The unbounded decoder receives no length and relies on the guard's end marker.
        return wsq::DecodeUnbounded(copy.get(), img);
    }
    std::vector<std::uint8_t> file;
    std::vector<std::size_t> markers;
};

TEST_F(WsqDamage, TruncatedAtEveryMarkerFails) {
    // The encoded file must contain at least nine such marker positions.
    ASSERT_GE(markers.size(), 9u);
    for (std::size_t at : markers) {
        if (at + 2 >= file.size()) continue;  // the final EOI: a complete file
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<long>(at));
        EXPECT_NE(Bounded(cut), wsq::Status::Ok) << "cut at " << at;
        EXPECT_NE(Unbounded(cut), wsq::Status::Ok) << "cut at " << at;
        // And cut in the middle of the segment that starts there.
        const std::vector<std::uint8_t> mid(file.begin(), file.begin() + static_cast<long>(at + 3));
        EXPECT_NE(Bounded(mid), wsq::Status::Ok) << "cut at " << at + 3;
        EXPECT_NE(Unbounded(mid), wsq::Status::Ok) << "cut at " << at + 3;
    }
}

TEST_F(WsqDamage, HandMadeFaultsGiveTheirStatus) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> data;
        wsq::Status expected;
    };
    auto overrun = file;
    // The comment's length field claims 65535 bytes: it runs into the guard's zeros.
    overrun[4] = 0xFF;
    overrun[5] = 0xFF;
    auto noSoi = file;
    noSoi[1] = 0xA1;
    auto badTableId = file;
    for (std::size_t at : markers)
        if (file[at + 1] == 0xA6) {
            // For the segment with marker byte 0xA6, offset 4 is the first byte after the marker
            // and its two-byte length; it is set to 9, the table id the "table id 9" case expects
            // to be refused.
            badTableId[at + 4] = 9;
            break;
        }
    // A frame header asking for 65535 x 65535 pixels (34 GB of work buffer)
    // is refused before anything is allocated for it.
    auto huge = file;
    for (std::size_t at : markers)
        if (file[at + 1] == 0xA2) {
            for (int k = 6; k < 10; ++k) huge[at + k] = 0xFF;
            break;
        }
    std::vector<std::uint8_t> random(4096);
    std::mt19937 rng(11);
    for (auto &b : random) b = static_cast<std::uint8_t>(rng());
    std::vector<Case> cases = {
        {"empty", {}, wsq::Status::Truncated},
        {"soi only", {0xFF, 0xA0}, wsq::Status::Truncated},
        {"not a marker", {0x00, 0x00, 0x00}, wsq::Status::BadMarker},
        {"eoi first", noSoi, wsq::Status::BadMarker},
        {"table id 9", badTableId, wsq::Status::BadTable},
        {"restart interval, then nothing", {0xFF, 0xA0, 0xFF, 0xA7, 0x00, 0x04, 0x00, 0x10}, wsq::Status::Truncated},
        {"restart interval of bad length", {0xFF, 0xA0, 0xFF, 0xA7, 0x00, 0x05, 0x00, 0x10}, wsq::Status::BadSegment},
        {"restart marker outside data", {0xFF, 0xA0, 0xFF, 0xB0}, wsq::Status::BadMarker},
        {"random", random, wsq::Status::BadMarker},
        {"frame of 65535 x 65535", huge, wsq::Status::Unsupported},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Bounded(c.data), c.expected) << c.name;
        const wsq::Status u = Unbounded(c.data);
        // For unbounded decoding only a failure is required, not the exact status given by the
        // bounded decoder.
        EXPECT_NE(u, wsq::Status::Ok) << c.name;
    }
    EXPECT_NE(Bounded(overrun), wsq::Status::Ok);
    EXPECT_EQ(Unbounded(overrun), wsq::Status::BadMarker);  // a zero where a marker must be
}

TEST_F(WsqDamage, FlippedBytesInTheDataNeverCrash) {
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i) {
        auto d = file;
        // XOR with 1..255 always changes the chosen byte. Results are ignored: only a crash or a
        // sanitiser report fails this test.
        for (int k = 0; k < 4; ++k) d[rng() % d.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        Bounded(d);
        Unbounded(d);
    }
}

}  // namespace
