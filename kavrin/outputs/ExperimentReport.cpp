/*
 * Builds one HTML page from an experiment's result by joining strings, with its style and charts
 * embedded so that it needs no other file. experimentReportHtml sets the order of the sections:
 * facts, scenarios and summary stand in each report, while the comparison, the losses and the
 * warm-up appear only when the result or the facts hold them. Each section function reads the
 * result without changing it, takes its statistics from the experiment library and returns
 * finished markup. Plain text is escaped where it enters the markup, mostly in cell and headRow,
 * so callers hand those two raw text.
 */
#include "kavrin/outputs/ExperimentReport.h"

#include <algorithm>
#include <optional>

#include "kavrin/experiment/Comparison.h"
#include "kavrin/experiment/Losses.h"
#include "kavrin/experiment/Precision.h"
#include "kavrin/experiment/Statistics.h"
#include "kavrin/outputs/LossesChart.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

namespace {

namespace ex = kavrin::experiment;

// A missing value becomes "-", so a row keeps its number of cells and the columns stay in line.
std::string figure(const std::optional<double>& v) { return v ? readableNumber(*v) : "-"; }

// The text is escaped here: pass it raw, since markup would show as text and escaped text would be
// escaped twice. A number gets class n, which the style aligns right with digits of equal width.
std::string cell(const std::string& text, bool number = false) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + xmlEscape(text) + "</td>";
}

// A mean's cell, the cells between (a deviation's), then its interval's.
std::string intervalCells(const std::optional<double>& mean, const std::optional<double>& halfWidth,
                          const std::string& between = "") {
    // Between goes in as it is, so it must be whole cells already made by cell. summaryTable
    // passes the deviation this way and gets the order mean, sd, low, high that its head row
    // names.
    const files::IntervalText t = files::intervalText(mean, halfWidth);
    return cell(t.mean, true) + between + cell(t.low, true) + cell(t.high, true);
}

// Nothing checks the count of names against the cells of the rows below, so a column added to a
// table must be added in both places.
std::string headRow(const std::vector<std::string>& names) {
    std::string out = "<tr>";
    for (const std::string& n : names) out += "<th>" + xmlEscape(n) + "</th>";
    return out + "</tr>\n";
}

// What the scenarios ran with: one figure when they agree, else one per
// scenario; fallback when no replication told.
std::string usedText(const ex::ExperimentResult& r, bool warmup, double fallback) {
    // Scenarios without a recorded value are left out of this list, so the text can name fewer
    // scenarios than the result has. The loop stops at the shorter of the two lists because used
    // need not cover every scenario.
    std::vector<std::pair<std::string, double>> known;
    for (std::size_t s = 0; s < r.used.size() && s < r.scenarios.size(); ++s)
        if (const std::optional<double>& v = warmup ? r.used[s].warmup : r.used[s].until)
            known.emplace_back(r.scenarios[s], *v);
    // The comparison is exact. On an empty list all_of never calls the lambda, so known[0] is not
    // read here; the test for empty below must still come before the line that prints known[0].
    const bool agree =
        std::all_of(known.begin(), known.end(), [&](const auto& k) { return k.second == known[0].second; });
    if (known.empty()) return formatNumber(fallback);
    if (agree) return formatNumber(known[0].second);
    // Two scenarios A and B that ran 100 and 200 give "A 100, B 200".
    std::string text;
    for (const auto& [scenario, v] : known) text += (text.empty() ? "" : ", ") + scenario + " " + formatNumber(v);
    return text;
}

// The class names are shared with the markup: n for numbers, yes for an interval that excludes 0,
// facts for the run's table and sub for the line under the title. Renaming one here means renaming
// it where the rows are written.
const char* style =
    "body{font-family:Helvetica,Arial,sans-serif;color:#222;margin:32px auto;max-width:1180px;padding:0 16px}"
    "h1{font-size:24px;margin-bottom:4px}h2{font-size:18px;margin-top:32px;border-bottom:1px solid #d0d4d8;"
    "padding-bottom:4px}p.sub{color:#666;margin-top:0}table{border-collapse:collapse;margin:8px 0 16px}"
    "th,td{padding:4px 12px;text-align:left;border-bottom:1px solid #e4e7ea}th{background:#f4f6f8;font-weight:600}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}td.yes{color:#c0392b;font-weight:600}"
    "table.facts th{background:none;text-align:left;color:#555;font-weight:normal}"
    "figure{margin:12px 0}svg{max-width:100%;height:auto}";

