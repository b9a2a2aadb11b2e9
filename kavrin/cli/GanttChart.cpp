/*
 * Draws a run's down intervals as one self-contained SVG string, with a lane for each member,
 * coloured bars by break rank, a time axis and a legend. The layout is settled before anything is
 * written: the time horizon, the lane height and a first pass over the schedules, which finds the
 * ranks and marks the legend must hold and so the height of the picture. Elements are then
 * appended in painting order, so bands and warm-up shading lie under the grid and the grid under
 * the bars. Bars, ticks and shading share one mapping from model time to pixels.
 */
#include "kavrin/cli/GanttChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "kavrin/cli/MergeReport.h"
#include "kavrin/cli/TextFormat.h"

namespace kavrin::cli {

namespace {

// Colours that stay apart from each other and from the grey grid.
constexpr const char* palette[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                   "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};
constexpr int paletteSize = sizeof(palette) / sizeof(palette[0]);

// Ranks count from 1, and the colours repeat after the tenth: rank 11 gives (11 - 1) % 10 = 0, the
// colour of rank 1. A rank of 0 or less is taken as 1, which keeps the index from going negative.
const char* colourOf(int rank) { return palette[((rank > 0 ? rank : 1) - 1) % paletteSize]; }

// One decimal is a tenth of a pixel, fine enough for drawing and short in the output.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// A tick step of 1, 2 or 5 times a power of ten giving about ten ticks.
double tickStep(double horizon) {
    // Needs a horizon above 0 because of the logarithm; horizonOf sees to that. For 480, raw is 48
    // and magnitude 10; 10 and 20 are too small, so the step is 50.
    const double raw = horizon / 10.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) return m * magnitude;
    // The factor 10 in the loop normally suffices; this return covers rounding in the logarithm or
    // the power.
    return 10.0 * magnitude;
}

// Takes the first positive value of end time, total time and latest interval end, and 1 when there
// is none. The result is never 0, because the time mapping divides by it.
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
    // An empty summary still gets one lane, which later holds a note in place of bars.
    const int rows = std::max<int>(1, static_cast<int>(summary.members.size()));

    // Lanes thin down for many members; the labels then name every k-th
    // lane, k chosen so that they keep 12 pixels apart.
    const double rowHeight = rows <= 20 ? 34 : std::max(3.0, std::min(34.0, 1400.0 / rows));
    // With 200 members a lane is 7 pixels high, its bar 5.25, every second lane is labelled and
    // the labels keep their least size of 9.
    const double barHeight = rowHeight >= 20 ? 20 : std::max(2.0, rowHeight * 0.75);
    const int labelEvery = std::max(1, static_cast<int>(std::ceil(12.0 / rowHeight)));
    const double labelSize = std::min(13.0, std::max(9.0, rowHeight * 0.8));
    // Reached above 70 members, since 1400 / 70 is 20. The top margin then grows to make room for
    // a second row of tick labels.
    const bool dense = rowHeight < 20;

    // Allows 7.5 pixels a character for 6 to 40 characters, so the margin lies between 69 and 324
    // pixels.
    const double left = 24 + 7.5 * static_cast<double>(std::min<std::size_t>(longestName, 40));
    const double right = 120;
    const double plotWidth = 760;
    const double top = dense ? 96 : 72;
    const double plotHeight = rowHeight * rows;
    const double width = left + plotWidth + right;

    // The set keeps each rank once and in ascending order, which is also the order of the legend.
    std::set<int> ranks;
    bool anyPushed = false;
    for (const MemberSummary& m : summary.members)
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            ranks.insert(m.schedule[i].breakRank);
            anyPushed = anyPushed || pushedBack(m.schedule, i);
        }
    // A warm-up that reaches the horizon or passes it is not drawn and takes no legend slot.
    const bool warmup = summary.warmup > 0 && summary.warmup < horizon;
    const std::size_t legendItems = ranks.size() + (anyPushed ? 1 : 0) + (warmup ? 1 : 0);
    const double legendTop = top + plotHeight + 56;
    // Three items share a row, so 7 items need 3 rows of 24 pixels.
    const double legendRows = std::ceil(static_cast<double>(legendItems) / 3.0);
    const double height = legendTop + 24 * std::max(1.0, legendRows) + 16;

