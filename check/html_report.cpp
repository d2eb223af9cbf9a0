// The HTML report: one self-contained page (charts inline SVG, frames
// embedded as data), drawn as text: no display, no image library.
#include <cmath>
#include <utility>
#include <vector>

#include "check/platform.h"
#include "check/report.h"
#include "check/svg_charts.h"
#include "components/library_contract.h"

namespace check {
namespace {

std::string Esc(const std::string &s) { return svg::Escape(Printable(s)); }

// A chart is inline SVG whose title names it for a screen reader; `alt`
// says the same in words for the report's readers.
std::string Img(const std::string &markup, const std::string &alt) {
    return "<div role=\"group\" aria-label=\"" + Esc(alt) + "\">" + markup + "</div>";
}

const CheckResult *Find(const Run &run, const char *id) {
    for (const auto &r : run.results)
        if (std::string(r.info->id) == id) return &r;
    return nullptr;
}

const Json &Field(const Json &o, const char *key) {
    static const Json none;
    if (!o.is_object()) return none;
    const auto it = o.find(key);
    return it == o.end() ? none : *it;
}
std::string Str(const Json &o, const char *key) {
    const Json &v = Field(o, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}
double Num(const Json &v) { return v.is_number() ? v.get<double>() : 0.0; }
double Num(const Json &o, const char *key) { return Num(Field(o, key)); }

std::vector<std::pair<double, double>> Indexed(const Json &values) {
    std::vector<std::pair<double, double>> points;
    // A value the JSON holds as null was no number: it stays a gap.
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(static_cast<double>(i + 1), values[i].is_number() ? values[i].get<double>() : std::nan(""));
    return points;
}

std::vector<double> Doubles(const Json &values) {
    std::vector<double> v;
    for (const auto &x : values) v.push_back(x.is_number() ? x.get<double>() : std::nan(""));
    return v;
}

std::string LibraryRows(const Json &libs) {
    std::string html;
    for (const char *role : {"capture", "algorithm"}) {
        if (!libs.contains(role)) continue;
        const Json &o = libs[role];
        const Json &v = Field(o, "version");
        std::string version = v.is_string() ? v.get<std::string>() : v.is_number() ? JsonText(v) : std::string();
        if (o.contains("developer")) version = "developer " + Str(o, "developer") + ", version " + version;
        const bool capture = std::string(role) == "capture";
        html += Format("<tr><th scope=\"row\">%1</th><td><code>%2</code></td><td>%3</td><td><code class=\"hash\">%4</code></td><td>%5</td><td>%6</td></tr>\n",
                       capture ? "capture device" : "algorithm", Esc(Str(o, "file")),
                       o.contains("size") ? Fixed(Num(o, "size"), 0) + " bytes" : std::string("?"), Esc(Str(o, "sha256")), Esc(version),
                       Esc(Str(o, "description")) +
                           (o.contains("description_note") ? "<br/><i>" + Esc(Str(o, "description_note")) + "</i>" : std::string()));
        // Two libraries with identical curves puzzle a reader unless the page
        // says that the one under test is ours.
        if (Field(o, "ours").is_boolean() && Field(o, "ours").get<bool>())
            html += Format("<tr><td colspan=\"6\"><b>The %1 library under test is our own</b> (the same file as the %2 beside "
                           "pyrana-check): its measurements are ours.</td></tr>\n",
                           role, capture ? platform::kCaptureFile : platform::kAlgorithmFile);
    }
    return html;
}

}  // namespace

bool WriteHtml(const Run &run, const std::string &file, std::string &error) {
    const Json json = ToJson(run);
    std::string h;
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
    h += Format("<p class=\"verdict %1\" role=\"status\">%2</p>\n", ok ? "pass" : "fail",
                Esc(SummaryLine(run)) + Format(" (exit code %1)", run.exitCode));
    h += Format("<p>Started %1 (UTC); %2 frames for the frame-rate check; images: %3.</p>\n", Esc(run.started), run.options.frames,
                run.options.images.empty() ? std::string("fingers of the simulated scanner") : Esc(run.options.images));

    const Json &host = json["host"];
    h += Format("<p>pyrana-check %1 on %2 (%3), %4, %5 cores.</p>\n", Esc(Str(json, "tool_version")), Esc(Str(host, "os")),
                Esc(Str(host, "kernel")), Esc(Str(host, "cpu")), static_cast<int>(Num(host, "cores")));
    h += "<h2>Libraries</h2>\n<table>\n<tr><th scope=\"col\">library</th><th scope=\"col\">file</th><th scope=\"col\">size</th>"
         "<th scope=\"col\">SHA-256</th><th scope=\"col\">version</th><th scope=\"col\">description</th></tr>\n";
    h += LibraryRows(json["libraries"]);
    h += "</table>\n";

    h += "<h2>Verdicts</h2>\n<table>\n<tr><th scope=\"col\">check</th><th scope=\"col\">verdict</th><th scope=\"col\">what decided it</th>"
         "<th scope=\"col\">the rule</th></tr>\n";
    for (const auto &r : run.results) {
        const std::string verdict = VerdictName(r.verdict);
        std::string evidence;
        for (const auto &e : r.evidence) evidence += "<li>" + Esc(e.is_string() ? e.get<std::string>() : JsonText(e)) + "</li>";
        const std::string fix = FixLine(r);
        h += Format("<tr><td><b>%1</b><br/>%2</td><td class=\"%3\">%4%5</td><td>%6%7</td><td>%8</td></tr>\n", Esc(r.info->id),
                    Esc(r.info->title), verdict, verdict, r.info->required ? std::string() : std::string("<br/>(not required)"),
                    Esc(r.value) + (fix.empty() ? std::string() : "<br/><b>What to fix:</b> " + Esc(fix)),
                    evidence.empty() ? std::string()
                                     : Format("<details><summary>evidence (%1 s)</summary><ul>%2</ul></details>", Fixed(r.seconds, 2), evidence),
                    Esc(r.info->rule));
    }
    h += "</table>\n";

    if (const CheckResult *f = Find(run, "capture.frame_rate"); f && f->verdict != Verdict::Skip && !f->data.empty()) {
        h += "<h2>Capture</h2>\n";
        std::vector<std::vector<std::uint8_t>> frames;
        for (const auto &s : Field(f->data, "strip"))
            if (s.is_string()) frames.push_back(material::FromBase64(s.get<std::string>()));
        if (!frames.empty())
            h += Format("<figure>%1<figcaption>Frames spread over the run of %2 frames</figcaption></figure><br/>\n",
                        Img(svg::FrameStrip(frames, IMAGE_WIDTH, IMAGE_HEIGHT), Format("%1 captured frames side by side", frames.size())),
                        run.options.frames);
        const Json &latency = Field(f->data, "latency_ms");
        if (latency.is_array() && !latency.empty())
            h += Format("<figure>%1<figcaption>%2</figcaption></figure>\n",
                        Img(svg::LineChart("LIVESCAN_GetFPRawData latency", {"frame"}, {"ms"}, {{"", Indexed(latency)}}),
                            "line chart of the frame latency in milliseconds over the run"),
                        Esc(f->value));
        const Json &quality = Field(f->data, "quality");
        if (quality.is_array() && !quality.empty())
            h += Format("<figure>%1<figcaption>FP_GetQualityScore of each frame, as the preview shows it</figcaption></figure>\n",
                        Img(svg::LineChart("Quality over time", {"frame"}, {"quality"}, {{"", Indexed(quality)}}),
                            "line chart of the quality of each captured frame"));
    }
    if (const CheckResult *a = Find(run, "accuracy.evaluation"); a && a->verdict != Verdict::Skip && !a->data.empty()) {
        h += "<h2>Accuracy</h2>\n";
        std::vector<svg::Series> det;
        std::string table = "<table><tr><th scope=\"col\">library</th><th scope=\"col\">EER</th><th scope=\"col\">FNMR at FMR 1 %</th>"
                            "<th scope=\"col\">FNMR at FMR 0.1 %</th><th scope=\"col\">score at FMR 1 %</th><th scope=\"col\">score at FMR 0.1 %</th>"
                            "<th scope=\"col\">quality ms/image</th><th scope=\"col\">extraction ms/image</th><th scope=\"col\">matches/s</th></tr>";
        for (const char *role : {"tested", "reference"}) {
            const Json &o = Field(a->data, role);
            if (!o.is_object() || o.empty()) continue;
            const std::string name = std::string(role) == "tested" ? "library under test" : "our algorithm library";
            table += Format("<tr><th scope=\"row\">%1</th><td>%2 %</td><td>%3 %</td><td>%4 %</td><td>%5</td><td>%6</td><td>%7</td><td>%8</td><td>%9</td></tr>",
                            name, Fixed(Num(o, "eer") * 100, 2), Fixed(Num(o, "fnmr_at_fmr_1") * 100, 2),
                            Fixed(Num(o, "fnmr_at_fmr_01") * 100, 2), Sig(Num(o, "score_at_fmr_1"), 4), Sig(Num(o, "score_at_fmr_01"), 4),
                            Fixed(Num(o, "quality_ms"), 2), Fixed(Num(o, "extraction_ms"), 1), Fixed(Num(o, "matches_per_second"), 0));
            std::vector<std::pair<double, double>> points;
            for (const auto &p : Field(o, "det"))
                if (p.is_array() && p.size() == 2) points.emplace_back(Num(p[0]), Num(p[1]));
            det.push_back({name, points});
            const std::vector<double> genuine = Doubles(Field(o, "genuine")), impostor = Doubles(Field(o, "impostor"));
            h += Format("<figure>%1<figcaption>Scores of %2, each kind as a share of its pairs</figcaption></figure>\n"
                        "<figure>%3<figcaption>Scores of %2, counts on a log scale (the impostors' tail)</figcaption></figure>\n",
                        Img(svg::Histogram("Scores: " + name, genuine, impostor), "histogram of genuine and impostor scores of the " + name),
                        name,
                        Img(svg::Histogram("Scores (log counts): " + name, genuine, impostor, 40, true),
                            "histogram of genuine and impostor score counts on a log scale, " + name));
        }
        h += Format("<figure>%1<figcaption>DET curves</figcaption></figure>\n",
                    Img(svg::DetCurve("DET", det), "detection error trade-off curves, false non-match rate against false-match rate"));
        h += table + "</table>\n<p>" + Esc(a->value) + "</p>\n";
    }
    h += "<h2>Reading this report</h2>\n<p>Each check ran in a process of its own with a time limit. A crash names the signal "
         "and the library call it happened in; a hang names the call and how long it had not returned. Output buffers end at "
         "an inaccessible page, so a write one byte past the end is a crash at that call; a canary before each buffer shows "
         "writes before it. Only required checks decide the exit code.</p>\n</body>\n</html>\n";
    return platform::WriteWhole(file, h, error);
}

}  // namespace check
