// Code nodes: Lua text run by the installed runner, or native callables.
#include <algorithm>
#include <string>
#include <string_view>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/ResetValues.h"
#include "kavrin/engine/Tree.h"
#include "kavrin/memory/BudgetCheckpoint.h"

namespace kavrin::detail {
namespace {

// "trigger <name> of <object> for <param(1)>", from what still lives.
std::string describeTrigger(std::uint64_t codeId, std::uint64_t firstId) {
    TreeNode* code = nodeFromId(codeId);
    // The other two parts hang on the code node: once it is gone, its owner cannot be found and
    // the first value is not looked up.
    if (!code) return "trigger of a deleted node";
    std::string s = "trigger " + boundedText(getname(code));
    if (TreeNode* owner = up(code)) s += " of " + boundedText(nodePath(owner));
    if (TreeNode* n = nodeFromId(firstId)) s += " for " + boundedText(nodePath(n));
    return s;
}

// The code of line `line` (1-based) of source, trimmed and bounded.
std::string codeLine(const std::string& source, int line) {
    std::size_t from = 0;
    for (int l = 1; l < line && from != std::string::npos; ++l) {
        from = source.find('\n', from);
        if (from != std::string::npos) ++from;
    }
    if (from == std::string::npos) return std::string();
    std::string code = source.substr(from, source.find('\n', from) - from);
    code.erase(0, code.find_first_not_of(" \t"));
    code.erase(code.find_last_not_of(" \t\r") + 1);
    return code.size() > 80 ? code.substr(0, 77) + "..." : code;
}

// A Lua error "<chunk>:<line>: <why>" of the code's own chunk (its name
// ends with the code node's name) said as "at line <line>: <the line's
// code>: <why>", so that code whose path names nothing is named. The
// chunk's name may hold colons ("MODEL:/..."): the line is the first run
// of digits between a colon and ": ".
std::string withCodeLine(const std::string& what, const std::string& source, const std::string& name) {
    for (std::size_t at = what.find(':'); at != std::string::npos; at = what.find(':', at + 1)) {
        std::size_t end = at + 1;
        while (end < what.size() && what[end] >= '0' && what[end] <= '9') ++end;
        if (end == at + 1 || end + 1 >= what.size() || what[end] != ':' || what[end + 1] != ' ') continue;
        if (name.empty() || !std::string_view(what).substr(0, at).ends_with(name)) return what;
        const int line = std::stoi(what.substr(at + 1, std::min<std::size_t>(end - at - 1, 9)));
        const std::string code = codeLine(source, line);
        if (code.empty()) return what;
        return "at line " + std::to_string(line) + ": " + code + ": " + what.substr(end + 2);
    }
    return what;
}

}  // namespace

std::uint64_t nextTextVersion() { return ++engine().textVersion; }

std::string lastTrigger() {
    return engine().lastCodeId ? describeTrigger(engine().lastCodeId, engine().lastFirstId) : std::string();
}

namespace {

// Gives 0 for a number, a text or a null node reference, so callers need no separate test before
// keeping the id.
std::uint64_t idOfNodeValue(const Variant& v) {
    if (v.kind() != Variant::Kind::Node || !v.toNode()) return 0;
    return registry().idOf(v.toNode());
}

[[noreturn, gnu::cold, gnu::noinline]] void budgetPassed(std::uint64_t codeId, std::uint64_t firstId) {
    throw TriggerError(describeTrigger(codeId, firstId) + ": " + MemoryBudgetError().what());
}

// The draw context of one trigger call, the caller's back when it ends.
class DrawScope {
public:
    DrawScope(random::DrawContext& context, std::uint64_t codeId, std::uint64_t firstId)
        : context_(context), saved_(context) {
        context_ = random::DrawContext{codeId, firstId};
    }
    ~DrawScope() {
        context_ = saved_;
        context_.last = nullptr;  // the substreams may have been dropped meanwhile
    }
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

private:
    random::DrawContext& context_;
    random::DrawContext saved_;
};

// A node that is already text keeps its TextData, so setcode and setNativeCode each change only
// their own part of it. Any other node loses its former data first.
TextData& textOf(TreeNode* n) {
    if (n->kind != kindText) {
        clearData(n);
        n->data.text = new TextData;
        // Set only after the allocation succeeded: if new throws, the node does not claim a text
        // it lacks.
        n->kind = kindText;
    }
    return *n->data.text;
}
}  // namespace
}  // namespace kavrin::detail

