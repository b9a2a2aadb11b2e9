// The cells of every CSV file the tool writes (experiment summaries,
// schedules, traces, merge reports), so that each is read back as written
// and none is run by a spreadsheet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin::files {

// A cell holding a user's text: printableText, quoted when it holds a
// comma or a quote. A text that a spreadsheet would take for a formula
// (first character =, +, -, @, tab or carriage return) is quoted with a
// leading ' inside the quotes, unless the whole text is a plain decimal
// number ("-3.5"), which no spreadsheet runs.
std::string csvText(std::string_view text);

// A cell holding a number: the shortest text that reads back as the same
// double; none is an empty cell.
std::string csvNumber(std::optional<double> v);

}  // namespace kavrin::files
