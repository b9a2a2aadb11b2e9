/*
 * Writes a model's warm-up, measures and scenarios into the experimenter subtree, reads them back
 * for the host, evaluates measures and stores their samples. Declaring creates missing folders on
 * the way and keeps one result set per measure and scenario, whichever was declared first.
 * Subnodes of a measure are found by rank, so the order they are created in matters. The scenario
 * being run is held apart from the tree, in one variable that setCurrentScenario replaces and
 * scenarioValue reads.
 */
#include "kavrin/script/Experimenter.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::experiment {

namespace {

std::optional<Scenario> g_currentScenario;

TreeNode* childFor(TreeNode* parent, const char* name) {
    TreeNode* n = childNamed(parent, name);
    return n ? n : createChild(parent, name);
}

// Without create this is a pure lookup whose result may be null. With create, an existing Tools
// node is reused, so its other contents stay.
TreeNode* experimenter(bool create) {
    TreeNode* found = api::node("MODEL:/Tools/Experimenter", nullptr);
    if (found || !create) return found;
    return childFor(childFor(api::model(), "Tools"), "Experimenter");
}

TreeNode* folder(const char* name, bool create) {
    TreeNode* e = experimenter(create);
    return create ? childFor(e, name) : childNamed(e, name);
}

// Ranks count from 1. The pointers are collected before the caller acts on them, so a loop over
// the result does not depend on ranks that change meanwhile.
std::vector<TreeNode*> children(TreeNode* n) {
    std::vector<TreeNode*> out;
    const int count = static_cast<int>(api::content(n));
    for (int i = 1; i <= count; ++i) out.push_back(api::rank(n, i));
    return out;
}

// A replication's results are laid out before it runs; a measure or a
// scenario declared by its triggers would be lost.
void requireDeclarationTime(const char* what) {
    if (modelResettingOrRunning())
        throw DeclarationError(std::string(what) +
                               " cannot be declared while the model resets or runs (in a trigger): the results "
                               "have no place for it; declare it in the script");
}

void requireName(const std::string& name, const char* what) {
    requireDeclarationTime(what);
    if (name.empty()) throw DeclarationError(std::string(what) + " needs a name");
    if (name.find('/') != std::string::npos)
        throw DeclarationError(std::string(what) + " name '" + name + "' must not contain '/'");
    // The unsigned type matters: where char is signed, the bytes of a UTF-8 letter such as "é"
    // would be negative, fall below 0x20 and be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            throw DeclarationError(std::string(what) +
                                   " name must not contain control characters (a line break, a tab)");
}

}  // namespace

void setWarmup(double warmup) {
    // The isfinite test also catches NaN, which "warmup < 0" alone would let through. Zero is
    // accepted.
    if (!std::isfinite(warmup) || warmup < 0)
        throw DeclarationError("the warm-up time must be a model time of 0 or more");
    api::set(childFor(experimenter(true), "WarmupTime"), warmup);
}

void addMeasure(const std::string& name, const std::string& luaSource, const std::string& unit) {
    requireName(name, "a measure");
    TreeNode* measures = folder("PerformanceMeasures", true);
    if (childNamed(measures, name)) throw DeclarationError("measure '" + name + "' is declared twice");
    TreeNode* measure = createChild(measures, name);
    // Results must be created first and Code second: addScenario and fillResults take rank 1 of a
    // measure, measureValue takes rank 2. The optional Unit comes last and is found by name, so
    // leaving it out shifts nothing.
    TreeNode* results = createChild(measure, "Results");
    setcode(createChild(measure, "Code"), luaSource);
    if (!unit.empty()) sets(createChild(measure, "Unit"), unit);
    for (TreeNode* scenario : children(childNamed(experimenter(false), "Scenarios")))
        createChild(results, getname(scenario));
}

void addScenario(const std::string& name, const std::vector<Setting>& settings) {
    requireName(name, "a scenario");
    TreeNode* scenarios = folder("Scenarios", true);
    if (childNamed(scenarios, name)) throw DeclarationError("scenario '" + name + "' is declared twice");
    TreeNode* scenario = createChild(scenarios, name);
    for (const Setting& s : settings) {
        TreeNode* n = createChild(scenario, s.name);
        if (const double* number = std::get_if<double>(&s.value))
            api::set(n, *number);
        else
            sets(n, std::get<std::string>(s.value));
    }
    // The counterpart of the loop in addMeasure. Declaring measure M then scenario S, or S then M,
    // gives M/Results/S either way, made by whichever call comes second.
    for (TreeNode* measure : children(childNamed(experimenter(false), "PerformanceMeasures")))
        createChild(api::rank(measure, 1), name);
}

