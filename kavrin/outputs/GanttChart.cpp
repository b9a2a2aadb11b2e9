#include "kavrin/outputs/GanttChart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <set>
#include <string_view>

#include "kavrin/outputs/MergeReport.h"
#include "kavrin/outputs/SvgStyle.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

namespace {

using svg::num;
using svg::palette;
using svg::paletteSize;

using svg::blockedColour;
using svg::starvedColour;

// A break's colour follows its name: the name's hash picks a slot of the
// palette, so a break keeps its colour between runs and models. Names
// whose slots collide take the next free slot, in the order of the names.
std::map<std::string, const char*> coloursByName(const std::set<std::string>& names) {
    std::map<std::string, const char*> colours;
    bool taken[paletteSize] = {};
    int used = 0;
    for (const std::string& name : names) {
        std::uint64_t h = 14695981039346656037ull;
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        int slot = static_cast<int>(h % paletteSize);
        if (used < paletteSize)
            while (taken[slot]) slot = (slot + 1) % paletteSize;
        taken[slot] = true;
        ++used;
        colours[name] = palette[slot];
    }
    return colours;
}

// Model time down in [from, to): the union of the schedule's intervals at
// the whole-number times their events fall at.
double downBetween(const std::vector<ScheduleEntry>& schedule, double from, double to) {
    std::vector<std::pair<double, double>> spans;
    for (const ScheduleEntry& e : schedule) {
        const double a = std::max(std::trunc(e.start), from), b = std::min(std::trunc(e.end), to);
        if (b > a) spans.emplace_back(a, b);
    }
    std::sort(spans.begin(), spans.end());
    double total = 0, end = from;
    for (const auto& [a, b] : spans) {
        if (b <= end) continue;
        total += b - std::max(a, end);
        end = b;
    }
    return total;
}

// "12" or "12.25 (at 12)": the time as stored, and the whole-number time
// its event falls at when that differs.
std::string exactTime(double t) {
    const std::string stored = formatNumber(t);
    return std::trunc(t) == t ? stored : stored + " (at " + formatNumber(std::trunc(t)) + ")";
}

double horizonOf(const RunSummary& s) {
    if (s.endTime > 0) return s.endTime;
    if (s.totalTime > 0) return s.totalTime;
    double end = 0;
    for (const MemberSummary& m : s.members)
        for (const ScheduleEntry& e : m.schedule) end = std::max(end, std::trunc(e.end));
    return end > 0 ? end : 1;
}

}  // namespace