    // Clamping keeps an interval that runs past the horizon inside the plot. With a horizon of
    // 480, time 240 falls 380 pixels right of the left edge.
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
    const double step = tickStep(horizon);
    const double axisY = top + plotHeight;
    // The small allowance keeps a last tick that belongs on the horizon but overshoots it slightly
    // through repeated addition.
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
        // SVG places text by its baseline; the shift of about a third of the font size centres it
        // in the lane.
        const std::string textY = num(rowY + rowHeight / 2 + labelSize * 0.35);
        if (labelled)
            svg += "<text x=\"" + num(left - 10) + "\" y=\"" + textY + "\" text-anchor=\"end\" font-size=\"" +
                   num(labelSize) + "\" fill=\"#222\">" + xmlEscape(m.name) + "</text>\n";
        const double barY = rowY + (rowHeight - barHeight) / 2;
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            // Times are cut to whole units, as in horizonOf. An interval from 12.2 to 12.9 becomes
            // 12 to 12 and is skipped below as empty.
            const double start = std::trunc(e.start), end = std::trunc(e.end);
            if (start >= horizon || end <= start) continue;
            const bool pushed = pushedBack(m.schedule, i);
            // The least width keeps short stops visible: 5 units of 10000 would be 0.38 pixels
            // wide.
            const double bx = x(start), bw = std::max(1.5, x(end) - bx);
            // The bar and its hatching share this box, so they coincide exactly.
            const std::string box = "x=\"" + num(bx) + "\" y=\"" + num(barY) + "\" width=\"" + num(bw) +
                                    "\" height=\"" + num(barHeight) + "\"";
            svg += "<rect " + box + (dense ? "" : " rx=\"2\"") + " fill=\"" + colourOf(e.breakRank) + "\"";
            if (pushed) svg += " stroke=\"#1f2328\" stroke-width=\"" + std::string(dense ? "0.6" : "1.2") + "\"";
            svg += "><title>" +
                   xmlEscape(m.name + ": " + summary.breakName(e.breakRank) + ", down " + formatNumber(start) +
                             " to " + formatNumber(std::min(end, horizon)) + (pushed ? ", pushed back" : "")) +
                   "</title></rect>\n";
            // The hatching ignores the pointer, so hovering still reaches the bar beneath and
            // shows its title.
            if (pushed) svg += "<rect " + box + " fill=\"url(#pushed)\" pointer-events=\"none\"/>\n";
        }
        // The figure follows the name labels, so thin lanes do not print over each other.
        // Availability is a fraction: 0.934 reads "93.4% up".
        if (m.statistics && labelled) {
            char avail[48];
            std::snprintf(avail, sizeof avail, "%.1f%% up", m.statistics->availability * 100.0);
            svg += "<text x=\"" + num(left + plotWidth + 12) + "\" y=\"" + textY + "\" font-size=\"" +
                   num(labelSize) + "\" fill=\"#444\">" + avail + "</text>\n";
        }
    }
    if (summary.members.empty())
        svg += "<text x=\"" + num(left + plotWidth / 2) + "\" y=\"" + num(top + rowHeight / 2 + 4.5) +
               "\" text-anchor=\"middle\" fill=\"#888\">no members with breaks</text>\n";

    // Legend: one swatch per break that appears, then the marks.
    int i = 0;
    // Each call hands out the next slot and advances i, so an item calls it exactly once. The
    // fourth item (i = 3) starts the second row at the left. A new kind of item must also be
    // counted in legendItems, or the picture may be too short for it.
    auto legendSlot = [&](double& lx, double& ly) {
        lx = left + (i % 3) * 260.0;
        ly = legendTop + 24 * (i / 3);
        ++i;
    };
    double lx = 0, ly = 0;
    for (int rank : ranks) {
        legendSlot(lx, ly);
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\" rx=\"2\" fill=\"" +
               colourOf(rank) + "\"/>\n";
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">" +
               xmlEscape(summary.breakName(rank) + " (rank " + std::to_string(rank) + ")") + "</text>\n";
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
