#include "check/report.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSysInfo>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace check {

QString Printable(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0)) out += QString("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QChar('0'));
        else if (u == 0xFFFE || u == 0xFFFF) out += QString("\\u%1").arg(static_cast<unsigned>(u), 4, 16, QChar('0'));
        else out += ch;
    }
    return out;
}

std::string TerminalLine(const CheckResult &r) {
    const char *mark = r.verdict == Verdict::Pass ? "pass" : r.verdict == Verdict::Fail ? "FAIL" : "skip";
    QString line = QString("  %1  %2  %3").arg(mark).arg(QString(r.info->id), -32).arg(Printable(r.value));
    if (r.verdict == Verdict::Fail && !r.info->required) line += "  (not required)";
    if (r.verdict == Verdict::Fail) line += "\n        what to fix: " + Printable(FixLine(r));
    return line.toStdString();
}

namespace {
struct Counts {
    int passed = 0, failed = 0, skipped = 0, requiredFailed = 0;
};
Counts Count(const Run &run) {
    Counts c;
    for (const auto &r : run.results) {
        if (r.verdict == Verdict::Pass) ++c.passed;
        else if (r.verdict == Verdict::Skip) ++c.skipped;
        else {
            ++c.failed;
            if (r.info->required) ++c.requiredFailed;
        }
    }
    return c;
}
}  // namespace

int ExitCode(const Run &run) {
    if (run.interrupted) return 3;
    return Count(run).requiredFailed > 0 ? 1 : 0;
}

std::string SummaryLine(const Run &run) {
    const Counts c = Count(run);
    QString s = QString("%1 checks in %2 s: %3 passed, %4 failed, %5 skipped")
                    .arg(run.results.size())
                    .arg(run.seconds, 0, 'f', 1)
                    .arg(c.passed)
                    .arg(c.failed)
                    .arg(c.skipped);
    if (run.interrupted) s += "; interrupted, the rest did not run";
    s += run.exitCode == 0 ? " -- every required check passed" : run.interrupted ? "" : " -- a required check failed";
    return s.toStdString();
}

namespace {

const CheckResult *Find(const Run &run, const char *id) {
    for (const auto &r : run.results)
        if (QString(r.info->id) == id) return &r;
    return nullptr;
}

QJsonObject FileIdentity(const QString &path) {
    QJsonObject o;
    o["file"] = path;
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return o;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    o["size"] = static_cast<double>(f.size());
    o["sha256"] = QString::fromLatin1(hash.result().toHex());
    return o;
}

QString Sha256(const QString &path) { return FileIdentity(path)["sha256"].toString(); }

// The file the program's own search would load: beside this program.
QString OwnLibrary(const char *name) {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buffer)).dir().filePath(name);
}

}  // namespace

QJsonObject HostIdentity() {
    QJsonObject host;
    host["os"] = QSysInfo::prettyProductName();
    utsname u{};
    if (uname(&u) == 0) host["kernel"] = QString("%1 %2 %3").arg(u.sysname, u.release, u.machine);
    QString cpu;
    QFile info("/proc/cpuinfo");
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    host["cpu"] = cpu.isEmpty() ? QSysInfo::currentCpuArchitecture() : cpu;
    host["cores"] = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return host;
}

QString FixLine(const CheckResult &r) {
    if (r.verdict != Verdict::Fail) return {};
    const QString kind = r.failure["kind"].toString(), call = r.failure["call"].toString();
    if (kind == "crash")
        return call.isEmpty() ? QString("find what brings the process down (%1) and mend it").arg(r.failure["signal"].toString())
                              : QString("mend %1: it brings the process down (%2)").arg(call, r.failure["signal"].toString());
    if (kind == "hang") return QString("make %1 return within the call limit").arg(call);
    if (kind == "time limit") return QString("make the check's calls finish in time%1").arg(call.isEmpty() ? QString() : " (" + call + ")");
    if (kind == "not loaded") return "make the library load (see loading) and export every entry point";
    if (r.value.contains("entry point") && r.value.contains("is missing")) return "export every entry point the tool binds (see loading)";
    return QString("keep the promise: %1").arg(r.info->rule);
}

