// The names a user probably meant, for a message about a name that is none.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavrin::cli {

// Edits (insert, delete, replace) from a to b, case aside.
std::size_t nameDistance(const std::string& a, const std::string& b);

// The names within a small edit distance of given (case aside), closest
// first; none when nothing is close.
std::vector<std::string> closeNames(const std::string& given, const std::vector<std::string>& names);

// "; did you mean 'a' or 'b'?" for the close ones, else " (there are: a,
// b, ...)" naming at most ten; every name bounded.
std::string closeNamesHint(const std::string& given, const std::vector<std::string>& names);

}  // namespace kavrin::cli