std::string ganttSvg(const RunSummary& summary, const std::string& title) {
    const double horizon = horizonOf(summary);
    std::size_t longestName = 6;
    for (const MemberSummary& m : summary.members) longestName = std::max(longestName, m.name.size());
    const int rows = std::max<int>(1, static_cast<int>(summary.members.size()));

    // Lanes thin down for many members; the labels then name every k-th
    // lane, k chosen so that they keep 12 pixels apart.
    const double rowHeight = rows <= 20 ? 34 : std::max(3.0, std::min(34.0, 1400.0 / rows));
    const double barHeight = rowHeight >= 20 ? 20 : std::max(2.0, rowHeight * 0.75);
    const int labelEvery = std::max(1, static_cast<int>(std::ceil(12.0 / rowHeight)));
    const double labelSize = std::min(13.0, std::max(9.0, rowHeight * 0.8));
    const bool dense = rowHeight < 20;

    const double left = 24 + 7.5 * static_cast<double>(std::min<std::size_t>(longestName, 40));
    const double right = 120;
    const double plotWidth = 760;
    const double top = dense ? 96 : 72;
    const double plotHeight = rowHeight * rows;
    const double width = left + plotWidth + right;

    std::set<std::string> names;
    bool anyPushed = false, anyInstant = false, anyStarved = false, anyBlocked = false;
    for (const MemberSummary& m : summary.members) {
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            names.insert(summary.breakName(e.breakRank));
            anyPushed = anyPushed || pushedBack(m.schedule, i);
            anyInstant = anyInstant || (std::trunc(e.end) <= std::trunc(e.start) && std::trunc(e.start) < horizon);
        }
        for (const LaneSpan& l : m.lane) (l.blocked ? anyBlocked : anyStarved) = true;
    }
    const std::map<std::string, const char*> colours = coloursByName(names);
    const bool warmup = summary.warmup > 0 && summary.warmup < horizon;
    const std::size_t legendItems = names.size() + (anyPushed ? 1 : 0) + (warmup ? 1 : 0) + (anyInstant ? 1 : 0) +
                                    (anyStarved ? 1 : 0) + (anyBlocked ? 1 : 0);
    const double legendTop = top + plotHeight + 56;
    const double legendRows = std::ceil(static_cast<double>(legendItems) / 3.0);
    const double height = legendTop + 24 * std::max(1.0, legendRows) + 16;

    auto x = [&](double t) { return left + plotWidth * std::clamp(t, 0.0, horizon) / horizon; };

    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"13\">\n";
    // Pushed-back intervals are hatched over their break's colour.
    svg += "<defs><pattern id=\"pushed\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(45)\"><rect width=\"3\" height=\"6\" fill=\"#ffffff\" "
           "fill-opacity=\"0.55\"/></pattern></defs>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + num(left) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"#222\">" +
           xmlEscape(title) + "</text>\n";
    std::string subtitle = "Down intervals per member, model time 0 to " + formatNumber(horizon);
    if (summary.members.size() > 1) subtitle += ", " + std::to_string(summary.members.size()) + " members";
    svg += "<text x=\"" + num(left) + "\" y=\"50\" fill=\"#666\">" + xmlEscape(subtitle) + "</text>\n";

    // Row bands.
    for (int r = 0; r < rows; ++r) {
        const double y = top + rowHeight * r;
        if (r % 2 == 1)
            svg += "<rect x=\"" + num(left) + "\" y=\"" + num(y) + "\" width=\"" + num(plotWidth) + "\" height=\"" +
                   num(rowHeight) + "\" fill=\"#f4f6f8\"/>\n";
    }
    // The warm-up: shaded, and named above the plot.
    if (warmup) {
        svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(x(summary.warmup) - left) +
               "\" height=\"" + num(plotHeight) + "\" fill=\"#8a8f96\" fill-opacity=\"0.18\"><title>warm-up, 0 to " +
               formatNumber(summary.warmup) + "</title></rect>\n";
        svg += "<text x=\"" + num((left + x(summary.warmup)) / 2) + "\" y=\"" + num(top - 6) +
               "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#555\">warm-up</text>\n";
    }

    // Time axis: grid lines and tick labels, also above the plot when it is tall.
    const double step = svg::tickStep(horizon);
    const double axisY = top + plotHeight;
    for (double t = 0; t <= horizon + step * 1e-9; t += step) {
        const double tx = x(t);
        svg += "<line x1=\"" + num(tx) + "\" y1=\"" + num(top) + "\" x2=\"" + num(tx) + "\" y2=\"" + num(axisY + 5) +
               "\" stroke=\"#d0d4d8\" stroke-width=\"1\"/>\n";
        svg += "<text x=\"" + num(tx) + "\" y=\"" + num(axisY + 20) + "\" text-anchor=\"middle\" fill=\"#444\">" +
               formatNumber(t) + "</text>\n";
        if (dense)
            svg += "<text x=\"" + num(tx) + "\" y=\"" + num(top - 20) + "\" text-anchor=\"middle\" fill=\"#444\">" +
                   formatNumber(t) + "</text>\n";
    }
    svg += "<line x1=\"" + num(left) + "\" y1=\"" + num(axisY) + "\" x2=\"" + num(left + plotWidth) + "\" y2=\"" +
           num(axisY) + "\" stroke=\"#555\" stroke-width=\"1\"/>\n";
    svg += "<text x=\"" + num(left + plotWidth / 2) + "\" y=\"" + num(axisY + 40) +
           "\" text-anchor=\"middle\" fill=\"#444\">model time</text>\n";

    // Bars.
    for (int r = 0; r < static_cast<int>(summary.members.size()); ++r) {
        const MemberSummary& m = summary.members[r];
        const double rowY = top + rowHeight * r;
        const bool labelled = r % labelEvery == 0;
        const std::string textY = num(rowY + rowHeight / 2 + labelSize * 0.35);
        if (labelled)
            svg += "<text x=\"" + num(left - 10) + "\" y=\"" + textY + "\" text-anchor=\"end\" font-size=\"" +
                   num(labelSize) + "\" fill=\"#222\">" + xmlEscape(m.name) + "</text>\n";
        const double barY = rowY + (rowHeight - barHeight) / 2;
        // Starved and blocked time: a thin strip along the foot of the lane.
        for (const LaneSpan& l : m.lane) {
            const double start = std::min(l.start, horizon), end = std::min(l.end, horizon);
            if (end <= start) continue;
            svg += "<rect x=\"" + num(x(start)) + "\" y=\"" + num(barY + barHeight * 0.7) + "\" width=\"" +
                   num(std::max(1.0, x(end) - x(start))) + "\" height=\"" + num(barHeight * 0.3) + "\" fill=\"" +
                   (l.blocked ? blockedColour : starvedColour) + "\"><title>" +
                   xmlEscape(m.name + ": " + (l.blocked ? "blocked " : "starved ") + formatNumber(l.start) + " to " +
                             formatNumber(l.end)) +
                   "</title></rect>\n";
        }
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            const double start = std::trunc(e.start), end = std::trunc(e.end);
            if (start >= horizon) continue;
            const std::string name = summary.breakName(e.breakRank);
            const char* colour = colours.at(name);
            if (end <= start) {
                // A stop that ends where it starts takes no time but happened:
                // a small mark above the lane.
                const double mx = x(start), my = barY;
                svg += "<path d=\"M" + num(mx - 4) + " " + num(my - 1) + " L" + num(mx + 4) + " " + num(my - 1) + " L" +
                       num(mx) + " " + num(my + 6) + " Z\" fill=\"" + colour + "\" stroke=\"#1f2328\" stroke-width=\"0.8\"><title>" +
                       xmlEscape(m.name + ": " + name + ", a zero-length stop at " + exactTime(e.start) +
                                 (e.end != e.start ? " to " + exactTime(e.end) : "")) +
                       "</title></path>\n";
                continue;
            }
            const bool pushed = pushedBack(m.schedule, i);
            const double bx = x(start), bw = std::max(1.5, x(end) - bx);
            const std::string box = "x=\"" + num(bx) + "\" y=\"" + num(barY) + "\" width=\"" + num(bw) +
                                    "\" height=\"" + num(barHeight * (m.lane.empty() ? 1 : 0.7)) + "\"";
            svg += "<rect " + box + (dense ? "" : " rx=\"2\"") + " fill=\"" + colour + "\"";
            if (pushed) svg += " stroke=\"#1f2328\" stroke-width=\"" + std::string(dense ? "0.6" : "1.2") + "\"";
            svg += "><title>" +
                   xmlEscape(m.name + ": " + name + ", down " + exactTime(e.start) + " to " + exactTime(e.end) +
                             ", " + formatNumber(end - start) + " down" + (end > horizon ? " (past the run's end)" : "") +
                             (pushed ? ", pushed back" : "")) +
                   "</title></rect>\n";
            if (pushed) svg += "<rect " + box + " fill=\"url(#pushed)\" pointer-events=\"none\"/>\n";
        }
        if (m.statistics && labelled) {
            // Net of the warm-up: the share of the time after it not down.
            const double from = warmup ? summary.warmup : 0;
            const double up = 1 - downBetween(m.schedule, from, horizon) / (horizon - from);
            svg += "<text x=\"" + num(left + plotWidth + 12) + "\" y=\"" + textY + "\" font-size=\"" +
                   num(labelSize) + "\" fill=\"#444\"><title>" +
                   xmlEscape(warmup ? "after the warm-up (" + formatNumber(summary.warmup) + " to " + formatNumber(horizon) + ")"
                                    : "0 to " + formatNumber(horizon)) +
                   "</title>" + files::shareText(up) + " up</text>\n";
        }
    }
    if (summary.members.empty())
        svg += "<text x=\"" + num(left + plotWidth / 2) + "\" y=\"" + num(top + rowHeight / 2 + 4.5) +
               "\" text-anchor=\"middle\" fill=\"#888\">no members with breaks</text>\n";

    // Legend: one swatch per break that appears, then the marks.
    int i = 0;
    auto legendSlot = [&](double& lx, double& ly) {
        lx = left + (i % 3) * 260.0;
        ly = legendTop + 24 * (i / 3);
        ++i;
    };
    double lx = 0, ly = 0;
    for (const std::string& name : names) {
        legendSlot(lx, ly);
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\" rx=\"2\" fill=\"" +
               colours.at(name) + "\"/>\n";
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">" + xmlEscape(name) + "</text>\n";
    }
    if (anyInstant) {
        legendSlot(lx, ly);
        svg += "<path d=\"M" + num(lx + 3) + " " + num(ly - 9) + " L" + num(lx + 11) + " " + num(ly - 9) + " L" + num(lx + 7) +
               " " + num(ly - 2) + " Z\" fill=\"#8a8f96\" stroke=\"#1f2328\" stroke-width=\"0.8\"/>\n";
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">zero-length stop</text>\n";
    }
    for (const auto& [shown, colour, label] : {std::tuple{anyStarved, starvedColour, "starved (waiting for a part)"},
                                                std::tuple{anyBlocked, blockedColour, "blocked (holding a part)"}}) {
        if (!shown) continue;
        legendSlot(lx, ly);
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 5) + "\" width=\"14\" height=\"6\" fill=\"" +
               std::string(colour) + "\"/>\n";
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">" + label + "</text>\n";
    }
    if (anyPushed) {
        legendSlot(lx, ly);
        const std::string box = "x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\"";
        svg += "<rect " + box + " fill=\"#8a8f96\" stroke=\"#1f2328\" stroke-width=\"1.2\"/>\n";
        svg += "<rect " + box + " fill=\"url(#pushed)\"/>\n";
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">pushed back by an overlap</text>\n";
    }
    if (warmup) {
        legendSlot(lx, ly);
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) +
               "\" width=\"14\" height=\"14\" fill=\"#8a8f96\" fill-opacity=\"0.3\"/>\n";
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">warm-up (0 to " +
               formatNumber(summary.warmup) + ")</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace kavrin::cli
