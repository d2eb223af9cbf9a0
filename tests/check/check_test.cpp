// pyrana-check against our own libraries and against libraries with one
// deliberate fault each: every required check passes on ours, and each fault
// is reported by exactly the check that is about it, without the checker
// itself going down.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <signal.h>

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
    EXPECT_EQ(o.exitCode, c.failing ? 1 : 0) << o.out.toStdString();
    int ran = 0;
    bool seen = false;
    for (const auto &v : o.json["checks"].toArray()) {
        const QJsonObject check = v.toObject();
        const QString id = check["id"].toString(), verdict = check["verdict"].toString();
        if (verdict != "skipped") ++ran;
        if (c.failing && id == c.failing) {
            seen = true;
            EXPECT_EQ(verdict, "fail") << id.toStdString();
            EXPECT_TRUE(check["value"].toString().contains(c.evidence))
                << id.toStdString() << " says: " << check["value"].toString().toStdString();
        } else if (check["required"].toBool()) {
            EXPECT_NE(verdict, "fail") << id.toStdString() << ": " << check["value"].toString().toStdString();
        }
    }
    EXPECT_TRUE(!c.failing || seen) << "no check named " << c.failing;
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
             "FP_ImageMatch gave the score nan"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Match scores that are no numbers give no error rates (they would come out
// perfect): the accuracy group fails, without making the run fail.
TEST(CheckerAccuracy, ScoresThatAreNoNumbersGiveNoRates) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome o = RunChecker({"--only", "accuracy", "--algorithm", kFaulty + "/libfaulty_algorithm_match_nan.so"}, dir);
    ASSERT_TRUE(o.normalExit);
    EXPECT_EQ(o.exitCode, 0) << o.out.toStdString();
    const QJsonObject accuracy = o.json["checks"].toArray()[0].toObject();
    EXPECT_EQ(accuracy["verdict"].toString(), "fail");
    EXPECT_TRUE(accuracy["value"].toString().contains("match scores are not finite numbers (the first: nan)"))
        << accuracy["value"].toString().toStdString();
}

// Files that are not libraries: both loading checks fail, every other check
// is skipped with the reason, and the run says so with exit code 1.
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
        const bool isLoading = check["group"].toString() == "loading";
        EXPECT_EQ(check["verdict"].toString(), isLoading ? "fail" : "skipped") << check["id"].toString().toStdString();
        EXPECT_TRUE(check["value"].toString().contains("does not load")) << check["value"].toString().toStdString();
    }
    EXPECT_EQ(o.json["checks"].toArray().size(), 6);
}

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
// check's descriptors: each check still ends with its child, passes, and the
// library's process ends with the check instead of being left running.
TEST(CheckerProcesses, ALibrarysHelperProcessEndsWithTheCheck) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString helpers = dir.filePath("helpers");
    const Outcome o = RunChecker({"--only", "loading.capture", "capture.init_close", "capture.frame_size", "--capture",
                                  kFaulty + "/libfaulty_capture_fork_helper.so"},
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
    }
}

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
    // Header rows of the two tables, two libraries, four checks.
    EXPECT_EQ(rows, 2 + 2 + 4);
    EXPECT_GE(images, 2);  // the frame strip and the latency chart
    EXPECT_EQ(remote, 0);
    EXPECT_TRUE(page.contains("libID_FprCap.so"));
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
                      UsageCase{"ImagesNotAFolder", {"--images", "/nonexistent"}, 2, "no folder"}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

}  // namespace
