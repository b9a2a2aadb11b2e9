/*
 * Draws a warm-up study as one SVG string: a heading, a stack of panels, one per measure, and a
 * legend. For each measure warmupPlotSvg derives a Panel, the mapping from model time and value to
 * pixels, and hands it to the functions that write the frame, the two curves and the cut markers,
 * so that these agree on positions. SVG paints in document order, which puts the shading and the
 * grid under the curves and the markers over them.
 */
#include "kavrin/outputs/WarmupPlot.h"

#include <algorithm>
#include <cmath>

#include "kavrin/outputs/SvgStyle.h"
#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli {

namespace {

using svg::num;

std::string polyline(const std::vector<std::pair<double, double>>& points, const char* colour, double width) {
    std::string out = "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" + num(width) +
                      "\" stroke-linejoin=\"round\" points=\"";
    for (const auto& [x, y] : points) out += num(x) + "," + num(y) + " ";
    // Drops the blank after the last point; with no points the string ends in the opening quote,
    // which must stay.
    if (!points.empty()) out.pop_back();
    return out + "\"/>\n";
}

// The scenario's name cut to fit the subtitle, at a character's start.
std::string shortScenario(const std::string& name) {
    if (name.size() <= 30) return name;
    // 27 bytes and the three dots make 30. A UTF-8 continuation byte at the cut moves it back: a
    // two-byte character at bytes 26 and 27 is left out whole, with cut at 26.
    std::size_t cut = 27;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + "...";
}

}  // namespace

std::vector<double> welchAverage(const std::vector<double>& means, int w) {
    std::vector<double> out;
    const int m = static_cast<int>(means.size());
    // The bound keeps i + k inside means. Ten means with w = 2 give eight entries: means[0] alone,
    // the average of 0..2, then averages of five. A w at or past the size gives none.
    for (int i = 0; i + w < m; ++i) {
        const int k = std::min(i, w);
        double sum = 0;
        for (int j = i - k; j <= i + k; ++j) sum += means[static_cast<std::size_t>(j)];
        out.push_back(sum / (2 * k + 1));
    }
    return out;
}

