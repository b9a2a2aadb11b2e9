#include "kavrin/outputs/ExperimentChart.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "kavrin/experiment/Comparison.h"
#include "kavrin/experiment/Statistics.h"
#include "kavrin/files/PrintableText.h"
#include "kavrin/outputs/SvgStyle.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

namespace {

namespace ex = kavrin::experiment;
using svg::num;

// A name cut to fit a caption.
std::string shortName(const std::string& name, std::size_t most) {
    const std::string text = files::printableText(name);
    return text.size() <= most ? text : text.substr(0, most - 3) + "...";
}

// One row of a plot: a point with its interval, if it has one; hollow
// (and its interval dashed) where the interval holds 0.
struct Item {
    std::string label;
    std::optional<double> mean, halfWidth;
    const char* colour;
    std::string note;  // after the figures
    bool hollow = false;
};

// A scenario's name in lines of at most `most` characters, broken at
// spaces where it can be; two lines at most, the second cut.
std::vector<std::string> wrapped(const std::string& name, std::size_t most) {
    const std::string text = files::printableText(name);
    if (text.size() <= most) return {text};
    std::size_t cut = text.rfind(' ', most);
    if (cut == std::string::npos || cut < most / 2) cut = most;
    std::string rest = text.substr(cut);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return {text.substr(0, cut), shortName(rest, most)};
}

constexpr std::size_t kLabelLine = 34;  // characters of a label's line
constexpr double kCharWidth = 7.2;      // of the 13 px labels, about

constexpr double rowHeight = 28, plotTop = 24, axisHeight = 34;

// The horizontal scale of a plot at x, width w: every point and interval
// fits, with a margin; zero keeps 0 inside.
struct PlotScale {
    double x = 0, w = 0, low = 0, high = 0;
    double px(double v) const { return x + w * (v - low) / (high - low); }
};

PlotScale scaleOf(const std::vector<Item>& items, double x, double w, bool zero) {
    double low = zero ? 0 : INFINITY, high = zero ? 0 : -INFINITY;
    for (const Item& i : items) {
        if (!i.mean) continue;
        const double h = i.halfWidth.value_or(0);
        low = std::min(low, *i.mean - h);
        high = std::max(high, *i.mean + h);
    }
    if (!std::isfinite(low)) low = 0, high = 1;
    if (high - low <= 0) {
        const double pad = std::fabs(high) > 0 ? std::fabs(high) * 0.1 : 1;
        low -= pad, high += pad;
    }
    const double pad = (high - low) * 0.08;
    low -= pad, high += pad;
    return {x, w, low, high};
}

// The plot's grid and ticks between top and bottom, its axis and title,
// and the lines at the reference and at 0.
std::string plotFrame(const PlotScale& s, double top, double bottom, bool zero, const std::string& axisTitle,
                      std::optional<double> reference) {
    const double x = s.x, w = s.w;
    std::string out;
    const double step = svg::tickStep(s.high - s.low, 5);
    for (double t = std::ceil(s.low / step) * step; t <= s.high + step * 1e-9; t += step) {
        const double tx = s.px(t);
        out += "<line x1=\"" + num(tx) + "\" y1=\"" + num(top) + "\" x2=\"" + num(tx) + "\" y2=\"" + num(bottom + 5) +
               "\" stroke=\"" + svg::gridColour + "\" stroke-width=\"1\"/>\n";
        out += "<text x=\"" + num(tx) + "\" y=\"" + num(bottom + 20) +
               "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#444\">" +
               readableNumber(std::fabs(t) < step * 1e-9 ? 0 : t) + "</text>\n";
    }
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(bottom) + "\" x2=\"" + num(x + w) + "\" y2=\"" + num(bottom) +
           "\" stroke=\"" + svg::axisColour + "\" stroke-width=\"1\"/>\n";
    out += "<text x=\"" + num(x + w / 2) + "\" y=\"" + num(bottom + 36) +
           "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#333\">" + xmlEscape(axisTitle) + "</text>\n";
    // The base's mean, so that every panel shows where the base stands.
    if (reference)
        out += "<line x1=\"" + num(s.px(*reference)) + "\" y1=\"" + num(top - 4) + "\" x2=\"" + num(s.px(*reference)) +
               "\" y2=\"" + num(bottom) + "\" stroke=\"#1f2328\" stroke-width=\"1\" stroke-dasharray=\"2 3\"/>\n" +
               "<text x=\"" + num(s.px(*reference) + 3) + "\" y=\"" + num(top - 6) +
               "\" font-size=\"10\" fill=\"#555\">base</text>\n";
    if (zero)
        out += "<line x1=\"" + num(s.px(0)) + "\" y1=\"" + num(top - 4) + "\" x2=\"" + num(s.px(0)) + "\" y2=\"" +
               num(bottom) + "\" stroke=\"#1f2328\" stroke-width=\"1.2\" stroke-dasharray=\"4 3\"/>\n";
    return out;
}

// Row k of a plot, centred at cy: its band (every other row), its
// interval and its point with the figures as a tip.
std::string plotRow(const Item& i, std::size_t k, double cy, const PlotScale& s) {
    std::string out;
    if (k % 2 == 1)
        out += "<rect x=\"" + num(s.x) + "\" y=\"" + num(cy - rowHeight / 2) + "\" width=\"" + num(s.w) +
               "\" height=\"" + num(rowHeight) + "\" fill=\"" + svg::bandColour + "\" fill-opacity=\"0.7\"/>\n";
    if (!i.mean) return out;
    std::string tip = i.label + ": " + readableNumber(*i.mean);
    if (i.halfWidth) {
        const double a = s.px(*i.mean - *i.halfWidth), b = s.px(*i.mean + *i.halfWidth);
        out += "<line x1=\"" + num(a) + "\" y1=\"" + num(cy) + "\" x2=\"" + num(b) + "\" y2=\"" + num(cy) +
               "\" stroke=\"" + i.colour + "\" stroke-width=\"2.5\"" + (i.hollow ? " stroke-dasharray=\"5 3\"" : "") +
               "/>\n";
        for (double e : {a, b})
            out += "<line x1=\"" + num(e) + "\" y1=\"" + num(cy - 7) + "\" x2=\"" + num(e) + "\" y2=\"" + num(cy + 7) +
                   "\" stroke=\"" + i.colour + "\" stroke-width=\"2\"/>\n";
        const auto f = files::readableTogether({*i.mean - *i.halfWidth, *i.mean + *i.halfWidth, *i.mean});
        tip = i.label + ": " + f[2] + ", interval " + f[0] + " to " + f[1];
    }
    if (!i.note.empty()) tip += ", " + i.note;
    out += "<circle cx=\"" + num(s.px(*i.mean)) + "\" cy=\"" + num(cy) + "\" r=\"5\" fill=\"" +
           (i.hollow ? "#ffffff" : i.colour) + "\" stroke=\"" + (i.hollow ? i.colour : "#ffffff") +
           "\" stroke-width=\"" + (i.hollow ? "2" : "1.5") + "\"><title>" + xmlEscape(tip) + "</title></circle>\n";
    return out;
}

// A plot of items at (x, y), width w; zero draws the line at 0.
std::string plot(const std::vector<Item>& items, double x, double y, double w, const std::string& caption, bool zero,
                 const std::string& axisTitle, std::optional<double> reference = std::nullopt) {
    const PlotScale s = scaleOf(items, x, w, zero);
    std::string out = "<text x=\"" + num(x) + "\" y=\"" + num(y + 14) + "\" font-size=\"12\" fill=\"" +
                      svg::mutedColour + "\">" + xmlEscape(caption) + "</text>\n";
    const double top = y + plotTop, bottom = top + rowHeight * static_cast<double>(items.size());
    out += plotFrame(s, top, bottom, zero, axisTitle, reference);
    for (std::size_t k = 0; k < items.size(); ++k)
        out += plotRow(items[k], k, top + rowHeight * (static_cast<double>(k) + 0.5), s);
    return out;
}

// Where the parts of the chart stand: label column, plots, value column.
struct ChartLayout {
    double left = 0, gap = 40, valueWidth = 190, plotWidth = 0, panelHeight = 0, top = 0;
};

// The scenarios' labels on the left of each panel's rows; the base's in bold.
std::string scenarioLabels(const ex::ExperimentResult& r, const std::vector<std::vector<std::string>>& labels,
                           std::size_t s, double cy, bool base, const ChartLayout& c) {
    std::string out;
    const std::vector<std::string>& lines = labels[s];
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const double ly = lines.size() == 1 ? cy + 4.5 : cy - 2 + 12 * static_cast<double>(l);
        out += "<text x=\"" + num(c.left - 10) + "\" y=\"" + num(ly) + "\" text-anchor=\"end\"" +
               (lines.size() > 1 ? " font-size=\"11\"" : "") + (base ? " font-weight=\"bold\"" : "") + " fill=\"" +
               svg::textColour + "\"><title>" + xmlEscape(r.scenarios[s]) + "</title>" + xmlEscape(lines[l]) +
               "</text>\n";
    }
    return out;
}

