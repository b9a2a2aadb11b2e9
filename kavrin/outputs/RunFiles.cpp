#include "kavrin/outputs/RunFiles.h"

#include "kavrin/outputs/TextFormat.h"
#include "kavrin/files/CsvCells.h"
#include "kavrin/outputs/TraceEntries.h"

namespace kavrin::cli {

std::string scheduleCsv(const RunSummary& summary) {
    std::string out = "member,entry,breakRank,break,start,end\n";
    for (const MemberSummary& m : summary.members)
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            out += files::csvText(m.name) + "," + std::to_string(i) + "," + std::to_string(e.breakRank) + "," +
                   files::csvText(summary.breakName(e.breakRank)) + "," + files::csvNumber(e.start) + "," + files::csvNumber(e.end) + "\n";
        }
    return out;
}

std::string traceCsv(const std::vector<content::StateChange>& trace, const RunSummary& summary) {
    const std::vector<TraceEntry> entries = matchTrace(trace, summary);
    std::string out = "time,member,event,break,entry\n";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const content::StateChange& c = trace[i];
        out += files::csvNumber(c.time) + "," + files::csvText(c.member) + "," + (c.down ? "down" : "resume") + ",";
        if (entries[i].breakRank > 0)
            out += files::csvText(summary.breakName(entries[i].breakRank)) + "," + std::to_string(entries[i].entry);
        else
            out += ",";
        out += "\n";
    }
    return out;
}

}  // namespace kavrin::cli
