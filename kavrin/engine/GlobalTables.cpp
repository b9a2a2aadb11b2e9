// Global tables: numbers in rows and columns under the model's
// "/Tools/GlobalTables/<name>". The table node's children are the rows
// (their names the row headers), each row's children the cells; the names
// of the first row's cells are the column headers. The table node's own
// number is its column count, so a table of no rows keeps its width.
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {
namespace {

// The folder is looked up once and then remembered by id, so a model with
// many top-level objects does not pay a search for every cell access.

TreeNode* tablesFolder(bool create) {
    TreeNode* folder = nodeFromId(engine().tablesFolderId);
    TreeNode* root = api::model();
    if (folder && folder->name == "GlobalTables" && folder->parent && folder->parent->name == "Tools" &&
        folder->parent->parent == root)
        return folder;
    TreeNode* tools = childNamed(root, "Tools");
    if (!tools) {
        if (!create) return nullptr;
        tools = newChild(root, "Tools");
    }
    folder = childNamed(tools, "GlobalTables");
    if (!folder) {
        if (!create) return nullptr;
        folder = newChild(tools, "GlobalTables");
    }
    engine().tablesFolderId = registry().idOf(folder);
    return folder;
}

TreeNode* table(std::string_view name, bool create) {
    if (name.empty()) return nullptr;
    TreeNode* folder = tablesFolder(create);
    if (!folder) return nullptr;
    TreeNode* t = childNamed(folder, name);
    if (!t && create) t = newChild(folder, name);
    return t;
}

std::string_view nameOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// The cell at 1-based (row, col), or null outside the table.
TreeNode* cell(TreeNode* t, double row, double col) { return api::rank(api::rank(t, row), col); }

void resizeChildren(TreeNode* n, std::size_t count, const char* prefix) {
    while (n->children.size() > count) kavrin::deleteNode(n->children.back());
    while (n->children.size() < count) {
        TreeNode* c = newChild(n, prefix + std::to_string(n->children.size() + 1));
        c->kind = kindNumber;
    }
}

}  // namespace
}  // namespace kavrin::detail

using namespace kavrin::detail;

namespace kavrin {

TreeNode* addglobaltable(std::string_view name) { return table(name, true); }

double gettablenum(std::string_view name, int row, int col) { return api::get(cell(table(name, false), row, col)); }

int gettablerows(std::string_view name) {
    TreeNode* t = table(name, false);
    return t ? static_cast<int>(t->children.size()) : 0;
}

int gettablecols(std::string_view name) {
    TreeNode* t = table(name, false);
    if (!t) return 0;
    if (!t->children.empty()) return static_cast<int>(t->children.front()->children.size());
    return t->kind == kindNumber ? Variant::truncate(t->data.number) : 0;
}

std::string gettableheader(std::string_view name, int kind, int index) {
    TreeNode* t = table(name, false);
    TreeNode* n = kind == 1 ? api::rank(t, index) : api::rank(api::first(t), index);
    return getname(n);
}

}  // namespace kavrin

namespace kavrin::api {

TreeNode* reftable(const char* name) { return table(nameOf(name), false); }

double clearglobaltable(const char* name) {
    TreeNode* t = table(nameOf(name), false);
    if (!t) return 0;
    for (TreeNode* row : t->children)
        for (TreeNode* c : row->children) {
            clearData(c);
            c->kind = kindNumber;
        }
    return 1;
}

double settablesize(const char* name, double rows, double cols, double /*type*/, double /*overwrite*/) {
    TreeNode* t = table(nameOf(name), true);
    if (!t) return 0;
    auto count = [](double v) { return v >= 1 ? static_cast<std::size_t>(Variant::truncate(v)) : std::size_t(0); };
    std::size_t r = count(rows), c = count(cols);
    while (t->children.size() > r) kavrin::deleteNode(t->children.back());
    while (t->children.size() < r) newChild(t, "Row " + std::to_string(t->children.size() + 1));
    for (TreeNode* row : t->children) resizeChildren(row, c, "Col ");
    api::nodeadddata(t, kindNumber);
    api::set(t, static_cast<double>(c));
    return 1;
}

double settablenum(const char* name, double row, double col, double value) {
    TreeNode* c = cell(table(nameOf(name), false), row, col);
    if (!c) return 0;
    if (c->kind != kindNumber) {
        clearData(c);
        c->kind = kindNumber;
    }
    c->data.number = value;
    return 1;
}

}  // namespace kavrin::api
