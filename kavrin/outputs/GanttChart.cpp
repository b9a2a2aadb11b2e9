/*
 * Turns a run summary into one SVG string, built by appending text from top to bottom. ganttSvg
 * first filters the members, then has layoutOf fix the window, the pixel sizes and the legend's
 * contents in a Layout that the drawing helpers only read. The heading, plot frame, member lanes
 * and legend follow in that order, and since SVG paints in document order, later pieces cover
 * earlier ones. Schedule times are cut to whole numbers wherever they are drawn or summed, so
 * bars, tooltips and the share up agree, while starved and blocked spans keep their fractions.
 */
#include "kavrin/outputs/GanttChart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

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
    // The set hands over names sorted and without duplicates, so the same set of names gives the
    // same colours whatever order the schedule had them in.
    std::map<std::string, const char*> colours;
    bool taken[paletteSize] = {};
    int used = 0;
    for (const std::string& name : names) {
        // The hash is spelled out here because std::hash may give different values under another
        // library, which would change the colours. The unsigned 64-bit product wraps around by
        // definition.
        std::uint64_t h = 14695981039346656037ull;
        // Reading bytes as unsigned char keeps names with non-ASCII letters from hashing
        // differently where plain char is signed.
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        int slot = static_cast<int>(h % paletteSize);
        // Probing stops once as many names as slots are placed: with no free slot left the while
        // loop would never end. Names after that share the colour their hash picks.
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
    // Overlapping stops must count once. With from 0, stops 2 to 5 and 4 to 8 add 3 and then 8 - 5
    // = 3, so 6 in all and not 7.
    std::vector<std::pair<double, double>> spans;
    for (const ScheduleEntry& e : schedule) {
        const double a = std::max(std::trunc(e.start), from), b = std::min(std::trunc(e.end), to);
        // Drops stops outside the window as well as those with no length after truncation.
        if (b > a) spans.emplace_back(a, b);
    }
    // Sorting by start lets one pass do the union: end is then the furthest point covered so far,
    // and a span that ends at or before it adds nothing.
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

// Picks the right edge of the chart when the caller gives none: the clock, then the run length,
// then the last whole-number end in the schedules. The final fallback of 1 keeps the window from
// having zero width.
double horizonOf(const RunSummary& s) {
    if (s.endTime > 0) return s.endTime;
    if (s.totalTime > 0) return s.totalTime;
    double end = 0;
    for (const MemberSummary& m : s.members)
        for (const ScheduleEntry& e : m.schedule) end = std::max(end, std::trunc(e.end));
    return end > 0 ? end : 1;
}

// Where everything of the chart goes, and what its legend shows.
struct Layout {
    // Times in model units; the pixel fields below are derived from them and from the number of
    // rows by layoutOf.
    double from = 0, horizon = 1;  // the window drawn
    bool flow = true;              // the starved and blocked strips drawn
    int rows = 1;
    double rowHeight = 34, barHeight = 20, labelSize = 13;
    int labelEvery = 1;  // lanes thin down for many members: a label every k-th
    // Set when rows are under 20 pixels high, which happens above 70 members. Bars then lose their
    // rounded corners and the tick labels are repeated above the plot.
    bool dense = false;
    double left = 0, plotWidth = 760, top = 72, plotHeight = 0, width = 0, height = 0, legendTop = 0;
    // A sorted set, so it also fixes the order of the legend and which name wins a contested
    // colour slot.
    std::set<std::string> names;  // the breaks that appear
    std::map<std::string, const char*> colours;
    bool anyPushed = false, anyInstant = false, anyStarved = false, anyBlocked = false;
    bool warmup = false;
    // Maps model time to a pixel column, pinning times outside the window to its edges, which is
    // what clips bars. With left 69 and a window of 0 to 100, time 50 gives 69 + 760 * 0.5 = 449.
    // It needs horizon above from, which layoutOf checks before anything calls this.
    double x(double t) const { return left + plotWidth * (std::clamp(t, from, horizon) - from) / (horizon - from); }
};

// Reads g.flow and g.horizon, so layoutOf must set them first. It records the break name of each
// entry whether or not the entry lies in the window, so entryMark's lookup with at() always finds
// a colour.
void findMarks(const RunSummary& summary, Layout& g) {
    for (const MemberSummary& m : summary.members) {
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            g.names.insert(summary.breakName(e.breakRank));
            g.anyPushed = g.anyPushed || pushedBack(m.schedule, i);
            // Compares truncated times: a stop from 12.25 to 12.75 has both events at 12 and so
            // counts as zero-length.
            g.anyInstant =
                g.anyInstant || (std::trunc(e.end) <= std::trunc(e.start) && std::trunc(e.start) < g.horizon);
        }
        if (g.flow)
            for (const LaneSpan& l : m.lane) (l.blocked ? g.anyBlocked : g.anyStarved) = true;
    }
    g.colours = coloursByName(g.names);
}

