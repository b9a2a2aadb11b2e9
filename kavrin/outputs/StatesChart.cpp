/*
 * Turns the time each station spent in its states into a stacked bar chart and into CSV. Both go
 * through the one states table, so its order sets the order of bar segments, legend and columns
 * alike. Shares are taken of the sum of a station's own five times, not of the run length. For the
 * chart, statesSvg works out the layout once, from the number of stations and their longest name,
 * and hands it to the helpers that draw axis, bars and legend.
 */
#include "kavrin/outputs/StatesChart.h"

#include <algorithm>
#include <optional>

#include "kavrin/files/CsvCells.h"
#include "kavrin/files/PrintableText.h"
#include "kavrin/outputs/SvgStyle.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

namespace {

using svg::num;

// The pointer to member lets one loop read any of the times, as s.*st.time, without a branch per
// state.
struct State {
    const char* name;
    const char* colour;
    double content::MachineStates::*time;
};

// Fixed colours, the same in every chart: starved and blocked as in the
// Gantt chart's lanes.
constexpr State states[] = {{"working", "#59a14f", &content::MachineStates::working},
                            {"starved", svg::starvedColour, &content::MachineStates::starved},
                            {"blocked", svg::blockedColour, &content::MachineStates::blocked},
                            {"down", "#e15759", &content::MachineStates::down},
                            {"idle", "#bab0ac", &content::MachineStates::idle}};

// Must add up the same fields as the states table: a state only in the table would push a bar past
// 100 %.
double totalOf(const content::MachineStates& s) { return s.working + s.starved + s.blocked + s.down + s.idle; }

// Where the chart's parts stand: names on the left, one row per station.
struct StatesLayout {
    // The members set to 0 here depend on the stations; statesSvg fills them in before a helper
    // uses them.
    double left = 0, plotWidth = 700, right = 30, top = 72, rowHeight = 0, barHeight = 0, plotHeight = 0;
    // Maps a share from 0 to 1 onto the plot: with left at 69, a share of 0.5 stands at 69 + 350 =
    // 419.
    double x(double share) const { return left + plotWidth * share; }
};

// The share axis, 0 to 100 %, with its grid.
std::string shareAxis(const StatesLayout& c) {
    std::string out;
    for (int p = 0; p <= 100; p += 10) {
        out += "<line x1=\"" + num(c.x(p / 100.0)) + "\" y1=\"" + num(c.top) + "\" x2=\"" + num(c.x(p / 100.0)) +
               "\" y2=\"" + num(c.top + c.plotHeight + 5) + "\" stroke=\"" + svg::gridColour +
               "\" stroke-width=\"1\"/>\n";
        out += "<text x=\"" + num(c.x(p / 100.0)) + "\" y=\"" + num(c.top + c.plotHeight + 20) +
               "\" text-anchor=\"middle\" fill=\"#444\">" + std::to_string(p) + "%</text>\n";
    }
    return out;
}

// One station's bar of shares, at row y, each share labelled where it fits.
std::string stationBar(const content::MachineStates& s, double y, const StatesLayout& c) {
    std::string out;
    // Centres the bar in its row: a row of 30 has a bar of 21, which starts 4.5 below the row's
    // top.
    const double barY = y + (c.rowHeight - c.barHeight) / 2;
    const double total = totalOf(s);
    // Written as a negation so that a NaN total is caught as well as 0; the row then has a name
    // but no bar, and nothing is divided by 0.
    if (!(total > 0)) return out;
    double at = 0;
    for (const State& st : states) {
        const double share = s.*st.time / total;
        if (share <= 0) continue;
        out += "<rect x=\"" + num(c.x(at)) + "\" y=\"" + num(barY) + "\" width=\"" + num(c.plotWidth * share) +
               "\" height=\"" + num(c.barHeight) + "\" fill=\"" + st.colour + "\"><title>" +
               xmlEscape(s.name + ": " + st.name + " " + formatNumber(s.*st.time) + " of " + formatNumber(total) +
                         " (" + files::shareText(share) + ")") +
               "</title></rect>\n";
        // At a plot width of 700, 7 % is 49 units, about the room a percentage needs. Smaller
        // shares still have their tooltip, and the label ignores the pointer so that it does not
        // cover the tooltip of the segment beneath.
        if (share >= 0.07 && c.barHeight >= 14)
            out += "<text x=\"" + num(c.x(at + share / 2)) + "\" y=\"" + num(barY + c.barHeight / 2 + 4) +
                   "\" text-anchor=\"middle\" font-size=\"11\" fill=\"" +
                   (std::string(st.name) == "blocked" ? "#ffffff" : "#1f2328") + "\" pointer-events=\"none\">" +
                   files::shareText(share) + "</text>\n";
        // The next segment starts where this one ends; skipped states take no room.
        at += share;
    }
    return out;
}

// The states' colours below the plot.
std::string legend(const StatesLayout& c) {
    std::string out;
    // Stands clear of the axis figures, 20 below the plot, and within the 90 that statesSvg leaves
    // under it.
    const double ly = c.top + c.plotHeight + 52;
    for (std::size_t k = 0; k < std::size(states); ++k) {
        const double lx = c.left + 130.0 * static_cast<double>(k);
        out += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\" rx=\"2\" fill=\"" +
               states[k].colour + "\"/>\n<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">" +
               states[k].name + "</text>\n";
    }
    return out;
}

}  // namespace

