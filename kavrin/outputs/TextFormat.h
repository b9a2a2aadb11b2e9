// The text formatting shared by the reports, the charts and the files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kavrin/files/NumberText.h"

namespace kavrin::cli {

// The numbers' texts are files/NumberText.h's.
using files::formatNumber;
using files::readableNumber;

// files::printableText for SVG/XML content and attributes, markup escaped.
std::string xmlEscape(const std::string& text);

// Rows of cells as lines, columns two spaces apart: the first leftColumns
// columns aligned left, the others right; no trailing blanks.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows, std::size_t leftColumns);

}  // namespace kavrin::cli
