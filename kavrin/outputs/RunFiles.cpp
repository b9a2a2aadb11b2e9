#include "kavrin/outputs/RunFiles.h"

#include <optional>
#include <string>
#include <vector>

#include "kavrin/files/CsvCells.h"
#include "kavrin/outputs/TextFormat.h"
#include "kavrin/outputs/TraceEntries.h"

namespace kavrin::cli {

std::string scheduleCsv(const RunSummary& summary) {
    std::string out = "member,entry,breakRank,break,start,end\n";
    for (const MemberSummary& m : summary.members)
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            out += files::csvText(m.name) + "," + std::to_string(i) + "," + std::to_string(e.breakRank) + "," +
                   files::csvText(summary.breakName(e.breakRank)) + "," + files::csvNumber(e.start) + "," +
                   files::csvNumber(e.end) + "\n";
        }
    return out;
}

std::string traceCsv(const content::MachineTraceList& trace, const RunSummary& summary) {
    const std::vector<TraceEntry> entries = matchTrace(trace, summary);
    std::string out = "time,member,event,break,entry\n";
    // Room for lines of a usual length at once: a text that doubles as it
    // grows holds its old room beside the new one.
    out.reserve(out.size() + trace.size() * 40);
    // A trace names few Machines and breaks, each many times: each name's
    // cell is made once, by the trace's number for it and by rank.
    std::vector<std::optional<std::string>> memberCells, breakCells;
    const auto cell = [](std::vector<std::optional<std::string>>& cells, std::size_t at,
                         auto make) -> const std::string& {
        if (at >= cells.size()) cells.resize(at + 1);
        if (!cells[at]) cells[at] = files::csvText(make());
        return *cells[at];
    };
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const content::StateChange& c = trace[i];
        out += files::csvNumber(c.time);
        out += ',';
        out += cell(memberCells, c.name, [&] { return c.member(); });
        out += c.down ? ",down," : ",resume,";
        if (const int rank = entries[i].breakRank; rank > 0) {
            out += cell(breakCells, static_cast<std::size_t>(rank), [&] { return summary.breakName(rank); });
            out += ',';
            out += std::to_string(entries[i].entry);
        } else {
            out += ',';
        }
        out += '\n';
    }
    return out;
}

}  // namespace kavrin::cli
