// Accuracy and speed: the library under test beside our own algorithm
// library, on the same images (--images, or fingers of the simulated scanner).
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bench/evaluation.h"
#include "check/groups.h"

namespace check {
namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    int finger;
    std::vector<std::uint8_t> image;
};

// Six significant digits, whatever the scale of the scores (a fixed step
// would flatten a library's scores of 1e-6 to zero, and overflow at 1e38).
double Round(double v) {
    if (v == 0 || !std::isfinite(v)) return v;
    return std::strtod(Sig(v, 6).c_str(), nullptr);
}

// A long loop of one entry point announces every call (one short write to
// the pipe), so the per-call time limit means one call, never several.
struct LoopTrace {
    const char *entry;
    explicit LoopTrace(const char *e) : entry(e) { trace::Enter(entry); }
    void Tick() { trace::Enter(entry); }
    ~LoopTrace() { trace::Leave(); }
};

Json Evaluate(Context &c, AlgorithmLib &lib, const std::vector<Sample> &samples, const std::string &who, int step, int steps) {
    Json o = Json::object();
    if (!lib.FP_Begin || !lib.FP_GetQualityScore || !lib.FP_FeatureExtract || !lib.FP_FeatureMatch) {
        o["error"] = "entry points missing";
        return o;
    }
    if (Call("FP_Begin", lib.FP_Begin) != PYRANA_OK) {
        o["error"] = "FP_Begin did not answer 1";
        return o;
    }
    const std::size_t n = samples.size();
    std::vector<int> quality(n);
    std::vector<std::vector<std::uint8_t>> records(n, std::vector<std::uint8_t>(FEATURE_BYTES + 4096));
    int failures = 0;
    const auto t0 = Clock::now();
    {
        LoopTrace t("FP_GetQualityScore");
        for (std::size_t i = 0; i < n; ++i, t.Tick()) {
            unsigned char q = 0;
            failures += lib.FP_GetQualityScore(samples[i].image.data(), &q) != PYRANA_OK;
            quality[i] = q;
        }
    }
    const auto t1 = Clock::now();
    {
        LoopTrace t("FP_FeatureExtract");
        for (std::size_t i = 0; i < n; ++i, t.Tick()) {
            failures += lib.FP_FeatureExtract(7, 99, samples[i].image.data(), records[i].data()) != PYRANA_OK;
            if (i % 8 == 7) trace::Progress(static_cast<long>(step * n + i + 1), static_cast<long>(steps * n));
        }
    }
    const auto t2 = Clock::now();
    std::vector<float> genuine, impostor;
    {
        LoopTrace t("FP_FeatureMatch");
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j, t.Tick()) {
                float score = 0;
                lib.FP_FeatureMatch(records[i].data(), records[j].data(), &score);
                (samples[i].finger == samples[j].finger ? genuine : impostor).push_back(score);
            }
    }
    const auto t3 = Clock::now();
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    if (failures) c.Note(Format("%1: %2 quality or extraction calls did not answer 1", who, failures));
    if (genuine.empty() || impostor.empty()) {
        o["error"] = "no genuine or no impostor pairs";
        return o;
    }
    // A score that is no finite number compares false with every threshold:
    // rates counted over it would look perfect and mean nothing.
    int notFinite = 0;
    float first = 0;
    for (const auto *scores : {&genuine, &impostor})
        for (float s : *scores)
            if (!std::isfinite(s) && notFinite++ == 0) first = s;
    if (notFinite) {
        o["error"] = Format("%1: %2 of %3 match scores are not finite numbers (the first: %4); no rates from them", who, notFinite, genuine.size() + impostor.size(), ScoreText(first));
        return o;
    }
    const evaluation::Rates r = evaluation::Measure(genuine, impostor);
    o["eer"] = r.eer;
    o["fnmr_at_fmr_1"] = r.fnmrAt1;
    o["fnmr_at_fmr_01"] = r.fnmrAt01;
    o["score_at_fmr_1"] = evaluation::ThresholdAt(impostor, 0.01);
    o["score_at_fmr_01"] = evaluation::ThresholdAt(impostor, 0.001);
    o["quality_ms"] = ms(t1 - t0) / n;
    o["extraction_ms"] = ms(t2 - t1) / n;
    o["matches_per_second"] = (genuine.size() + impostor.size()) / std::max(1e-9, ms(t3 - t2) / 1000.0);
    o["genuine_pairs"] = static_cast<int>(genuine.size());
    o["impostor_pairs"] = static_cast<int>(impostor.size());
    Json g = Json::array(), im = Json::array(), det = Json::array();
    for (float s : genuine) g.push_back(Round(s));
    for (float s : impostor) im.push_back(Round(s));
    for (const auto &[fmr, fnmr] : evaluation::DetCurve(genuine, impostor)) det.push_back(Json::array({fmr, fnmr}));
    o["genuine"] = g;
    o["impostor"] = im;
    o["det"] = det;
    double meanQuality = 0;
    for (int q : quality) meanQuality += q;
    o["mean_quality"] = meanQuality / n;
    return o;
}