// The losses table and the interactions beside it.
std::string lossesHtml(const ex::ExperimentResult& r) {
    // Needs r.losses to be set, as the text below reads its base; experimentReportHtml tests that
    // before the call.
    const ex::LossTable t = ex::lossesOf(r);
    std::string h = "<h2>Loss by cause</h2>\n<p>Each break switched off in " + xmlEscape(r.losses->base) +
                    "; the loss is the scenario without it minus " + xmlEscape(r.losses->base) +
                    ", replication by replication on the same random numbers";
    // Bonferroni's rule shares the 5 % error among the losses of a measure: with five of them each
    // interval stands at 99 %. A single loss shares nothing, so the sentence is left out.
    if (t.losses > 1)
        h += "; Bonferroni: each interval at " + files::confidenceText(t.confidence) + ", so that the " +
             std::to_string(t.losses) + " losses of a measure hold together at " + files::confidenceText(0.95);
    h += ".</p>\n<table id=\"losses\">\n";
    h += headRow({"measure", "break", "loss", files::confidenceText(t.confidence) + " interval low", "high", "pairs",
                  "excludes 0"});
    // The "yes" cell is written by hand because cell knows no class but n. Otherwise a half-width
    // tells "no", an interval that holds 0, from "-", no interval to judge by.
    for (const ex::Loss& l : t.entries)
        h += "<tr>" + cell(ex::measureLabel(r, l.measure)) + cell(l.breakName) + intervalCells(l.mean, l.halfWidth) +
             cell(std::to_string(l.pairs), true) +
             (l.excludesZero() ? "<td class=\"yes\">yes</td>" : cell(l.halfWidth ? "no" : "-")) + "</tr>\n";
    h += "</table>\n";
    // The losses table is already closed here, so returning early leaves whole markup.
    if (t.interactions.empty()) return h;
    h += "<p>The loss of all breaks beside the sum of the single losses: the interaction is all minus the sum, "
         "paired.</p>\n<table id=\"interactions\">\n";
    h += headRow({"measure", "sum of single losses", "loss of all", "interaction",
                  files::confidenceText(t.confidence) + " interval low", "high"});
    // With single losses of 3 and 4 and a loss of all of 9, the sum is 7 and the interaction 2:
    // together the breaks cost more than their single losses add up to.
    for (const ex::Interaction& in : t.interactions)
        h += "<tr>" + cell(ex::measureLabel(r, in.measure)) +
             cell(in.sumOfSingles ? figure(*in.sumOfSingles) : "-", true) + cell(in.all ? figure(*in.all) : "-", true) +
             intervalCells(in.mean, in.halfWidth) + "</tr>\n";
    return h + "</table>\n";
}

// The facts of the run: model, seed, run length, warm-up, replications.
std::string factsTable(const ex::ExperimentResult& r, const ReportFacts& facts) {
    std::string h;
    h += "<table class=\"facts\" id=\"facts\">\n";
    auto fact = [&](const std::string& name, const std::string& value) {
        h += "<tr><th>" + xmlEscape(name) + "</th><td>" + xmlEscape(value) + "</td></tr>\n";
    };
    fact("model", r.modelFile + " (digest " + r.modelDigest + ")");
    fact("seed", std::to_string(r.seed));
    // The length and warm-up from facts are only fallbacks; what the replications recorded comes
    // first.
    fact("run length", usedText(r, false, facts.run.length));
    fact("warm-up", usedText(r, true, facts.run.warmup) + ", cut off each replication");
    fact("replications", std::to_string(r.first) + " to " + std::to_string(r.last));
    // A relative target and half-widths for single measures can stand together; they are then
    // joined by "; " into one text.
    if (const auto& p = r.precision) {
        std::string target;
        if (p->relative)
            target = "a relative error of at most " + figure(*p->relative) + " (half-width at most " +
                     figure(ex::correctedRelative(*p->relative)) + " of the mean)";
        for (const auto& [m, w] : p->halfWidths)
            target += (target.empty() ? "" : "; ") + m + " half-width at most " + figure(w);
        // Three rounds with a minimum of 10 and a round of 5 read "3 rounds, the first of 10, then
        // of 5". A target not met is reported as the cap being reached.
        fact("replications by precision",
             target + "; " +
                 (p->rounds == 1 ? "1 round of " + std::to_string(p->minimum)
                                 : std::to_string(p->rounds) + " rounds, the first of " + std::to_string(p->minimum) +
                                       ", then of " + std::to_string(p->round)) +
                 (p->met ? ", met" : ", the cap of " + std::to_string(p->cap) + " reached"));
    }
    if (!r.complete()) fact("failures", "some replications failed; their samples are left out");
    h += "</table>\n";

    return h;
}

// The scenarios and the values they set.
std::string scenariosTable(const ex::ExperimentResult& r) {
    std::string h;
    // An empty list that outlives the call, so that settings can refer to it when no values were
    // recorded. The table then has just the scenario column.
    static const std::vector<std::vector<ex::Setting>> none;
    const std::vector<std::vector<ex::Setting>>& settings = r.scenarioValues ? *r.scenarioValues : none;
    // The columns are the union of the names over all scenarios, in order of first appearance: if
    // one scenario sets a and b and the next b and c, the columns are a, b, c, and the first shows
    // "-" under c.
    std::vector<std::string> names;
    for (const auto& list : settings)
        for (const ex::Setting& s : list)
            if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
    h += "<h2>Scenarios</h2>\n<table id=\"scenarios\">\n";
    std::vector<std::string> head{"scenario"};
    head.insert(head.end(), names.begin(), names.end());
    h += headRow(head);
    for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
        h += "<tr>" + cell(r.scenarios[s]);
        for (const std::string& n : names) {
            std::string v = "-";
            bool number = false;
            // The settings can be fewer than the scenarios, or none; such a row keeps its "-"
            // cells. The search does not stop at a match, so of two settings with one name the
            // later is shown.
            if (s < settings.size())
                for (const ex::Setting& set : settings[s])
                    if (set.name == n) {
                        if (const double* d = std::get_if<double>(&set.value))
                            v = figure(*d), number = true;
                        else
                            v = std::get<std::string>(set.value);
                    }
            h += cell(v, number);
        }
        h += "</tr>\n";
    }
    h += "</table>\n";
    // Without this note, a table with no value columns would look as if the scenarios set nothing.
    if (!r.scenarioValues)
        h += "<p id=\"no-values\">The values the scenarios set are not recorded: the result was merged from parts "
             "written before parts held them.</p>\n";

    return h;
}

