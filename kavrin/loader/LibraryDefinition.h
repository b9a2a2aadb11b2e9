// A module's library definition file (NAME.kavrinlib.json beside
// libNAME.so): plain data that says which class nodes, data types and
// commands the module brings. Nothing in it is run.
//
//   { "format": 1, "module": "Name", "version": 1,
//     "classes": [ { "name": "C", "variables": [
//         { "name": "v", "number": 0 } | { "name": "v", "text": "..." } |
//         { "name": "v", "code": "lua source" } | { "name": "v", "list": true } |
//         { "name": "v", "number": 0, "optional": true } ] } ],
//     "datatypes": [ "T" ],
//     "unsavedDatatypes": [ "T" ],     (of those, the ones whose values a save does not keep)
//     "givenVariables": [ "v" ],
//     "commands": [ { "name": "c", "returns": "variant" | "number" } ] }
#pragma once

#include <string>
#include <vector>

namespace kavrin::loader {

struct VariableDefault {
    enum class Kind { Number, Text, Code, List };
    std::string name;
    Kind kind = Kind::List;
    double number = 0;
    std::string text;  // text or code
    // Made only when a script sets it (declareOptionalVariable); a number 0.
    bool optional = false;
};

struct ClassDefinition {
    std::string name;
    std::vector<VariableDefault> variables;
};

struct CommandDefinition {
    std::string name;  // script name, without "_nodefunction"
    bool returnsVariant = false;
};

struct LibraryDefinition {
    std::string file;    // where it was read from
    std::string module;  // "Ostrelle"
    // The version of what the definition offers (classes, their variables,
    // data types); saved models name it. 1 when the file gives none.
    int version = 1;
    std::vector<ClassDefinition> classes;
    std::vector<std::string> datatypes;
    // Data types whose values live in memory only: a save keeps the object
    // but none of its values (an IntVector's list).
    std::vector<std::string> unsavedDatatypes;
    // Variables the module gives objects of other classes of its own accord
    // (assertvariable), as a break gives its members "breaks".
    std::vector<std::string> givenVariables;
    std::vector<CommandDefinition> commands;
};

// The definition file that belongs to a library file: libNAME.so ->
// NAME.kavrinlib.json in the same folder; empty when the file name does not
// have that form.
std::string definitionPathFor(const std::string& libraryPath);

// Reads and checks a definition file. Throws LoadError naming the file and
// what is wrong (for malformed JSON: the line and column).
LibraryDefinition readLibraryDefinition(const std::string& path);

}  // namespace kavrin::loader
