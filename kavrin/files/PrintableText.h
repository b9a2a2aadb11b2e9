// Text of a user's model made safe to print in a file or on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::files {

// Valid UTF-8 kept; control characters (line breaks too), C1 controls and
// bytes that are no UTF-8 written as \xNN. Backslashes are kept as they are.
std::string printableText(std::string_view text);

}  // namespace kavrin::files