void setCurrentScenario(std::optional<Scenario> scenario) { g_currentScenario = std::move(scenario); }

// A linear search in which the first setting of that name wins. An empty result lets the caller
// tell an unset setting from one set to 0 or to an empty text.
std::optional<SettingValue> scenarioValue(const std::string& setting) {
    if (!g_currentScenario) return std::nullopt;
    for (const Setting& s : g_currentScenario->settings)
        if (s.name == setting) return s.value;
    return std::nullopt;
}

namespace {

// The node's data type picks the variant's alternative. Nodes that hold neither a number nor a
// text are left out.
std::vector<Setting> settingsOf(TreeNode* scenario) {
    std::vector<Setting> out;
    for (TreeNode* n : children(scenario)) {
        switch (static_cast<int>(api::getdatatype(n))) {
        case kindNumber: out.push_back({getname(n), api::get(n)}); break;
        case kindText: out.push_back({getname(n), gets(n)}); break;
        default: break;
        }
    }
    return out;
}

}  // namespace

Declarations readDeclarations() {
    Declarations d;
    TreeNode* e = experimenter(false);
    // With no experimenter, present stays false, yet there is still one scenario, "Base", with an
    // empty settings list.
    if (api::objectexists(e) == 0) {
        d.scenarios.push_back(baseScenario);
        d.settings.resize(1);
        return d;
    }
    d.present = true;
    TreeNode* warmup = api::node("/WarmupTime", e);
    if (warmup && static_cast<int>(api::getdatatype(warmup)) == kindNumber) d.warmup = api::get(warmup);
    for (TreeNode* m : children(api::node("/PerformanceMeasures", e))) {
        d.measures.push_back(getname(m));
        TreeNode* unit = childNamed(m, "Unit");
        // An entry is pushed even when there is no text unit, so units[i] belongs to measures[i].
        d.units.push_back(unit && static_cast<int>(api::getdatatype(unit)) == kindText ? gets(unit) : "");
    }
    for (TreeNode* s : children(childNamed(e, "Scenarios"))) {
        d.scenarios.push_back(getname(s));
        d.settings.push_back(settingsOf(s));
    }
    if (d.scenarios.empty()) d.scenarios.push_back(baseScenario);
    // Changes the size only when "Base" was just added: settings grows from 0 to 1, so settings[i]
    // exists for each scenarios[i].
    d.settings.resize(d.scenarios.size());
    return d;
}

double measureValue(std::size_t measure) {
    TreeNode* measures = api::node("/PerformanceMeasures", experimenter(false));
    // The index is 0-based and ranks start at 1, so measure 0 is rank 1.
    TreeNode* m = api::rank(measures, static_cast<double>(measure + 1));
    Variant v;
    try {
        v = callCode(api::rank(m, 2));
    } catch (const std::exception& e) {
        // "trigger Code of <measure> at line <n>: <code>: <why>": the
        // measure and its line say where.
        const std::string what = e.what();
        if (const std::size_t at = what.find(" at line "); at != std::string::npos)
            throw std::runtime_error("measure '" + getname(m) + "' failed" + what.substr(at));
        throw std::runtime_error("measure '" + getname(m) + "' failed: " + what);
    }
    if (v.kind() != Variant::Kind::Number) throw std::runtime_error("measure '" + getname(m) + "' gave no number");
    const double value = v.toNumber();
    if (!std::isfinite(value))
        throw std::runtime_error("measure '" + getname(m) + "' gave " + std::to_string(value) +
                                 ", not a finite number");
    return value;
}

// Both vectors are read with the same index, so samples needs at least as many entries as
// scenarios. A scenario with no samples still gets an empty result set.
void fillResults(std::size_t measure, const std::vector<std::string>& scenarios,
                 const std::vector<std::vector<Sample>>& samples) {
    TreeNode* measures = api::node("/PerformanceMeasures", experimenter(false));
    TreeNode* m = api::rank(measures, static_cast<double>(measure + 1));
    TreeNode* results = api::rank(m, 1);
    if (!results) return;
    // Clears the sets made at declaration and those of an earlier fill, so old samples do not mix
    // with the new ones.
    api::clearcontents(results);
    for (std::size_t s = 0; s < scenarios.size(); ++s) {
        TreeNode* set = createChild(results, scenarios[s]);
        // Replication 3 with value 12.5 becomes a node named "3" holding 12.5.
        for (const Sample& sample : samples[s])
            api::set(createChild(set, std::to_string(sample.replication)), sample.value);
    }
}

}  // namespace kavrin::experiment
