// The HTML report: one self-contained page (pictures embedded as PNG data).
#include <QGuiApplication>
#include <QJsonArray>
#include <QSaveFile>

#include <memory>

#include "check/charts.h"
#include "check/report.h"

namespace check {
namespace {

QString Esc(const QString &s) { return Printable(s).toHtmlEscaped(); }

// A chart is inline SVG whose title names it for a screen reader; `alt`
// says the same in words for the report's readers.
QString Img(const QByteArray &markup, const QString &alt) {
    return QString("<div role=\"group\" aria-label=\"%1\">%2</div>").arg(Esc(alt), QString::fromUtf8(markup));
}

const CheckResult *Find(const Run &run, const char *id) {
    for (const auto &r : run.results)
        if (QString(r.info->id) == id) return &r;
    return nullptr;
}

std::vector<std::pair<double, double>> Indexed(const QJsonArray &values) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < values.size(); ++i) points.emplace_back(i + 1, values[i].toDouble());
    return points;
}

std::vector<double> Doubles(const QJsonArray &values) {
    std::vector<double> v;
    for (const auto &x : values) v.push_back(x.toDouble());
    return v;
}

QString LibraryRows(const QJsonObject &libs) {
    QString html;
    for (const QString &role : {QString("capture"), QString("algorithm")}) {
        if (!libs.contains(role)) continue;
        const QJsonObject o = libs[role].toObject();
        QString version = o["version"].toVariant().toString();
        if (o.contains("developer")) version = "developer " + o["developer"].toString() + ", version " + version;
        html += QString("<tr><th scope=\"row\">%1</th><td><code>%2</code></td><td>%3</td><td><code class=\"hash\">%4</code></td><td>%5</td><td>%6</td></tr>\n")
                    .arg(role == "capture" ? "capture device" : "algorithm", Esc(o["file"].toString()),
                         o.contains("size") ? QString::number(o["size"].toDouble(), 'f', 0) + " bytes" : QString("?"),
                         Esc(o["sha256"].toString()), Esc(version),
                         Esc(o["description"].toString()) +
                             (o.contains("description_note") ? "<br/><i>" + Esc(o["description_note"].toString()) + "</i>" : QString()));
        // Two libraries with identical curves puzzle a reader unless the page
        // says that the one under test is ours.
        if (o["ours"].toBool())
            html += QString("<tr><td colspan=\"6\"><b>The %1 library under test is our own</b> (the same file as the %2 beside "
                            "pyrana-check): its measurements are ours.</td></tr>\n")
                        .arg(role == "capture" ? "capture" : "algorithm", role == "capture" ? "libID_FprCap.so" : "libID_Fpr.so");
    }
    return html;
}

}  // namespace

