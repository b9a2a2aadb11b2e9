/*
 * Walks text from front to back with one strict UTF-8 check, copying what may stay and writing the
 * rest as \xNN. utf8Length decides at each position whether a whole sequence starts there. The
 * loops then copy that sequence or escape a byte and move on, so malformed input is shown rather
 * than refused.
 */
#include "kavrin/files/PrintableText.h"

#include <cstdio>

namespace kavrin::files {

namespace {

// The length of the valid UTF-8 sequence at text[i] (no overlong forms,
// surrogates or code points past U+10FFFF), 0 when there is none.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The second byte's range shuts out what the lead byte alone would let through: E0 80 80
        // would be an overlong U+0000, ED A0 80 the surrogate U+D800, F4 90 80 80 the value
        // U+110000.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of text is refused here, before the continuation bytes are
    // read.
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

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8Length(text, i);
        // One byte is escaped and the next is judged afresh, so E2 82 41 comes out as \xE2\x82A
        // and the A survives.
        if (n == 0 || c < 0x20 || c == 0x7F) {
            appendEscapedByte(out, c);
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // C1 control characters, U+0080 to U+009F.
            appendEscapedByte(out, c);
            appendEscapedByte(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string terminalText(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', from)) {
        // Line breaks are taken out before printableText sees the piece, since it would write them
        // as \x0A.
        out += printableText(text.substr(from, at - from)) + "\\n";
        from = at + 1;
    }
    return out + printableText(text.substr(from));
}

std::string utf8Text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            appendEscapedByte(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace kavrin::files
