/*
 * Turns raw text into text ready for XML, and rows of cells into aligned plain-text lines; the two
 * functions share no state.
 */
#include "kavrin/outputs/TextFormat.h"

#include <algorithm>

#include "kavrin/files/PrintableText.h"

namespace kavrin::cli {

std::string xmlEscape(const std::string& raw) {
    // Runs before the escaping, so the entities added below do not pass through it.
    const std::string text = files::printableText(raw);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string alignedTable(const std::vector<std::vector<std::string>>& rows, std::size_t leftColumns) {
    // Two passes: the widths over all rows, which may differ in length, then the lines. Widths
    // count bytes. With leftColumns 1, the rows {a, 10} and {bcd, 5} are padded to widths 3 and 2.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += "  ";
            const std::string fill(widths[c] - row[c].size(), ' ');
            line += c < leftColumns ? row[c] + fill : fill + row[c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace kavrin::cli