Layout layoutOf(const RunSummary& summary, const GanttWindow& window) {
    Layout g;
    g.horizon = window.to.value_or(horizonOf(summary));
    // A negative start is raised to 0, where model time begins.
    g.from = std::max(0.0, window.from.value_or(0));
    g.flow = window.flow;
    // Negating the comparison also refuses a horizon that is NaN, which a plain less-or-equal test
    // would let through.
    if (!(g.horizon > g.from))
        throw std::runtime_error("the Gantt chart's window " + formatNumber(g.from) + " to " + formatNumber(g.horizon) +
                                 " holds no time: give --gantt-from below --gantt-to and the run's end");
    // Starting at 6 keeps a minimum label margin when names are short or there are no members.
    std::size_t longestName = 6;
    for (const MemberSummary& m : summary.members) longestName = std::max(longestName, m.name.size());
    // At least one row, so an empty chart still has space for its message.
    g.rows = std::max<int>(1, static_cast<int>(summary.members.size()));
    // Labels keep 12 pixels apart.
    g.rowHeight = g.rows <= 20 ? 34 : std::max(3.0, std::min(34.0, 1400.0 / g.rows));
    // Worked sizes: 100 members give rows of 14, bars of 10.5, text of 11.2 and a label on each
    // row. 400 members give rows of 3.5, bars of 2.625, text of 9 and a label on every 4th row.
    g.barHeight = g.rowHeight >= 20 ? 20 : std::max(2.0, g.rowHeight * 0.75);
    g.labelEvery = std::max(1, static_cast<int>(std::ceil(12.0 / g.rowHeight)));
    g.labelSize = std::min(13.0, std::max(9.0, g.rowHeight * 0.8));
    g.dense = g.rowHeight < 20;
    // The margin grows with the longest name up to 40 bytes, so one very long name cannot push the
    // plot far to the right. A 10-letter name gives 24 + 75 = 99 pixels.
    g.left = 24 + 7.5 * static_cast<double>(std::min<std::size_t>(longestName, 40));
    // Dense charts get 24 pixels more at the top for the second line of tick labels.
    g.top = g.dense ? 96 : 72;
    g.plotHeight = g.rowHeight * g.rows;
    g.width = g.left + g.plotWidth + 120;
    // Must run before the legend is counted, since it fills the names and the flags that the count
    // reads.
    findMarks(summary, g);
    // The warm-up is shaded only when it ends strictly inside the window.
    g.warmup = summary.warmup > g.from && summary.warmup < g.horizon;
    // This count has to match the slots that legend() takes, because the image height is derived
    // from it. A new legend entry needs a term here, or its row may fall below the edge.
    const std::size_t legendItems = g.names.size() + (g.anyPushed ? 1 : 0) + (g.warmup ? 1 : 0) +
                                    (g.anyInstant ? 1 : 0) + (g.anyStarved ? 1 : 0) + (g.anyBlocked ? 1 : 0);
    g.legendTop = g.top + g.plotHeight + 56;
    // Three items to a row: 7 items need 3 rows, so 72 pixels. With no items one row is still
    // reserved.
    const double legendRows = std::ceil(static_cast<double>(legendItems) / 3.0);
    g.height = g.legendTop + 24 * std::max(1.0, legendRows) + 16;
    return g;
}

