/*
 * Keeps the output files a command can be asked for in one table, whose rows pair an option and
 * its help with the commands that take it, what has to be prepared, and a function that makes the
 * file's text. A row draws either from a run's products or from an experiment's, and leaves the
 * other function null or unset. AskedOutputs holds the paths by row position, and its needs()
 * tells the caller what to prepare before the functions are called. The functions return text, or
 * nothing when there is no such output to give; they do not write it.
 */
#include "kavrin/outputs/OutputTable.h"

#include <stdexcept>

#include "kavrin/checks/Warnings.h"
#include "kavrin/content/Content.h"
#include "kavrin/outputs/ExperimentChart.h"
#include "kavrin/outputs/GanttChart.h"
#include "kavrin/outputs/LossesChart.h"
#include "kavrin/outputs/MergeReport.h"
#include "kavrin/outputs/RunFiles.h"
#include "kavrin/outputs/StatesChart.h"
#include "kavrin/persist/ModelFile.h"

namespace kavrin::cli {

namespace {

namespace ex = kavrin::experiment;

// The commands are bit flags, so one row can serve several of them.
constexpr unsigned runAndOpen = runCommand | openCommand;

// The save, with a warning for each object whose values it does not keep.
std::string saveWithWarnings(std::optional<double> until) {
    // Filled by saveModelText along with the text, so the warnings can only be given after that
    // call.
    std::vector<persist::UnkeptData> unkept;
    std::string text = persist::saveModelText({}, until, &unkept);
    for (const persist::UnkeptData& d : unkept) {
        const std::string type = d.type.substr(d.type.find("::") + 2);
        checks::warn("unsaved values:" + d.path, "the save keeps the " + type + " of " + d.path +
                                                     " but not its values, which live in memory only: opened, it "
                                                     "is empty");
    }
    return text;
}
constexpr unsigned experimentAndMerge = experimentCommand | mergeCommand;

// clang-format off
const OutputRow table[] = {
    {"--schedule-csv", "FILE", "Write the member schedules as CSV to FILE", runAndOpen, needsSummary,
     [](const RunProducts& p) -> std::optional<std::string> { return scheduleCsv(p.summary()); }},
    {"--trace", "FILE", "Write every down and resume as CSV to FILE", runAndOpen, needsSummary | needsTrace,
     [](const RunProducts& p) -> std::optional<std::string> { return traceCsv(content::machineTrace(), p.summary()); }},
    {"--gantt", "FILE", "Write a Gantt chart of the down intervals as SVG to FILE", runAndOpen,
     needsSummary | needsTrace,  // the trace gives the starved and blocked strips
     [](const RunProducts& p) -> std::optional<std::string> { return ganttSvg(p.summary(), p.title, p.gantt); }},
    {"--states", "FILE.svg", "Draw each Machine's share of time working, starved, blocked, down and idle as SVG to FILE",
     runAndOpen, needsStates,
     [](const RunProducts& p) -> std::optional<std::string> {
         // The states come from content and not from p, so needsStates is the row's one sign of
         // what it depends on; the same holds for the trace and needsTrace.
         return statesSvg(content::machineStates(), p.title, p.warmupCut);
     }},
    {"--states-csv", "FILE", "Write those shares (and times) as CSV to FILE", runAndOpen, needsStates,
     [](const RunProducts&) -> std::optional<std::string> { return statesCsv(content::machineStates()); }},
    {"--merge-report", "FILE", "Write what the merge did per member and break as CSV to FILE", runAndOpen, needsSummary,
     [](const RunProducts& p) -> std::optional<std::string> { return mergeReportCsv(mergeRows(p.summary())); }},
    {"--out", "FILE.json", "Write every sample and the summary as JSON to FILE", experimentAndMerge, needsResult,
     nullptr, [](const ExperimentProducts& p) -> std::optional<std::string> { return ex::toJson(*p.result); }},
    {"--csv", "FILE.csv", "Write the summary as CSV to FILE", experimentAndMerge, needsResult,
     nullptr, [](const ExperimentProducts& p) -> std::optional<std::string> { return ex::toCsv(*p.result); }},
    {"--chart", "FILE.svg", "Draw each measure's means and intervals (and differences) as SVG to FILE",
     experimentAndMerge, needsResult,
     nullptr, [](const ExperimentProducts& p) -> std::optional<std::string> { return p.chart(); }},
    {"--report", "FILE.html", "Write a self-contained HTML report of the experiment to FILE", experimentAndMerge,
     needsResult,
     nullptr, [](const ExperimentProducts& p) -> std::optional<std::string> {
         // p is const, so the chart is added to a copy of the facts. p.chart() is the same text
         // the --chart row gives and is drawn once for both.
         ReportFacts facts = p.facts;
         facts.chartSvg = p.chart();
         return experimentReportHtml(*p.result, facts);
     }},
    {"--warmup-plot", "FILE.svg",
     "Draw each measure through the run by Welch's method, the warm-up marked, as SVG to FILE (merge: of the series "
     "the parts hold, each slice run with --warmup-plot)",
     experimentAndMerge, needsResult | needsWarmupSeries,
     nullptr, [](const ExperimentProducts& p) -> std::optional<std::string> {
         // Without a plot the row gives no text at all, which the caller can tell from an empty
         // file.
         if (p.facts.warmupSvg.empty()) return std::nullopt;
         return p.facts.warmupSvg;
     }},
    {"--losses-chart", "FILE.svg",
     "With --losses: draw what each break costs, largest first, as a Pareto chart in SVG to FILE (merge: of parts run "
     "with --losses)",
     experimentAndMerge, needsResult,
     nullptr, [](const ExperimentProducts& p) -> std::optional<std::string> {
         // lossesChartSvg reads through losses directly, so a result without a loss study has to
         // stop here.
         if (!p.result->losses) return std::nullopt;
         return lossesChartSvg(*p.result);
     }},
    {"--save", "FILE", "Save the model to FILE after the scripts and the run", runAndOpen, needsModel,
     [](const RunProducts& p) -> std::optional<std::string> { return saveWithWarnings(p.until); }},
};
// clang-format on

}  // namespace

const RunSummary& RunProducts::summary() const {
    // Reached when a row reads the summary but does not list needsSummary: a mistake in the table,
    // not in the user's input, hence a logic_error.
    if (!made) throw std::logic_error("an output drew from the run's summary without saying it needs one");
    return *made;
}

const std::string& ExperimentProducts::chart() const {
    // Drawn at the first request and kept, so result must be set before then; a later change to it
    // would not show in the chart.
    if (!chart_) chart_ = experimentChartSvg(*result);
    return *chart_;
}

// The span looks at a table with static storage, so it stays valid for the whole program.
std::span<const OutputRow> outputTable() { return table; }

std::string OutputFailures::line() const {
    std::string out;
    for (const std::string& m : messages_) out += (out.empty() ? "" : "; ") + m;
    return out;
}

std::vector<std::pair<std::string, std::string>> AskedOutputs::list() const {
    std::vector<std::pair<std::string, std::string>> out;
    // Slot i of paths belongs to row i of the table, and an empty path means the output was not
    // asked for. The list therefore comes out in table order, not in the order the options were
    // given.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!paths[i].empty()) out.emplace_back(table[i].option, paths[i]);
    return out;
}

// Joins the flags of the rows asked for: --schedule-csv with --trace gives needsSummary |
// needsTrace, and nothing asked gives 0.
unsigned AskedOutputs::needs() const {
    unsigned needs = 0;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!paths[i].empty()) needs |= table[i].needs;
    return needs;
}

const std::string& AskedOutputs::of(const std::string& option) const {
    // Static because a reference to it is returned. An unknown option gives the same empty path as
    // one that was not asked for, so callers cannot tell the two apart.
    static const std::string none;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (option == table[i].option) return paths[i];
    return none;
}

}  // namespace kavrin::cli
