/*
 * Finds the names nearest to a mistyped one and words them as the tail of an error message.
 * closeNamesHint asks closeNames for candidates, which ranks them by nameDistance. When none is
 * close, the hint lists what exists instead.
 */
#include "kavrin/cli/CloseNames.h"

#include <algorithm>
#include <cctype>

namespace kavrin::cli {

namespace {

std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for a negative char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string bounded(const std::string& s) { return s.size() <= 60 ? s : s.substr(0, 57) + "..."; }

}  // namespace

std::size_t nameDistance(const std::string& a0, const std::string& b0) {
    const std::string a = lower(a0), b = lower(b0);
    // One row of the edit table is kept: row[j] is the distance from the part of a read so far to
    // the first j letters of b. For "ab" and "b" it goes 0 1, then 1 1, then 2 1, giving 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> closeNames(const std::string& given, const std::vector<std::string>& names) {
    const std::string g = lower(given.substr(0, 200));
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const std::string& n : names) {
        const std::string l = lower(n.substr(0, 200));
        const std::size_t d = nameDistance(g, l);
        // Names of 12 and 15 letters may differ by 4 edits, names of 4 and 5 by 2. A given start
        // of three letters or more matches at any distance.
        const std::size_t limit = std::max<std::size_t>(2, std::min(g.size(), l.size()) / 3);
        if (d <= limit || (g.size() >= 3 && l.starts_with(g))) found.emplace_back(d, n);
    }
    // Stable, so equally close names keep their order in names.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

std::string closeNamesHint(const std::string& given, const std::vector<std::string>& names) {
    const std::vector<std::string> close = closeNames(given, names);
    std::string out;
    if (!close.empty()) {
        out = "; did you mean ";
        for (std::size_t i = 0; i < close.size() && i < 3; ++i)
            out += (i == 0 ? "'" : " or '") + bounded(close[i]) + "'";
        return out + "?";
    }
    out = " (there are: ";
    for (std::size_t i = 0; i < names.size() && i < 10; ++i) out += (i ? ", " : "") + bounded(names[i]);
    if (names.size() > 10) out += ", ...";
    return out + ")";
}

}  // namespace kavrin::cli
