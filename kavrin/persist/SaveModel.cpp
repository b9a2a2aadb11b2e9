// The model tree to the text of a save file.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/CouplingDataType.h"
#include "host/SimpleDataType.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Random.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/persist/ModelFile.h"
#include "kavrin/persist/SavedValues.h"

namespace kavrin::persist {

namespace {

using Json = nlohmann::ordered_json;

// Throws the one exception type that saveFault turns into a message. The node's path is put in
// front of what, so callers pass only the rest of the sentence.
[[noreturn]] void fail(TreeNode* n, const std::string& what) {
    throw ModelFileError("cannot save the model: " + nodePath(n) + " " + what);
}

// The children of a node and of its variable container, in rank order.
std::vector<TreeNode*> childrenOf(TreeNode* n) {
    // Ranks run from 1 to the count inclusive. The result is a copy of the list, so a loop over it
    // is not disturbed when nodes are added. Callers walk the variable container with a call of
    // its own.
    std::vector<TreeNode*> out;
    const int count = static_cast<int>(api::content(n));
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) out.push_back(api::rank(n, i));
    return out;
}

// A node's variable container (every object has one; other nodes rarely).
TreeNode* containerOf(TreeNode* n) { return variables(n); }

// Every value of the document, as open counts them.
std::size_t countValues(const Json& doc) {
    // Uses its own stack instead of recursion, so nesting costs no call depth. Containers count as
    // well as what they hold, keys do not: {"a": [1, 2]} gives 4, for the object, the array and
    // the two numbers.
    std::size_t count = 0;
    std::vector<const Json*> todo{&doc};
    while (!todo.empty()) {
        const Json* j = todo.back();
        todo.pop_back();
        ++count;
        if (j->is_structured())
            for (const Json& c : *j) todo.push_back(&c);
    }
    return count;
}

// Good for one save: the numbers, partners and modules gathered on the way are never reset. number
// has to finish over the whole tree before write starts, because write looks up both numbers_ and
// targets_.
class Saver {
public:
    Saver(const Limits& limits, std::optional<double> until, std::vector<UnkeptData>* unkept)
        : limits_(limits), until_(until), unkept_(unkept) {}

    std::string save() {
        const std::vector<TreeNode*> top = childrenOf(api::model());
        // Binds first: a bind may add the sub-nodes it saves into.
        std::vector<double> holders;
        // Ids are gathered instead of pointers because the binds run between the gathering and the
        // use. A holder that no longer resolves, or has no data any more, is skipped.
        for (TreeNode* n : top) collectHolders(n, 1, holders);
        for (double id : holders) {
            TreeNode* n = api::tonode(id);
            if (n && api::nodedata(n) && !bindData(api::nodedata(n), SimpleDataType::bindSave))
                fail(n, "could not be saved: the bind of its data failed");
        }
        // The list is read again because the binds may have changed the tree. From here until
        // write is done the tree has to stay the same, as numbers_ is keyed by node address.
        const std::vector<TreeNode*> now = childrenOf(api::model());
        for (TreeNode* n : now) number(n, 1);
        // Refused before the document is built, which takes far more memory
        // and time than the tree it is built from.
        if (fewestValues_ > limits_.values) tooManyValues("at least " + std::to_string(fewestValues_));

        Json doc;
        doc["format"] = formatName;
        doc["version"] = formatVersion;
        Json tree = Json::array();
        // Built before the module list, since write is what fills modules_. It still goes into the
        // document last: ordered_json keeps the order of insertion, so the short header fields
        // stand ahead of the tree.
        for (TreeNode* n : now) tree.push_back(write(n));
        Json modules = Json::array();
        for (const std::string& name : modules_) {
            for (const auto& m : loader::loaded())
                if (m->name == name) modules.push_back(Json{{"name", name}, {"version", m->definitionVersion}});
        }
        doc["modules"] = std::move(modules);
        doc["time"] = numberJson(kavrin::time());
        doc["seed"] = random::currentseed();
        if (until_) doc["until"] = numberJson(*until_);
        doc["tree"] = std::move(tree);
        // A file that open would refuse is not written: it would lose the model.
        const std::size_t values = countValues(doc);
        // The exact count, which also takes in what the lower bound leaves out, such as header
        // fields, ids and coupling entries.
        if (values > limits_.values) tooManyValues(std::to_string(values));
        // dump throws an error of its own on a string that is not UTF-8. Strings taken from nodes
        // went through text() first, so that failure names the node instead. The indentation and
        // the final newline count towards the byte limit.
        std::string text = doc.dump(1);
        text += '\n';
        if (text.size() > limits_.fileBytes)
            throw ModelFileError("cannot save the model: it takes " + std::to_string(text.size()) +
                                 " bytes, more than the " + std::to_string(limits_.fileBytes) +
                                 " a saved model may have");
        return text;
    }

private:
    [[noreturn]] void tooManyValues(const std::string& count) {
        throw ModelFileError("cannot save the model: it takes " + count + " values, more than the " +
                             std::to_string(limits_.values) + " a saved model may hold");
    }

