// Text of a user's model made safe to print in a file or on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::files {

// Valid UTF-8 kept; control characters (line breaks too), C1 controls and
// bytes that are no UTF-8 written as \xNN. Backslashes are kept as they are.
std::string printableText(std::string_view text);

// printableText on one line of a terminal: a line break written as \n.
// The form of every error line, and of names in the tables a command
// prints.
std::string terminalText(std::string_view text);

// Valid UTF-8 kept as it is (control characters too); bytes that are no
// UTF-8 written as \xNN, as printableText writes them. For JSON, which
// carries any character but no other bytes.
std::string utf8Text(std::string_view text);

}  // namespace kavrin::files