namespace {

QJsonObject LibraryIdentityOf(const Run &run) {
    QJsonObject out;
    const auto take = [&](const char *loading, const char *role, bool tested) {
        if (!tested) return;
        const CheckResult *l = Find(run, loading);
        // The file the loading check saw, else the one given: the table
        // keeps its identity whatever --only chose.
        QString path = l ? l->data["path"].toString() : QString();
        if (path.isEmpty()) path = QString::fromStdString(std::string(role) == "capture" ? run.options.capture : run.options.algorithm);
        QJsonObject o = FileIdentity(path);
        const QString own = OwnLibrary(std::string(role) == "capture" ? "libID_FprCap.so" : "libID_Fpr.so");
        if (o.contains("sha256") && o["sha256"].toString() == Sha256(own)) o["ours"] = true;
        if (l) {
            o["entry_points_missing"] = l->data["missing"];
            o["calling_convention"] = l->data["calling_convention"];
        }
        out[role] = o;
    };
    take("loading.capture", "capture", run.options.testCapture);
    take("loading.algorithm", "algorithm", run.options.testAlgorithm);
    if (out.contains("capture")) {
        QJsonObject o = out["capture"].toObject();
        if (const CheckResult *d = Find(run, "capture.description")) {
            o["description"] = d->data["text"];
            if (d->data.contains("text_note")) o["description_note"] = d->data["text_note"];
        }
        if (const CheckResult *v = Find(run, "capture.init_close")) o["version"] = v->data["version"];
        out["capture"] = o;
    }
    if (out.contains("algorithm")) {
        QJsonObject o = out["algorithm"].toObject();
        if (const CheckResult *v = Find(run, "algorithm.version")) {
            o["version"] = v->data["version"];
            o["developer"] = v->data["developer"];
        }
        out["algorithm"] = o;
    }
    return out;
}

}  // namespace

QJsonObject LibraryIdentity(const Run &run) { return LibraryIdentityOf(run); }

QJsonObject ToJson(const Run &run) {
    QJsonObject root;
    root["tool"] = "pyrana-check";
    root["tool_version"] = PYRANA_CHECK_VERSION;
    root["format"] = 1;
    root["host"] = HostIdentity();
    root["started"] = run.started;
    root["seconds"] = run.seconds;
    QJsonObject opts;
    opts["capture"] = run.options.testCapture ? QString::fromStdString(run.options.capture) : QJsonValue();
    opts["algorithm"] = run.options.testAlgorithm ? QString::fromStdString(run.options.algorithm) : QJsonValue();
    opts["images"] = QString::fromStdString(run.options.images);
    opts["frames"] = run.options.frames;
    opts["call_limit_seconds"] = run.options.callLimitSeconds;
    opts["interactive"] = run.options.interactive;
    root["options"] = opts;
    root["libraries"] = LibraryIdentity(run);
    const Counts c = Count(run);
    QJsonObject summary;
    summary["checks"] = static_cast<int>(run.results.size());
    summary["passed"] = c.passed;
    summary["failed"] = c.failed;
    summary["skipped"] = c.skipped;
    summary["required_failed"] = c.requiredFailed;
    summary["interrupted"] = run.interrupted;
    summary["exit_code"] = run.exitCode;
    root["summary"] = summary;
    QJsonArray checks;
    for (const auto &r : run.results) {
        QJsonObject o;
        o["id"] = r.info->id;
        o["group"] = r.info->group;
        o["title"] = r.info->title;
        o["rule"] = r.info->rule;
        o["required"] = r.info->required;
        o["verdict"] = VerdictName(r.verdict);
        o["value"] = r.value;
        o["evidence"] = r.evidence;
        o["seconds"] = r.seconds;
        if (!r.failure.isEmpty()) o["failure"] = r.failure;
        if (r.verdict == Verdict::Fail) o["fix"] = FixLine(r);
        o["data"] = r.data;
        checks.append(o);
    }
    root["checks"] = checks;
    return root;
}

bool WriteJson(const Run &run, const std::string &file, std::string &error) {
    QSaveFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(ToJson(run)).toJson(QJsonDocument::Indented)) < 0 ||
        !f.commit()) {
        error = "cannot write " + file + ": " + f.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace check