std::string heading(const RunSummary& summary, const Layout& g, const std::string& title) {
    // The svg element opened here stays open; ganttSvg closes it after the legend.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(g.width) + "\" height=\"" +
                      num(g.height) + "\" viewBox=\"0 0 " + num(g.width) + " " + num(g.height) +
                      "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"13\">\n";
    // Pushed-back intervals are hatched over their break's colour.
    svg +=
        "<defs><pattern id=\"pushed\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"3\" height=\"6\" fill=\"#ffffff\" "
        "fill-opacity=\"0.55\"/></pattern></defs>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + num(g.left) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"#222\">" +
           xmlEscape(title) + "</text>\n";
    std::string subtitle =
        "Down intervals per member, model time " + formatNumber(g.from) + " to " + formatNumber(g.horizon);
    // This follows the run's warm-up and not g.warmup, so the note appears even when the window
    // leaves the shading out.
    if (summary.warmup > 0) subtitle += " (the reports count from the warm-up at " + formatNumber(summary.warmup) + ")";
    if (summary.members.size() > 1) subtitle += ", " + std::to_string(summary.members.size()) + " members";
    svg += "<text x=\"" + num(g.left) + "\" y=\"50\" fill=\"#666\">" + xmlEscape(subtitle) + "</text>\n";
    return svg;
}

// The row bands, the warm-up (shaded, and named above the plot) and the
// time axis (also above the plot when it is tall).
std::string plotFrame(const RunSummary& summary, const Layout& g) {
    std::string svg;
    // Shades the odd rows counted from 0. The bands come first so that grid lines and bars are
    // painted over them.
    for (int r = 1; r < g.rows; r += 2)
        svg += "<rect x=\"" + num(g.left) + "\" y=\"" + num(g.top + g.rowHeight * r) + "\" width=\"" +
               num(g.plotWidth) + "\" height=\"" + num(g.rowHeight) + "\" fill=\"#f4f6f8\"/>\n";
    if (g.warmup) {
        svg += "<rect x=\"" + num(g.left) + "\" y=\"" + num(g.top) + "\" width=\"" + num(g.x(summary.warmup) - g.left) +
               "\" height=\"" + num(g.plotHeight) + "\" fill=\"#8a8f96\" fill-opacity=\"0.18\"><title>warm-up, 0 to " +
               formatNumber(summary.warmup) + "</title></rect>\n";
        svg += "<text x=\"" + num((g.left + g.x(summary.warmup)) / 2) + "\" y=\"" + num(g.top - 6) +
               "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#555\">warm-up</text>\n";
    }
    const double step = svg::tickStep(g.horizon - g.from);
    const double axisY = g.top + g.plotHeight;
    // Starts at the first multiple of step inside the window: from 30 with step 20 gives 40. The
    // 1e-9 slack at both ends keeps a tick that lies on the edge when the division or the repeated
    // adding is off by a rounding error.
    for (double t = std::ceil(g.from / step - 1e-9) * step; t <= g.horizon + step * 1e-9; t += step) {
        const double tx = g.x(t);
        svg += "<line x1=\"" + num(tx) + "\" y1=\"" + num(g.top) + "\" x2=\"" + num(tx) + "\" y2=\"" + num(axisY + 5) +
               "\" stroke=\"#d0d4d8\" stroke-width=\"1\"/>\n";
        svg += "<text x=\"" + num(tx) + "\" y=\"" + num(axisY + 20) + "\" text-anchor=\"middle\" fill=\"#444\">" +
               formatNumber(t) + "</text>\n";
        if (g.dense)
            svg += "<text x=\"" + num(tx) + "\" y=\"" + num(g.top - 20) + "\" text-anchor=\"middle\" fill=\"#444\">" +
                   formatNumber(t) + "</text>\n";
    }
    svg += "<line x1=\"" + num(g.left) + "\" y1=\"" + num(axisY) + "\" x2=\"" + num(g.left + g.plotWidth) + "\" y2=\"" +
           num(axisY) + "\" stroke=\"#555\" stroke-width=\"1\"/>\n";
    svg += "<text x=\"" + num(g.left + g.plotWidth / 2) + "\" y=\"" + num(axisY + 40) +
           "\" text-anchor=\"middle\" fill=\"#444\">model time</text>\n";
    return svg;
}

