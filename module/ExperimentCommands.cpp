// Run time net of warm-up, and the experimenter's performance measures
// copied into a global table named by the script.
//
// Every call looks the experimenter up anew and keeps nothing. A missing
// experimenter or node below it goes to the host as a null node, which the
// host answers as empty (content 0, rank null, get 0). The print commands
// return 1.
#include <string>

#include "common/Commands.h"
#include "common/Params.h"
#include "common/TriggerCall.h"
#include "host/HostBinding.h"
#include "host/KavrinEventHandler.h"

namespace {

constexpr double kRowHeader = 1;

TreeNode* experimenter() { return host::node("MODEL:/Tools/Experimenter", nullptr); }

// The node holding one subnode per measure, or null without an experimenter.
TreeNode* measuresNode() {
    TreeNode* tool = experimenter();
    if (host::objectexists(tool) == 0) return nullptr;
    return host::node("/PerformanceMeasures", tool);
}

std::string nameOf(TreeNode* n) {
    const char* name = host::namebbgetbuffer(n);
    return name ? std::string(name) : std::string();
}

double warmupTime(TreeNode* tool) { return host::get(host::node("/WarmupTime", tool)); }

// Names row header index (kind 1) or column header index (any other kind)
// of a global table. 1 when a node was named, 0 when there is no table.
double setTableHeader(const std::string& table, double kind, double index, const std::string& text) {
    TreeNode* t = host::reftable(table.c_str());
    if (host::objectexists(t) == 0) return 0;
    TreeNode* header = kind == kRowHeader ? host::rank(t, index) : host::rank(host::rank(t, 1), index);
    host::setname(header, text.c_str());
    return 1;
}

}  // namespace

OSTRELLE_NUMBER_COMMAND(getWarmupTime) {
    static_cast<void>(call);  // takes no arguments
    TreeNode* tool = experimenter();
    if (host::objectexists(tool) == 0) return 0;
    return warmupTime(tool);
}

OSTRELLE_NUMBER_COMMAND(getRunTime) {
    static_cast<void>(call);  // takes no arguments
    TreeNode* tool = experimenter();
    const double now = *host::loc_clock;
    if (host::objectexists(tool) == 0) return now;
    // Looked up again, as the warm-up command does.
    TreeNode* again = experimenter();
    const double warmup = host::objectexists(again) == 0 ? 0 : warmupTime(again);
    return now > warmup ? now - warmup : now;
}

// One row per measure, one column per result set of the first measure;
// each cell the mean of that result set's samples (0 without samples).
OSTRELLE_NUMBER_COMMAND(printExpResults) {
    const std::string table = params::text(call, 1);
    TreeNode* measures = measuresNode();
    const double columns = host::content(host::rank(host::rank(measures, 1), 1));
    host::clearglobaltable(table.c_str());
    host::settablesize(table.c_str(), host::content(measures), columns, 1, 0);

    // Counts are read again before every row and column: the measures'
    // code may change the tree while the table is being written.
    for (double i = 1; i <= host::content(measures); ++i) {
        TreeNode* measure = host::rank(measures, i);
        TreeNode* results = host::rank(measure, 1);
        setTableHeader(table, kRowHeader, i, nameOf(measure));
        for (double j = 1; j <= host::content(results); ++j) {
            if (i == 1) setTableHeader(table, 2, j, nameOf(host::rank(results, j)));
            const double samples = host::content(host::rank(results, j));
            double sum = 0.0;
            for (double k = 1; k <= samples; ++k) sum += host::getnodenum(host::rank(host::rank(results, j), k));
            double mean = 0.0;
            if (samples > 0) mean = sum / host::content(host::rank(results, j));
            host::settablenum(table.c_str(), i, j, mean);
        }
    }
    return 1;
}

// One row per measure, one column: the measure's current value.
OSTRELLE_NUMBER_COMMAND(printOutputs) {
    const std::string table = params::text(call, 1);
    updatestates();
    TreeNode* measures = measuresNode();
    host::clearglobaltable(table.c_str());
    host::settablesize(table.c_str(), host::content(measures), 1, 1, 0);

    for (double i = 1; i <= host::content(measures); ++i) {
        TreeNode* measure = host::rank(measures, i);
        TreeNode* code = host::rank(measure, 2);
        setTableHeader(table, kRowHeader, i, nameOf(measure));
        const double value = callTrigger(code).toNumber();
        host::settablenum(table.c_str(), i, 1, value);
    }
    return 1;
}
