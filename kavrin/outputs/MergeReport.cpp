/*
 * Reads back from each member's finished schedule, and from the breaks' settings, how the breaks
 * got in each other's way, and lays the figures out as an aligned table or as CSV. mergeRows asks
 * rowFor for a row per member and rank; rowFor collects the break's entries once, and the counting
 * and measuring steps then add to the same row in a fixed order. A figure that cannot be derived
 * or does not apply stays an empty optional up to the reports, which decide how to write it.
 * Optional columns are chosen by looking at all rows first, so header and cells must use the same
 * tests.
 */
#include "kavrin/outputs/MergeReport.h"

#include <algorithm>
#include <cmath>

#include "kavrin/files/CsvCells.h"
#include "kavrin/files/PrintableText.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

namespace {

// Planned starts of one break's entries for one member, in order, where the
// settings fix them.
std::vector<std::optional<double>> plannedStarts(const BreakSettings& b, const std::vector<const ScheduleEntry*>& mine,
                                                 const std::vector<bool>& moved, double totalTime) {
    // One slot per entry of mine, at the same index; a slot left empty means the settings do not
    // fix that start.
    std::vector<std::optional<double>> starts(mine.size());
    const std::size_t n = mine.size();
    using Kind = BreakSettings::Kind;
    if ((b.kind == Kind::frequency || b.kind == Kind::percent) && b.even && n > 0) {
        // The run is cut into n equal slices and an entry is centred in each. A run of 100 with 4
        // entries has centres 12.5, 37.5, 62.5 and 87.5, so an entry of length 5 was planned to
        // start at 10, 35, 60 or 85.
        const double s = totalTime / static_cast<double>(n);
        for (std::size_t k = 0; k < n; ++k) {
            const double centre = static_cast<double>(k) * s + 0.5 * s;
            // An entry pushed up against the run length no longer has its planned length, so the
            // settings' down time is used, and without one the start stays unknown. Otherwise the
            // stored length serves.
            const bool held = moved[k] && mine[k]->end == totalTime;
            const std::optional<double> length = held ? b.downTime : mine[k]->end - mine[k]->start;
            if (length) starts[k] = centre - 0.5 * *length;
        }
    } else if (b.kind == Kind::meanTime && b.firstFailureTime && b.upTime && b.downTime) {
        // Each start follows from the planned one before it, not from the stored schedule, so
        // pushes do not add up. First failure 10, down 5 and up 20 give 10, 35, 60.
        double s = *b.firstFailureTime;
        for (std::size_t k = 0; k < n; ++k) {
            starts[k] = s;
            s = s + *b.downTime + *b.upTime;
        }
    }
    return starts;
}

// One break's entries for one member, in order, each with whether
// another's entry pushed it back.
struct BreakEntries {
    // mine and moved run in parallel. The pointers look into the member's schedule, which must
    // outlive this struct.
    std::vector<const ScheduleEntry*> mine;
    std::vector<bool> moved;
    std::vector<int> pusherRanks;  // sorted, each once
};

BreakEntries entriesOf(const MemberSummary& m, int rank) {
    BreakEntries b;
    for (std::size_t i = 0; i < m.schedule.size(); ++i) {
        if (m.schedule[i].breakRank != rank) continue;
        b.mine.push_back(&m.schedule[i]);
        // An absorbing break's entry that goes on from where another's end
        // cut it was not pushed.
        const double start = m.schedule[i].start;
        // The rest of an interval that was absorbed from 10 to 15 starts at 15.0000001, which
        // looks just like a push behind the entry that ended at 15. The test is exact, so the
        // constant must equal the one in pushedBack.
        const bool cut = std::any_of(m.absorbed.begin(), m.absorbed.end(), [&](const ScheduleEntry& a) {
            return a.breakRank == rank && start == a.end + 0.0000001;
        });
        b.moved.push_back(!cut && pushedBack(m.schedule, i));
        // pushedBack is false for the first entry, so i - 1 exists here.
        if (b.moved.back()) b.pusherRanks.push_back(m.schedule[i - 1].breakRank);
    }
    // unique drops only neighbouring duplicates, hence the sort first: ranks 3, 1, 3 become 1, 3.
    // It also puts the pushers in rank order.
    std::sort(b.pusherRanks.begin(), b.pusherRanks.end());
    b.pusherRanks.erase(std::unique(b.pusherRanks.begin(), b.pusherRanks.end()), b.pusherRanks.end());
    return b;
}

// The break's entries another's absorbed, and those it planned that were
// wholly inside another's.
void countAbsorbed(MergeRow& row, const MemberSummary& m, int rank, const BreakEntries& b) {
    // Set even when nothing was absorbed: having a value is what marks the break as absorbing for
    // anyAbsorbs and the cells.
    row.absorbed = 0;
    for (const ScheduleEntry& a : m.absorbed) {
        if (a.breakRank != rank) continue;
        ++*row.absorbed;
        row.absorbedTime += std::max(0.0, a.end - a.start);
        // Wholly inside: no entry goes on from where it was cut.
        const bool kept = std::any_of(b.mine.begin(), b.mine.end(),
                                      [&](const ScheduleEntry* e) { return e->start == a.end + 0.0000001; });
        // An interval absorbed whole left no entry, so it is added to the planned count; one that
        // goes on is already counted through its remaining entry. Three entries and two absorbed
        // intervals, one of which goes on, give 4.
        if (!kept) ++row.planned;
    }
}

// Down time in whole time units, entries pushed back and by how much,
// and what the run length cut off; a figure the settings do not fix is
// left unknown.
void measureEntries(MergeRow& row, const BreakSettings* settings, const BreakEntries& b, double T) {
    // Without settings all the starts are unknown, so a single pushed entry makes pushedBy unknown
    // too.
    const std::vector<std::optional<double>> starts =
        settings ? plannedStarts(*settings, b.mine, b.moved, T) : std::vector<std::optional<double>>(b.mine.size());
    double pushed = 0, cut = 0;
    // One unknown part makes the whole total unknown, since a partial sum would pass for a
    // complete one. With nothing pushed or cut, the totals are a known 0.
    bool pushKnown = true, cutKnown = true;
    for (std::size_t k = 0; k < b.mine.size(); ++k) {
        const ScheduleEntry& e = *b.mine[k];
        // Both ends lose their fraction before they are subtracted, and the result is kept within
        // the run: 10.7 to 15.2 counts as 10 to 15, which is 5.
        const double start = std::max(0.0, std::trunc(e.start));
        const double end = std::min(T, std::trunc(e.end));
        row.down += std::max(0.0, end - start);
        if (b.moved[k]) {
            ++row.pushedBack;
            if (starts[k])
                pushed += e.start - *starts[k];
            else
                pushKnown = false;
        }
        // An entry held at the run length ends exactly there, so its loss shows only against the
        // settings: start 97, down time 5 and T 100 lose 2.
        if (b.moved[k] && e.end == T) {
            // Held at the run length: it lost what it planned beyond it.
            if (settings && settings->downTime)
                cut += std::max(0.0, e.start + *settings->downTime - T);
            else
                cutKnown = false;
        } else if (e.end > T) {
            // Only the part beyond T is lost: with T 100, an entry from 98 to 103 loses 3, and one
            // from 101 to 106 loses all 5.
            cut += e.end - std::max(e.start, T);
        }
    }
    if (pushKnown) row.pushedBy = pushed;
    if (cutKnown) row.cutAtEnd = cut;
}

// Entries and down time inside the measured window, when it is not the
// whole plan.
void measureWindow(MergeRow& row, const RunSummary& summary, const BreakEntries& b, double T) {
    const std::optional<RunSummary::Window> w = summary.window();
    if (!w) return;
    row.windowFrom = w->from;
    row.windowTo = w->to;
    row.planTo = T;
    // Zero rather than empty, even if no entry reaches into the window: windowed takes a value
    // here as the sign that there is one.
    row.plannedInWindow = 0;
    row.downInWindow = 0;
    for (const ScheduleEntry* e : b.mine) {
        if (!RunSummary::reaches(*e, *w)) continue;
        // Clipped to the window after dropping fractions: with a window from 50 to 100, an entry
        // from 48.3 to 53.9 gives 50 to 53, so 3.
        const double start = std::max(w->from, std::trunc(e->start)), end = std::min(w->to, std::trunc(e->end));
        ++*row.plannedInWindow;
        *row.downInWindow += std::max(0.0, end - start);
    }
}

MergeRow rowFor(const RunSummary& summary, const MemberSummary& m, int rank) {
    MergeRow row;
    row.member = m.name;
    row.breakRank = rank;
    row.breakName = summary.breakName(rank);
    // Ranks count from 1, so rank 1 is breaks[0]. For a rank outside the list the pointer is null,
    // and the figures that need settings are left out.
    const BreakSettings* settings =
        rank >= 1 && rank <= static_cast<int>(summary.breaks.size()) ? &summary.breaks[rank - 1] : nullptr;
    const double T = summary.totalTime;

    const BreakEntries b = entriesOf(m, rank);
    for (int r : b.pusherRanks) row.pushers.push_back(summary.breakName(r));
    // Must come before countAbsorbed, which adds the intervals absorbed whole to this count.
    row.planned = static_cast<int>(b.mine.size());
    if (settings && settings->crew)
        row.crewWait = static_cast<std::size_t>(rank) <= m.crewWait.size() ? m.crewWait[rank - 1] : 0.0;
    if (settings && settings->absorb) countAbsorbed(row, m, rank, b);
    measureEntries(row, settings, b, T);
    // Replaces the planned down time that measureEntries summed, so it has to follow that call;
    // the up share below then rests on the stops that happened.
    if (settings && settings->workingTimeOnly && static_cast<std::size_t>(rank) <= m.happenedStops.size()) {
        row.happened = static_cast<int>(m.happenedStops[rank - 1]);
        row.down = m.happenedDown[rank - 1];
    }
    measureWindow(row, summary, b, T);
    if (settings && settings->kind == BreakSettings::Kind::percent) {
        row.upShareAsked = settings->upTimePercent;
        // Down time of 50 in a run of 1000 gives 0.95. A run length of 0 leaves the share empty
        // instead of dividing by it.
        if (T > 0) row.upShareAchieved = 1.0 - row.down / T;
    }
    return row;
}

std::string share(const std::optional<double>& fraction) { return fraction ? files::shareText(*fraction) : "-"; }

// The caller picks the mark: the table uses "?" for a figure that could not be derived and "-" for
// one that does not apply to the row.
std::string known(const std::optional<double>& v, const char* unknown) { return v ? formatNumber(*v) : unknown; }

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + files::terminalText(n);
    return out.empty() ? "-" : out;
}

}  // namespace