    // Top nodes have depth 1 and the limit itself is allowed: with a limit of 3, a node at depth 3
    // passes and one at depth 4 is refused. The check also bounds the recursion. write has none
    // and relies on number having walked the same tree.
    void checkDepth(TreeNode* n, int depth) {
        if (depth > limits_.depth)
            fail(n, "lies deeper than " + std::to_string(limits_.depth) + " levels, more than a save holds");
    }

    void collectHolders(TreeNode* n, int depth, std::vector<double>& out) {
        checkDepth(n, depth);
        if (api::nodedata(n)) out.push_back(nodeId(n));
        if (TreeNode* vars = containerOf(n))
            for (TreeNode* v : childrenOf(vars)) collectHolders(v, depth + 1, out);
        for (TreeNode* c : childrenOf(n)) collectHolders(c, depth + 1, out);
    }

    // Pre-order numbers, which couplings name their partners by.
    void number(TreeNode* n, int depth) {
        checkDepth(n, depth);
        // The size is read before the insertion, so numbers start at 1. A node with one variable
        // and one child gets 1, the variable 2 and the child 3, the order in which write emits
        // them.
        numbers_.emplace(n, numbers_.size() + 1);
        // What write makes of it at the fewest: the node and its name, and
        // a bundle's rows with a value a field.
        fewestValues_ += 2;
        // A row is an array plus one value per field, so 3 entries of 2 fields add 3 * (2 + 1) =
        // 9. The field descriptions are left out, which keeps the sum a lower bound.
        if (static_cast<int>(api::getdatatype(n)) == kindBundle)
            fewestValues_ += static_cast<std::size_t>(api::getbundlenrentries(n)) *
                             (static_cast<std::size_t>(bundleFieldCount(n)) + 1);
        // Partners are gathered in this pass because a coupling may stand later in the tree than
        // its partner, and write has to know at the partner whether to give it an id.
        if (static_cast<int>(api::getdatatype(n)) == kindCoupling) {
            auto* c = dynamic_cast<CouplingDataType*>(api::nodedata(n));
            if (c && c->partner()) targets_.insert(c->partner());
        }
        if (TreeNode* vars = containerOf(n))
            for (TreeNode* v : childrenOf(vars)) number(v, depth + 1);
        for (TreeNode* c : childrenOf(n)) number(c, depth + 1);
    }

    std::string text(TreeNode* n, std::string s, const char* what) {
        if (!isUtf8(s)) fail(n, std::string("has a ") + what + " that is not UTF-8 text, which a save cannot hold");
        return s;
    }