// Pixels p to q of a lane's strip, s starved and b blocked in them:
// solid where they are wholly one, else one band of the larger, as opaque
// as the share of their time the two take.
std::string flowBand(const MemberSummary& m, const Layout& g, double barY, int p, int q, double s, double b,
                     bool mixed) {
    // Must be the same pixel width as in laneStrips, since p and q are column numbers counted
    // there.
    const double perPixel = (g.horizon - g.from) / std::max(1, static_cast<int>(g.plotWidth));
    const double from = g.from + p * perPixel, to = std::min(g.horizon, g.from + q * perPixel);
    // A tie counts as starved.
    const bool mostlyBlocked = b > s;
    std::string title = m.name + ": ";
    if (!mixed) {
        title += std::string(mostlyBlocked ? "blocked " : "starved ") + formatNumber(from) + " to " + formatNumber(to);
    } else {
        title += std::string(mostlyBlocked ? "mostly blocked" : "mostly starved") + " from " + formatNumber(from) +
                 " to " + formatNumber(to) + ": " + files::shareText(s / (to - from)) + " starved, " +
                 files::shareText(b / (to - from)) + " blocked, in many short stretches";
    }
    // The floor of 0.25 keeps sparse bands visible. Over 4 units, 1 starved and 2 blocked give
    // 0.75 in the blocked colour, while 0.4 in total would give 0.1 and is raised to 0.25.
    const double opacity = mixed ? std::clamp((s + b) / (to - from), 0.25, 1.0) : 1.0;
    // The strip takes the lower 30 percent of the bar height, the part entryMark leaves free: with
    // bars of 20, the stop gets 14 and the strip 6. At least one pixel of width is drawn.
    return "<rect x=\"" + num(g.x(from)) + "\" y=\"" + num(barY + g.barHeight * 0.7) + "\" width=\"" +
           num(std::max(1.0, g.x(to) - g.x(from))) + "\" height=\"" + num(g.barHeight * 0.3) + "\" fill=\"" +
           (mostlyBlocked ? blockedColour : starvedColour) + "\"" +
           (mixed ? " fill-opacity=\"" + num(opacity) + "\"" : std::string()) + "><title>" + xmlEscape(title) +
           "</title></rect>\n";
}

// Starved and blocked time: a thin strip along the foot of the lane.
std::string laneStrips(const MemberSummary& m, const Layout& g, double barY) {
    if (!g.flow || m.lane.empty()) return {};
    // The time starved and blocked in each pixel column of the window.
    const int pixels = std::max(1, static_cast<int>(g.plotWidth));
    // Binning by column limits the output to at most one band per pixel, however many spans the
    // lane holds.
    const double perPixel = (g.horizon - g.from) / pixels;
    std::vector<double> starved(pixels, 0.0), blocked(pixels, 0.0);
    for (const LaneSpan& l : m.lane) {
        double a = std::max(l.start, g.from);
        const double b = std::min(l.end, g.horizon);
        std::vector<double>& bins = l.blocked ? blocked : starved;
        // Shares a span out over the columns it crosses, moving a forward to each column's edge.
        // With columns one unit wide from 0, a span of 2.5 to 4.25 adds 0.5, 1 and 0.25 to columns
        // 2, 3 and 4. A span outside the window has a at or past b and adds nothing.
        for (int p = std::min(pixels - 1, static_cast<int>((a - g.from) / perPixel)); a < b && p < pixels; ++p) {
            const double edge = std::min(b, g.from + (p + 1) * perPixel);
            bins[p] += std::max(0.0, edge - a);
            a = edge;
        }
    }
    // Runs of pixels alike: wholly starved, wholly blocked, or touched by
    // strips closer than a pixel, which make one band.
    auto kindOf = [&](int p) {
        // Asking for 99 percent instead of the whole column lets rounding in the sums, or a tiny
        // gap, pass without breaking up a solid strip.
        if (starved[p] >= 0.99 * perPixel) return 1;
        if (blocked[p] >= 0.99 * perPixel) return 2;
        return starved[p] + blocked[p] > 0 ? 3 : 0;
    };
    std::string svg;
    // The header has no step because p jumps to q, the end of the run. Column kinds 0, 1, 1, 3
    // give a solid band over columns 1 and 2 and a mixed one over column 3.
    for (int p = 0; p < pixels;) {
        const int kind = kindOf(p);
        int q = p + 1;
        double s = starved[p], b = blocked[p];
        // Both sums grow over the run, since flowBand needs the totals for its shares and opacity.
        for (; q < pixels && kindOf(q) == kind; ++q) s += starved[q], b += blocked[q];
        if (kind != 0) svg += flowBand(m, g, barY, p, q, s, b, kind == 3);
        p = q;
    }
    return svg;
}