// A mean with its half-width, as the value column shows it.
std::string valueText(const Item& mean) {
    if (mean.mean && mean.halfWidth) {
        const auto f = files::readableTogether({*mean.mean, *mean.halfWidth});
        return f[0] + "  \u00b1 " + f[1];
    }
    return mean.mean ? readableNumber(*mean.mean) : "-";
}

// A row for every scenario, so that the rows stand beside their means;
// the base's and those not compared (--losses) are empty.
std::vector<Item> differencesOf(const ex::ExperimentResult& r, const ex::Comparison& comparison, std::size_t m) {
    std::vector<Item> diffs;
    for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
        Item item{r.scenarios[s], std::nullopt, std::nullopt, svg::palette[s % svg::paletteSize], ""};
        for (const ex::Difference& d : comparison.differences)
            if (d.measure == m && d.scenario == s)
                item = {r.scenarios[s] + " - " + r.compareTo,
                        d.mean,
                        d.halfWidth,
                        svg::palette[s % svg::paletteSize],
                        d.excludesZero() ? "differs from 0" : "holds 0",
                        !d.excludesZero()};
        diffs.push_back(item);
    }
    return diffs;
}

// Measure m on an axis: its name, shortened, and "in <unit>" when it has one.
std::string axisName(const ex::ExperimentResult& r, std::size_t m, std::size_t length) {
    std::string name = shortName(r.measures[m], length);
    if (m < r.units.size() && !r.units[m].empty()) name += " in " + shortName(r.units[m], 16);
    return name;
}