bool pushedBack(const std::vector<ScheduleEntry>& schedule, std::size_t i) {
    // The separation the overlap handling puts after the entry before, added
    // the same way so that the sum compares exactly.
    constexpr double separation = 0.0000001;
    // Compared for exact equality, so the separation must be added to the earlier end and not
    // subtracted from the start, which could round differently. After an end of 15, a start of
    // 15.0000001 counts as pushed and 15.5 does not.
    return i > 0 && i < schedule.size() && schedule[i].start == schedule[i - 1].end + separation;
}

std::vector<MergeRow> mergeRows(const RunSummary& summary) {
    std::vector<MergeRow> rows;
    for (const MemberSummary& m : summary.members) {
        // The member's own list gives a row to a break that planned nothing; the loop adds ranks
        // that appear only in the schedule.
        std::vector<int> ranks = m.breakRanks;
        for (const ScheduleEntry& e : m.schedule)
            if (std::find(ranks.begin(), ranks.end(), e.breakRank) == ranks.end()) ranks.push_back(e.breakRank);
        std::sort(ranks.begin(), ranks.end());
        for (int rank : ranks) rows.push_back(rowFor(summary, m, rank));
    }
    return rows;
}

bool anyAbsorbs(const std::vector<MergeRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const MergeRow& r) { return r.absorbed.has_value(); });
}

