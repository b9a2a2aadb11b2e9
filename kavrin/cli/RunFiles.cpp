/*
 * Formats a run's schedules and its machine trace as CSV text, a header and then one line per
 * record, and returns it without touching a file.
 */
#include "kavrin/cli/RunFiles.h"

#include "kavrin/cli/TextFormat.h"

namespace kavrin::cli {

std::string scheduleCsv(const RunSummary& summary) {
    std::string out = "member,entry,breakRank,start,end\n";
    for (const MemberSummary& m : summary.members)
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            // Names come from the model and may need quoting, so they go through csvField; the
            // other fields are numbers.
            out += csvField(m.name) + "," + std::to_string(i) + "," + std::to_string(e.breakRank) + "," +
                   formatNumber(e.start) + "," + formatNumber(e.end) + "\n";
        }
    return out;
}

std::string traceCsv(const std::vector<content::StateChange>& trace) {
    std::string out = "time,member,event\n";
    for (const content::StateChange& c : trace)
        out += formatNumber(c.time) + "," + csvField(c.member) + "," + (c.down ? "down" : "resume") + "\n";
    return out;
}

}  // namespace kavrin::cli