    // "/Module/Class" below the library root, '>' before a variable.
    std::string libraryPath(TreeNode* n) {
        // Built from the node upwards, each part inserted in front. For a variable speed of Class
        // in Module it grows from "speed" to ">speed", "Class>speed" and "Module/Class>speed", and
        // the leading slash is added at the end.
        std::string path;
        for (TreeNode* a = n; a && a != api::library(); a = up(a)) {
            TreeNode* parent = up(a);
            if (parent && variables(parent) == a) {
                path.insert(0, ">");
                continue;
            }
            const std::string name = getname(a);
            // A name that is empty or contains a separator would make the path ambiguous, so the
            // result is empty. The library root itself gives "/". Callers test for a size of at
            // most 1 to catch both.
            if (name.empty() || name.find_first_of("/>") != std::string::npos) return {};
            if (!path.empty() && path[0] != '>') path.insert(0, "/");
            path.insert(0, name);
        }
        return "/" + path;
    }

    // The type a data object reports, with its module noted as needed.
    std::string typeName(TreeNode* n, SimpleDataType* d) {
        const char* type = nullptr;
        guarded("getTypeName of " + nodePath(n), [&] { type = d->getTypeName(); });
        // An empty result means there is no name. write refuses such data, while coupling just
        // leaves the type out.
        if (!type) return {};
        std::string t = text(n, type, "type name");
        if (const auto colons = t.find("::"); colons != std::string::npos) noteModule(t.substr(0, colons));
        return t;
    }

    void noteModule(const std::string& name) {
        // Only names of loaded modules are kept, so a prefix that is no module adds nothing. The
        // set drops repeats and keeps the file's list sorted.
        for (const auto& m : loader::loaded())
            if (m->name == name) modules_.insert(name);
    }

    Json write(TreeNode* n) {
        Json j;
        j["name"] = text(n, getname(n), "name");
        // Only nodes that some coupling names as partner carry an id.
        if (targets_.count(n)) j["id"] = numbers_.at(n);
        if (isLabelHidden(n)) j["hidelabel"] = true;
        switch (static_cast<int>(api::getdatatype(n))) {
        case kindNone: break;
        case kindNumber: j["number"] = numberJson(api::get(n)); break;
        case kindText: j[isCode(n) ? "code" : "text"] = text(n, gets(n), "text"); break;
        case kindCoupling: j["coupling"] = coupling(n); break;
        case kindObject: j["object"] = object(n); break;
        case kindBundle: j["bundle"] = bundle(n); break;
        case kindSimple: {
            const std::string type = typeName(n, api::nodedata(n));
            if (type.empty()) fail(n, "holds data of a type without a name, which cannot be recreated");
            // Not a failure: the type is still written, and the caller learns which nodes lose
            // their values, if it passed a list.
            if (unkept_ && loader::savesNoValuesOf(type)) unkept_->push_back({nodePath(n), type});
            j["data"] = Json{{"type", type}};
            break;
        }
        default: fail(n, "holds data of a kind a save does not know");
        }
        // An existing but empty container is written as an empty list, whereas an empty list of
        // children is left out.
        if (TreeNode* vars = containerOf(n)) {
            Json list = Json::array();
            for (TreeNode* v : childrenOf(vars)) list.push_back(write(v));
            j["variables"] = std::move(list);
        }
        if (api::content(n) > 0) {
            Json list = Json::array();
            for (TreeNode* c : childrenOf(n)) list.push_back(write(c));
            j["children"] = std::move(list);
        }
        return j;
    }

    Json coupling(TreeNode* n) {
        // Starts as an object so that a coupling without type or partner is written as {} and not
        // as null.
        Json j = Json::object();
        auto* c = dynamic_cast<CouplingDataType*>(api::nodedata(n));
        if (!c) fail(n, "holds a coupling that is no coupling data");
        const std::string type = typeName(n, c);
        if (!type.empty()) j["type"] = type;
        if (TreeNode* partner = c->partner()) {
            // A partner inside the model is named by its number, any other by its library path.
            if (const auto it = numbers_.find(partner); it != numbers_.end()) {
                j["partner"] = it->second;
            } else {
                const std::string path = libraryPath(partner);
                if (path.size() <= 1)
                    fail(n, "is coupled to " + nodePath(partner) + ", which is outside the model and has no path");
                j["library"] = text(n, path, "partner path");
            }
        }
        return j;
    }

