/*
 * Decides whether a script may read or write a variable by name, and builds the message when it
 * may not. Both refusals test the cheap ways to accept first and return an empty string; otherwise
 * missing gathers the object's names, and closeMatch picks a likely slip by edit distance. Nothing
 * here changes the object or raises an error: the caller acts on the text.
 */
#include "kavrin/script/VariableLookup.h"

#include <algorithm>
#include <cctype>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::script::detail {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, so a char that may be signed goes
    // through unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
std::size_t distance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    // d[i][j] is the cost of turning the first i characters of a into the first j of b; row and
    // column 0 are pure deletes and inserts.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Swapped neighbours cost one edit instead of two: for "ab" and "ba", d[2][2] becomes
            // d[0][0] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

constexpr std::size_t kMaxShown = 64;

// A user's text in a message: bounded.
std::string quoted(std::string_view s) {
    std::string t(s.substr(0, kMaxShown));
    if (s.size() > kMaxShown) t += "...";
    return "'" + t + "'";
}

std::string objectName(TreeNode* object) {
    std::string name = kavrin::getname(object);
    // A nameless object is shown by its path, so the message still tells which one is meant.
    if (name.empty()) name = kavrin::nodePath(object);
    return name.size() > kMaxShown ? name.substr(0, kMaxShown) + "..." : name;
}

std::string missing(TreeNode* object, std::string_view name) {
    std::vector<std::string> names;
    if (TreeNode* vars = kavrin::variables(object)) {
        const int count = static_cast<int>(kavrin::api::content(vars));
        for (int i = 1; i <= count; ++i) names.push_back(kavrin::getname(kavrin::api::rank(vars, i)));
    }
    // An optional variable may already be among the object's nodes; the search keeps it from being
    // listed twice.
    for (std::string& optional : kavrin::optionalVariables(object))
        if (std::find(names.begin(), names.end(), optional) == names.end()) names.push_back(std::move(optional));
    std::string why = objectName(object) + " has no variable " + quoted(name);
    if (const std::string match = closeMatch(name, names); !match.empty())
        return why + "; did you mean " + quoted(match) + "?";
    if (names.empty()) return why + "; it has none";
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < 12; ++i) list += (i ? ", " : "") + names[i];
    if (names.size() > 12) list += ", ...";
    return why + " (its variables: " + list + ")";
}

}  // namespace

std::string closeMatch(std::string_view word, const std::vector<std::string>& candidates) {
    const std::string w = lower(word);
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        const std::size_t d = distance(w, lower(c));
        // The strict comparison keeps the earliest candidate on a tie, so the order of candidates
        // matters.
        if (best.empty() || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    // Up to a third of the word's letters, at least one, at most three.
    const std::size_t allowed = std::clamp<std::size_t>(w.size() / 3, 1, 3);
    // A word of 5 letters allows 5 / 3 = 1 edit, one of 7 allows 2, and 9 or more allow 3. A
    // difference in case alone has distance 0 and passes.
    return !best.empty() && bestDistance <= allowed ? best : std::string();
}

std::string readRefusal(TreeNode* object, std::string_view name) {
    if (!object) return "no node to read " + quoted(name) + " of (nil: a path that names nothing, or a deleted node)";
    if (kavrin::getvarnode(object, name) || kavrin::isGivenVariable(name) || kavrin::isOptionalVariable(object, name))
        return std::string();
    return missing(object, name);
}

std::string writeRefusal(TreeNode* object, std::string_view name) {
    if (!object) return "no node to set " + quoted(name) + " of (nil: a path that names nothing, or a deleted node)";
    // Unlike reading, a name that isGivenVariable accepts is not enough here; a node without an
    // object passes whatever the name.
    if (kavrin::getvarnode(object, name) || !kavrin::objectOf(object) || kavrin::isOptionalVariable(object, name))
        return std::string();
    std::string why = missing(object, name);
    // Only the close-match message ends in '?', so a likely slip gets the suggestion alone,
    // without the addvariable hint.
    if (why.back() != '?') why += "; addvariable(object, name, value) gives it one of the model's own";
    return why;
}

}  // namespace kavrin::script::detail
