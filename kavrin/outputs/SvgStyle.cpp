/*
 * Builds strings of SVG markup that a caller joins into one picture: open() starts the document,
 * heading() can follow, and the caller writes the closing svg tag. Coordinates go through num(),
 * titles through xmlEscape().
 */
#include "kavrin/outputs/SvgStyle.h"

#include <cmath>
#include <cstdio>

#include "kavrin/outputs/TextFormat.h"

namespace kavrin::cli::svg {

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

double tickStep(double span, double ticks) {
    const double raw = span / ticks;
    // For a span of 47 and 5 ticks, raw is 9.4 and magnitude 1, so 1, 2 and 5 fall short and the
    // step is 10. The ratio must be above 0 for log10.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) return m * magnitude;
    return 10.0 * magnitude;
}

std::string open(double width, double height) {
    // Whole pixels, so a picture rendered from it has the size it says.
    width = std::ceil(width);
    height = std::ceil(height);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\" font-family=\"" + fontFamily +
           "\" font-size=\"13\">\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

std::string heading(double x, const std::string& title, const std::string& subtitle) {
    return "<text x=\"" + num(x) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"" + textColour + "\">" +
           xmlEscape(title) + "</text>\n<text x=\"" + num(x) + "\" y=\"50\" fill=\"" + mutedColour + "\">" +
           xmlEscape(subtitle) + "</text>\n";
}

}  // namespace kavrin::cli::svg