bool anyHappened(const std::vector<MergeRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const MergeRow& r) { return r.happened.has_value(); });
}

// Gives the first row that has window figures, from which the heading takes its span. The pointer
// looks into rows and is valid as long as they are.
const MergeRow* windowed(const std::vector<MergeRow>& rows) {
    for (const MergeRow& r : rows)
        if (r.plannedInWindow) return &r;
    return nullptr;
}

bool anyCrew(const std::vector<MergeRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const MergeRow& r) { return r.crewWait.has_value(); });
}

std::string mergeReport(const std::vector<MergeRow>& rows) {
    if (rows.empty()) return {};
    const bool absorbs = anyAbsorbs(rows);
    std::vector<std::vector<std::string>> table;
    const bool crews = anyCrew(rows);
    table.push_back({"member", "break", "planned", "down", "pushed back", "pushed by", "delayed by"});
    const MergeRow* window = windowed(rows);
    // The insertions work by position, so their order matters: crew wait goes in at 4 after the
    // window columns and so stands before them, and happened goes in at 3, ahead of down. The rows
    // below must repeat the same insertions in the same order, or cells slip under the wrong
    // heading.
    if (window) table.back().insert(table.back().begin() + 4, {"in window", "down in window"});
    if (crews) table.back().insert(table.back().begin() + 4, "crew wait");
    const bool happened = anyHappened(rows);
    if (happened) table.back().insert(table.back().begin() + 3, "happened");
    if (absorbs) table.back().insert(table.back().end(), {"absorbed", "absorbed time"});
    table.back().insert(table.back().end(), {"cut at end", "up share", "asked"});
    for (const MergeRow& r : rows) {
        table.push_back({files::terminalText(r.member), files::terminalText(r.breakName), std::to_string(r.planned),
                         formatNumber(r.down), std::to_string(r.pushedBack), joined(r.pushers),
                         known(r.pushedBy, "?")});
        if (window)
            table.back().insert(table.back().begin() + 4, {r.plannedInWindow ? std::to_string(*r.plannedInWindow) : "-",
                                                           known(r.downInWindow, "-")});
        if (crews) table.back().insert(table.back().begin() + 4, known(r.crewWait, "-"));
        if (happened) table.back().insert(table.back().begin() + 3, r.happened ? std::to_string(*r.happened) : "-");
        if (absorbs)
            table.back().insert(table.back().end(), {r.absorbed ? std::to_string(*r.absorbed) : "-",
                                                     r.absorbed ? formatNumber(r.absorbedTime) : "-"});
        table.back().insert(table.back().end(),
                            {known(r.cutAtEnd, "?"), share(r.upShareAchieved), share(r.upShareAsked)});
    }
    std::string heading;
    if (window)
        heading = "planned and down: the whole plan, 0 to " + formatNumber(window->planTo) +
                  "; in window: " + formatNumber(window->windowFrom) + " to " + formatNumber(window->windowTo) +
                  ", the member report's span\n";
    return heading + alignedTable(table, 2);
}

