// Every command of the loaded module fed arbitrary parameter lists: nil,
// numbers of every size, texts, the model's nodes of every kind (machines,
// breaks, the manager, schedules, variables, lists, dead nodes) and arrays
// of each, with resets and short runs in between. The module is loaded as
// the host loads it; a failure a command reports is expected, a crash or a
// sanitizer report is not.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/script/Script.h"

namespace {

struct Fixture {
    std::vector<std::string> names;  // the module's commands, in name order
    Fixture() {
        kavrin::setConsoleSink([](std::string_view) {});
        kavrin::content::registerContentClasses();
        kavrin::loader::load(std::string(OSTRELLE_BIN_DIR) + "/libOstrelle.so");
        kavrin::script::install();
        for (const auto& [name, command] : kavrin::commands()) names.push_back(name);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

Variant call(const std::string& name, std::vector<Variant> args = {}) {
    CallPoint point{std::move(args)};
    try {
        return kavrin::commands().at(name)(point);
    } catch (...) {
        return Variant();
    }
}

// A small model: two machines, a break of each kind on them, a reset, and
// the ids of its nodes to draw parameters from, a dead one's included. Ids,
// as a script holds them: a command may delete any node.
// Resets within a run length a plan can hold: a run length of 1e300 asks
// for more intervals than memory has, the memory budget's case, not ours.
void reset() {
    TreeNode* total = kavrin::api::node("/BreakManager>totalTime", kavrin::api::model());
    if (!(kavrin::api::get(total) <= 1000)) kavrin::api::set(total, 1000);
    kavrin::resetmodel();
}

std::vector<double> buildModel() {
    kavrin::clearModel();
    TreeNode* machineClass = kavrin::api::node("/Kavrin/Machine", kavrin::api::library());
    TreeNode* a = kavrin::api::createinstance(machineClass, kavrin::api::model(), 0);
    TreeNode* b = kavrin::api::createinstance(machineClass, kavrin::api::model(), 0);
    for (const char* create : {"createMeanTimeBreak", "createFrequencyBreak", "createPercentBreak"}) {
        TreeNode* brk = call(create).toNode();
        call("addBreakMember", {Variant(brk), Variant(a)});
        call("addBreakMember", {Variant(brk), Variant(b)});
    }
    call("setBreakManagerTotolTime", {Variant(100.0)});
    reset();
    TreeNode* dead = kavrin::createChild(kavrin::api::model(), "dead");
    std::vector<TreeNode*> nodes;
    std::vector<TreeNode*> stack{kavrin::api::model()};
    while (!stack.empty() && nodes.size() < 200) {
        TreeNode* n = stack.back();
        stack.pop_back();
        nodes.push_back(n);
        for (double i = 1; i <= kavrin::api::content(n); ++i) stack.push_back(kavrin::api::rank(n, i));
        if (TreeNode* vars = kavrin::variables(n)) stack.push_back(vars);
    }
    std::vector<double> ids;
    for (TreeNode* n : nodes) ids.push_back(kavrin::nodeId(n));
    kavrin::deleteNode(dead);
    return ids;
}

Variant parameter(FuzzInput& in, const std::vector<double>& ids) {
    // Null for a node that died, as a script's handle of it gives.
    auto node = [&] { return kavrin::api::tonode(ids[in.below(static_cast<unsigned>(ids.size()))]); };
    const unsigned n = in.below(4);
    switch (in.below(9)) {
    case 0: return Variant();
    case 1:
    case 2: return Variant(in.someNumber());
    case 3: return Variant(in.text());
    case 4: {
        std::vector<TreeNode*> a;
        for (unsigned i = 0; i < n; ++i) a.push_back(node());
        return Variant(std::move(a));
    }
    case 5: {
        std::vector<double> a;
        for (unsigned i = 0; i < n; ++i) a.push_back(in.someNumber());
        return Variant(std::move(a));
    }
    case 6: return Variant(std::vector<int>(n, Variant::truncate(in.number())));
    case 7: return Variant(std::vector<std::string>(n, in.text(8)));
    default: return Variant(node());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    FuzzInput in(data, size);
    std::vector<double> nodes = buildModel();
    for (int step = 0; step < 32 && !in.empty(); ++step) {
        switch (in.below(10)) {
        case 0:
            reset();
            nodes = buildModel();  // the reset replaced the schedules
            break;
        case 1: kavrin::runmodel(kavrin::time() + in.below(50)); break;
        default: {
            const std::string& name = f.names[in.below(static_cast<unsigned>(f.names.size()))];
            std::vector<Variant> args;
            const unsigned count = in.below(4);
            for (unsigned i = 0; i < count; ++i) args.push_back(parameter(in, nodes));
            call(name, std::move(args));
            if (in.below(8) == 0) nodes = buildModel();
            break;
        }
        }
    }
    return 0;
}
