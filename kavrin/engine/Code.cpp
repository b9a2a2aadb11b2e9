// Code nodes: Lua text run by the installed runner, or native callables.
#include "kavrin/engine/Api.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {
namespace {
CodeRunner* g_runner = nullptr;

TextData& textOf(TreeNode* n) {
    if (n->kind != kindText) {
        clearData(n);
        n->data.text = new TextData;
        n->kind = kindText;
    }
    return *n->data.text;
}
}  // namespace
}  // namespace kavrin::detail

using namespace kavrin::detail;

namespace kavrin {

void setCodeRunner(CodeRunner* runner) { g_runner = runner; }

void setcode(TreeNode* n, std::string_view luaSource) {
    if (!n) return;
    TextData& t = textOf(n);
    t.text = std::string(luaSource);
    t.native = nullptr;
    n->setFlag(flagCode, true);
}

void setnativecode(TreeNode* n, NativeCode code) {
    if (!n) return;
    TextData& t = textOf(n);
    t.native = std::move(code);
    n->setFlag(flagCode, true);
}

bool isCode(TreeNode* n) { return n && n->kind == kindText && n->has(flagCode); }

}  // namespace kavrin

namespace kavrin::api {

Variant nodefunction(TreeNode* code, const Variant& v1, const Variant& v2, const Variant& v3, const Variant& v4,
                     const Variant& v5, const Variant& v6, const Variant& v7, const Variant& v8, const Variant& v9,
                     const Variant& v10) {
    if (!code) return Variant();
    if (code->kind == kindNumber) return Variant(code->data.number);
    if (code->kind != kindText || !code->has(flagCode)) return Variant();
    TextData& t = *code->data.text;
    const CodeArgs args{&v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9, &v10};
    // The code may replace its own text or delete what called it.
    InUse scope;
    if (t.native) return t.native(code, args);
    if (g_runner) return g_runner->run(code, t.text, args);
    return Variant();
}

}  // namespace kavrin::api
