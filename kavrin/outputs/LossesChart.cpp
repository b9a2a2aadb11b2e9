/*
 * Draws an experiment's losses as one SVG text: a panel for each measure, stacked downwards, with
 * a legend at the foot. lossesChartSvg builds the loss table once and hands it to panel for each
 * measure. There the bars are picked and sorted first, the vertical scale is derived from them,
 * and then frame, bars and dashed line are appended in that order, because later SVG shapes cover
 * earlier ones. The panels work on pointers into the table, so it has to stay alive and unchanged
 * until the last one is drawn.
 */
#include "kavrin/outputs/LossesChart.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "kavrin/experiment/Losses.h"
#include "kavrin/files/NumberText.h"
#include "kavrin/outputs/SvgStyle.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

namespace {

namespace ex = kavrin::experiment;
using svg::num;

// A panel takes panelHeight + gap = 370 downwards, so panel tops lie at 110, 480, 850 and so on.
// The gap has to hold the bar labels, 18 and 34 below a panel, and the next panel's title, 14
// above its top.
constexpr double left = 110, plotWidth = 720, right = 70, panelHeight = 240, gap = 130, top = 110;

// One measure's bars: its single breaks by size of loss, then "all".
struct PanelBars {
    // bars holds the singles in the same order with the all-breaks loss behind them, so an index
    // below singles.size() means the same loss in both.
    std::vector<const ex::Loss*> singles, bars;
    // Stays null when the measure has no all-breaks entry; the panel then shows the singles alone.
    const ex::Loss* all = nullptr;
};

PanelBars barsOf(const ex::LossTable& t, std::size_t m) {
    PanelBars p;
    for (const ex::Loss& l : t.entries)
        if (l.measure != m)
            continue;
        else if (l.breakName == ex::kAllBreaks)
            p.all = &l;
        else
            p.singles.push_back(&l);
    // Sorted by magnitude, so a loss of -5 stands before one of 3. A missing mean counts as 0, and
    // equal losses keep their order in the table.
    std::stable_sort(p.singles.begin(), p.singles.end(), [](const ex::Loss* a, const ex::Loss* b) {
        return std::fabs(a->mean.value_or(0)) > std::fabs(b->mean.value_or(0));
    });
    // The all-breaks bar is added after the sort, so it stands last whatever its size.
    p.bars = p.singles;
    if (p.all) p.bars.push_back(p.all);
    return p;
}

// The vertical scale of a panel whose top is at y0: every bar and interval
// fits, with a margin, and 0 is always inside.
struct LossScale {
    // Starting both ends at 0 is what keeps 0 on the scale: scaleOf only moves low down and high
    // up.
    double low = 0, high = 0, y0 = 0;
    // SVG's y grows downwards, so high falls on y0 and low on y0 + 240. With low 0, high 108 and
    // y0 110, the value 54 lands at 230. The division needs high > low, which scaleOf sees to.
    double y(double v) const { return y0 + panelHeight - panelHeight * (v - low) / (high - low); }
};

LossScale scaleOf(const std::vector<const ex::Loss*>& bars, double y0) {
    LossScale s;
    s.y0 = y0;
    for (const ex::Loss* l : bars) {
        const double mean = l->mean.value_or(0), half = l->halfWidth.value_or(0);
        s.low = std::min(s.low, mean - half), s.high = std::max(s.high, mean + half);
    }
    // With no bars, or with all of them at 0, the range would be 0 and y() would divide by it; a
    // range of 1 stands in.
    if (!(s.high - s.low > 0)) s.high = s.low + 1;
    // The margin goes below only when something is negative, so bars that are all positive stand
    // on the panel's lower edge. A range of 0 to 100 becomes 0 to 108; -50 to 100 becomes -62 to
    // 112.
    const double pad = (s.high - s.low) * 0.08;
    s.high += pad;
    if (s.low < 0) s.low -= pad;
    return s;
}

// The panel's title, grid, axis title and zero line.
std::string panelFrame(const ex::ExperimentResult& r, std::size_t m, const LossScale& s) {
    const double y0 = s.y0;
    std::string out = "<text x=\"" + num(left) + "\" y=\"" + num(y0 - 14) +
                      "\" font-size=\"15\" font-weight=\"bold\" fill=\"" + svg::textColour + "\">" +
                      xmlEscape(r.measures[m]) + ": loss without each break - " + xmlEscape(r.losses->base) +
                      "</text>\n";
    const double step = svg::tickStep(s.high - s.low, 5);
    // Begins at the first multiple of step inside the scale: with step 20 and a scale of -62 to
    // 112 the ticks run from -60 to 100. The small slack keeps a tick on the upper edge that
    // repeated addition has carried just past it.
    for (double v = std::ceil(s.low / step) * step; v <= s.high + step * 1e-9; v += step) {
        out += "<line x1=\"" + num(left - 5) + "\" y1=\"" + num(s.y(v)) + "\" x2=\"" + num(left + plotWidth) +
               "\" y2=\"" + num(s.y(v)) + "\" stroke=\"" + svg::gridColour + "\" stroke-width=\"1\"/>\n";
        // Stepping up from a negative start can leave a tiny remainder or a negative zero at the
        // zero tick; it is labelled as plain 0.
        out += "<text x=\"" + num(left - 9) + "\" y=\"" + num(s.y(v) + 4) +
               "\" text-anchor=\"end\" font-size=\"11\" fill=\"#444\">" +
               readableNumber(std::fabs(v) < step * 1e-9 ? 0 : v) + "</text>\n";
    }
    // The axis title: the measure, as the model names it.
    out += "<text transform=\"translate(" + num(left - 78) + "," + num(y0 + panelHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\" fill=\"#444\">loss of " + xmlEscape(r.measures[m]) +
           "</text>\n";
    // Drawn after the grid so that it covers the grid line at 0.
    out += "<line x1=\"" + num(left) + "\" y1=\"" + num(s.y(0)) + "\" x2=\"" + num(left + plotWidth) + "\" y2=\"" +
           num(s.y(0)) + "\" stroke=\"" + svg::axisColour + "\" stroke-width=\"1.2\"/>\n";
    return out;
}

// One loss's bar centred at cx, with its interval and its two labels.
std::string lossBar(const ex::Loss& l, bool isAll, double cx, double barWidth, const LossScale& s) {
    const double mean = l.mean.value_or(0);
    // A rectangle needs its upper edge and a height that is not negative, so a positive bar runs
    // from its mean down to 0 and a negative one from 0 down to its mean.
    const double y1 = s.y(std::max(mean, 0.0)), y2 = s.y(std::min(mean, 0.0));
    // "holds 0" is drawn hollow, whatever the bar's colour.
    const char* colour = isAll ? svg::palette[2] : svg::palette[0];
    const bool solid = l.excludesZero();
    // A height of at least 0.5 keeps a loss of 0 visible, since SVG does not render a rectangle of
    // height 0.
    std::string out =
        "<rect x=\"" + num(cx - barWidth / 2) + "\" y=\"" + num(y1) + "\" width=\"" + num(barWidth) + "\" height=\"" +
        num(std::max(y2 - y1, 0.5)) + "\" fill=\"" + (solid ? colour : "#ffffff") + "\" stroke=\"" + colour +
        "\" stroke-width=\"2\"><title>" + xmlEscape(l.breakName) + ": " + readableNumber(mean) +
        (l.halfWidth
             ? ", interval " + readableNumber(mean - *l.halfWidth) + " to " + readableNumber(mean + *l.halfWidth)
             : std::string()) +
        "</title></rect>\n";
    if (l.halfWidth) {
        const double a = s.y(mean - *l.halfWidth), b = s.y(mean + *l.halfWidth);
        out += "<line x1=\"" + num(cx) + "\" y1=\"" + num(a) + "\" x2=\"" + num(cx) + "\" y2=\"" + num(b) +
               "\" stroke=\"#222\" stroke-width=\"1.5\"/>\n";
        for (double e : {a, b})
            out += "<line x1=\"" + num(cx - 7) + "\" y1=\"" + num(e) + "\" x2=\"" + num(cx + 7) + "\" y2=\"" + num(e) +
                   "\" stroke=\"#222\" stroke-width=\"1.5\"/>\n";
    }
    // Both labels are placed from the panel's lower edge, not the bar's, so they line up across
    // positive and negative bars.
    out += "<text x=\"" + num(cx) + "\" y=\"" + num(s.y0 + panelHeight + 18) +
           "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#222\">" + xmlEscape(l.breakName) + "</text>\n";
    out += "<text x=\"" + num(cx) + "\" y=\"" + num(s.y0 + panelHeight + 34) +
           "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#444\">" + readableNumber(mean) + "</text>\n";
    return out;
}

// The panel of one measure: its losses (singles, then all) from entries,
// and the running sum of the singles as a dashed line.
std::string panel(const ex::ExperimentResult& r, const ex::LossTable& t, std::size_t m, double y0) {
    const PanelBars p = barsOf(t, m);
    const LossScale s = scaleOf(p.bars, y0);
    std::string out = panelFrame(r, m, s);

    // Each bar is centred in an equal slot: 4 bars give slots of 180 and the full bar width of 80,
    // 10 bars give slots of 72 and a width of 43.2. The minimum of 1 avoids dividing by zero for a
    // measure without losses.
    const double slot = plotWidth / static_cast<double>(std::max<std::size_t>(p.bars.size(), 1));
    const double barWidth = std::min(80.0, slot * 0.6);
    const double sum = std::accumulate(p.singles.begin(), p.singles.end(), 0.0,
                                       [](double a, const ex::Loss* l) { return a + l->mean.value_or(0); });
    std::string cumulative;
    double running = 0;
    for (std::size_t i = 0; i < p.bars.size(); ++i) {
        const ex::Loss& l = *p.bars[i];
        const double cx = left + slot * (static_cast<double>(i) + 0.5);
        const bool isAll = &l == p.all;
        out += lossBar(l, isAll, cx, barWidth, s);
        // The all-breaks loss stays out of the running sum. Singles of 5, 3 and -1 give points at
        // 5, 8 and 7. When the singles add up to exactly 0, the line and its label are left out.
        if (!isAll && sum != 0) {
            running += l.mean.value_or(0);
            cumulative += num(cx) + "," + num(s.y(running)) + " ";
        }
    }
    if (!cumulative.empty()) {
        cumulative.pop_back();
        out += "<polyline fill=\"none\" stroke=\"" + std::string(svg::palette[1]) +
               "\" stroke-width=\"2\" stroke-dasharray=\"6 3\" points=\"" + cumulative + "\"/>\n";
        // The centre of the last single's slot, where the line ends. A non-empty line means there
        // is at least one single; 3 singles among 4 bars give 110 + 180 * 2.5 = 560.
        const double lastX = left + slot * (static_cast<double>(p.singles.size()) - 0.5);
        out += "<text x=\"" + num(lastX + 8) + "\" y=\"" + num(s.y(sum) - 6) + "\" font-size=\"11\" fill=\"" +
               svg::palette[1] + "\">sum " + readableNumber(sum) + "</text>\n";
    }
    return out;
}

}  // namespace

std::string lossesChartSvg(const ex::ExperimentResult& r) {
    const ex::LossTable t = ex::lossesOf(r);
    const std::size_t panels = r.measures.size();
    const double width = left + plotWidth + right;
    // Two panels give 110 + 740 + 20 = 870. The legend is placed from the bottom, so it follows
    // the number of panels.
    const double height = top + (panelHeight + gap) * static_cast<double>(panels) + 20;
    std::string out = svg::open(width, height);
    out += svg::heading(left, "Loss by cause: " + r.modelFile,
                        "each break switched off in " + r.losses->base + ", " + std::to_string(r.replications()) +
                            " replications paired; intervals at " + files::confidenceText(t.confidence) +
                            " (Bonferroni over " + std::to_string(t.losses) + "); hollow: holds 0");
    for (std::size_t m = 0; m < panels; ++m) out += panel(r, t, m, top + (panelHeight + gap) * static_cast<double>(m));
    // Legend.
    const double ly = height - 16;
    // The legend repeats the palette indices by hand: 0 for a single break, 2 for all breaks, 1
    // for the dashed sum. They must change together with those in lossBar and panel.
    out += "<rect x=\"" + num(left) + "\" y=\"" + num(ly - 10) + "\" width=\"14\" height=\"10\" fill=\"" +
           svg::palette[0] + "\"/><text x=\"" + num(left + 20) + "\" y=\"" + num(ly) +
           "\" fill=\"#222\">one break, largest first</text>\n";
    out += "<rect x=\"" + num(left + 210) + "\" y=\"" + num(ly - 10) + "\" width=\"14\" height=\"10\" fill=\"" +
           svg::palette[2] + "\"/><text x=\"" + num(left + 230) + "\" y=\"" + num(ly) +
           "\" fill=\"#222\">all breaks at once</text>\n";
    out += "<line x1=\"" + num(left + 390) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" + num(left + 414) + "\" y2=\"" +
           num(ly - 4) + "\" stroke=\"" + svg::palette[1] +
           "\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/><text x=\"" + num(left + 420) + "\" y=\"" + num(ly) +
           "\" fill=\"#222\">sum of the single losses so far</text>\n";
    out += "</svg>\n";
    return out;
}

}  // namespace kavrin::cli
