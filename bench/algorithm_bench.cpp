// The algorithm library's costs on 256 x 360 images from the simulated
// scanner: quality, extraction, matching, WSQ encode and decode.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/library_contract.h"
#include "fingerprint_algorithm/matcher.h"
#include "fingerprint_algorithm/prepared_records.h"
#include "fingerprint_algorithm/record.h"
#include "fingerprint_algorithm/stages.h"
#include "fingerprint_algorithm/wsq/wsq.h"
#include "simulated_scanner/device.h"
#include "image_files/image_files.h"
#include "simulated_scanner/parameters.h"

namespace {

std::vector<std::uint8_t> Finger(std::uint64_t seed, long placement) { return scanner::PressedImpression(seed, placement); }

void BM_Quality(benchmark::State &state) {
    const auto img = Finger(1, 0);
    for (auto _ : state) benchmark::DoNotOptimize(fpr::ImageQuality(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT));
}
BENCHMARK(BM_Quality)->Unit(benchmark::kMicrosecond);

void BM_Extract(benchmark::State &state) {
    const auto img = Finger(1, 0);
    for (auto _ : state) benchmark::DoNotOptimize(fpr::Extract(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT));
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> RecordOf(const std::uint8_t *image) {
    std::vector<std::uint8_t> r(FEATURE_BYTES);
    fpr::EncodeRecord(fpr::Extract(image, IMAGE_WIDTH, IMAGE_HEIGHT), r.data());
    return r;
}

// Every pair of `records` in turn (the first of a pair stays while the
// second runs through the rest, as a probe searched against a gallery):
// - cold: both records decoded and prepared for every comparison, the cost
//   of one comparison between two records never seen before;
// - search: as FP_FeatureMatch does, through a thread's recently matched
//   records: each record is prepared when first seen (the gallery fits in
//   what a thread keeps);
// - prepared: every record prepared beforehand, the comparison alone.
enum class Mode { kCold, kSearch, kPrepared };
void MatchEveryPair(benchmark::State &state, const std::vector<std::vector<std::uint8_t>> &records, Mode mode) {
    std::vector<std::unique_ptr<fpr::PreparedTemplate>> prepared;
    for (const auto &r : records) {
        fpr::Template t;
        fpr::DecodeRecord(r.data(), t);
        prepared.push_back(std::make_unique<fpr::PreparedTemplate>(std::move(t)));
    }
    fpr::PreparedRecords cache;
    std::size_t i = 0, j = 1;
    for (auto _ : state) {
        switch (mode) {
        case Mode::kCold: {
            fpr::Template a, b;
            fpr::DecodeRecord(records[i].data(), a);
            fpr::DecodeRecord(records[j].data(), b);
            benchmark::DoNotOptimize(fpr::MatchTemplates(fpr::PreparedTemplate(std::move(a)), fpr::PreparedTemplate(std::move(b))));
            break;
        }
        case Mode::kSearch: {
            const fpr::PreparedTemplate *a = cache.Get(records[i].data());
            const fpr::PreparedTemplate *b = cache.Get(records[j].data());
            benchmark::DoNotOptimize(fpr::MatchTemplates(*a, *b));
            break;
        }
        case Mode::kPrepared:
            benchmark::DoNotOptimize(fpr::MatchTemplates(*prepared[i], *prepared[j]));
            break;
        }
        if (++j == records.size()) j = ++i + 1;
        if (j >= records.size()) i = 0, j = 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// The record of one image of a public set (FVC2002 DB2 B unless another is
// named; beside the repository), cropped as the evaluation harness crops
// it; false when the image is not there.
bool PublicRecord(int finger, int impression, std::vector<std::uint8_t> &record, const std::string &set = "FVC2002_DB2_B") {
    image_files::GrayImage image;
    const std::string path = std::string(PYRANA_SHARED_DATA) + "/fingerprints/" + set + "/" + std::to_string(finger) + "_" +
                             std::to_string(impression) + ".pgm";
    if (!image_files::ReadGrayImage(path, image)) return false;
    record = RecordOf(image_files::FitToSensor(image).data());
    return true;
}

// Decoding and preparing one record of a real finger (what a comparison
// with a record not seen before adds).
void BM_PrepareRecord(benchmark::State &state) {
    std::vector<std::uint8_t> record;
    if (!PublicRecord(101, 1, record)) {
        state.SkipWithError("FVC2002_DB2_B not found");
        return;
    }
    for (auto _ : state) {
        fpr::Template t;
        fpr::DecodeRecord(record.data(), t);
        fpr::PreparedTemplate prepared(std::move(t));
        benchmark::DoNotOptimize(&prepared);
    }
}
BENCHMARK(BM_PrepareRecord)->Unit(benchmark::kMicrosecond);

// Simulated fingers: six, two impressions each.
void BM_MatchRecords(benchmark::State &state, Mode mode) {
    std::vector<std::vector<std::uint8_t>> records;
    for (std::uint64_t seed = 1; seed <= 6; ++seed)
        for (long cycle = 0; cycle < 2; ++cycle) records.push_back(RecordOf(Finger(seed, cycle).data()));
    MatchEveryPair(state, records, mode);
}
BENCHMARK_CAPTURE(BM_MatchRecords, cold, Mode::kCold)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchRecords, search, Mode::kSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchRecords, prepared, Mode::kPrepared)->Unit(benchmark::kMicrosecond);

// Real fingers: the first 40 images (5 fingers x 8) of a public set, cropped
// as the evaluation harness crops them. Skipped when the set is not beside
// the repository.
void BM_MatchPublicRecords(benchmark::State &state, Mode mode) {
    std::vector<std::vector<std::uint8_t>> records;
    for (int finger = 101; finger <= 105; ++finger)
        for (int impression = 1; impression <= 8; ++impression) {
            std::vector<std::uint8_t> record;
            if (PublicRecord(finger, impression, record)) records.push_back(std::move(record));
        }
    if (records.size() < 2) {
        state.SkipWithError("FVC2002_DB2_B not found");
        return;
    }
    MatchEveryPair(state, records, mode);
}
BENCHMARK_CAPTURE(BM_MatchPublicRecords, cold, Mode::kCold)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchPublicRecords, search, Mode::kSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchPublicRecords, prepared, Mode::kPrepared)->Unit(benchmark::kMicrosecond);

// Every pair of a whole public set (10 fingers x 8, so 9 % of the pairs are
// genuine, as in the evaluation), each record kept prepared as
// FP_FeatureMatch keeps a thread's recently matched records (80 fit). The
// cost per comparison differs by sensor: prints of many minutiae (and
// many pairs that reach the distortion field) cost more, so each set is
// timed and the slowest one is the figure to hold to.
void BM_MatchSet(benchmark::State &state, const char *set) {
    std::vector<std::vector<std::uint8_t>> records;
    for (int finger = 101; finger <= 110; ++finger)
        for (int impression = 1; impression <= 8; ++impression) {
            std::vector<std::uint8_t> record;
            if (PublicRecord(finger, impression, record, set)) records.push_back(std::move(record));
        }
    if (records.size() < 2) {
        state.SkipWithError((std::string(set) + " not found").c_str());
        return;
    }
    MatchEveryPair(state, records, Mode::kSearch);
}
BENCHMARK_CAPTURE(BM_MatchSet, FVC2000_DB1_B, "FVC2000_DB1_B")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchSet, FVC2002_DB2_B, "FVC2002_DB2_B")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchSet, FVC2002_DB4_B, "FVC2002_DB4_B")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchSet, FVC2000_DB2_B, "FVC2000_DB2_B")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchSet, FVC2000_DB3_B, "FVC2000_DB3_B")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchSet, FVC2000_DB4_B, "FVC2000_DB4_B")->Unit(benchmark::kMicrosecond);