bool WriteHtml(const Run &run, const std::string &file, std::string &error) {
    // Drawing text needs a GUI application; the parent makes one only here.
    std::unique_ptr<QGuiApplication> app;
    if (QGuiApplication::instance() == nullptr) {
        // Pictures drawn into images need no display: whatever platform the
        // environment names (one with no display would abort the program),
        // the report is drawn offscreen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pyrana-check";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    const QJsonObject json = ToJson(run);
    const QJsonObject summary = json["summary"].toObject();
    QString h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>pyrana-check report</title>\n"
         "<style>\n"
         "body{font-family:'Noto Sans','Noto Sans CJK SC','WenQuanYi Micro Hei',sans-serif;margin:24px;color:#222;max-width:1180px}\n"
         "table{border-collapse:collapse;margin:8px 0 20px}th,td{border:1px solid #ccc;padding:4px 8px;text-align:left;vertical-align:top;font-size:14px}\n"
         "th{background:#f2f2f2}.pass{background:#dff3e3}.fail{background:#f9dcdc;font-weight:bold}.skipped{background:#eee;color:#555}\n"
         ".hash{font-size:11px;word-break:break-all}details{font-size:13px}figure{display:inline-block;margin:6px}"
         "figcaption{font-size:13px;color:#444}.verdict{font-size:20px;padding:8px 12px;display:inline-block}\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>pyrana-check report</h1>\n";
    const bool ok = run.exitCode == 0;
    h += QString("<p class=\"verdict %1\" role=\"status\">%2</p>\n")
             .arg(ok ? "pass" : "fail",
                  Esc(QString::fromStdString(SummaryLine(run))) + QString(" (exit code %1)").arg(run.exitCode));
    h += QString("<p>Started %1 (UTC); %2 frames for the frame-rate check; images: %3.</p>\n")
             .arg(Esc(run.started))
             .arg(run.options.frames)
             .arg(run.options.images.empty() ? "fingers of the simulated scanner" : Esc(QString::fromStdString(run.options.images)));

    const QJsonObject host = json["host"].toObject();
    h += QString("<p>pyrana-check %1 on %2 (%3), %4, %5 cores.</p>\n")
             .arg(Esc(json["tool_version"].toString()), Esc(host["os"].toString()), Esc(host["kernel"].toString()),
                  Esc(host["cpu"].toString()))
             .arg(host["cores"].toInt());
    h += "<h2>Libraries</h2>\n<table>\n<tr><th scope=\"col\">library</th><th scope=\"col\">file</th><th scope=\"col\">size</th>"
         "<th scope=\"col\">SHA-256</th><th scope=\"col\">version</th><th scope=\"col\">description</th></tr>\n";
    h += LibraryRows(json["libraries"].toObject());
    h += "</table>\n";

    h += "<h2>Verdicts</h2>\n<table>\n<tr><th scope=\"col\">check</th><th scope=\"col\">verdict</th><th scope=\"col\">what decided it</th>"
         "<th scope=\"col\">the rule</th></tr>\n";
    for (const auto &r : run.results) {
        const QString verdict = VerdictName(r.verdict);
        QString evidence;
        for (const auto &e : r.evidence) evidence += "<li>" + Esc(e.toString()) + "</li>";
        const QString fix = FixLine(r);
        h += QString("<tr><td><b>%1</b><br/>%2</td><td class=\"%3\">%4%5</td><td>%6%7</td><td>%8</td></tr>\n")
                 .arg(Esc(r.info->id), Esc(r.info->title), verdict, verdict,
                      r.info->required ? QString() : QString("<br/>(not required)"),
                      Esc(r.value) + (fix.isEmpty() ? QString() : "<br/><b>What to fix:</b> " + Esc(fix)),
                      evidence.isEmpty() ? QString()
                                         : QString("<details><summary>evidence (%1 s)</summary><ul>%2</ul></details>")
                                               .arg(r.seconds, 0, 'f', 2)
                                               .arg(evidence),
                      Esc(r.info->rule));
    }
    h += "</table>\n";

    if (const CheckResult *f = Find(run, "capture.frame_rate"); f && f->verdict != Verdict::Skip && !f->data.isEmpty()) {
        h += "<h2>Capture</h2>\n";
        std::vector<QByteArray> frames;
        for (const auto &s : f->data["strip"].toArray()) frames.push_back(QByteArray::fromBase64(s.toString().toLatin1()));
        if (!frames.empty())
            h += QString("<figure>%1<figcaption>Frames spread over the run of %2 frames</figcaption></figure><br/>\n")
                     .arg(Img(charts::FrameStrip(frames), QString("%1 captured frames side by side").arg(frames.size())))
                     .arg(run.options.frames);
        const QJsonArray latency = f->data["latency_ms"].toArray();
        if (!latency.isEmpty())
            h += QString("<figure>%1<figcaption>%2</figcaption></figure>\n")
                     .arg(Img(charts::LineChart("LIVESCAN_GetFPRawData latency", "frame", "ms", {{"", Indexed(latency)}}),
                              "line chart of the frame latency in milliseconds over the run"),
                          Esc(f->value));
        const QJsonArray quality = f->data["quality"].toArray();
        if (!quality.isEmpty())
            h += QString("<figure>%1<figcaption>FP_GetQualityScore of each frame, as the preview shows it</figcaption></figure>\n")
                     .arg(Img(charts::LineChart("Quality over time", "frame", "quality", {{"", Indexed(quality)}}),
                              "line chart of the quality of each captured frame"));
    }
    if (const CheckResult *a = Find(run, "accuracy.evaluation"); a && a->verdict != Verdict::Skip && !a->data.isEmpty()) {
        h += "<h2>Accuracy</h2>\n";
        std::vector<charts::Series> det;
        QString table = "<table><tr><th scope=\"col\">library</th><th scope=\"col\">EER</th><th scope=\"col\">FNMR at FMR 1 %</th>"
                        "<th scope=\"col\">FNMR at FMR 0.1 %</th><th scope=\"col\">score at FMR 1 %</th><th scope=\"col\">score at FMR 0.1 %</th>"
                        "<th scope=\"col\">quality ms/image</th><th scope=\"col\">extraction ms/image</th><th scope=\"col\">matches/s</th></tr>";
        for (const QString &role : {QString("tested"), QString("reference")}) {
            const QJsonObject o = a->data[role].toObject();
            if (o.isEmpty()) continue;
            const QString name = role == "tested" ? "library under test" : "our algorithm library";
            table += QString("<tr><th scope=\"row\">%1</th><td>%2 %</td><td>%3 %</td><td>%4 %</td><td>%5</td><td>%6</td><td>%7</td><td>%8</td><td>%9</td></tr>")
                         .arg(name)
                         .arg(o["eer"].toDouble() * 100, 0, 'f', 2)
                         .arg(o["fnmr_at_fmr_1"].toDouble() * 100, 0, 'f', 2)
                         .arg(o["fnmr_at_fmr_01"].toDouble() * 100, 0, 'f', 2)
                         .arg(o["score_at_fmr_1"].toDouble(), 0, 'g', 4)
                         .arg(o["score_at_fmr_01"].toDouble(), 0, 'g', 4)
                         .arg(o["quality_ms"].toDouble(), 0, 'f', 2)
                         .arg(o["extraction_ms"].toDouble(), 0, 'f', 1)
                         .arg(o["matches_per_second"].toDouble(), 0, 'f', 0);
            std::vector<std::pair<double, double>> points;
            for (const auto &p : o["det"].toArray()) points.emplace_back(p.toArray()[0].toDouble(), p.toArray()[1].toDouble());
            det.push_back({name, points});
            const std::vector<double> genuine = Doubles(o["genuine"].toArray()), impostor = Doubles(o["impostor"].toArray());
            h += QString("<figure>%1<figcaption>Scores of %2, each kind as a share of its pairs</figcaption></figure>\n"
                         "<figure>%3<figcaption>Scores of %2, counts on a log scale (the impostors' tail)</figcaption></figure>\n")
                     .arg(Img(charts::Histogram("Scores: " + name, genuine, impostor),
                              "histogram of genuine and impostor scores of the " + name),
                          name,
                          Img(charts::Histogram("Scores (log counts): " + name, genuine, impostor, 40, true),
                              "histogram of genuine and impostor score counts on a log scale, " + name));
        }
        h += QString("<figure>%1<figcaption>DET curves</figcaption></figure>\n")
                 .arg(Img(charts::LineChart("DET", "false-match rate", "false non-match rate", det, true),
                          "detection error trade-off curves, false non-match rate against false-match rate"));
        h += table + "</table>\n<p>" + Esc(a->value) + "</p>\n";
    }
    h += "<h2>Reading this report</h2>\n<p>Each check ran in a process of its own with a time limit. A crash names the signal "
         "and the library call it happened in; a hang names the call and how long it had not returned. Output buffers end at "
         "an inaccessible page, so a write one byte past the end is a crash at that call; a canary before each buffer shows "
         "writes before it. Only required checks decide the exit code.</p>\n</body>\n</html>\n";

    QSaveFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::WriteOnly) || out.write(h.toUtf8()) < 0 || !out.commit()) {
        error = "cannot write " + file + ": " + out.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace check
