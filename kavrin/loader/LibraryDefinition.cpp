/*
 * Reads a module's JSON definition into plain structs, refusing the first thing that does not fit
 * with a LoadError that names the file. readLibraryDefinition parses the text, then passes the
 * document through one reader per section, and they fill the same LibraryDefinition. Since a
 * failed check throws, a caller gets a whole definition or none. Type checks come before the
 * values are fetched, so wrong types end in these messages and not in the JSON library's own
 * exceptions.
 */
#include "kavrin/loader/LibraryDefinition.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "kavrin/loader/Loader.h"

namespace kavrin::loader {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* definitionSuffix = ".kavrinlib.json";
constexpr const char* commandSuffix = "_nodefunction";

// Being noreturn, it lets the readers use an iterator or value right after the check that guards
// it.
[[noreturn]] void fail(const std::string& file, const std::string& what) {
    throw LoadError("library definition " + file + ": " + what);
}

// Line and column (1-based) of a byte offset, for parse errors.
std::string positionOf(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The reason part of a parse error, without the library's own prefixes.
std::string parseReason(const json::parse_error& e) {
    std::string what = e.what();
    // The search for ": " starts at the word "column", past the position that positionOf already
    // reports. If either is not found, the whole message is kept.
    const auto colon = what.find(": ", what.find("column"));
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

std::string requireName(const std::string& file, const json& item, const std::string& where) {
    if (!item.is_object()) fail(file, where + " must be an object");
    const auto it = item.find("name");
    // The order of the tests matters: get<std::string>() on a value that is no string would throw
    // the JSON library's type error.
    if (it == item.end() || !it->is_string() || it->get<std::string>().empty())
        fail(file, where + " needs a non-empty \"name\"");
    return it->get<std::string>();
}

VariableDefault readVariable(const std::string& file, const json& item, const std::string& where) {
    VariableDefault v;
    v.name = requireName(file, item, where);
    const std::string here = where + " \"" + v.name + "\"";
    // Counts the kind keys present. Each block overwrites v.kind, so with two keys the later would
    // win silently; the count refuses that, and an entry with no kind as well.
    int kinds = 0;
    if (const auto it = item.find("number"); it != item.end()) {
        if (!it->is_number()) fail(file, here + ": \"number\" must be a number");
        v.kind = VariableDefault::Kind::Number;
        v.number = it->get<double>();
        ++kinds;
    }
    if (const auto it = item.find("text"); it != item.end()) {
        if (!it->is_string()) fail(file, here + ": \"text\" must be a string");
        v.kind = VariableDefault::Kind::Text;
        v.text = it->get<std::string>();
        ++kinds;
    }
    if (const auto it = item.find("code"); it != item.end()) {
        if (!it->is_string()) fail(file, here + ": \"code\" must be a string of Lua source");
        v.kind = VariableDefault::Kind::Code;
        v.text = it->get<std::string>();
        ++kinds;
    }
    if (const auto it = item.find("list"); it != item.end()) {
        // "list" is a mark, not a value: false is refused rather than read as "no list".
        if (!it->is_boolean() || !it->get<bool>()) fail(file, here + ": \"list\" must be true");
        v.kind = VariableDefault::Kind::List;
        ++kinds;
    }
    if (kinds != 1) fail(file, here + " needs exactly one of \"number\", \"text\", \"code\" or \"list\"");
    if (const auto it = item.find("optional"); it != item.end()) {
        if (!it->is_boolean()) fail(file, here + ": \"optional\" must be true or false");
        v.optional = it->get<bool>();
        // Needs the kind and number read above. A text, code or list variable, or a number other
        // than 0, cannot be optional.
        if (v.optional && (v.kind != VariableDefault::Kind::Number || v.number != 0))
            fail(file, here + ": an optional variable is a number that reads 0 while absent (\"number\": 0)");
    }
    return v;
}

// Null means the key is absent, which callers take as an empty list; a key with another type is an
// error. The pointer leads into doc and holds as long as doc does.
const json* optionalArray(const std::string& file, const json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end()) return nullptr;
    if (!it->is_array()) fail(file, std::string("\"") + key + "\" must be an array");
    return &*it;
}

}  // namespace

std::string definitionPathFor(const std::string& libraryPath) {
    const fs::path lib(libraryPath);
    const std::string file = lib.filename().string();
    // "lib.so" has 6 characters and leaves no name between prefix and suffix, so a longer file
    // name is required.
    if (file.size() <= 6 || !file.starts_with("lib") || !file.ends_with(".so")) return {};
    // Drops 3 characters in front and 3 behind: libabc.so has 9, so 3 are taken from position 3,
    // giving "abc" and the file abc.kavrinlib.json.
    const std::string name = file.substr(3, file.size() - 6);
    return (lib.parent_path() / (name + definitionSuffix)).string();
}

namespace {

json parseDefinition(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot be read (missing or unreadable)");
    // The whole text is kept in memory, not streamed into the parser, because positionOf needs it
    // to turn a byte offset into a line and column.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        fail(path, "invalid JSON at " + positionOf(text, e.byte) + ": " + parseReason(e));
    }
    if (!doc.is_object()) fail(path, "must hold one JSON object");
    return doc;
}

// The format, the module's name and its version.
void readIdentity(const std::string& path, const json& doc, LibraryDefinition& def) {
    // A file without "format" is read as format 1.
    if (const auto it = doc.find("format"); it != doc.end() && !(it->is_number_integer() && it->get<int>() == 1))
        fail(path, "unknown \"format\" (this host reads format 1)");

    const auto moduleIt = doc.find("module");
    if (moduleIt == doc.end() || !moduleIt->is_string() || moduleIt->get<std::string>().empty())
        fail(path, "needs a non-empty \"module\" name");
    def.module = moduleIt->get<std::string>();
    // The name becomes a single folder under the library root, and a slash would read as a path.
    if (def.module.find('/') != std::string::npos) fail(path, "the \"module\" name must not contain '/'");
    if (const auto it = doc.find("version"); it != doc.end()) {
        // Compared as long long before it is narrowed to int below, so a huge number is refused
        // instead of wrapping. The accepted range is 1 to 1000000.
        if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 1000000)
            fail(path, "\"version\" must be a whole number from 1");
        def.version = it->get<int>();
    }
}