// The plot of the paired differences to the base, right of the values.
std::string differencePlot(const ex::ExperimentResult& r, const ex::Comparison& comparison, std::size_t m, double plotY,
                           const ChartLayout& c) {
    const double dx = c.left + c.plotWidth + c.valueWidth + c.gap;
    std::string out = plot(differencesOf(r, comparison, m), dx, plotY, c.plotWidth,
                           "difference to " + shortName(r.compareTo, 14) + ", " +
                               files::confidenceText(comparison.confidence) + " interval",
                           true, axisName(r, m, 24) + ": scenario - " + shortName(r.compareTo, 14));
    const double by = plotY + plotTop + rowHeight * (static_cast<double>(comparison.base) + 0.5);
    out += "<text x=\"" + num(dx + c.plotWidth / 2) + "\" y=\"" + num(by + 4.5) +
           "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#888\">base</text>\n";
    return out;
}

// The panel of measure m: its title, the means' plot with labels and
// values, and the differences' plot when there is a comparison.
std::string measurePanel(const ex::ExperimentResult& r, std::size_t m, const std::optional<ex::Comparison>& comparison,
                         const std::vector<std::vector<std::string>>& labels, const ChartLayout& c) {
    const double y = c.top + c.panelHeight * static_cast<double>(m);
    std::string out = "<text x=\"16\" y=\"" + num(y + 18) + "\" font-size=\"15\" font-weight=\"bold\" fill=\"" +
                      svg::textColour + "\">" + xmlEscape(ex::measureLabel(r, m)) + "</text>\n";
    std::vector<Item> means;
    for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
        const ex::Summary sum = ex::summaryOf(r, s, m);
        means.push_back({r.scenarios[s], sum.mean, sum.halfWidth, svg::palette[s % svg::paletteSize],
                         std::to_string(sum.count) + " replications"});
    }
    const double plotY = y + 26;
    std::optional<double> reference;
    if (comparison) reference = means[comparison->base].mean;
    out += plot(means, c.left, plotY, c.plotWidth, "mean and " + files::confidenceText(0.95) + " interval", false,
                axisName(r, m, 40) + " (mean of the replications)", reference);
    for (std::size_t s = 0; s < means.size(); ++s) {
        const double cy = plotY + plotTop + rowHeight * (static_cast<double>(s) + 0.5);
        out += scenarioLabels(r, labels, s, cy, comparison && s == comparison->base, c);
        out += "<text x=\"" + num(c.left + c.plotWidth + 12) + "\" y=\"" + num(cy + 4.5) + "\" fill=\"#444\">" +
               xmlEscape(valueText(means[s])) + "</text>\n";
    }
    if (comparison) out += differencePlot(r, *comparison, m, plotY, c);
    return out;
}

}  // namespace

std::string experimentChartSvg(const ex::ExperimentResult& r) {
    std::optional<ex::Comparison> comparison;
    if (!r.compareTo.empty()) comparison = ex::compare(r, r.compareTo);
    std::size_t longest = 8;
    std::vector<std::vector<std::string>> labels;
    for (const std::string& s : r.scenarios) {
        labels.push_back(wrapped(s, kLabelLine));
        for (const std::string& line : labels.back()) longest = std::max(longest, line.size());
    }
    ChartLayout c;
    c.left = 24 + kCharWidth * static_cast<double>(longest);
    c.plotWidth = comparison ? 300 : 560;
    const double width = c.left + c.plotWidth + c.valueWidth + (comparison ? c.gap + c.plotWidth + 20 : 0) + 16;
    c.panelHeight = 30 + plotTop + rowHeight * static_cast<double>(r.scenarios.size()) + axisHeight + 34;
    c.top = comparison ? 88 : 70;
    const double height = c.top + c.panelHeight * static_cast<double>(r.measures.size()) + 10;

    std::string out = svg::open(width, height);
    std::string subtitle = "Mean of each scenario with its " + files::confidenceText(0.95) + " interval, " +
                           std::to_string(r.replications()) + " replications";
    out += svg::heading(16, "Experiment: " + r.modelFile, subtitle);
    if (comparison) {
        std::string more = "Right: paired differences to " + shortName(r.compareTo, 24) + " on the same random numbers";
        if (comparison->comparisons > 1)
            more += ", Bonferroni, each at " + files::confidenceText(comparison->confidence);
        more += "; hollow: the interval holds 0";
        out +=
            std::string("<text x=\"16\" y=\"68\" fill=\"") + svg::mutedColour + "\">" + xmlEscape(more) + "</text>\n";
    }
    for (std::size_t m = 0; m < r.measures.size(); ++m) out += measurePanel(r, m, comparison, labels, c);
    out += "</svg>\n";
    return out;
}

}  // namespace kavrin::cli
