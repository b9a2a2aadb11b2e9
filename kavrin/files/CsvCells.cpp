/*
 * Builds single CSV cells from user text or an optional number; the formula test and the quoting
 * both work on what printableText returns, not on the raw text.
 */
#include "kavrin/files/CsvCells.h"

#include <cctype>

#include "kavrin/files/NumberText.h"
#include "kavrin/files/PrintableText.h"

namespace kavrin::files {

namespace {

// [+-] digits [. digits] [(e|E) [+-] digits], with a digit before or after
// the point.
bool plainNumber(std::string_view s) {
    std::size_t i = 0, digits = 0;
    const auto skipDigits = [&] {
        const std::size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    digits += skipDigits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        digits += skipDigits();
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass while "-" and "."
    // fail.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (skipDigits() == 0) return false;
    }
    // Anything left over makes it no number: "-3+A1" stops at i = 2 of 5, so formulaLike takes it
    // for a formula.
    return i == s.size();
}

bool formulaLike(std::string_view s) {
    if (s.empty()) return false;
    switch (s.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r': return !plainNumber(s);
    default: return false;
    }
}

}  // namespace

std::string csvText(std::string_view raw) {
    const std::string text = printableText(raw);
    const bool formula = formulaLike(text);
    if (!formula && text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text) {
        // A quote inside a quoted cell is doubled, or it would end the cell early: a"b becomes
        // "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvNumber(std::optional<double> v) { return v ? roundTripNumber(*v) : ""; }

}  // namespace kavrin::files
