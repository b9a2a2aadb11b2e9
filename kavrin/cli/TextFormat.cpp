/*
 * Turns numbers and text into forms that reports, CSV and XML can hold. printableText makes
 * control characters and broken UTF-8 visible as \xNN, and csvField and xmlEscape call it first,
 * so their own quoting only meets printable text. formatNumber and alignedTable stand apart;
 * alignedTable writes its cells as they are, without escaping them.
 */
#include "kavrin/cli/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavrin::cli {

std::string formatNumber(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v + 0.0);  // -0 as 0
        return buf;
    }
    // Up to 7 decimals, and no more than 13 significant digits: past that a
    // sum of many times shows its rounding (17081000.0000002).
    const int whole = std::fabs(v) < 1 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
    // 17081000.0000002 has 8 digits before the point, so it gets 13 - 8 = 5 decimals and ends as
    // 17081000; 1234.5 would get 9, is held to 7 and ends as 1234.5.
    const int decimals = std::clamp(13 - whole, 0, 7);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // Zeros are cut only behind a point: with 0 decimals they belong to the whole number.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // -0.00000001 is printed as -0.0000000 and trimmed to -0, hence this last check.
    return s == "-0" ? "0" : s;
}

namespace {

// The length of the valid UTF-8 sequence at text[i] (no overlong forms,
// surrogates or code points past U+10FFFF), 0 when there is none.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms; the narrowed second
    // bytes below shut out the remaining overlong forms (E0, F0), surrogates (ED) and values past
    // U+10FFFF (F4).
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below; a sequence cut off by the end of the text is invalid.
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

void appendEscapedByte(std::string& out, unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
}

}  // namespace

std::string printableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8Length(text, i);
        // An invalid sequence uses up one byte only, so valid text right after it survives: C3 28
        // becomes \xC3 and then "(". A line break becomes \x0A, which keeps the result on one
        // line.
        if (n == 0 || c < 0x20 || c == 0x7F) {
            appendEscapedByte(out, c);
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // C1 control characters, U+0080 to U+009F.
            appendEscapedByte(out, c);
            appendEscapedByte(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string csvField(const std::string& raw) {
    const std::string text = printableText(raw);
    // Line breaks are already escaped here, so only commas and quotes call for quoting: a"b,c
    // becomes "a""b,c".
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string xmlEscape(const std::string& raw) {
    const std::string text = printableText(raw);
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
            // widths holds the longest cell of each column, so this subtraction cannot wrap
            // around; rows may differ in length.
            const std::string fill(widths[c] - row[c].size(), ' ');
            line += c < leftColumns ? row[c] + fill : fill + row[c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace kavrin::cli