using namespace kavrin::detail;

namespace kavrin {

TreeNode* runningCode() {
    return detail::engine().runningCodeId ? detail::nodeFromId(detail::engine().runningCodeId) : nullptr;
}

void setCodeRunner(CodeRunner* runner) { engine().wiring.runner = runner; }

void setcode(TreeNode* n, std::string_view luaSource) {
    if (!n) return;
    TextData& t = textOf(n);
    t.text = std::string(luaSource);
    t.version = nextTextVersion();
    // nodefunction prefers a native callable to the text, so one left here would keep the new Lua
    // text from running.
    t.native = nullptr;
    n->setFlag(flagCode, true);
}

void setNativeCode(TreeNode* n, NativeCode code) {
    if (!n) return;
    TextData& t = textOf(n);
    // The Lua text and its version stay; they are used again if the callable given is an empty
    // one.
    t.native = std::move(code);
    n->setFlag(flagCode, true);
}

bool isCode(TreeNode* n) { return n && n->kind == kindText && n->has(flagCode); }

Variant callCode(TreeNode* code, const Variant& first, const Variant& second) {
    static const Variant none;
    return api::nodefunction(code, first, second, none, none, none, none, none, none, none, none);
}

}  // namespace kavrin

namespace kavrin::api {

Variant nodefunction(TreeNode* code, const Variant& v1, const Variant& v2, const Variant& v3, const Variant& v4,
                     const Variant& v5, const Variant& v6, const Variant& v7, const Variant& v8, const Variant& v9,
                     const Variant& v10) {
    if (!code) return Variant();
    EngineState& e = engine();
    // The code may delete its own node or its first value: both are named
    // by id afterwards.
    const std::uint64_t codeId = e.registry.idOf(code);
    const std::uint64_t firstId = idOfNodeValue(v1);
    e.lastCodeId = codeId;
    e.lastFirstId = firstId;
    if (budgetCheckpoint()) [[unlikely]]
        budgetPassed(codeId, firstId);
    if (code->kind == kindNumber) return Variant(code->data.number);
    if (code->kind != kindText || !code->has(flagCode)) return Variant();
    TextData& t = *code->data.text;
    CodeRunner* const runner = e.wiring.runner;
    const bool native = static_cast<bool>(t.native);
    if (!native && !runner) return Variant();
    const CodeArgs args{&v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9, &v10};
    // The code may replace its own text or delete what called it.
    InUse scope;
    DrawScope draws(e.streams.context, codeId, firstId);
    struct Running {
        std::uint64_t& at;
        const std::uint64_t outer;
        ~Running() { at = outer; }
    } running{e.runningCodeId, e.runningCodeId};
    e.runningCodeId = codeId;
    try {
        Variant result = native ? t.native(code, args) : runner->run(code, codeId, t.text, t.version, args);
        if (e.phase == Phase::reset) noteResetValue(codeId, firstId, result);
        return result;
    } catch (const TriggerError&) {
        throw;  // named where it failed
    } catch (const RunError&) {
        throw;
    } catch (...) {
        const std::string why =
            native ? describeCurrentException() : withCodeLine(describeCurrentException(), t.text, getname(code));
        const char* between = why.starts_with("at line ") ? " " : ": ";
        throw TriggerError(describeTrigger(codeId, firstId) + between + boundedText(why));
    }
}

}  // namespace kavrin::api
