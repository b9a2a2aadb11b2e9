// Number and text formatting shared by the report and the files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavrin::cli {

// A model time or count: whole numbers without decimals, others with up to
// 7 decimals (enough for the schedule's 1e-7 separations) and at most 13
// significant digits, no trailing zeros.
std::string formatNumber(double v);

// files::printableText for SVG/XML content and attributes, markup escaped.
std::string xmlEscape(const std::string& text);

// Rows of cells as lines, columns two spaces apart: the first leftColumns
// columns aligned left, the others right; no trailing blanks.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows, std::size_t leftColumns);

}  // namespace kavrin::cli
