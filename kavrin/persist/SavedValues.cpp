/*
 * Converts doubles to and from their JSON form and checks text for valid UTF-8. Non-finite doubles
 * travel as three fixed strings, which both directions must spell alike.
 */
#include "kavrin/persist/SavedValues.h"

#include <cmath>
#include <limits>

namespace kavrin::persist {

nlohmann::ordered_json numberJson(double v) {
    // Handled before the plain return because the JSON library would dump a non-finite double as
    // null, losing its value.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

std::optional<double> numberFromJson(const nlohmann::json& j) {
    if (j.is_number_float()) return j.get<double>();
    // Whole numbers written by hand read as integers; beyond 2^53 they
    // are rounded as any decimal would be.
    if (j.is_number_unsigned()) return static_cast<double>(j.get<std::uint64_t>());
    // Must follow the unsigned test, since is_number_integer is also true for unsigned values, and
    // those above the int64 range would come out wrong here.
    if (j.is_number_integer()) return static_cast<double>(j.get<std::int64_t>());
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            extra = 1, cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2, cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its extra bytes must all fit: with 2 bytes left and extra 2, the
        // sequence is cut short.
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace kavrin::persist
