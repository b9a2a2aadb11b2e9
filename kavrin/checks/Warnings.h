// The one place the host's warnings go. A warning is a line for standard
// error, "kavrin: warning: <text>"; its key names the finding (what and
// on which object), so a command that meets the same finding again, as an
// experiment does in every replication, keeps the first.
#pragma once

#include <string>
#include <vector>

namespace kavrin::checks {

struct Warning {
    std::string key;
    std::string text;
};

// Adds a warning unless one with the same key is held.
void warn(const std::string& key, const std::string& text);

// The warnings held, in the order they came; the sink is empty after.
std::vector<Warning> takeWarnings();

}  // namespace kavrin::checks
