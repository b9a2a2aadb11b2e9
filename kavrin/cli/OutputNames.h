// The files a command is asked to write, checked against each other and
// its inputs before anything runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavrin::cli {

// Why the outputs cannot be written as asked: one that ends at the model
// file or at the file standard output or error goes to, one that
// files::outputFault already refuses (a folder, a missing folder, ...), or
// two that end at the same file (a device such as /dev/null, or
// /dev/stdout, may take several). Nothing when they are fine.
std::optional<std::string> outputNameConflict(const std::string& model,
                                              const std::vector<std::pair<std::string, std::string>>& outputs);

}  // namespace kavrin::cli
