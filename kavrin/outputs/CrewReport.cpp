/*
 * Turns each crew's state in a run summary into a row of text cells under a fixed header and has
 * alignedTable lay the rows out; a crew whose size times window is zero shows "-" for utilisation.
 */
#include "kavrin/outputs/CrewReport.h"

#include <vector>

#include "kavrin/files/PrintableText.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

std::string crewReport(const RunSummary& summary) {
    if (summary.crews.empty()) return {};
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"crew", "size", "repairs", "busy", "utilisation"});
    for (const content::CrewState& c : summary.crews) {
        const double capacity = c.size * c.window;
        rows.push_back({files::terminalText(c.name), std::to_string(c.size), formatNumber(c.repairs),
                        formatNumber(c.busy), capacity > 0 ? files::shareText(c.busy / capacity) : "-"});
    }
    return alignedTable(rows, 1);
}

}  // namespace kavrin::cli
