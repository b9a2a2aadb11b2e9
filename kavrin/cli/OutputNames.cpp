#include "kavrin/cli/OutputNames.h"

#include "kavrin/files/OutputFile.h"

namespace kavrin::cli {

std::optional<std::string> outputNameConflict(const std::string& model,
                                              const std::vector<std::pair<std::string, std::string>>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& [option, path] = outputs[i];
        // "-" as the model is standard input, which no output is.
        if (model != "-" && files::sameFile(path, model))
            return option + " " + path + " is the model file; name another file for the output";
        if (const char* stream = files::standardStreamOf(path))
            return option + " " + path + " is the file " + stream +
                   " goes to; name another file for the output, or /dev/stdout to write into the stream";
        if (auto fault = files::outputFault(path)) return fault;
        // Devices, FIFOs and our own streams are written in place: two
        // outputs there overwrite no file of the user's.
        if (files::writtenInPlace(path)) continue;
        // Looking back only at earlier outputs tests each pair once and names the earlier option
        // first: if --trace and --gantt are the only outputs and share a file, the clash is found
        // at i = 1, j = 0.
        for (std::size_t j = 0; j < i; ++j)
            if (files::sameFile(path, outputs[j].second))
                return outputs[j].first + " and " + option + " both name " + path +
                       "; each output needs a file of its own";
    }
    return std::nullopt;
}

}  // namespace kavrin::cli
