// The decoder against the public reference set: every file reproduces the
// reference decoder's image within one gray level.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fingerprint_algorithm/wsq/wsq.h"
#include "tests/wsq/reference_data.h"

namespace fs = std::filesystem;

namespace {

using wsq_test::kReference;
using wsq_test::ReadAll;

// The cases as listed when the build was configured: a case whose files
// are gone at run time is skipped, never silently left out.
std::vector<std::string> Cases() {
    std::vector<std::string> cases;
    std::string list = PYRANA_WSQ_REFERENCE_CASES;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) cases.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return cases;
}

// The cases found in the reference set now.
std::vector<std::string> CasesOnDisk() {
    std::vector<std::string> cases;
    std::error_code ec;
    for (const char *folder : {"0.75", "2.25", "nonstandard-taps"})
        for (const auto &e : fs::directory_iterator(kReference / "wsq" / folder, ec))
            if (e.path().extension() == ".wsq") cases.push_back(std::string(folder) + "/" + e.path().stem().string());
    std::sort(cases.begin(), cases.end());
    return cases;
}

TEST(ReferenceSet, HoldsTheCasesTheBuildListed) {
    if (!fs::is_directory(kReference / "wsq")) GTEST_SKIP() << "reference data not present: " << kReference;
    EXPECT_FALSE(Cases().empty()) << "the reference set appeared after the build was configured: configure again";
    EXPECT_EQ(CasesOnDisk(), Cases()) << "the reference set changed since the build was configured: configure again";
}

class ReferenceDecode : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceDecode, MatchesTheReferenceReconstructionWithinOneGrayLevel) {
    const fs::path file = kReference / "wsq" / (GetParam() + ".wsq"), decoded = kReference / "decoded" / (GetParam() + ".raw");
    if (!fs::exists(file) || !fs::exists(decoded)) GTEST_SKIP() << "reference data not present: " << file;
    const auto data = ReadAll(file);
    const auto expected = ReadAll(decoded);
    ASSERT_FALSE(data.empty());
    wsq::Image image;
    ASSERT_EQ(wsq::Decode(data.data(), data.size(), image), wsq::Status::Ok);
    ASSERT_EQ(image.pixels.size(), expected.size());
    int worst = 0;
    long differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(image.pixels[i] - expected[i]);
        worst = std::max(worst, d);
        differing += d != 0;
    }
    RecordProperty("max_difference", worst);
    RecordProperty("pixels_differing", static_cast<int>(differing));
    std::printf("%-28s %5d x %-5d max diff %d, %ld of %zu pixels differ\n", GetParam().c_str(), image.width,
                image.height, worst, differing, expected.size());
    EXPECT_LE(worst, 1);

    // The same file followed by the export's guard decodes the same way
    // without being told its length.
    auto guarded = data;
    guarded.resize(data.size() + 65536, 0);
    guarded.push_back(0xFF);
    guarded.push_back(0xA1);
    wsq::Image unbounded;
    ASSERT_EQ(wsq::DecodeUnbounded(guarded.data(), unbounded), wsq::Status::Ok);
    EXPECT_EQ(unbounded.pixels, image.pixels);
}

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceDecode, ::testing::ValuesIn(Cases()), [](const auto &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceDecode);

}  // namespace
