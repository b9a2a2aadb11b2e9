#include "kavrin/outputs/StatesChart.h"

#include <algorithm>
#include <optional>

#include "kavrin/outputs/SvgStyle.h"
#include "kavrin/outputs/TextFormat.h"
#include "kavrin/files/CsvCells.h"
#include "kavrin/files/PrintableText.h"

namespace kavrin::cli {

namespace {

using svg::num;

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

double totalOf(const content::MachineStates& s) { return s.working + s.starved + s.blocked + s.down + s.idle; }

}  // namespace

std::string statesSvg(const std::vector<content::MachineStates>& stations, const std::string& title, double from) {
    std::size_t longest = 6;
    for (const auto& s : stations) longest = std::max(longest, files::printableText(s.name).size());
    const double left = 24 + 7.5 * static_cast<double>(std::min<std::size_t>(longest, 40));
    const double plotWidth = 700, right = 30, top = 72;
    const double rowHeight = stations.size() <= 30 ? 30 : std::max(6.0, 900.0 / static_cast<double>(stations.size()));
    const double barHeight = rowHeight * 0.7;
    const double plotHeight = rowHeight * static_cast<double>(std::max<std::size_t>(1, stations.size()));
    const double width = left + plotWidth + right;
    const double height = top + plotHeight + 90;
    const int labelEvery = std::max(1, static_cast<int>(12.0 / rowHeight + 0.999));

    std::string out = svg::open(width, height);
    std::string subtitle = "Share of each Machine's time";
    if (from > 0) subtitle += " after the warm-up (from " + formatNumber(from) + ")";
    subtitle += ", " + std::to_string(stations.size()) + (stations.size() == 1 ? " station" : " stations");
    out += svg::heading(left, title, subtitle);
    auto x = [&](double share) { return left + plotWidth * share; };
    for (int p = 0; p <= 100; p += 10) {
        out += "<line x1=\"" + num(x(p / 100.0)) + "\" y1=\"" + num(top) + "\" x2=\"" + num(x(p / 100.0)) + "\" y2=\"" +
               num(top + plotHeight + 5) + "\" stroke=\"" + svg::gridColour + "\" stroke-width=\"1\"/>\n";
        out += "<text x=\"" + num(x(p / 100.0)) + "\" y=\"" + num(top + plotHeight + 20) +
               "\" text-anchor=\"middle\" fill=\"#444\">" + std::to_string(p) + "%</text>\n";
    }
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto& s = stations[i];
        const double y = top + rowHeight * static_cast<double>(i), barY = y + (rowHeight - barHeight) / 2;
        if (i % labelEvery == 0)
            out += "<text x=\"" + num(left - 10) + "\" y=\"" + num(y + rowHeight / 2 + 4.5) + "\" text-anchor=\"end\" fill=\"" +
                   svg::textColour + "\">" + xmlEscape(s.name) + "</text>\n";
        const double total = totalOf(s);
        if (!(total > 0)) continue;
        double at = 0;
        for (const State& st : states) {
            const double share = s.*st.time / total;
            if (share <= 0) continue;
            out += "<rect x=\"" + num(x(at)) + "\" y=\"" + num(barY) + "\" width=\"" + num(plotWidth * share) +
                   "\" height=\"" + num(barHeight) + "\" fill=\"" + st.colour + "\"><title>" +
                   xmlEscape(s.name + ": " + st.name + " " + formatNumber(s.*st.time) + " of " + formatNumber(total) +
                             " (" + files::shareText(share) + ")") +
                   "</title></rect>\n";
            if (share >= 0.07 && barHeight >= 14)
                out += "<text x=\"" + num(x(at + share / 2)) + "\" y=\"" + num(barY + barHeight / 2 + 4) +
                       "\" text-anchor=\"middle\" font-size=\"11\" fill=\"" +
                       (std::string(st.name) == "blocked" ? "#ffffff" : "#1f2328") + "\" pointer-events=\"none\">" +
                       files::shareText(share) + "</text>\n";
            at += share;
        }
    }
    if (stations.empty())
        out += "<text x=\"" + num(left + plotWidth / 2) + "\" y=\"" + num(top + rowHeight / 2 + 4.5) +
               "\" text-anchor=\"middle\" fill=\"#888\">no Machines in the model</text>\n";
    const double ly = top + plotHeight + 52;
    for (std::size_t k = 0; k < std::size(states); ++k) {
        const double lx = left + 130.0 * static_cast<double>(k);
        out += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\" rx=\"2\" fill=\"" +
               states[k].colour + "\"/>\n<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">" +
               states[k].name + "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

std::string statesCsv(const std::vector<content::MachineStates>& stations) {
    std::string out = "station";
    for (const State& st : states) out += std::string(",") + st.name;
    for (const State& st : states) out += std::string(",") + st.name + "_share";
    out += "\n";
    for (const auto& s : stations) {
        out += files::csvText(s.name);
        const double total = totalOf(s);
        for (const State& st : states) out += "," + files::csvNumber(s.*st.time);
        for (const State& st : states)
            out += "," + files::csvNumber(total > 0 ? std::optional<double>(s.*st.time / total) : std::nullopt);
        out += "\n";
    }
    return out;
}

}  // namespace kavrin::cli