std::string Line(const std::string &who, const Json &o) {
    return Format("%1: EER %2 %, FNMR %3 % at FMR 1 % (score %4), %5 % at FMR 0.1 % (score %6); quality %7 ms, extraction %8 ms per image, %9 matches/s", who, Fixed(o["eer"].get<double>() * 100, 2), Fixed(o["fnmr_at_fmr_1"].get<double>() * 100, 2), Sig(o["score_at_fmr_1"].get<double>(), 6), Fixed(o["fnmr_at_fmr_01"].get<double>() * 100, 2), Sig(o["score_at_fmr_01"].get<double>(), 6), Fixed(o["quality_ms"].get<double>(), 2), Fixed(o["extraction_ms"].get<double>(), 1), Fixed(o["matches_per_second"].get<double>(), 0));
}

void Accuracy(Context &c) {
    std::vector<Sample> samples;
    std::string set;
    if (!c.options.images.empty()) {
        std::vector<evaluation::FolderImage> images;
        std::string error;
        if (!evaluation::ReadFolder(c.options.images, 0, c.options.dpi, images, error)) {
            c.Fail(Format("cannot read %1: %2", c.options.images, error));
            return;
        }
        for (auto &i : images) samples.push_back(Sample{i.finger, std::move(i.image)});
        set = Format("%1 images of %2 at %3 dpi", samples.size(), c.options.images, c.options.dpi);
    } else {
        const int fingers = 5, impressions = 4;
        const auto images = material::FingerImages(fingers, impressions);
        for (std::size_t k = 0; k < images.size(); ++k) samples.push_back(Sample{static_cast<int>(k) / impressions, images[k]});
        set = Format("%1 fingers x %2 impressions of the simulated scanner", fingers, impressions);
    }
    if (samples.size() < 4) {
        c.Fail(Format("too few images (%1) named <finger>_<impression>.pgm", samples.size()));
        return;
    }
    c.Note("images: " + set);
    AlgorithmLib reference;
    const bool haveReference = !c.options.reference.empty() && Load(reference, c.options.reference);
    const int steps = haveReference ? 2 : 1;
    const Json tested = Evaluate(c, *c.algorithm, samples, "library under test", 0, steps);
    c.data["tested"] = tested;
    c.data["set"] = set;
    if (tested.contains("error")) {
        c.Fail(tested["error"].get<std::string>());
        return;
    }
    c.Note(Line("library under test", tested));
    std::string value = Format("EER %1 %", Fixed(tested["eer"].get<double>() * 100, 2));
    if (haveReference) {
        const Json ours = Evaluate(c, reference, samples, "our library", 1, steps);
        if (!ours.contains("error")) {
            c.data["reference"] = ours;
            c.Note(Line("our library", ours));
            value += Format(" (ours %1 %)", Fixed(ours["eer"].get<double>() * 100, 2));
        }
    } else {
        c.Note("our algorithm library was not found beside pyrana-check: no side-by-side numbers");
    }
    value += Format(", FNMR %1 % at FMR 1 % (score %2), extraction %3 ms", Fixed(tested["fnmr_at_fmr_1"].get<double>() * 100, 2), Sig(tested["score_at_fmr_1"].get<double>(), 6), Fixed(tested["extraction_ms"].get<double>(), 1));
    c.Decide(value + "; " + set);
}

}  // namespace

const std::vector<CheckInfo> &AccuracyChecks() {
    static const std::vector<CheckInfo> checks{
        {"accuracy.evaluation", "accuracy", "EER, FNMR at FMR 1 % and 0.1 %, and speed, beside our library",
         "measured, not promised: what the dialog's match limits mean for this library", false, kNeedsAlgorithm, Accuracy,
         900},
    };
    return checks;
}

}  // namespace check
