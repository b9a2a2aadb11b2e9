// Number and text formatting shared by the report and the files.
#pragma once

#include <string>

namespace kavrin::cli {

// A model time or count: whole numbers without decimals, others with up to
// 7 decimals (enough for the schedule's 1e-7 separations), no trailing zeros.
std::string formatNumber(double v);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

// Text for SVG/XML content and attributes.
std::string xmlEscape(const std::string& text);

}  // namespace kavrin::cli