void BM_WsqEncode(benchmark::State &state) {
    const auto img = Finger(2, 0);
    std::vector<std::uint8_t> out;
    for (auto _ : state) wsq::EncodeCapped(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1.6, COMPRESSED_BYTES, 500, out);
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_WsqEncode)->Unit(benchmark::kMillisecond);

void BM_WsqDecode(benchmark::State &state) {
    const auto img = Finger(2, 0);
    std::vector<std::uint8_t> data;
    wsq::EncodeCapped(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1.6, COMPRESSED_BYTES, 500, data);
    for (auto _ : state) {
        wsq::Image out;
        benchmark::DoNotOptimize(wsq::Decode(data.data(), data.size(), out));
    }
}
BENCHMARK(BM_WsqDecode)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What the third capture press spends in our library: grade and extract the
// third shot, three matches, compress (closed loop), decompress, image match.
void BM_ThirdPressLibraryCalls(benchmark::State &state) {
    const auto s1 = Finger(9, 0), s2 = Finger(9, 1), s3 = Finger(9, 2);
    std::vector<std::uint8_t> r1(FEATURE_BYTES), r2(FEATURE_BYTES), r3(FEATURE_BYTES);
    fpr::EncodeRecord(fpr::Extract(s1.data(), IMAGE_WIDTH, IMAGE_HEIGHT), r1.data());
    fpr::EncodeRecord(fpr::Extract(s2.data(), IMAGE_WIDTH, IMAGE_HEIGHT), r2.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(fpr::ImageQuality(s3.data(), IMAGE_WIDTH, IMAGE_HEIGHT));
        fpr::EncodeRecord(fpr::Extract(s3.data(), IMAGE_WIDTH, IMAGE_HEIGHT), r3.data());
        fpr::Template a, b, c;
        fpr::DecodeRecord(r1.data(), a);
        fpr::DecodeRecord(r2.data(), b);
        fpr::DecodeRecord(r3.data(), c);
        benchmark::DoNotOptimize(fpr::MatchTemplates(a, b) + fpr::MatchTemplates(a, c) + fpr::MatchTemplates(b, c));
        std::vector<std::uint8_t> compressed;
        wsq::EncodeToRate(s3.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1.6, COMPRESSED_BYTES, 500, compressed);
        wsq::Image back;
        wsq::Decode(compressed.data(), compressed.size(), back);
        benchmark::DoNotOptimize(fpr::MatchTemplates(fpr::Extract(back.pixels.data(), IMAGE_WIDTH, IMAGE_HEIGHT), c));
    }
}
BENCHMARK(BM_ThirdPressLibraryCalls)->Unit(benchmark::kMillisecond);

void BM_CompressClosedLoop(benchmark::State &state) {
    const auto img = Finger(2, 0);
    std::vector<std::uint8_t> out;
    for (auto _ : state) wsq::EncodeToRate(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1.6, COMPRESSED_BYTES, 500, out);
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_CompressClosedLoop)->Unit(benchmark::kMillisecond);

}  // namespace