// One schedule entry of a member: a bar, hatched when pushed back, or a
// small mark above the lane for a stop that ends where it starts (it takes
// no time but happened).
std::string entryMark(const RunSummary& summary, const MemberSummary& m, std::size_t i, const Layout& g, double barY) {
    const ScheduleEntry& e = m.schedule[i];
    const double start = std::trunc(e.start), end = std::trunc(e.end);
    // A stop that ends just where the window starts is left out, but a zero-length one at that
    // point is kept. With from 10, a stop of 5 to 10 is skipped and one of 10 to 10 is drawn.
    if (start >= g.horizon || (end < g.from || (end == g.from && end > start))) return {};
    const std::string name = summary.breakName(e.breakRank);
    const char* colour = g.colours.at(name);
    if (end <= start) {
        const double mx = g.x(start), my = barY;
        return "<path d=\"M" + num(mx - 4) + " " + num(my - 1) + " L" + num(mx + 4) + " " + num(my - 1) + " L" +
               num(mx) + " " + num(my + 6) + " Z\" fill=\"" + colour +
               "\" stroke=\"#1f2328\" stroke-width=\"0.8\"><title>" +
               xmlEscape(m.name + ": " + name + ", a zero-length stop at " + exactTime(e.start) +
                         (e.end != e.start ? " to " + exactTime(e.end) : "")) +
               "</title></path>\n";
    }
    const bool pushed = pushedBack(m.schedule, i);
    // The minimum of 1.5 pixels keeps a short stop visible in a long run.
    const double bx = g.x(start), bw = std::max(1.5, g.x(end) - bx);
    // Kept as a string because the hatching must lie on exactly the same rectangle. The height is
    // reduced for a member with lane data even when the strips are switched off.
    const std::string box = "x=\"" + num(bx) + "\" y=\"" + num(barY) + "\" width=\"" + num(bw) + "\" height=\"" +
                            num(g.barHeight * (m.lane.empty() ? 1 : 0.7)) + "\"";
    std::string svg = "<rect " + box + (g.dense ? "" : " rx=\"2\"") + " fill=\"" + colour + "\"";
    if (pushed) svg += " stroke=\"#1f2328\" stroke-width=\"" + std::string(g.dense ? "0.6" : "1.2") + "\"";
    // The tooltip gives the stop's full times and length, not the part clipped to the window.
    svg += "><title>" +
           xmlEscape(m.name + ": " + name + ", down " + exactTime(e.start) + " to " + exactTime(e.end) + ", " +
                     formatNumber(end - start) + " down" + (end > g.horizon ? " (past the run's end)" : "") +
                     (pushed ? ", pushed back" : "")) +
           "</title></rect>\n";
    // The hatch ignores the pointer, so hovering still reaches the coloured bar below and its
    // tooltip. The pattern it refers to is defined in heading().
    if (pushed) svg += "<rect " + box + " fill=\"url(#pushed)\" pointer-events=\"none\"/>\n";
    return svg;
}

// A member's lane: its label, strips and entries, and its share up at the
// row's end, net of the warm-up.
std::string memberLane(const RunSummary& summary, int r, const Layout& g) {
    const MemberSummary& m = summary.members[r];
    const double rowY = g.top + g.rowHeight * r;
    const bool labelled = r % g.labelEvery == 0;
    // SVG places text by its baseline, so it is lowered by about a third of the font size to look
    // centred in the row.
    const std::string textY = num(rowY + g.rowHeight / 2 + g.labelSize * 0.35);
    std::string svg;
    if (labelled)
        svg += "<text x=\"" + num(g.left - 10) + "\" y=\"" + textY + "\" text-anchor=\"end\" font-size=\"" +
               num(g.labelSize) + "\" fill=\"#222\">" + xmlEscape(m.name) + "</text>\n";
    const double barY = rowY + (g.rowHeight - g.barHeight) / 2;
    // Strips go in before the entries, so the stop marks are painted on top.
    svg += laneStrips(m, g, barY);
    for (std::size_t i = 0; i < m.schedule.size(); ++i) svg += entryMark(summary, m, i, g, barY);
    if (m.statistics && labelled) {
        const double from = std::max(g.from, summary.warmup);
        // Overlapping stops count once here. With a window of 0 to 100, a warm-up of 20 and stops
        // of 30 to 40 and 35 to 50, 20 of 80 units are down and the share up is 0.75.
        const double up = 1 - downBetween(m.schedule, from, g.horizon) / (g.horizon - from);
        svg += "<text x=\"" + num(g.left + g.plotWidth + 12) + "\" y=\"" + textY + "\" font-size=\"" +
               num(g.labelSize) + "\" fill=\"#444\"><title>" +
               xmlEscape(g.warmup ? "after the warm-up (" + formatNumber(summary.warmup) + " to " +
                                        formatNumber(g.horizon) + ")"
                                  : formatNumber(from) + " to " + formatNumber(g.horizon)) +
               "</title>" + files::shareText(up) + " up</text>\n";
    }
    return svg;
}