std::string summaryTable(const ex::ExperimentResult& r) {
    std::string h;
    h += "<h2>Summary</h2>\n<table id=\"summary\">\n";
    h += headRow(
        {"measure", "scenario", "mean", "sd", files::confidenceText(0.95) + " interval low", "high", "replications"});
    // Measures run in the outer loop, so the scenarios of one measure stand under each other for
    // comparison.
    for (std::size_t m = 0; m < r.measures.size(); ++m)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
            const ex::Summary sum = ex::summaryOf(r, s, m);
            h += "<tr>" + cell(ex::measureLabel(r, m)) + cell(r.scenarios[s]) +
                 intervalCells(sum.mean, sum.halfWidth, cell(figure(sum.sd), true)) +
                 cell(std::to_string(sum.count), true) + "</tr>\n";
        }
    h += "</table>\n";

    return h;
}

// The paired differences to the base scenario.
std::string comparisonTable(const ex::ExperimentResult& r) {
    // Called only when r.compareTo names a base.
    std::string h;
    const ex::Comparison c = ex::compare(r, r.compareTo);
    h += "<h2>Paired differences to " + xmlEscape(r.compareTo) + "</h2>\n<p>Scenario minus " + xmlEscape(r.compareTo) +
         ", replication by replication on the same random numbers, with Student's t "
         "interval on the differences";
    if (c.comparisons > 1)
        h += "; Bonferroni: each interval at " + files::confidenceText(c.confidence) + ", so that the " +
             std::to_string(c.comparisons) + " comparisons of a measure hold together at " +
             files::confidenceText(0.95);
    h += ".</p>\n<table id=\"comparison\">\n";
    h += headRow({"measure", "scenario", "difference", files::confidenceText(c.confidence) + " interval low", "high",
                  "pairs", "excludes 0"});
    // Only scenarios with an entry in c.differences get a row, whereas the chart keeps an empty
    // row for the others.
    for (const ex::Difference& d : c.differences) {
        h += "<tr>" + cell(ex::measureLabel(r, d.measure)) + cell(r.scenarios[d.scenario]) +
             intervalCells(d.mean, d.halfWidth) + cell(std::to_string(d.pairs), true) +
             (d.excludesZero() ? "<td class=\"yes\">yes</td>" : cell(d.halfWidth ? "no" : "-")) + "</tr>\n";
    }
    h += "</table>\n";
    return h;
}

}  // namespace

// The SVG texts in facts go into the page unescaped, so they must be finished markup.
std::string experimentReportHtml(const ex::ExperimentResult& r, const ReportFacts& facts) {
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The policy lets the page run no script and load nothing from outside. The style block below
    // depends on 'unsafe-inline', and images can come only from data: URLs.
    h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "img-src data:\">\n";
    h += "<title>Experiment: " + xmlEscape(r.modelFile) + "</title>\n<style>" + std::string(style) +
         "</style>\n</head>\n<body>\n";
    h += "<h1>Experiment: " + xmlEscape(r.modelFile) + "</h1>\n";
    h += "<p class=\"sub\">" + std::to_string(r.scenarios.size()) + " scenarios, " + std::to_string(r.measures.size()) +
         " measures, " + std::to_string(r.replications()) +
         " replications of each scenario on common random numbers</p>\n";

    h += factsTable(r, facts) + scenariosTable(r) + summaryTable(r);
    if (!r.compareTo.empty()) h += comparisonTable(r);
    if (r.losses) h += lossesHtml(r);
    h += "<h2>Chart</h2>\n<figure id=\"chart\">\n" + facts.chartSvg + "</figure>\n";
    // The losses chart is drawn here from the result, unlike the other two charts, which the
    // caller supplies.
    if (r.losses) h += "<h2>Loss by cause</h2>\n<figure id=\"losses-chart\">\n" + lossesChartSvg(r) + "</figure>\n";
    // An empty warm-up chart drops its heading too.
    if (!facts.warmupSvg.empty()) h += "<h2>Warm-up</h2>\n<figure id=\"warmup\">\n" + facts.warmupSvg + "</figure>\n";
    h += "</body>\n</html>\n";
    return h;
}

}  // namespace kavrin::cli