std::string statesSvg(const std::vector<content::MachineStates>& stations, const std::string& title, double from) {
    // Starting at 6 keeps a least margin for short names or no stations; the cap of 40 below keeps
    // one long name from pushing the plot far right. Ten characters give 24 + 75 = 99.
    std::size_t longest = 6;
    for (const auto& s : stations) longest = std::max(longest, files::printableText(s.name).size());
    StatesLayout c;
    c.left = 24 + 7.5 * static_cast<double>(std::min<std::size_t>(longest, 40));
    // Up to 30 stations the chart grows by 30 a row; beyond that the rows share 900, so 60
    // stations get 15 each. From 150 on the floor of 6 holds and the chart grows again.
    c.rowHeight = stations.size() <= 30 ? 30 : std::max(6.0, 900.0 / static_cast<double>(stations.size()));
    c.barHeight = c.rowHeight * 0.7;
    // Counts at least one row, which gives the message for an empty model its place.
    c.plotHeight = c.rowHeight * static_cast<double>(std::max<std::size_t>(1, stations.size()));
    const double width = c.left + c.plotWidth + c.right;
    const double height = c.top + c.plotHeight + 90;
    // Rounds 12 / rowHeight up, so that written names stand about 12 apart or more: rows of 30
    // name every station, rows of 6 every second one.
    const int labelEvery = std::max(1, static_cast<int>(12.0 / c.rowHeight + 0.999));

    std::string out = svg::open(width, height);
    std::string subtitle = "Share of each Machine's time";
    if (from > 0) subtitle += " after the warm-up (from " + formatNumber(from) + ")";
    subtitle += ", " + std::to_string(stations.size()) + (stations.size() == 1 ? " station" : " stations");
    out += svg::heading(c.left, title, subtitle);
    out += shareAxis(c);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto& s = stations[i];
        const double y = c.top + c.rowHeight * static_cast<double>(i);
        // Only the name is left out on the other rows; their bars are drawn, with the station's
        // name in the tooltips.
        if (i % labelEvery == 0)
            out += "<text x=\"" + num(c.left - 10) + "\" y=\"" + num(y + c.rowHeight / 2 + 4.5) +
                   "\" text-anchor=\"end\" fill=\"" + svg::textColour + "\">" + xmlEscape(s.name) + "</text>\n";
        out += stationBar(s, y, c);
    }
    if (stations.empty())
        out += "<text x=\"" + num(c.left + c.plotWidth / 2) + "\" y=\"" + num(c.top + c.rowHeight / 2 + 4.5) +
               "\" text-anchor=\"middle\" fill=\"#888\">no Machines in the model</text>\n";
    out += legend(c);
    out += "</svg>\n";
    return out;
}

std::string statesCsv(const std::vector<content::MachineStates>& stations) {
    std::string out = "station";
    // The times come first and the shares after them, in two passes; the loops that write the rows
    // must keep this order to stay under their headings.
    for (const State& st : states) out += std::string(",") + st.name;
    for (const State& st : states) out += std::string(",") + st.name + "_share";
    out += "\n";
    for (const auto& s : stations) {
        out += files::csvText(s.name);
        // A station with no time at all still gets its row: its times are written as they are, and
        // its shares are passed on as no value instead of dividing by 0.
        const double total = totalOf(s);
        for (const State& st : states) out += "," + files::csvNumber(s.*st.time);
        for (const State& st : states)
            out += "," + files::csvNumber(total > 0 ? std::optional<double>(s.*st.time / total) : std::nullopt);
        out += "\n";
    }
    return out;
}

}  // namespace kavrin::cli
