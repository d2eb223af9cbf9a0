// pyrana-check against our own libraries and against libraries with one
// deliberate fault each: every required check passes on ours, and each fault
// is reported by exactly the check that is about it, without the checker
// itself going down.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

namespace {

const QString kChecker = PYRANA_CHECK_EXE;
const QString kBin = PYRANA_BIN_DIR;
const QString kFaulty = PYRANA_FAULTY_DIR;

struct Outcome {
    int exitCode = -1;
    bool normalExit = false;
    QString out, err;
    QJsonObject json;
};

Outcome RunChecker(QStringList args, const QTemporaryDir &dir, bool withReferenceSet = false,
                   const std::vector<std::pair<QString, QString>> &extraEnvironment = {}) {
    const QString json = dir.filePath("result.json");
    args << "--json" << json << "--batch";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!withReferenceSet) env.insert("PYRANA_CHECK_WSQ_REFERENCE", dir.filePath("no-reference-set"));
    for (const auto &[name, value] : extraEnvironment) env.insert(name, value);
    // Frames as fast as the simulated scanner makes them: pacing is not checked.
    env.insert("PYRANA_SCANNER_FPS", "0");
    p.setProcessEnvironment(env);
    p.start(kChecker, args);
    Outcome o;
    if (!p.waitForFinished(170000)) {
        p.kill();
        p.waitForFinished();
        return o;
    }
    o.normalExit = p.exitStatus() == QProcess::NormalExit;
    o.exitCode = p.exitCode();
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    QFile f(json);
    if (f.open(QIODevice::ReadOnly)) o.json = QJsonDocument::fromJson(f.readAll()).object();
    return o;
}