// Differs from the table in more than form: it adds the rank, puts the window columns last, and
// its pushedBy is the time moved, not the names of the pushing breaks. Unknown and inapplicable
// figures are both empty cells.
std::string mergeReportCsv(const std::vector<MergeRow>& rows) {
    const bool absorbs = anyAbsorbs(rows);
    const bool crews = anyCrew(rows);
    const bool happened = anyHappened(rows);
    std::string out = std::string("member,breakRank,break,planned,") + (happened ? "happened," : "") + "down," +
                      (crews ? "crewWait," : "") + "pushedBack,pushedBy," + (absorbs ? "absorbed,absorbedTime," : "") +
                      "cutAtEnd,upShareAchieved,upShareAsked" +
                      (windowed(rows) ? ",plannedInWindow,downInWindow" : "") + "\n";
    auto field = [](const std::optional<double>& v) { return v ? formatNumber(*v) : std::string(); };
    for (const MergeRow& r : rows) {
        out += files::csvText(r.member) + "," + std::to_string(r.breakRank) + "," + files::csvText(r.breakName) + "," +
               std::to_string(r.planned) + "," +
               (happened ? (r.happened ? std::to_string(*r.happened) : std::string()) + "," : std::string()) +
               formatNumber(r.down) + "," + (crews ? field(r.crewWait) + "," : "") + std::to_string(r.pushedBack) +
               "," + field(r.pushedBy) + ",";
        if (absorbs)
            out += (r.absorbed ? std::to_string(*r.absorbed) : std::string()) + "," +
                   (r.absorbed ? formatNumber(r.absorbedTime) : std::string()) + ",";
        out += field(r.cutAtEnd) + "," + field(r.upShareAchieved) + "," + field(r.upShareAsked);
        if (windowed(rows))
            out += "," + (r.plannedInWindow ? std::to_string(*r.plannedInWindow) : std::string()) + "," +
                   field(r.downInWindow);
        out += "\n";
    }
    return out;
}

}  // namespace kavrin::cli