namespace {

constexpr double left = 90, plotWidth = 760, right = 40, panelHeight = 200, gap = 70, top = 100;

// One measure's panel: where it stands and the values it spans.
struct Panel {
    // Both mappings divide, so length must be above 0 and high above low; warmupPlotSvg sees to
    // the first, panelOf to the second.
    double y0 = 0, low = 0, high = 1, length = 1;
    double x(double t) const { return left + plotWidth * std::clamp(t, 0.0, length) / length; }
    // SVG's y grows downwards, so low lands on the bottom edge, y0 + 200, and high on y0.
    double y(double v) const { return y0 + panelHeight - panelHeight * (v - low) / (high - low); }
};

Panel panelOf(const std::vector<double>& means, double y0, double length) {
    Panel p;
    p.y0 = y0;
    p.length = length;
    double low = INFINITY, high = -INFINITY;
    for (double v : means) low = std::min(low, v), high = std::max(high, v);
    // low is still infinite when there were no means; the panel then spans 0 to 1 before the
    // margin.
    if (!std::isfinite(low)) low = 0, high = 1;
    // Equal means would leave a span of 0 for Panel::y to divide by. All at 50 become 45 to 55,
    // then 44.4 to 55.6 with the margin below; all at 0 become -1 to 1 first.
    if (high - low <= 0) {
        const double pad = std::fabs(high) > 0 ? std::fabs(high) * 0.1 : 1;
        low -= pad, high += pad;
    }
    const double pad = (high - low) * 0.06;
    p.low = low - pad;
    p.high = high + pad;
    return p;
}

// The panel's name, the warm-up shaded, the value grid and the time axis.
std::string panelFrame(const Panel& p, const std::string& measure, double warmup) {
    std::string out = "<text x=\"" + num(left) + "\" y=\"" + num(p.y0 - 10) +
                      "\" font-size=\"15\" font-weight=\"bold\" fill=\"" + svg::textColour + "\">" +
                      xmlEscape(measure) + "</text>\n";
    if (warmup > 0)
        out += "<rect x=\"" + num(left) + "\" y=\"" + num(p.y0) + "\" width=\"" + num(p.x(warmup) - left) +
               "\" height=\"" + num(panelHeight) + "\" fill=\"#8a8f96\" fill-opacity=\"0.18\"><title>warm-up, 0 to " +
               formatNumber(warmup) + "</title></rect>\n";
    const double vstep = svg::tickStep(p.high - p.low, 5);
    // Starts at the first multiple of vstep inside the panel: 44.4 to 55.6 takes a step of 5 and
    // gets lines at 45, 50 and 55. The small tolerance keeps a last line that repeated addition
    // pushes just past high.
    for (double v = std::ceil(p.low / vstep) * vstep; v <= p.high + vstep * 1e-9; v += vstep) {
        out += "<line x1=\"" + num(left - 5) + "\" y1=\"" + num(p.y(v)) + "\" x2=\"" + num(left + plotWidth) +
               "\" y2=\"" + num(p.y(v)) + "\" stroke=\"" + svg::gridColour + "\" stroke-width=\"1\"/>\n";
        out += "<text x=\"" + num(left - 9) + "\" y=\"" + num(p.y(v) + 4) +
               "\" text-anchor=\"end\" font-size=\"11\" fill=\"#444\">" +
               readableNumber(std::fabs(v) < vstep * 1e-9 ? 0 : v) + "</text>\n";
    }
    const double tstep = svg::tickStep(p.length, 10);
    for (double t = 0; t <= p.length + tstep * 1e-9; t += tstep)
        out += "<text x=\"" + num(p.x(t)) + "\" y=\"" + num(p.y0 + panelHeight + 18) +
               "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#444\">" + formatNumber(t) + "</text>\n";
    out += "<line x1=\"" + num(left) + "\" y1=\"" + num(p.y0 + panelHeight) + "\" x2=\"" + num(left + plotWidth) +
           "\" y2=\"" + num(p.y0 + panelHeight) + "\" stroke=\"" + svg::axisColour + "\" stroke-width=\"1\"/>\n";
    return out;
}

// The means period by period, and their moving average.
std::string panelLines(const Panel& p, const std::vector<double>& means, int window) {
    const std::vector<double> smooth = welchAverage(means, window);
    std::vector<std::pair<double, double>> raw, avg;
    // Point i stands at the end of its period: a length of 1000 with 20 means puts the first at
    // 50. The smoothed entries share the index, so the curves line up, the second ending window
    // periods earlier.
    const double period = p.length / static_cast<double>(means.size());
    for (std::size_t i = 0; i < means.size(); ++i)
        raw.emplace_back(p.x(period * (static_cast<double>(i) + 1)), p.y(means[i]));
    for (std::size_t i = 0; i < smooth.size(); ++i)
        avg.emplace_back(p.x(period * (static_cast<double>(i) + 1)), p.y(smooth[i]));
    return polyline(raw, "#bab0ac", 1.2) + polyline(avg, svg::palette[0], 2.5);
}

// The warm-up cut off, and the one MSER-5 suggests for the measure.
std::string panelCuts(const Panel& p, const experiment::WarmupStudy& s, std::size_t m) {
    std::string out;
    if (s.run.warmup > 0) {
        const double wx = p.x(s.run.warmup);
        out += "<line x1=\"" + num(wx) + "\" y1=\"" + num(p.y0) + "\" x2=\"" + num(wx) + "\" y2=\"" +
               num(p.y0 + panelHeight) + "\" stroke=\"#e15759\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n";
        out += "<text x=\"" + num(wx + 4) + "\" y=\"" + num(p.y0 + 12) +
               "\" font-size=\"11\" fill=\"#e15759\">warm-up " + formatNumber(s.run.warmup) + "</text>\n";
    }
    if (m < s.suggested.size() && s.suggested[m]) {
        // The suggestion counts periods, so it becomes model time before it is placed. Its label
        // sits 14 pixels below the warm-up's, which keeps the two apart when both cuts fall at the
        // same x.
        const double cut = s.suggested[m]->periods * s.periodLength();
        const double cx = p.x(cut);
        out += "<line x1=\"" + num(cx) + "\" y1=\"" + num(p.y0) + "\" x2=\"" + num(cx) + "\" y2=\"" +
               num(p.y0 + panelHeight) + "\" stroke=\"#59a14f\" stroke-width=\"1.5\" stroke-dasharray=\"2 3\"/>\n";
        out += "<text x=\"" + num(cx + 4) + "\" y=\"" + num(p.y0 + 26) +
               "\" font-size=\"11\" fill=\"#3b7a34\">suggested warm-up " + formatNumber(cut) +
               (s.suggested[m]->atLimit ? " (MSER-5, at half the run: the run may be too short)" : " (MSER-5)") +
               "</text>\n";
    }
    return out;
}

std::string legend(double height) {
    const double ly = height - 18;
    std::string out = "<line x1=\"" + num(left) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" + num(left + 24) + "\" y2=\"" +
                      num(ly - 4) + "\" stroke=\"#bab0ac\" stroke-width=\"1.2\"/><text x=\"" + num(left + 30) +
                      "\" y=\"" + num(ly) + "\" fill=\"#222\">mean over the replications, period by period</text>\n";
    out += "<line x1=\"" + num(left + 360) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" + num(left + 384) + "\" y2=\"" +
           num(ly - 4) + "\" stroke=\"" + svg::palette[0] + "\" stroke-width=\"2.5\"/><text x=\"" + num(left + 390) +
           "\" y=\"" + num(ly) + "\" fill=\"#222\">Welch's moving average</text>\n";
    return out;
}

}  // namespace

std::string warmupPlotSvg(const experiment::WarmupStudy& s, const std::string& title) {
    const double width = left + plotWidth + right;
    const std::size_t panels = s.measures.size();
    // Two panels give 100 + 2 * 270 + 30 = 670. The gap under a panel holds its time labels and
    // the next panel's name, the last 30 the legend.
    const double height = top + (panelHeight + gap) * static_cast<double>(panels) + 30;
    // A run length of 0 would make Panel::x divide by 0.
    const double length = s.run.length > 0 ? s.run.length : 1;
    std::string out = svg::open(width, height);
    out +=
        svg::heading(left, title,
                     "Welch's method: each measure per period of " + formatNumber(length / s.periods) + ", mean of " +
                         std::to_string(s.replications) + " replications of " + shortScenario(s.scenario) +
                         ", moving average over " + std::to_string(2 * s.window + 1) + " periods");
    for (std::size_t m = 0; m < panels; ++m) {
        const Panel p = panelOf(s.means[m], top + (panelHeight + gap) * static_cast<double>(m), length);
        out += panelFrame(p, s.measures[m], s.run.warmup) + panelLines(p, s.means[m], s.window) + panelCuts(p, s, m);
    }
    out += legend(height) + "</svg>\n";
    return out;
}

}  // namespace kavrin::cli
