#include "kavrin/cli/GanttChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "kavrin/cli/TextFormat.h"

namespace kavrin::cli {

namespace {

// Colours that stay apart from each other and from the grey grid.
constexpr const char* palette[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                   "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};
constexpr int paletteSize = sizeof(palette) / sizeof(palette[0]);

const char* colourOf(int rank) { return palette[((rank > 0 ? rank : 1) - 1) % paletteSize]; }

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// A tick step of 1, 2 or 5 times a power of ten giving about ten ticks.
double tickStep(double horizon) {
    const double raw = horizon / 10.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) return m * magnitude;
    return 10.0 * magnitude;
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

    const double left = 24 + 7.5 * static_cast<double>(std::min<std::size_t>(longestName, 40));
    const double right = 120;
    const double plotWidth = 760;
    const double top = 72;
    const double rowHeight = 34;
    const double barHeight = 20;
    const int rows = std::max<int>(1, static_cast<int>(summary.members.size()));
    const double plotHeight = rowHeight * rows;
    const double width = left + plotWidth + right;

    std::set<int> ranks;
    for (const MemberSummary& m : summary.members)
        for (const ScheduleEntry& e : m.schedule) ranks.insert(e.breakRank);
    const double legendTop = top + plotHeight + 56;
    const double legendRows = std::ceil(static_cast<double>(ranks.size()) / 3.0);
    const double height = legendTop + 24 * std::max(1.0, legendRows) + 16;

    auto x = [&](double t) { return left + plotWidth * std::clamp(t, 0.0, horizon) / horizon; };

    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"13\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + num(left) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"#222\">" +
           xmlEscape(title) + "</text>\n";
    svg += "<text x=\"" + num(left) + "\" y=\"50\" fill=\"#666\">Down intervals per member, model time 0 to " +
           formatNumber(horizon) + "</text>\n";

    // Row bands and labels.
    for (int r = 0; r < rows; ++r) {
        const double y = top + rowHeight * r;
        if (r % 2 == 1)
            svg += "<rect x=\"" + num(left) + "\" y=\"" + num(y) + "\" width=\"" + num(plotWidth) + "\" height=\"" +
                   num(rowHeight) + "\" fill=\"#f4f6f8\"/>\n";
    }

    // Time axis: grid lines and tick labels.
    const double step = tickStep(horizon);
    const double axisY = top + plotHeight;
    for (double t = 0; t <= horizon + step * 1e-9; t += step) {
        const double tx = x(t);
        svg += "<line x1=\"" + num(tx) + "\" y1=\"" + num(top) + "\" x2=\"" + num(tx) + "\" y2=\"" + num(axisY + 5) +
               "\" stroke=\"#d0d4d8\" stroke-width=\"1\"/>\n";
        svg += "<text x=\"" + num(tx) + "\" y=\"" + num(axisY + 20) + "\" text-anchor=\"middle\" fill=\"#444\">" +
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
        svg += "<text x=\"" + num(left - 10) + "\" y=\"" + num(rowY + rowHeight / 2 + 4.5) +
               "\" text-anchor=\"end\" fill=\"#222\">" + xmlEscape(m.name) + "</text>\n";
        for (const ScheduleEntry& e : m.schedule) {
            const double start = std::trunc(e.start), end = std::trunc(e.end);
            if (start >= horizon || end <= start) continue;
            const double bx = x(start), bw = std::max(1.5, x(end) - bx);
            svg += "<rect x=\"" + num(bx) + "\" y=\"" + num(rowY + (rowHeight - barHeight) / 2) + "\" width=\"" +
                   num(bw) + "\" height=\"" + num(barHeight) + "\" rx=\"2\" fill=\"" + colourOf(e.breakRank) +
                   "\"><title>" + xmlEscape(m.name + ": " + summary.breakName(e.breakRank) + ", down " +
                                            formatNumber(start) + " to " + formatNumber(std::min(end, horizon))) +
                   "</title></rect>\n";
        }
        if (m.statistics) {
            char avail[48];
            std::snprintf(avail, sizeof avail, "%.1f%% up", m.statistics->availability * 100.0);
            svg += "<text x=\"" + num(left + plotWidth + 12) + "\" y=\"" + num(rowY + rowHeight / 2 + 4.5) +
                   "\" fill=\"#444\">" + avail + "</text>\n";
        }
    }
    if (summary.members.empty())
        svg += "<text x=\"" + num(left + plotWidth / 2) + "\" y=\"" + num(top + rowHeight / 2 + 4.5) +
               "\" text-anchor=\"middle\" fill=\"#888\">no members with breaks</text>\n";

    // Legend: one swatch per break that appears.
    int i = 0;
    for (int rank : ranks) {
        const double lx = left + (i % 3) * 260.0;
        const double ly = legendTop + 24 * (i / 3);
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\" rx=\"2\" fill=\"" +
               colourOf(rank) + "\"/>\n";
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">" +
               xmlEscape(summary.breakName(rank) + " (rank " + std::to_string(rank) + ")") + "</text>\n";
        ++i;
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace kavrin::cli