struct Case {
    const char *name;
    const char *capture;    // library file under the faulty folder, "ours", or null
    const char *algorithm;  // likewise
    const char *failing;    // the one check that fails; null: none
    const char *evidence;   // what its verdict says
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class CheckerCase : public ::testing::TestWithParam<Case> {};

QString Library(const char *name, const char *ours) {
    return QString(name) == "ours" ? kBin + "/" + ours : kFaulty + "/" + name;
}

TEST_P(CheckerCase, ExactlyTheExpectedCheckFails) {
    const Case &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A short call limit for the hang, a long one elsewhere: a scanner that
    // makes a new finger can take seconds on a loaded machine.
    QStringList args{"--frames", "20", "--call-limit", QString(c.failing && QString(c.evidence).startsWith("hang") ? "8" : "30")};
    // The faults are conformance faults; the accuracy group (not required,
    // and the slowest) runs on our own libraries only.
    if (c.failing) args << "--only" << "loading" << "capture" << "algorithm" << "threads";
    if (c.capture) args << "--capture" << Library(c.capture, "libID_FprCap.so");
    if (c.algorithm) args << "--algorithm" << Library(c.algorithm, "libID_Fpr.so");
    const Outcome o = RunChecker(args, dir, /*withReferenceSet=*/ !c.failing);
    ASSERT_TRUE(o.normalExit) << "the checker itself went down\n" << o.out.toStdString() << o.err.toStdString();
    ASSERT_FALSE(o.json.isEmpty()) << o.out.toStdString() << o.err.toStdString();
    int ran = 0;
    bool seen = false, failingRequired = false;
    for (const auto &v : o.json["checks"].toArray()) {
        const QJsonObject check = v.toObject();
        const QString id = check["id"].toString(), verdict = check["verdict"].toString();
        if (verdict != "skipped") ++ran;
        if (c.failing && id == c.failing) {
            seen = true;
            failingRequired = check["required"].toBool();
            EXPECT_EQ(verdict, "fail") << id.toStdString();
            EXPECT_TRUE(check["value"].toString().contains(c.evidence))
                << id.toStdString() << " says: " << check["value"].toString().toStdString();
        } else if (check["required"].toBool()) {
            // A check that cannot run without a missing entry point, or a
            // library that does not load, fails with it (the loading check
            // names it); nothing else may fail.
            const QString value = check["value"].toString();
            EXPECT_TRUE(verdict != "fail" || value.contains("is missing (see loading)") || value.contains("does not load"))
                << id.toStdString() << ": " << check["value"].toString().toStdString();
        }
    }
    EXPECT_TRUE(!c.failing || seen) << "no check named " << c.failing;
    // A fault of a check that is reported, not required, leaves the run's verdict alone.
    EXPECT_EQ(o.exitCode, failingRequired ? 1 : 0) << o.out.toStdString();
    EXPECT_GT(ran, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, CheckerCase,
    ::testing::Values(
        Case{"OurLibraries", "ours", "ours", nullptr, nullptr},
        Case{"DescriptionOneByteTooLong", "libfaulty_capture_desc_too_long.so", nullptr, "capture.description",
             "SIGSEGV in LIVESCAN_GetDesc"},
        Case{"DescriptionUnterminated", "libfaulty_capture_desc_unterminated.so", nullptr, "capture.description",
             "no zero UTF-16 unit"},
        Case{"FrameOneByteShort", "libfaulty_capture_frame_short.so", nullptr, "capture.frame_size", "frames end 1 bytes short"},
        Case{"FrameOneByteLong", "libfaulty_capture_frame_long.so", nullptr, "capture.frame_size",
             "SIGSEGV in LIVESCAN_GetFPRawData"},
        Case{"HangInGetFPRawData", "libfaulty_capture_hang_raw.so", nullptr, "capture.frame_rate",
             "hang: LIVESCAN_GetFPRawData did not return"},
        // The pipe to the checker closes before the hang: the limits still hold.
        Case{"HangWithTheChannelClosed", "libfaulty_capture_close_hang.so", nullptr, "capture.frame_rate",
             "hang: LIVESCAN_GetFPRawData did not return"},
        Case{"MissingEntryPoint", "libfaulty_capture_missing_entry.so", nullptr, "loading.capture", "LIVESCAN_SetBufferEmpty"},
        // Not blamed on the call the check's own thread is in.
        Case{"CrashOnALibrarysOwnThread", "libfaulty_capture_thread_crash.so", nullptr, "capture.other_entries",
             "crash: SIGSEGV on a thread the library started itself (while the check was in LIVESCAN_GetFPBmpData)"},
        Case{"ExceptionOutOfAnEntryPoint", "libfaulty_capture_throws.so", nullptr, "capture.other_entries",
             "LIVESCAN_SetCaptWindow let a C++ exception out of its C interface: capture window out of range"},
        // Every check that needs the library is skipped, not held up as long again.
        Case{"HangWhileLoading", "libfaulty_capture_load_hang.so", "ours", "loading.capture",
             "hang: dlopen(libfaulty_capture_load_hang.so) did not return"},
        // The threads check uses the capture library beside the algorithm's.
        Case{"MissingCaptureEntryBesideAlgorithm", "libfaulty_capture_missing_end_capture.so", "ours", "loading.capture",
             "LIVESCAN_EndCapture"},
        Case{"Record513Bytes", nullptr, "libfaulty_algorithm_record_513.so", "algorithm.extract", "SIGSEGV in FP_FeatureExtract"},
        Case{"CompressionNotWsq", nullptr, "libfaulty_algorithm_compress_not_wsq.so", "algorithm.compress_wsq", "not WSQ"},
        Case{"CompressionOver20480", nullptr, "libfaulty_algorithm_compress_too_long.so", "algorithm.compress_bounds",
             "SIGSEGV in FP_Compress"},
        Case{"DecompressionReadsPastEnd", nullptr, "libfaulty_algorithm_decompress_overread.so",
             "algorithm.decompress_input_guard", "SIGSEGV in FP_Decompress"},
        Case{"CrashInFeatureMatch", nullptr, "libfaulty_algorithm_match_crash.so", "algorithm.random_record",
             "SIGSEGV in FP_FeatureMatch"},
        Case{"QualityChangesUnderThreads", nullptr, "libfaulty_algorithm_quality_threads.so", "threads.quality_concurrent",
             "quality scores differed"},
        // Named by the thread that overflowed, not by every call open then.
        Case{"StackOverflowOnASecondThread", nullptr, "libfaulty_algorithm_quality_overflow.so", "threads.quality_concurrent",
             "crash: SIGSEGV in FP_GetQualityScore"},
        Case{"MatchScoreNotANumber", nullptr, "libfaulty_algorithm_match_nan.so", "algorithm.self_match", "not finite"},
        Case{"ImageMatchScoreNotANumber", nullptr, "libfaulty_algorithm_image_match_nan.so", "algorithm.image_match",
             "FP_ImageMatch gave the score nan"},
        // A finger's image that never changes is a still picture, whether or
        // not an empty reader may give the same frame each time.
        Case{"FrozenFingerImage", "libfaulty_capture_frozen_finger.so", nullptr, "capture.live", "a still picture"},
        // Checks that cannot run without a missing entry point fail with it.
        Case{"MissingCompressionEntries", nullptr, "libfaulty_algorithm_missing_compress.so", "loading.algorithm",
             "missing: FP_Compress, FP_Decompress"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Match scores that are no numbers give no error rates (they would come out
// perfect): the accuracy group fails, without making the run fail.
TEST(CheckerAccuracy, ScoresThatAreNoNumbersGiveNoRates) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome o = RunChecker({"--only", "accuracy", "--algorithm", kFaulty + "/libfaulty_algorithm_match_nan.so"}, dir);
    ASSERT_TRUE(o.normalExit);
    EXPECT_EQ(o.exitCode, 0) << o.out.toStdString();
    QJsonObject accuracy;
    for (const auto &v : o.json["checks"].toArray())
        if (v.toObject()["id"].toString() == "accuracy.evaluation") accuracy = v.toObject();
    EXPECT_EQ(accuracy["verdict"].toString(), "fail");
    EXPECT_TRUE(accuracy["value"].toString().contains("match scores are not finite numbers (the first: nan)"))
        << accuracy["value"].toString().toStdString();
}

// Files that are not libraries: both loading checks fail, every other
// required check fails with the reason (the tool could not use the library),
// and the run says so with exit code 1.
TEST(CheckerLoading, LibrariesThatDoNotLoadFailLoadingOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"libID_FprCap.so", "libID_Fpr.so"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library\n");
    }
    const Outcome o = RunChecker({"--capture", dir.path(), "--algorithm", dir.path(), "--only", "loading", "capture.description",
                                  "capture.frame_rate", "algorithm.version", "threads"},
                                 dir);
    ASSERT_TRUE(o.normalExit);
    EXPECT_EQ(o.exitCode, 1) << o.out.toStdString();
    for (const auto &v : o.json["checks"].toArray()) {
        const QJsonObject check = v.toObject();
        EXPECT_EQ(check["verdict"].toString(), check["required"].toBool() ? "fail" : "skipped") << check["id"].toString().toStdString();
        EXPECT_TRUE(check["value"].toString().contains("does not load")) << check["value"].toString().toStdString();
    }
    EXPECT_EQ(o.json["checks"].toArray().size(), 6);
}

// --only never lets a library that does not load, or lacks entry points,
// pass: its loading check runs whatever --only says, and a required check
// that cannot run for a missing library or entry point fails.
struct OnlyCase {
    const char *name;
    bool capture;             // the broken library is the capture one
    const char *library;      // under the faulty folder; null: a file that is no library
    const char *only;
    const char *loadingSays;  // in loading's verdict
    const char *failingCheck;  // a required check of the group that fails too
};
void PrintTo(const OnlyCase &c, std::ostream *os) { *os << c.name; }
class CheckerOnly : public ::testing::TestWithParam<OnlyCase> {};

TEST_P(CheckerOnly, ABrokenLibraryFailsWhateverOnlySays) {
    const OnlyCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString file = dir.filePath("not-a-library.so");
    if (c.library) file = kFaulty + "/" + c.library;
    else {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library\n");
    }
    const Outcome o = RunChecker({c.capture ? "--capture" : "--algorithm", file, "--only", c.only, "--frames", "10"}, dir);
    ASSERT_TRUE(o.normalExit) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.out.toStdString();
    EXPECT_FALSE(o.out.contains("every required check passed")) << o.out.toStdString();
    QMap<QString, QJsonObject> byId;
    for (const auto &v : o.json["checks"].toArray()) byId[v.toObject()["id"].toString()] = v.toObject();
    const QString loading = c.capture ? "loading.capture" : "loading.algorithm";
    ASSERT_TRUE(byId.contains(loading)) << o.out.toStdString();
    EXPECT_EQ(byId[loading]["verdict"].toString(), "fail");
    EXPECT_TRUE(byId[loading]["value"].toString().contains(c.loadingSays)) << byId[loading]["value"].toString().toStdString();
    ASSERT_TRUE(byId.contains(c.failingCheck));
    EXPECT_EQ(byId[c.failingCheck]["verdict"].toString(), "fail") << byId[c.failingCheck]["value"].toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, CheckerOnly,
    ::testing::Values(OnlyCase{"CaptureDoesNotLoad", true, nullptr, "capture", "does not load", "capture.frame_size"},
                      OnlyCase{"AlgorithmLacksCompression", false, "libfaulty_algorithm_missing_compress.so", "algorithm",
                               "missing: FP_Compress, FP_Decompress", "algorithm.compress_bounds"}),
    [](const ::testing::TestParamInfo<OnlyCase> &info) { return std::string(info.param.name); });

// Libraries the tool works with, made differently from ours: none of the
// checks the run's verdict rests on may fail them.
struct ConformingCase {
    const char *name;
    const char *capture;    // under the faulty folder, or null
    const char *algorithm;  // likewise
    std::vector<const char *> only;
    const char *check;      // a check to look at
    const char *verdict;    // its verdict
    const char *says;       // in its value
    const char *callLimit;  // seconds
};
void PrintTo(const ConformingCase &c, std::ostream *os) { *os << c.name; }
class CheckerConforming : public ::testing::TestWithParam<ConformingCase> {};

TEST_P(CheckerConforming, PassesALibraryTheToolWorksWith) {
    const ConformingCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args{"--frames", "10", "--call-limit", c.callLimit, "--only"};
    for (const char *o : c.only) args << o;
    if (c.capture) args << "--capture" << kFaulty + "/" + c.capture;
    if (c.algorithm) args << "--algorithm" << kFaulty + "/" + c.algorithm;
    const Outcome o = RunChecker(args, dir);
    ASSERT_TRUE(o.normalExit) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.out.toStdString();
    bool seen = false;
    for (const auto &v : o.json["checks"].toArray()) {
        const QJsonObject check = v.toObject();
        if (check["id"].toString() != c.check) continue;
        seen = true;
        EXPECT_EQ(check["verdict"].toString(), c.verdict) << check["value"].toString().toStdString();
        EXPECT_TRUE(check["value"].toString().contains(c.says)) << check["value"].toString().toStdString();
    }
    EXPECT_TRUE(seen) << c.check;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, CheckerConforming,
    ::testing::Values(
        // An empty reader gives one blank frame again and again: no finger, not judged.
        ConformingCase{"BlankFramesOfAnEmptyReader", "libfaulty_capture_blank_frames.so", nullptr, {"capture.live"}, "capture.live",
                       "skipped", "no finger on the reader", "20"},
        // The tool matches in one order: an asymmetric matcher is reported, not failed.
        ConformingCase{"AsymmetricMatcher", nullptr, "libfaulty_algorithm_asymmetric.so", {"algorithm"}, "algorithm.symmetry",
                       "fail", "differ by up to", "20"},
        // The tool never captures before LIVESCAN_Init.
        ConformingCase{"CapturesBeforeInit", "libfaulty_capture_before_init_ok.so", nullptr, {"capture.before_init"},
                       "capture.before_init", "fail", "answered 1 before LIVESCAN_Init", "20"},
        // No settings dialog offered, and one that would wait: never called in batch mode.
        ConformingCase{"SetupThatWaitsForAnOperator", "libfaulty_capture_setup_waits.so", nullptr,
                       {"capture.error_texts", "capture.other_entries"}, "capture.other_entries", "pass", "answered within", "20"},
        // A frame every 4.5 s: slow, each call well within the call limit.
        ConformingCase{"SlowDevice", "libfaulty_capture_slow_frames.so", nullptr, {"capture.frame_rate"}, "capture.frame_rate",
                       "pass", "frames/s", "20"},
        // A slow extractor (0.2 s a call) under a 3 s call limit: every call
        // is announced, so the limit is per call, not per 64 calls.
        ConformingCase{"SlowExtractor", nullptr, "libfaulty_algorithm_slow_extract.so", {"accuracy"}, "accuracy.evaluation", "pass",
                       "EER", "3"}),
    [](const ::testing::TestParamInfo<ConformingCase> &info) { return std::string(info.param.name); });

// The accuracy group on matchers of other scales (the contract fixes none):
// each gives the EER of our own matcher, whose scores they are, rescaled.
// The report is drawn for each, and for scores that are constant, huge,
// tiny or no numbers.
struct ScaleCase {
    const char *name;
    const char *library;  // under the faulty folder
    bool sameEer;         // the EER is our own matcher's
};
void PrintTo(const ScaleCase &c, std::ostream *os) { *os << c.name; }
class CheckerScale : public ::testing::TestWithParam<ScaleCase> {};

// Eight fingers, eight impressions each, of a public set when it is there
// (our matcher's EER on them is about 4 %), else the simulated scanner's
// fingers (where it is 0).
QStringList AccuracyImages(const QTemporaryDir &dir) {
#ifdef PYRANA_FINGERPRINTS
    const QString folder = dir.filePath("images");
    QDir().mkpath(folder);
    for (int finger = 101; finger <= 108; ++finger)
        for (int impression = 1; impression <= 8; ++impression) {
            const QString name = QString("%1_%2.pgm").arg(finger).arg(impression);
            QFile::link(QString(PYRANA_FINGERPRINTS) + "/" + name, folder + "/" + name);
        }
    return {"--images", folder};
#else
    (void)dir;
    return {};
#endif
}

Outcome RunAccuracy(const QString &library, const QTemporaryDir &dir) {
    return RunChecker(QStringList{"--only", "accuracy", "--algorithm", library, "--report", dir.filePath("report.html")} +
                          AccuracyImages(dir),
                      dir);
}

double OurEer() {
    static const double eer = [] {
        QTemporaryDir dir;
        const Outcome o = RunAccuracy(kBin + "/libID_Fpr.so", dir);
        for (const auto &v : o.json["checks"].toArray())
            if (v.toObject()["id"].toString() == "accuracy.evaluation")
                return v.toObject()["data"].toObject()["tested"].toObject()["eer"].toDouble(-1);
        return -1.0;
    }();
    return eer;
}

TEST_P(CheckerScale, RatesAndReportFollowTheLibrarysScale) {
    const ScaleCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome o = RunAccuracy(kFaulty + "/" + c.library, dir);
    ASSERT_TRUE(o.normalExit) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.out.toStdString() << o.err.toStdString();
    QJsonObject accuracy;
    for (const auto &v : o.json["checks"].toArray())
        if (v.toObject()["id"].toString() == "accuracy.evaluation") accuracy = v.toObject();
    ASSERT_FALSE(accuracy.isEmpty()) << o.out.toStdString();
    if (c.sameEer) {
        const double ours = OurEer();
        ASSERT_GE(ours, 0);
        EXPECT_EQ(accuracy["verdict"].toString(), "pass") << accuracy["value"].toString().toStdString();
        const double eer = accuracy["data"].toObject()["tested"].toObject()["eer"].toDouble(-1);
        EXPECT_NEAR(eer, ours, 1e-9) << accuracy["value"].toString().toStdString();
        std::printf("%s: EER %.2f %% (ours %.2f %%)\n", c.name, eer * 100, ours * 100);
    }
    QFile f(dir.filePath("report.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no report";
    QXmlStreamReader xml(f.readAll());
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Matchers, CheckerScale,
    ::testing::Values(ScaleCase{"Scale0To100", "libfaulty_algorithm_scale_100.so", true},
                      ScaleCase{"Scale0To10000", "libfaulty_algorithm_scale_10000.so", true},
                      ScaleCase{"ScaleMinus100To100", "libfaulty_algorithm_scale_signed.so", true},
                      ScaleCase{"ScaleTiny", "libfaulty_algorithm_scale_tiny.so", false},
                      ScaleCase{"ScaleHuge", "libfaulty_algorithm_scale_huge.so", false},
                      ScaleCase{"Constant1e30", "libfaulty_algorithm_constant_1e30.so", false},
                      ScaleCase{"NotANumber", "libfaulty_algorithm_match_nan.so", false}),
    [](const ::testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

// Started with standard input or error closed (as a service manager or a
// launcher may): the pipe to each check must not take their numbers.
class CheckerClosedStreams : public ::testing::TestWithParam<const char *> {};

TEST_P(CheckerClosedStreams, RunsWithStandardStreamsClosed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString json = dir.filePath("result.json");
    QProcess p;
    p.start("/bin/sh", {"-c", QString("exec \"$0\" \"$@\" %1").arg(GetParam()), kChecker, "--batch", "--only", "loading", "algorithm.version",
                        "capture.frame_size", "--json", json, "--capture", kBin + "/libID_FprCap.so", "--algorithm",
                        kBin + "/libID_Fpr.so"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(o["summary"].toObject()["passed"].toInt(), 4) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Streams, CheckerClosedStreams, ::testing::Values("<&-", "2>&-", "<&- 2>&-"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Input" : info.index == 1 ? "Error" : "InputAndError");
                         });

// True once the process is gone or has ended (a zombie its new parent has
// not collected yet).
bool ProcessEnded(int pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// A library that starts a process of its own, which keeps a copy of the
// check's descriptors (or leaves for a session of its own, its parent gone,
// as a daemon does): each check still ends with its child, passes, and the
// library's process ends with the check instead of being left running.
class CheckerHelper : public ::testing::TestWithParam<const char *> {};

TEST_P(CheckerHelper, ALibrarysHelperProcessEndsWithTheCheck) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString helpers = dir.filePath("helpers");
    const Outcome o = RunChecker({"--only", "loading.capture", "capture.init_close", "capture.frame_size", "--capture",
                                  kFaulty + "/" + GetParam()},
                                 dir, false, {{"PYRANA_FAULTY_HELPERS", helpers}});
    ASSERT_TRUE(o.normalExit) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.out.toStdString();
    EXPECT_EQ(o.json["checks"].toArray().size(), 3);
    for (const auto &v : o.json["checks"].toArray())
        EXPECT_EQ(v.toObject()["verdict"].toString(), "pass")
            << v.toObject()["id"].toString().toStdString() << ": " << v.toObject()["value"].toString().toStdString();
    QFile f(helpers);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = f.readAll().trimmed().split('\n');
    EXPECT_EQ(pids.size(), 4);  // LIVESCAN_Init three times in one check, once in the other
    for (const QByteArray &pid : pids) {
        // SIGKILL is delivered a moment after it is sent.
        for (int i = 0; i < 100 && !ProcessEnded(pid.toInt()); ++i) QThread::msleep(100);
        EXPECT_TRUE(ProcessEnded(pid.toInt())) << "helper process " << pid.toStdString() << " still runs";
        if (!ProcessEnded(pid.toInt())) kill(pid.toInt(), SIGKILL);  // not left behind by the test either
    }
}

INSTANTIATE_TEST_SUITE_P(Helpers, CheckerHelper,
                         ::testing::Values("libfaulty_capture_fork_helper.so", "libfaulty_capture_setsid_helper.so"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "InTheCheckProcessGroup" : "InASessionOfItsOwn");
                         });

// What a library prints goes to standard error: standard output holds the
// checker's own lines, which a script may read.
TEST(CheckerProcesses, ALibrarysOutputStaysOutOfTheVerdictLines) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome o = RunChecker({"--only", "loading.capture", "capture.init_close", "--capture", kFaulty + "/libfaulty_capture_chatter.so"}, dir);
    ASSERT_TRUE(o.normalExit);
    EXPECT_EQ(o.exitCode, 0) << o.out.toStdString();
    EXPECT_FALSE(o.out.contains("printed by the library")) << o.out.toStdString();
    EXPECT_TRUE(o.err.contains("printed by the library")) << o.err.toStdString();
}

// Output to a pipe whose reader has gone (pyrana-check | head -1): the run
// goes on, writes its JSON and leaves no temporary file.
TEST(CheckerProcesses, OutputReaderGoneStillLeavesTheReport) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString json = dir.filePath("result.json"), tmp = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp);
    p.setProcessEnvironment(env);
    p.start("/bin/sh", {"-c", "\"$0\" \"$@\" | head -c 1 >/dev/null", kChecker, "--batch", "--only",
                        "loading", "algorithm.version", "--json", json, "--capture", kBin + "/libID_FprCap.so", "--algorithm",
                        kBin + "/libID_Fpr.so"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(o["checks"].toArray().size(), 3);
    EXPECT_EQ(o["summary"].toObject()["exit_code"].toInt(), 0);
    EXPECT_TRUE(QDir(tmp).entryList(QDir::Files).isEmpty()) << QDir(tmp).entryList(QDir::Files).join(" ").toStdString();
}

// The report of a run: well-formed markup (the page is written as XHTML-
// compatible HTML), one verdict row per check, pictures embedded, nothing
// fetched from the network.
TEST(CheckerReport, IsOneWellFormedSelfContainedPage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString html = dir.filePath("report.html");
    const Outcome o = RunChecker({"--frames", "12", "--only", "loading", "capture.frame_rate", "algorithm.version", "--report", html,
                           "--capture", kBin + "/libID_FprCap.so", "--algorithm", kBin + "/libID_Fpr.so"},
                          dir);
    ASSERT_EQ(o.exitCode, 0) << o.out.toStdString() << o.err.toStdString();
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    QXmlStreamReader xml(page);
    int rows = 0, images = 0, remote = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("tr")) ++rows;
        const QString src = xml.attributes().value("src").toString() + xml.attributes().value("href").toString();
        // Frames are embedded bitmaps, charts inline SVG with a title.
        if (xml.name() == QLatin1String("img")) {
            ++images;
            EXPECT_TRUE(src.startsWith("data:image/bmp;base64,"));
            EXPECT_FALSE(xml.attributes().value("alt").isEmpty());
        }
        if (xml.name() == QLatin1String("svg")) {
            ++images;
            EXPECT_FALSE(xml.attributes().value("aria-labelledby").isEmpty());
        }
        if (src.startsWith("http")) ++remote;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    // Header rows of the two tables, two libraries (each our own, with a
    // line saying so), four checks.
    EXPECT_EQ(rows, 2 + 2 * 2 + 4);
    EXPECT_GE(images, 2);  // the frame strip and the latency chart
    EXPECT_EQ(remote, 0);
    EXPECT_TRUE(page.contains("libID_FprCap.so"));
}

// The report needs no display, whatever platform the environment names.
class CheckerReportPlatform : public ::testing::TestWithParam<const char *> {};

TEST_P(CheckerReportPlatform, NeedsNoDisplay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString html = dir.filePath("report.html");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", GetParam());
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.start(kChecker, {"--batch", "--only", "algorithm.version", "--algorithm", kBin + "/libID_Fpr.so", "--report", html});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(html));
}

INSTANTIATE_TEST_SUITE_P(Platforms, CheckerReportPlatform, ::testing::Values("xcb", "wayland"));

// What a reader of a failed run needs: what to fix for each failed check,
// the cause first; the tool's version and the host; the library's identity
// even with --only; a description without a terminator cut to 80
// characters, with a note.
TEST(CheckerReport, AFailedRunSaysWhatToFixAndWhere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString html = dir.filePath("report.html");
    const Outcome o = RunChecker({"--only", "capture.description", "--report", html, "--capture",
                                  kFaulty + "/libfaulty_capture_desc_unterminated.so"},
                                 dir);
    ASSERT_TRUE(o.normalExit);
    EXPECT_EQ(o.exitCode, 1) << o.out.toStdString();
    EXPECT_FALSE(o.json["tool_version"].toString().isEmpty());
    const QJsonObject host = o.json["host"].toObject();
    EXPECT_FALSE(host["os"].toString().isEmpty());
    EXPECT_FALSE(host["cpu"].toString().isEmpty());
    EXPECT_GE(host["cores"].toInt(), 1);
    const QJsonObject capture = o.json["libraries"].toObject()["capture"].toObject();
    EXPECT_EQ(capture["sha256"].toString().size(), 64);
    EXPECT_GT(capture["size"].toDouble(), 0);
    EXPECT_LE(capture["description"].toString().size(), 80);
    EXPECT_TRUE(capture["description_note"].toString().contains("no terminator"));
    QJsonObject description;
    for (const auto &v : o.json["checks"].toArray())
        if (v.toObject()["id"].toString() == "capture.description") description = v.toObject();
    EXPECT_EQ(description["verdict"].toString(), "fail");
    EXPECT_TRUE(description["value"].toString().startsWith("no zero UTF-16 unit")) << description["value"].toString().toStdString();
    EXPECT_FALSE(description["fix"].toString().isEmpty());
    EXPECT_TRUE(o.out.contains("what to fix:")) << o.out.toStdString();
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    EXPECT_TRUE(page.contains("What to fix:"));
    EXPECT_TRUE(page.contains(o.json["tool_version"].toString().toUtf8()));
    EXPECT_TRUE(page.contains(capture["sha256"].toString().toUtf8()));
}

// A library that loads is never said not to: the note "checked without it"
// belongs only to a check that uses a library which did not load.
TEST(CheckerReport, NoCheckSaysALoadedLibraryDidNotLoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome o = RunChecker({"--frames", "10", "--only", "capture.init_close", "capture.frame_rate", "threads", "--capture",
                                  kBin + "/libID_FprCap.so", "--algorithm", kBin + "/libID_Fpr.so"},
                                 dir);
    ASSERT_EQ(o.exitCode, 0) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.json["checks"].toArray().size(), 5);
    for (const auto &v : o.json["checks"].toArray())
        for (const auto &e : v.toObject()["evidence"].toArray())
            EXPECT_FALSE(e.toString().contains("does not load")) << v.toObject()["id"].toString().toStdString() << ": " << e.toString().toStdString();
}

// Our own library under test: the page says so.
TEST(CheckerReport, SaysWhenTheLibraryUnderTestIsOurs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString html = dir.filePath("report.html");
    const Outcome o = RunChecker({"--only", "algorithm.version", "--report", html, "--algorithm", kBin + "/libID_Fpr.so"}, dir);
    ASSERT_EQ(o.exitCode, 0) << o.out.toStdString();
    EXPECT_TRUE(o.json["libraries"].toObject()["algorithm"].toObject()["ours"].toBool());
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("library under test is our own"));
}

// A description holding terminal control sequences, markup and an unpaired
// surrogate: the terminal gets no control character from it, the page shows
// it as text and stays well-formed, and the JSON holds only whole characters
// (strict parsers refuse an unpaired surrogate).
TEST(CheckerReport, ALibrarysTextReachesNoTerminalOrPageAsMarkup) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString html = dir.filePath("report.html");
    const Outcome o = RunChecker({"--only", "loading.capture", "capture.description", "--report", html, "--capture",
                                  kFaulty + "/libfaulty_capture_desc_controls.so"},
                                 dir);
    ASSERT_EQ(o.exitCode, 0) << o.out.toStdString() << o.err.toStdString();
    const QJsonObject description = o.json["checks"].toArray()[1].toObject();
    EXPECT_EQ(description["verdict"].toString(), "pass");
    EXPECT_TRUE(description["value"].toString().contains("pass <script>")) << description["value"].toString().toStdString();
    for (const QChar ch : o.out) EXPECT_FALSE(ch.category() == QChar::Other_Control && ch != '\n') << "control character " << int(ch.unicode());
    for (const QChar ch : description["data"].toObject()["text"].toString()) EXPECT_FALSE(ch.isSurrogate());
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    QXmlStreamReader xml(page);
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    EXPECT_FALSE(page.contains("<script"));
    EXPECT_TRUE(page.contains("&lt;script&gt;"));
}

// Ctrl-C ends the running check and still leaves the results of what ran.
TEST(CheckerInterrupt, LeavesAReportOfWhatRan) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString json = dir.filePath("result.json");
    QProcess p;
    p.start(kChecker, {"--only", "loading.capture", "capture.frame_rate", "--frames", "100000", "--json", json, "--batch",
                       "--capture", kBin + "/libID_FprCap.so"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // The capture group's heading comes once the loading check has its
    // verdict, just before the frame-rate check starts.
    while (!out.contains("\ncapture\n") && p.waitForReadyRead(60000)) out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("\ncapture\n")) << out.toStdString();
    kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_TRUE(o["summary"].toObject()["interrupted"].toBool());
    const QJsonArray checks = o["checks"].toArray();
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[0].toObject()["verdict"].toString(), "pass");
    EXPECT_EQ(checks[1].toObject()["failure"].toObject()["kind"].toString(), "interrupted");
}

struct UsageCase {
    const char *name;
    std::vector<const char *> args;
    int exitCode;
    const char *says;
};
void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }
class CheckerUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CheckerUsage, AnswersWithItsExitCode) {
    QStringList args;
    for (const char *a : GetParam().args) args << a;
    QProcess p;
    p.start(kChecker, args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), GetParam().exitCode);
    const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_TRUE(all.contains(GetParam().says)) << all.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CheckerUsage,
    ::testing::Values(UsageCase{"Help", {"--help"}, 0, "usage: pyrana-check"},
                      UsageCase{"UnknownArgument", {"--fast"}, 2, "unknown argument --fast"},
                      UsageCase{"FramesNotANumber", {"--frames", "many"}, 2, "--frames takes a whole number"},
                      UsageCase{"NoSuchLibrary", {"--capture", "/nonexistent/lib.so"}, 2, "no library file"},
                      UsageCase{"UnknownGroup", {"--only", "speed"}, 2, "no group or check named speed"},
                      UsageCase{"ImagesNotAFolder", {"--images", "/nonexistent"}, 2, "no folder"},
                      // A folder with no images is a bad argument, found before any check runs.
                      UsageCase{"ImagesFolderWithoutImages", {"--images", PYRANA_FAULTY_DIR}, 2, "holds 0 images"}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

}  // namespace