void readClasses(const std::string& path, const json& doc, LibraryDefinition& def) {
    if (const json* classes = optionalArray(path, doc, "classes")) {
        std::set<std::string> seen;
        for (const json& item : *classes) {
            ClassDefinition cls;
            cls.name = requireName(path, item, "a class");
            // Class names are unique within the file, as each becomes a node in the same folder.
            if (!seen.insert(cls.name).second) fail(path, "class \"" + cls.name + "\" is defined twice");
            const std::string where = "class \"" + cls.name + "\"";
            if (const json* vars = optionalArray(path, item, "variables")) {
                // Made anew for each class, so two classes may both have a variable "v", but one
                // class may not list it twice.
                std::set<std::string> names;
                for (const json& v : *vars) {
                    cls.variables.push_back(readVariable(path, v, where + ": variable"));
                    if (!names.insert(cls.variables.back().name).second)
                        fail(path, where + ": variable \"" + cls.variables.back().name + "\" is listed twice");
                }
            }
            def.classes.push_back(std::move(cls));
        }
    }
}

// The data types, those of them not saved, and the variables the module
// gives objects of its own accord.
void readNameLists(const std::string& path, const json& doc, LibraryDefinition& def) {
    if (const json* types = optionalArray(path, doc, "datatypes")) {
        for (const json& t : *types) {
            if (!t.is_string() || t.get<std::string>().empty()) fail(path, "\"datatypes\" must list non-empty names");
            def.datatypes.push_back(t.get<std::string>());
        }
    }

    // Must come after "datatypes", since each name is looked up in the list just filled. A file
    // that has this key without "datatypes" fails at its first entry.
    if (const json* types = optionalArray(path, doc, "unsavedDatatypes")) {
        for (const json& t : *types) {
            if (!t.is_string() ||
                std::find(def.datatypes.begin(), def.datatypes.end(), t.get<std::string>()) == def.datatypes.end())
                fail(path, "\"unsavedDatatypes\" must list names of \"datatypes\"");
            def.unsavedDatatypes.push_back(t.get<std::string>());
        }
    }

    if (const json* given = optionalArray(path, doc, "givenVariables")) {
        for (const json& v : *given) {
            if (!v.is_string() || v.get<std::string>().empty())
                fail(path, "\"givenVariables\" must list non-empty names");
            def.givenVariables.push_back(v.get<std::string>());
        }
    }
}

void readCommands(const std::string& path, const json& doc, LibraryDefinition& def) {
    if (const json* commands = optionalArray(path, doc, "commands")) {
        std::set<std::string> seen;
        for (const json& item : *commands) {
            CommandDefinition cmd;
            cmd.name = requireName(path, item, "a command");
            // Both spellings are accepted and cut to the script name, so "go" and
            // "go_nodefunction" count as the same command in the duplicate check below.
            // commandSymbol adds the suffix again.
            if (cmd.name.ends_with(commandSuffix)) cmd.name.resize(cmd.name.size() - std::strlen(commandSuffix));
            // A name that was nothing but the suffix is empty by now.
            if (cmd.name.empty()) fail(path, "a command needs a name before \"_nodefunction\"");
            const std::string where = "command \"" + cmd.name + "\"";
            if (!seen.insert(cmd.name).second) fail(path, where + " is listed twice");
            const auto returns = item.find("returns");
            // There is no default: the return type decides both the symbol looked up and the
            // function type called, so the file has to state it.
            if (returns == item.end() || !returns->is_string()) fail(path, where + " needs \"returns\"");
            const std::string r = returns->get<std::string>();
            if (r == "variant")
                cmd.returnsVariant = true;
            else if (r != "number")
                fail(path, where + ": \"returns\" must be \"variant\" or \"number\", not \"" + r + "\"");
            def.commands.push_back(std::move(cmd));
        }
    }
}

}  // namespace

LibraryDefinition readLibraryDefinition(const std::string& path) {
    const json doc = parseDefinition(path);
    LibraryDefinition def;
    def.file = path;
    readIdentity(path, doc, def);
    readClasses(path, doc, def);
    readNameLists(path, doc, def);
    readCommands(path, doc, def);
    return def;
}

}  // namespace kavrin::loader
