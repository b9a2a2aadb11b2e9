// Saved models: the model tree written to one JSON document and read back.
//
//   { "format": "kavrin model", "version": 1,
//     "modules": [ { "name": "Ostrelle", "version": 1 } ],
//     "time": 480.0,
//     "seed": 7, "until": 1440.0,            (optional: the model seed, the run length asked)
//     "tree": [ NODE, ... ] }              the model root's children
//
//   NODE: { "name": "...", "id": 7, "hidelabel": true,     (id, hidelabel optional)
//           one of "number": 1.5 | "text": "..." | "code": "lua source" |
//                  "coupling": { "type": "Mod::T", "partner": 7 | "library": "/Mod/Class" } |
//                  "object": { "class": "/Mod/Class" } |
//                  "bundle": { "fields": [ { "name": "f", "type": "number" | "text" } ],
//                              "rows": [ [ 1.0, "x" ], ... ] } |
//                  "data": { "type": "Mod::T" },
//           "variables": [ NODE, ... ], "children": [ NODE, ... ] }
//
// A coupling names its partner by the "id" the partner node carries in the
// same file (or by its path in the library); a number that is no finite
// double is the text "nan", "inf" or "-inf". Data objects are saved through
// their bind (field to node) and their sub-nodes; on open each is recreated
// by its type name through its module's factory and bound node to field.
// Objects are recreated through their class and bound (bindVariables)
// without onCreate. Nothing of the machine that saved is written, and the
// same model saves to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin::persist {

inline constexpr const char* formatName = "kavrin model";
inline constexpr int formatVersion = 1;

// What an open reads at most, so that no file makes it allocate without
// bound or recurse without end (reading takes up to about 130 bytes per
// value), and what a save writes at most, so that every save opens.
struct Limits {
    std::size_t fileBytes = std::size_t{256} << 20;
    std::size_t values = 10'000'000;  // JSON values (nodes, numbers, texts, ...)
    int depth = 1000;                 // levels of the tree below the model root
};

// One clear sentence: the file, where in it (a JSON pointer) and what is
// wrong; or, for a save, which node could not be saved.
class ModelFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a save keeps of how the model ran, besides the tree: the seed of its
// random streams and the run length the command asked for, if it asked.
struct RunSettings {
    std::optional<std::uint64_t> seed;
    std::optional<double> until;
};

// The model as the text of a save file, with the seed in force. Every data object's bind runs in the
// field-to-node mode first, so its sub-nodes hold its state. Throws
// ModelFileError for a model that cannot be saved (a bind that fails, an
// object of no known class, a tree deeper than the limit, text that is not
// UTF-8); the model is left as it was, but for what those binds wrote.
// A data object the save keeps without its values (its type is among its
// module's "unsavedDatatypes"): opened, it starts empty.
struct UnkeptData {
    std::string path;  // of its node
    std::string type;  // "Ostrelle::IntVector"
};

// What a save of the model as it stands would refuse of its names, texts
// and depth, told before a run so that the run is not spent on a model
// that cannot be saved: the message of saveModelText. Runs no bind.
std::optional<std::string> saveFault(const Limits& limits = {});

// unkept, when given, gets every such object of the model.
std::string saveModelText(const Limits& limits = {}, std::optional<double> until = std::nullopt,
                          std::vector<UnkeptData>* unkept = nullptr);

// Opens a saved model in place of the open one. The file is read, checked
// and built into a tree of its own; only when all of it stands does it
// replace the model (clock at the saved time, no pending events). Throws
// ModelFileError ("cannot open FILE: at POINTER: what") and leaves the open
// model untouched otherwise. Gives the run settings the file keeps (none
// in a file saved before they were kept); the seed is not set.
RunSettings openModelFile(const std::string& path, const Limits& limits = {});
// The same for text read already; fileName is used in messages.
RunSettings openModelText(const std::string& text, const std::string& fileName, const Limits& limits = {});

}  // namespace kavrin::persist