// Legend: one swatch per break that appears, then the marks, three to a
// row.
std::string legend(const RunSummary& summary, const Layout& g) {
    std::string svg;
    int i = 0;
    double lx = 0, ly = 0;
    // Moves lx and ly to the next free place, so it must be called once before each swatch and its
    // label. The fifth item has i = 4 and lands in the second column of the second row.
    auto slot = [&] {
        lx = g.left + (i % 3) * 260.0;
        ly = g.legendTop + 24 * (i / 3);
        ++i;
    };
    // The text goes in as markup, unescaped, so names from the model must pass through xmlEscape
    // first, as the break names do.
    auto label = [&](const std::string& text) {
        svg += "<text x=\"" + num(lx + 20) + "\" y=\"" + num(ly) + "\" fill=\"#222\">" + text + "</text>\n";
    };
    for (const std::string& name : g.names) {
        slot();
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\" rx=\"2\" fill=\"" +
               g.colours.at(name) + "\"/>\n";
        label(xmlEscape(name));
    }
    if (g.anyInstant) {
        slot();
        svg += "<path d=\"M" + num(lx + 3) + " " + num(ly - 9) + " L" + num(lx + 11) + " " + num(ly - 9) + " L" +
               num(lx + 7) + " " + num(ly - 2) + " Z\" fill=\"#8a8f96\" stroke=\"#1f2328\" stroke-width=\"0.8\"/>\n";
        label("zero-length stop");
    }
    // The flags were set by findMarks only if the strips are on, so both items vanish from the
    // legend when they are switched off.
    for (const auto& [shown, colour, text] : {std::tuple{g.anyStarved, starvedColour, "starved (waiting for a part)"},
                                              std::tuple{g.anyBlocked, blockedColour, "blocked (holding a part)"}}) {
        if (!shown) continue;
        slot();
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 5) + "\" width=\"14\" height=\"6\" fill=\"" +
               std::string(colour) + "\"/>\n";
        label(text);
    }
    if (g.anyPushed) {
        slot();
        const std::string box = "x=\"" + num(lx) + "\" y=\"" + num(ly - 11) + "\" width=\"14\" height=\"14\"";
        svg += "<rect " + box + " fill=\"#8a8f96\" stroke=\"#1f2328\" stroke-width=\"1.2\"/>\n";
        svg += "<rect " + box + " fill=\"url(#pushed)\"/>\n";
        label("pushed back by an overlap");
    }
    if (g.warmup) {
        slot();
        svg += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 11) +
               "\" width=\"14\" height=\"14\" fill=\"#8a8f96\" fill-opacity=\"0.3\"/>\n";
        label("warm-up (0 to " + formatNumber(summary.warmup) + ")");
    }
    return svg;
}

}  // namespace

std::string ganttSvg(const RunSummary& run, const std::string& title, const GanttWindow& window) {
    // A lane per Machine (and per member of the breaks that is no station),
    // in line order; the other stations have no down time to show.
    RunSummary summary = run;
    // Filters a copy, leaving the caller's summary as it was. This has to come before layoutOf,
    // because rows, label margin and legend are all worked out from the members that remain. A
    // member with an empty kind is kept.
    std::erase_if(summary.members, [](const MemberSummary& m) { return !m.kind.empty() && m.kind != "Machine"; });
    const Layout g = layoutOf(summary, window);
    std::string svg = heading(summary, g, title) + plotFrame(summary, g);
    for (int r = 0; r < static_cast<int>(summary.members.size()); ++r) svg += memberLane(summary, r, g);
    // Centred in the single row that layoutOf reserves when no member is left.
    if (summary.members.empty())
        svg += "<text x=\"" + num(g.left + g.plotWidth / 2) + "\" y=\"" + num(g.top + g.rowHeight / 2 + 4.5) +
               "\" text-anchor=\"middle\" fill=\"#888\">no members with breaks</text>\n";
    svg += legend(summary, g) + "</svg>\n";
    return svg;
}

}  // namespace kavrin::cli
