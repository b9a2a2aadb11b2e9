// A save file back into the model tree.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/CouplingDataType.h"
#include "host/ObjectDataType.h"
#include "host/SimpleDataType.h"
#include "kavrin/content/Content.h"
#include "kavrin/content/LineFlow.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/persist/ModelFile.h"
#include "kavrin/persist/SavedValues.h"

namespace kavrin::persist {

namespace {

using Json = nlohmann::json;

// Where in the file a failure lies; turned into the one message at the top.
struct BadPart {
    // Empty for the document itself, which the message then calls "the top".
    std::string pointer;
    std::string what;
};

// Ends the reading from however deep in the recursion; openModelText catches the BadPart and adds
// the file's name. As it does not return, code after a failed check may rely on what was checked.
[[noreturn]] void bad(const std::string& pointer, const std::string& what) { throw BadPart{pointer, what}; }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The result refers into the document and lives as long as it does. A missing key has no pointer
// of its own, so the error names the enclosing object, at.
const Json& member(const Json& object, const char* key, const std::string& at) {
    const auto it = object.find(key);
    if (it == object.end()) bad(at, std::string("needs ") + quoted(key));
    return *it;
}

// Null means that the key is absent. A key present with the JSON value null gives a pointer to
// that value, so "seed": null is refused by the type check and not taken as no seed.
const Json* optional(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The parse refuses nesting and size past the limits while it reads, so
// neither the document nor the walks over it grow without bound.
struct TooLarge {
    std::string what;
};

// Text the parser could not take, at a byte of the file: a syntax error,
// or a number past the range of a double (1e400).
struct BadJson {
    // Counted from 1, as the parser reports it; positionOf expects the same.
    std::size_t byte;
    std::string reason;
    bool syntax;  // else a number out of range
};

// The reason of one of the parser's exceptions, without its id and
// position; the text it quotes bounded.
std::string parserReason(const nlohmann::detail::exception& e) {
    std::string what = e.what();
    if (what.starts_with("[json.exception.")) what.erase(0, std::min(what.size(), what.find(']') + 2));
    if (what.starts_with("parse error at line ")) {
        const auto colon = what.find(": ", what.find("column"));
        if (colon != std::string::npos) what.erase(0, colon + 2);
    }
    return boundedText(what);
}

// Builds the document as nlohmann's own DOM builder does, counting as it
// goes. (Its callback parser would do, but it scans the whole enclosing
// list at the end of every object: quadratic in a list of many nodes.)
class LimitedDom : public nlohmann::json_sax<Json> {
public:
    // The depth allowance follows from the format: a node at tree level d is JSON level 2d + 1, so
    // one at level 1000 is at 2001. A bundle in it adds its object, its list of fields or rows and
    // one entry of that list, which makes 2004, or 2 * 1000 + 4. limits is kept by reference and
    // must outlive the parse.
    LimitedDom(Json& result, const Limits& limits)
        : dom_(result, true), limits_(limits), maxDepth_(2 * limits.depth + 4) {}

    // The count comes before the builder in each of these handlers, so the value that passes the
    // limit is refused before it is stored. Keys are not counted; objects and arrays are, through
    // open().
    bool null() override { return value() && dom_.null(); }
    bool boolean(bool v) override { return value() && dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return value() && dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return value() && dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override { return value() && dom_.number_float(v, s); }
    bool string(string_t& v) override { return value() && dom_.string(v); }
    bool binary(binary_t& v) override { return value() && dom_.binary(v); }
    bool start_object(std::size_t n) override { return open() && dom_.start_object(n); }
    bool key(string_t& k) override { return dom_.key(k); }
    bool end_object() override { return close() && dom_.end_object(); }
    bool start_array(std::size_t n) override { return open() && dom_.start_array(n); }
    bool end_array() override { return close() && dom_.end_array(); }
    bool parse_error(std::size_t byte, const std::string& token, const nlohmann::detail::exception& e) override {
        // Throwing, where a false would just make sax_parse return false, carries the byte and the
        // reason out to openModelText. The parser reports a number such as 1e400 as out_of_range,
        // which is told apart because the JSON around it may be well formed.
        if (dynamic_cast<const Json::out_of_range*>(&e))
            throw BadJson{byte, "the number " + boundedText(token) + " is past the range of a double", false};
        throw BadJson{byte, parserReason(e), true};
    }

private:
    bool value() {
        if (++values_ > limits_.values)
            throw TooLarge{"it holds more than " + std::to_string(limits_.values) + " values"};
        return true;
    }
    bool open() {
        // A tree level takes two JSON levels (a node, its list of children)
        // and the top of the document a few more.
        if (++depth_ > maxDepth_)
            throw TooLarge{"the model nests deeper than " + std::to_string(limits_.depth) + " levels"};
        return value();
    }
    // Must match open() one for one, as depth_ is the number of containers open now, not the
    // number seen; siblings side by side do not add up.
    bool close() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    const Limits& limits_;
    const int maxDepth_;
    int depth_ = 0;
    std::size_t values_ = 0;
};

Json parse(const std::string& text, const Limits& limits) {
    Json doc;
    LimitedDom dom(doc, limits);
    // The result can be ignored: a parse error leaves as BadJson and a passed limit as TooLarge,
    // so reaching the return means that doc is complete.
    Json::sax_parse(text, &dom);
    return doc;
}

// Line and column (1-based) of a byte offset.
std::string positionOf(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n')
            ++line, column = 1;
        else
            ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A JSON pointer into the file as a message shows it: a deep one keeps
// its first and last steps.
std::string readablePointer(const std::string& pointer) {
    constexpr std::size_t kEnd = 80;
    if (pointer.size() <= 3 * kEnd) return pointer;
    // Both cuts are moved to a slash where one is near, so that whole steps remain: head to the
    // last slash up to byte 80, tail to the first one within the final 80 bytes. A single key too
    // long for that is cut at the byte, by the two fallbacks below.
    std::size_t head = pointer.rfind('/', kEnd), tail = pointer.find('/', pointer.size() - kEnd);
    if (head == 0 || head == std::string::npos) head = kEnd;
    if (tail == std::string::npos) tail = pointer.size() - kEnd;
    return pointer.substr(0, head) + "/..." + pointer.substr(tail) + " (a pointer of " +
           std::to_string(pointer.size()) + " bytes)";
}

// The pointer belongs to the loader's list; null when no loaded module has exactly this name.
const loader::LoadedModule* loadedModule(const std::string& name) {
    for (const auto& m : loader::loaded())
        if (m->name == name) return m.get();
    return nullptr;
}

// Checks all of the document but the nodes in the tree, before the first node is made.
// openModelText relies on it later, when it reads time, seed, until and tree without testing them
// again.
void checkHeader(const Json& doc) {
    if (!doc.is_object()) bad("", "is no kavrin model (not a JSON object)");
    if (!optional(doc, "format")) bad("", "is no kavrin model (it has no \"format\")");
    const Json& format = member(doc, "format", "");
    if (format != formatName) bad("/format", "is no kavrin model (format " + format.dump() + ")");
    const Json& version = member(doc, "version", "");
    // The lower bound is tested first, so that a version of 0 or a fraction is called malformed,
    // while a whole number above formatVersion gets the message about a newer program.
    if (!version.is_number_integer() || version.get<std::int64_t>() < 1)
        bad("/version", "the version must be a whole number from 1");
    if (version.get<std::int64_t>() > formatVersion)
        bad("/version", "was saved by a newer kavrin (file version " + version.dump() + "; this one reads up to " +
                            std::to_string(formatVersion) + ")");
    // An unknown key is an error and not skipped, so a misspelt "untill" is reported instead of
    // silently losing the setting. A new key in the format has to be added here as well.
    for (const auto& [key, value] : doc.items())
        if (key != "format" && key != "version" && key != "modules" && key != "time" && key != "seed" &&
            key != "until" && key != "tree")
            bad("/" + key, "is no part of a kavrin model");

    const Json& modules = member(doc, "modules", "");
    if (!modules.is_array()) bad("/modules", "must be a list");
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const std::string at = "/modules/" + std::to_string(i);
        const Json& m = modules[i];
        if (!m.is_object()) bad(at, "must be an object with \"name\" and \"version\"");
        const Json& name = member(m, "name", at);
        const Json& v = member(m, "version", at);
        if (!name.is_string()) bad(at + "/name", "must be a text");
        if (!v.is_number_integer()) bad(at + "/version", "must be a whole number");
        const std::string moduleName = name.get<std::string>();
        const loader::LoadedModule* loaded = loadedModule(moduleName);
        if (!loaded) bad(at + "/name", "needs the module " + moduleName + ", which is not loaded");
        // A module newer than the one that saved is accepted; just the opposite case is refused,
        // as with a file of version 3 when version 2 is loaded.
        if (v.get<std::int64_t>() > loaded->definitionVersion)
            bad(at + "/version", "was saved with version " + v.dump() + " of module " + moduleName +
                                     "; the loaded one is version " + std::to_string(loaded->definitionVersion));
    }
    const Json& time = member(doc, "time", "");
    const auto t = numberFromJson(time);
    // Written as !(x >= 0) and not x < 0 so that a NaN, which the format can express as the text
    // "nan", fails too; isfinite then refuses infinity.
    if (!t || !(*t >= 0) || !std::isfinite(*t)) bad("/time", "must be a model time of 0 or more");
    // The parser marks a whole number without a sign as unsigned, so -1, 7.0 and "7" are all
    // refused here, and the later get<std::uint64_t> loses nothing.
    if (const Json* seed = optional(doc, "seed"); seed && !seed->is_number_unsigned())
        bad("/seed", "must be a whole number of 0 or more");
    if (const Json* until = optional(doc, "until")) {
        const auto u = numberFromJson(*until);
        // As --until: a run to 0 builds and resets the model and stops there.
        if (!u || !(*u >= 0) || !std::isfinite(*u)) bad("/until", "must be a model time of 0 or more");
    }
    if (!member(doc, "tree", "").is_array()) bad("/tree", "must be a list of nodes");
}

class Builder {
public:
    explicit Builder(const Limits& limits) : limits_(limits) {}

    // Builds the tree's nodes below root. Throws BadPart.
    void build(const Json& tree, TreeNode* root) {
        // Couplings are linked in a second pass, because a partner may stand later in the file
        // than the coupling that names it: the first pass fills ids_ for the whole tree. Top nodes
        // are level 1.
        for (std::size_t i = 0; i < tree.size(); ++i) node(tree[i], root, "/tree/" + std::to_string(i), 1, false);
        for (const Partner& p : partners_) link(p);
    }

private:
    struct Partner {
        double holder;  // node id of the coupling
        std::string pointer;
        // Points into the parsed document, which must therefore stay alive and unchanged until
        // build has returned.
        const Json* ref;
    };

    // The one data key of a node, or null; any other key but the node's
    // own is refused.
    static const char* dataKeyOf(const Json& j, const std::string& at) {
        // Points to one of the literals below, not into the document. The library walks an
        // object's keys in sorted order, so a node with both "text" and "number" is refused at its
        // "text", with "number" named as the one it already has.
        const char* dataKey = nullptr;
        for (const auto& [key, value] : j.items()) {
            static const char* const dataKeys[] = {"number", "text", "code", "coupling", "object", "bundle", "data"};
            bool isData = false;
            for (const char* k : dataKeys)
                if (key == k) {
                    if (dataKey)
                        bad(at + "/" + key,
                            "a node holds one kind of data, and this one has " + quoted(dataKey) + " too");
                    dataKey = k;
                    isData = true;
                }
            if (!isData && key != "name" && key != "id" && key != "hidelabel" && key != "variables" &&
                key != "children")
                bad(at + "/" + key, "is no part of a node");
        }
        return dataKey;
    }

    // The node itself, a child of parent or one of its variables.
    static TreeNode* made(TreeNode* parent, const std::string& name, bool isVariable, const std::string& at) {
        TreeNode* n = nullptr;
        if (isVariable) {
            // The first variable makes the owner's variable container.
            TreeNode* vars = variables(parent);
            n = vars ? createChild(vars, name) : classVariable(parent, name);
        } else {
            n = createChild(parent, name);
        }
        // Here as in other failures, what has been built so far hangs below the root given to
        // build, so the caller gets rid of it by deleting that one node.
        if (!n) bad(at, "could not be made (out of memory)");
        return n;
    }

    // The node's id, which couplings name it by, and its label switch.
    void idAndLabel(const Json& j, TreeNode* n, const std::string& at) {
        if (const Json* id = optional(j, "id")) {
            if (!id->is_number_unsigned() || id->get<std::uint64_t>() == 0)
                bad(at + "/id", "must be a whole number from 1");
            // Maps the id in the file to the id the new node has in this process; the two need not
            // agree. emplace leaves the first entry in place when the id is taken, and its false
            // result reports the duplicate.
            if (!ids_.emplace(id->get<std::uint64_t>(), nodeId(n)).second)
                bad(at + "/id", "names a second node with id " + id->dump());
        }
        if (const Json* hide = optional(j, "hidelabel")) {
            if (!hide->is_boolean()) bad(at + "/hidelabel", "must be true or false");
            api::switch_hidelabel(n, hide->get<bool>() ? 1 : 0);
        }
    }

    // Data that needs nothing of the node's sub-nodes: a number, a text,
    // code or a bundle.
    void plainData(const std::string& key, const Json* data, TreeNode* n, const std::string& dataAt) {
        // The keys "coupling", "object" and "data" fall through untouched, as does the empty key
        // of a node without data; node() deals with those once the sub-nodes they need are there.
        if (key == "number") {
            const auto v = numberFromJson(*data);
            if (!v) bad(dataAt, "must be a number");
            api::nodeadddata(n, kindNumber);
            api::set(n, *v);
        } else if (key == "text" || key == "code") {
            if (!data->is_string()) bad(dataAt, "must be a text");
            if (key == "code")
                setcode(n, data->get_ref<const std::string&>());
            else
                sets(n, data->get_ref<const std::string&>());
        } else if (key == "bundle") {
            bundle(*data, n, dataAt);
        }
    }

    void node(const Json& j, TreeNode* parent, const std::string& at, int depth, bool isVariable) {
        // The parser's limit counts JSON nesting and is a bound for the document as a whole; this
        // one counts tree levels, variables included, and can name the node that lies too deep.
        if (depth > limits_.depth) bad(at, "lies deeper than " + std::to_string(limits_.depth) + " levels");
        if (!j.is_object()) bad(at, "a node must be a JSON object");
        const char* dataKey = dataKeyOf(j, at);
        const Json& name = member(j, "name", at);
        if (!name.is_string()) bad(at + "/name", "must be a text");

        TreeNode* n = made(parent, name.get_ref<const std::string&>(), isVariable, at);
        idAndLabel(j, n, at);
        const Json* vars = list(j, "variables", at);
        const Json* children = list(j, "children", at);
        const std::string dataAt = dataKey ? at + "/" + dataKey : at;
        // operator[] on a const document requires that the key exists, which dataKeyOf has just
        // established.
        const Json* data = dataKey ? &j[dataKey] : nullptr;
        const std::string key = dataKey ? dataKey : "";
        plainData(key, data, n, dataAt);

        // An object's variables stand before it is bound; a data object's
        // sub-nodes stand before its bind reads them.
        if (vars) nodes(*vars, n, at + "/variables", depth, true);
        // The order differs by kind. An object is restored first and gets its children afterwards;
        // a coupling or data object is attached after its children, since its bind runs at once.
        if (key == "object") {
            object(*data, n, dataAt);
            if (children) nodes(*children, n, at + "/children", depth, false);
        } else {
            if (children) nodes(*children, n, at + "/children", depth, false);
            if (key == "coupling")
                coupling(*data, n, dataAt);
            else if (key == "data")
                simpleData(*data, n, dataAt);
        }
    }

    // Null for a missing list, which callers treat like an empty one. Both lists of a node are
    // checked for their type before any sub-node is built.
    const Json* list(const Json& j, const char* key, const std::string& at) {
        const Json* l = optional(j, key);
        if (l && !l->is_array()) bad(at + "/" + key, "must be a list of nodes");
        return l;
    }

    // Calls back into node() one level deeper, so the recursion ends at the depth limit at the
    // latest. The index is added to the pointer: the third child of the first top node is
    // /tree/0/children/2.
    void nodes(const Json& list, TreeNode* parent, const std::string& at, int depth, bool isVariable) {
        for (std::size_t i = 0; i < list.size(); ++i)
            node(list[i], parent, at + "/" + std::to_string(i), depth + 1, isVariable);
    }

    void bundle(const Json& j, TreeNode* n, const std::string& at) {
        if (!j.is_object()) bad(at, "must be an object with \"fields\" and \"rows\"");
        const Json& fields = member(j, "fields", at);
        const Json& rows = member(j, "rows", at);
        if (!fields.is_array()) bad(at + "/fields", "must be a list");
        if (!rows.is_array()) bad(at + "/rows", "must be a list");
        api::nodeadddata(n, kindBundle);
        // Remembers each field's type by position, because a row is a bare list of values: with
        // fields number and text, [1.0, "x"] fits and ["x", 1.0] is refused at the row's index 0.
        std::vector<bool> isText;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string fat = at + "/fields/" + std::to_string(f);
            const Json& field = fields[f];
            if (!field.is_object()) bad(fat, "must be an object with \"name\" and \"type\"");
            const Json& name = member(field, "name", fat);
            const Json& type = member(field, "type", fat);
            if (!name.is_string()) bad(fat + "/name", "must be a text");
            // Comparing the JSON value itself also covers a type that is no text: a 1 here equals
            // neither word and gets the same message.
            if (type != "number" && type != "text") bad(fat + "/type", "must be \"number\" or \"text\"");
            isText.push_back(type == "text");
            api::addbundlefield(n, name.get_ref<const std::string&>().c_str(), isText.back() ? 2 : 1, 0);
        }
        std::vector<Variant> values;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::string rat = at + "/rows/" + std::to_string(r);
            const Json& row = rows[r];
            // The length must match exactly, as isText is indexed by the row's positions below. A
            // bundle without fields can thus have just empty rows.
            if (!row.is_array() || row.size() != fields.size())
                bad(rat, "must be a list of " + std::to_string(fields.size()) + " values, one per field");
            values.clear();
            for (std::size_t f = 0; f < row.size(); ++f) {
                if (isText[f]) {
                    if (!row[f].is_string()) bad(rat + "/" + std::to_string(f), "must be a text");
                    values.emplace_back(row[f].get_ref<const std::string&>());
                } else {
                    const auto v = numberFromJson(row[f]);
                    if (!v) bad(rat + "/" + std::to_string(f), "must be a number");
                    values.emplace_back(*v);
                }
            }
            if (!bundleAppendEntry(n, values)) bad(rat, "could not be stored (out of memory)");
        }
    }

    void object(const Json& j, TreeNode* n, const std::string& at) {
        if (!j.is_object()) bad(at, "must be an object with \"class\"");
        const Json& cls = member(j, "class", at);
        if (!cls.is_string()) bad(at + "/class", "must be a library path");
        const std::string& path = cls.get_ref<const std::string&>();
        TreeNode* classNode = api::node(path.c_str(), api::library());
        // Tested before restoreinstance is called, so a path that leads nowhere, or to a node that
        // is no class, ends with a message that names the path.
        if (!isClass(classNode)) bad(at + "/class", "names no class of the library: " + path + missingModuleHint(path));
        if (!restoreinstance(classNode, n)) bad(at + "/class", "the class " + path + " made no object");
    }

    // " (the module X is not loaded)" when the path's folder is no module.
    std::string missingModuleHint(const std::string& path) {
        // Takes the first step of the path: in "/Mod/Class" the second slash is at 4, so the
        // folder is "Mod". No hint is given if that module is loaded or the library has such a
        // folder, since then it is the class that is missing.
        const auto end = path.find('/', 1);
        if (path.size() < 2 || end == std::string::npos) return {};
        const std::string folder = path.substr(1, end - 1);
        if (loadedModule(folder) || api::node(("/" + folder).c_str(), api::library())) return {};
        return " (no module " + folder + " is loaded)";
    }

    // A data object of a saved type name, from its module's factory.
    SimpleDataType* dataObject(const Json& j, const std::string& at) {
        const Json& type = member(j, "type", at);
        if (!type.is_string()) bad(at + "/type", "must be a type name");
        const std::string& name = type.get_ref<const std::string&>();
        // "Ostrelle::IntVector" splits at 8 into the module "Ostrelle" and, from 10 on, the type
        // "IntVector". The factory below gets the full name; the parts serve the module check and
        // the messages.
        const auto colons = name.find("::");
        const std::string moduleName = colons == std::string::npos ? std::string() : name.substr(0, colons);
        if (!loadedModule(moduleName)) bad(at + "/type", "the data type " + name + " belongs to no loaded module");
        SimpleDataType* d = nullptr;
        // d stays null both when the factory does not know the type and when the call fails; ok
        // tells the two apart for the message. The object returned is the caller's to attach to a
        // node or delete.
        const bool ok = guarded("create " + name, [&] { d = loader::createDataType(name); });
        if (!d)
            bad(at + "/type", ok ? "module " + moduleName + " knows no data type " + name.substr(colons + 2)
                                 : "module " + moduleName + " could not create a " + name);
        return d;
    }

    void coupling(const Json& j, TreeNode* n, const std::string& at) {
        if (!j.is_object()) bad(at, "must be an object");
        for (const auto& [key, value] : j.items())
            if (key != "type" && key != "partner" && key != "library") bad(at + "/" + key, "is no part of a coupling");
        // Both keys at once would be ambiguous, and link() would silently prefer "partner".
        if (optional(j, "partner") && optional(j, "library")) bad(at, "names a partner twice");
        if (optional(j, "type")) {
            SimpleDataType* d = dataObject(j, at);
            auto* c = dynamic_cast<CouplingDataType*>(d);
            if (!c) {
                // The object is not attached to a node yet, so nothing else would free it when
                // bad() throws.
                delete d;
                bad(at + "/type", "the data type " + j["type"].get<std::string>() + " is no coupling");
            }
            // Attached before the bind, which reads from the node's sub-nodes into the object's
            // fields. From here on a failure leaves the object with the node.
            api::nodeaddcouplingdata(n, c, 0);
            bindLoaded(c, at);
        } else {
            api::nodeadddata(n, kindCoupling);
        }
        // Just noted here and resolved by link(). With neither key the coupling is left without a
        // partner.
        if (optional(j, "partner") || optional(j, "library")) partners_.push_back(Partner{nodeId(n), at, &j});
    }

    void simpleData(const Json& j, TreeNode* n, const std::string& at) {
        if (!j.is_object()) bad(at, "must be an object with \"type\"");
        SimpleDataType* d = dataObject(j, at);
        // Coupling and object types are refused because they have keys of their own in the format;
        // under "data" their partner or class would be lost.
        if (dynamic_cast<CouplingDataType*>(d) || dynamic_cast<ObjectDataType*>(d)) {
            delete d;
            bad(at + "/type", "the data type " + j["type"].get<std::string>() + " is no simple data");
        }
        api::nodeaddsimpledata(n, d, 0);
        bindLoaded(d, at);
    }

    void bindLoaded(SimpleDataType* d, const std::string& at) {
        if (!bindData(d, SimpleDataType::bindLoad)) bad(at, "its data could not be read back (its bind failed)");
    }

    void link(const Partner& p) {
        // Found again through its node id, as other nodes were built and bound since it was noted.
        // The cast also gives null for a null pointer, so data that is gone and data of another
        // kind end in the same message.
        auto* c = dynamic_cast<CouplingDataType*>(api::nodedata(api::tonode(p.holder)));
        if (!c) bad(p.pointer, "the coupling was lost while the model was read");
        if (const Json* partner = optional(*p.ref, "partner")) {
            if (!partner->is_number_unsigned()) bad(p.pointer + "/partner", "must be the id of a node of the file");
            // An id of 7 in the file is looked up among the file's ids and yields the new node's
            // id; using 7 directly as a node id could hit an unrelated node.
            const auto it = ids_.find(partner->get<std::uint64_t>());
            if (it == ids_.end())
                bad(p.pointer + "/partner", "is coupled to id " + partner->dump() + ", which no node of the file has");
            c->setPartner(api::tonode(it->second));
        } else {
            const Json& lib = (*p.ref)["library"];
            if (!lib.is_string()) bad(p.pointer + "/library", "must be a library path");
            TreeNode* target = api::node(lib.get_ref<const std::string&>().c_str(), api::library());
            if (!target)
                bad(p.pointer + "/library",
                    "is coupled to " + lib.get<std::string>() + ", which the library does not hold");
            c->setPartner(target);
        }
    }

    // Held by reference: the limits must outlive the Builder, which openModelText makes and drops
    // within one statement.
    const Limits& limits_;
    std::map<std::uint64_t, double> ids_;  // file id -> node id
    std::vector<Partner> partners_;
};

}  // namespace

RunSettings openModelText(const std::string& text, const std::string& fileName, const Limits& limits) {
    const std::string prefix = "cannot open " + fileName + ": ";
    // Tested here too, not just while a file is read, since callers may pass text of their own.
    if (text.size() > limits.fileBytes)
        throw ModelFileError(prefix + "it is larger than " + std::to_string(limits.fileBytes) +
                             " bytes, more than a save holds");
    Json doc;
    try {
        // BadJson and TooLarge come from LimitedDom; the last handler takes what the library's own
        // builder throws. The open model has not been touched at this point.
        doc = parse(text, limits);
    } catch (const BadJson& e) {
        throw ModelFileError(prefix + (e.syntax ? "no complete JSON (cut short or damaged) at " : "at ") +
                             positionOf(text, e.byte) + ": " + e.reason);
    } catch (const TooLarge& e) {
        throw ModelFileError(prefix + e.what + ", more than a save holds");
    } catch (const std::bad_alloc&) {
        throw ModelFileError(prefix + "out of memory while reading it");
    } catch (const Json::exception& e) {
        throw ModelFileError(prefix + "no complete JSON: " + parserReason(e));
    }

    // The new model is built beside the open one, which goes only once all
    // of the file has been read.
    TreeNode* staging = nullptr;
    try {
        checkHeader(doc);
        // Made after the header check, so a file refused there costs no nodes. Its place is under
        // the library because the model root still holds the open model.
        staging = createChild(api::library(), "(opening)");
        Builder(limits).build(doc["tree"], staging);
    } catch (const BadPart& e) {
        deleteNode(staging);
        throw ModelFileError(prefix + "at " +
                             (e.pointer.empty() ? std::string("the top") : readablePointer(e.pointer)) + ": " +
                             boundedText(e.what, 4 * kMessageTextLimit));
    } catch (...) {
        deleteNode(staging);
        throw ModelFileError(prefix + "out of memory or a module failed while it was read");
    }

    // The point of no return: the file has been read in full and the old model goes. Code that can
    // refuse the file belongs above this line.
    clearModel();
    content::clearMachineTrace();
    // Counted once beforehand, because each transfer takes a child out of staging; that is also
    // why the loop asks for the first child and not for child i.
    const int count = static_cast<int>(api::content(staging));
    for (int i = 0; i < count; ++i) api::transfernode(api::first(staging), api::model());
    deleteNode(staging);
    // The optional is dereferenced without a test because checkHeader accepted the same value.
    api::loc_clock = *numberFromJson(doc["time"]);
    // The host's line stations keep their neighbours in memory; the tree
    // says where each sends its parts.
    content::reconnectLine(api::model());
    RunSettings settings;
    if (const Json* seed = optional(doc, "seed")) settings.seed = seed->get<std::uint64_t>();
    if (const Json* until = optional(doc, "until")) settings.until = numberFromJson(*until);
    return settings;
}

RunSettings openModelFile(const std::string& path, const Limits& limits) {
    namespace fs = std::filesystem;
    const std::string prefix = "cannot open " + path + ": ";
    // "-" stands for standard input, so a file of that name has to be given as "./-".
    if (path == "-") {
        std::string text;
        std::vector<char> buffer(1 << 16);
        // Ends at the end of input or as soon as the text is past the limit, by at most one buffer
        // of 65536 bytes; openModelText then refuses it, so endless input is not read on.
        while (std::cin && text.size() <= limits.fileBytes) {
            std::cin.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read usually comes up short and sets the stream's fail state, yet its bytes
            // count: gcount says how many arrived.
            text.append(buffer.data(), static_cast<std::size_t>(std::cin.gcount()));
        }
        // Just bad() marks a real read error; eof and fail are how the loop normally ends.
        if (std::cin.bad()) throw ModelFileError(prefix + "reading standard input failed");
        return openModelText(text, "standard input", limits);
    }
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw ModelFileError(prefix + "no such file");
    // Asked beforehand because on some platforms a folder can be opened as a stream and fails at
    // the first read, with a less clear message.
    if (fs::is_directory(status)) throw ModelFileError(prefix + "it is a folder");
    // Binary, so that no line ends are converted and the byte offsets in messages match the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ModelFileError(prefix + "it cannot be read");
    // Read at most one byte past the limit, whatever the file claims to be.
    std::string text;
    std::vector<char> buffer(1 << 16);
    while (in && text.size() <= limits.fileBytes) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw ModelFileError(prefix + "reading it failed");
    return openModelText(text, path, limits);
}

}  // namespace kavrin::persist
