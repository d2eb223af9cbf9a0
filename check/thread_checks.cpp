// Threads: the preview's quality calls beside the capture button's work.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "check/groups.h"
#include "check/guarded_buffer.h"

namespace check {
namespace {

void QualityConcurrent(Context &c) {
    AlgorithmLib &a = *c.algorithm;
    if (CALL0(a, FP_Begin) != PYRANA_OK) {
        c.Fail("FP_Begin did not answer 1");
        return;
    }
    const auto images = material::FingerImages(2, 2);
    // Alone first: what each call gives with nothing else running.
    std::vector<int> quality;
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto &image : images) {
        unsigned char q = 0;
        CALL(a, FP_GetQualityScore, image.data(), &q);
        quality.push_back(q);
        // Room past the record, so an overlong record is the extraction
        // check's finding and not a fault here.
        std::vector<std::uint8_t> record(FEATURE_BYTES + 4096);
        CALL(a, FP_FeatureExtract, 7, 99, image.data(), record.data());
        records.push_back(record);
    }
    float match = 0;
    CALL(a, FP_FeatureMatch, records[0].data(), records[1].data(), &match);
    std::vector<std::uint8_t> compressed(COMPRESSED_BYTES + 4096);
    char text[ALGORITHM_TEXT_BYTES];
    CALL(a, FP_Compress, 7, 1, 99, images[0].data(), 5, compressed.data(), text);
    const std::size_t compressedLength = material::WsqLength(compressed.data(), compressed.size());

    bool capture = c.capture != nullptr;
    if (capture) {
        // A missing entry point would end a thread that is running beside
        // the other one; the capture library is only used here, so the check
        // goes on without it (its loading check has the finding).
        const CaptureLib &l = *c.capture;
        std::vector<std::string> lacking;
        const std::pair<const char *, bool> needed[] = {{"LIVESCAN_GetDesc", l.LIVESCAN_GetDesc != nullptr},
                                                        {"LIVESCAN_Init", l.LIVESCAN_Init != nullptr},
                                                        {"LIVESCAN_BeginCapture", l.LIVESCAN_BeginCapture != nullptr},
                                                        {"LIVESCAN_GetFPRawData", l.LIVESCAN_GetFPRawData != nullptr},
                                                        {"LIVESCAN_EndCapture", l.LIVESCAN_EndCapture != nullptr},
                                                        {"LIVESCAN_Close", l.LIVESCAN_Close != nullptr}};
        for (const auto &[name, present] : needed)
            if (!present) lacking.push_back(name);
        if (!lacking.empty()) {
            c.Note(Format("the capture library lacks %1 (see loading): no captures beside the algorithm calls", Join(lacking, ", ")));
            capture = false;
        }
    }
    if (capture) {
        std::vector<char> desc(CAPTURE_DESC_BYTES + 4096);
        CALL(*c.capture, LIVESCAN_GetDesc, desc.data());
        capture = CALL0(*c.capture, LIVESCAN_Init) == PYRANA_OK;
        if (!capture) c.Note("the capture library did not initialise: no captures beside the algorithm calls");
    }

    // Then together, as the tool runs them: the preview thread captures and
    // grades; the capture button's thread captures, extracts, matches and
    // compresses.
    const int rounds = 8;
    std::atomic<bool> done{false};
    std::atomic<long> qualityCalls{0}, qualityDiffer{0};
    long workDiffer = 0;
    std::string firstDifference;
    std::thread preview([&] {
        std::vector<std::uint8_t> frame(IMAGE_BYTES + 4096);
        int passes = 0;
        while (!done) {
            if (capture && passes < 8) {
                ++passes;
                CALL(*c.capture, LIVESCAN_BeginCapture, 0);
                CALL(*c.capture, LIVESCAN_GetFPRawData, 0, frame.data());
                CALL(*c.capture, LIVESCAN_EndCapture, 0);
            }
            for (std::size_t i = 0; i < images.size() && !done; ++i) {
                unsigned char q = 0;
                CALL(a, FP_GetQualityScore, images[i].data(), &q);
                ++qualityCalls;
                if (q != quality[i]) ++qualityDiffer;
            }
        }
    });
    std::vector<std::uint8_t> frame(IMAGE_BYTES + 4096), record(FEATURE_BYTES + 4096), out(COMPRESSED_BYTES + 4096);
    // The rounds go on until the preview thread has graded a fair number of
    // images beside them (a fast library might otherwise finish first).
    const auto started = std::chrono::steady_clock::now();
    int round = 0;
    for (; round < rounds || (qualityCalls < 40 && std::chrono::steady_clock::now() - started < std::chrono::seconds(20));
         ++round) {
        if (capture && round < 4) {
            CALL(*c.capture, LIVESCAN_BeginCapture, 0);
            CALL(*c.capture, LIVESCAN_GetFPRawData, 0, frame.data());
            CALL(*c.capture, LIVESCAN_EndCapture, 0);
        }
        const std::size_t i = static_cast<std::size_t>(round) % images.size();
        CALL(a, FP_FeatureExtract, 7, 99, images[i].data(), record.data());
        if (std::memcmp(record.data(), records[i].data(), FEATURE_BYTES) != 0) {
            if (workDiffer++ == 0) firstDifference = Format("the record of image %1 differs from the one made alone", i);
        }
        float m = 0;
        CALL(a, FP_FeatureMatch, records[0].data(), records[1].data(), &m);
        // The same bits as alone: a score that is no number (the self-match
        // check's finding) is not unequal to itself here.
        if (std::memcmp(&m, &match, sizeof m) != 0) {
            if (workDiffer++ == 0) firstDifference = Format("a match scored %1, alone %2", m, match);
        }
        if (round % 4 == 0) {
            CALL(a, FP_Compress, 7, 1, 99, images[0].data(), 5, out.data(), text);
            if (compressedLength && std::memcmp(out.data(), compressed.data(), compressedLength) != 0) {
                if (workDiffer++ == 0) firstDifference = "a compressed image differs from the one made alone";
            }
        }
        trace::Progress(std::min(round + 1, rounds), rounds);
    }
    done = true;
    preview.join();
    if (capture) CALL0(*c.capture, LIVESCAN_Close);
    c.data["quality_calls"] = static_cast<double>(qualityCalls);
    c.data["quality_differ"] = static_cast<double>(qualityDiffer);
    if (qualityDiffer)
        c.Fail(Format("%1 of %2 quality scores differed from the same image's score alone", qualityDiffer.load(), qualityCalls.load()));
    if (workDiffer) c.Fail(Format("%1 results of the other thread differed from alone; first: %2", workDiffer, firstDifference));
    c.Decide(Format("%1 quality scores beside %2 rounds of %3extraction, matching and compression, all as alone", qualityCalls.load(), round, capture ? "capture, " : ""));
}

}  // namespace

const std::vector<CheckInfo> &ThreadChecks() {
    static const std::vector<CheckInfo> checks{
        {"threads.quality_concurrent", "threads", "quality on one thread while the others capture, extract, match, compress",
         "the preview worker calls FP_GetQualityScore while the dialog's thread uses every other entry point", true,
         kNeedsAlgorithm | kUsesCapture, QualityConcurrent, 180},
    };
    return checks;
}

}  // namespace check