    Json object(TreeNode* n) {
        TreeNode* cls = classOf(n);
        const std::string path = cls ? libraryPath(cls) : std::string();
        if (path.size() <= 1) fail(n, "holds an object of no class the library names, which cannot be recreated");
        // The search starts at 1 to skip the leading slash: "/Module/Class" has its next slash at
        // 7, so substr(1, 6) gives "Module". A path of one part notes no module.
        if (const auto slash = path.find('/', 1); slash != std::string::npos) noteModule(path.substr(1, slash - 1));
        return Json{{"class", text(n, path, "class path")}};
    }

    Json bundle(TreeNode* b) {
        const int fields = bundleFieldCount(b);
        Json list = Json::array();
        std::vector<bool> isText;
        for (int f = 0; f < fields; ++f) {
            // Remembered per field, since it decides below how every row's value is read.
            isText.push_back(bundleFieldType(b, f) == 2);
            list.push_back(Json{{"name", text(b, bundleFieldName(b, f), "bundle field name")},
                                {"type", isText.back() ? "text" : "number"}});
        }
        Json rows = Json::array();
        const auto entries = static_cast<std::size_t>(api::getbundlenrentries(b));
        // Entries and fields count from 0, unlike the ranks in childrenOf. Row values stand in
        // field order, without names.
        for (std::size_t e = 0; e < entries; ++e) {
            Json row = Json::array();
            for (int f = 0; f < fields; ++f) {
                const Variant v = api::getbundlevalue(b, static_cast<double>(e), Variant(static_cast<double>(f)));
                if (isText[static_cast<std::size_t>(f)])
                    row.push_back(text(b, v.toText(), "bundle text"));
                else
                    row.push_back(numberJson(v.toNumber()));
            }
            rows.push_back(std::move(row));
        }
        return Json{{"fields", std::move(list)}, {"rows", std::move(rows)}};
    }

    // A reference, so the caller's limits must outlive the Saver.
    const Limits& limits_;
    std::optional<double> until_;
    std::vector<UnkeptData>* unkept_;
    std::unordered_map<const TreeNode*, std::uint64_t> numbers_;
    std::unordered_set<const TreeNode*> targets_;
    std::set<std::string> modules_;
    std::size_t fewestValues_ = 0;  // of the document, counted by number
};

}  // namespace

namespace {

// Applies the depth, name and text rules of Saver without running binds or building a document.
// Couplings, objects, bundles and the size limits are not looked at.
void checkSavable(TreeNode* n, int depth, const Limits& limits) {
    if (depth > limits.depth)
        fail(n, "lies deeper than " + std::to_string(limits.depth) + " levels, more than a save holds");
    if (!isUtf8(getname(n))) fail(n, "has a name that is not UTF-8 text, which a save cannot hold");
    if (static_cast<int>(api::getdatatype(n)) == kindText && !isUtf8(gets(n)))
        fail(n, "has a text that is not UTF-8 text, which a save cannot hold");
    if (TreeNode* vars = containerOf(n))
        for (TreeNode* v : childrenOf(vars)) checkSavable(v, depth + 1, limits);
    for (TreeNode* c : childrenOf(n)) checkSavable(c, depth + 1, limits);
}

}  // namespace

// Gives the message of the first fault in walking order. No value means only that the checks of
// checkSavable passed; saveModelText can still throw.
std::optional<std::string> saveFault(const Limits& limits) {
    try {
        for (TreeNode* n : childrenOf(api::model())) checkSavable(n, 1, limits);
    } catch (const ModelFileError& e) {
        return e.what();
    }
    return std::nullopt;
}

// Runs the binds of the model's data, so the tree may change. Entries are appended to unkept as
// nodes are written, so some may be there even when the save then throws.
std::string saveModelText(const Limits& limits, std::optional<double> until, std::vector<UnkeptData>* unkept) {
    return Saver(limits, until, unkept).save();
}

}  // namespace kavrin::persist
