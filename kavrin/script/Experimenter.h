// The experimenter's part of the model tree, "MODEL:/Tools/Experimenter",
// laid out as the module's run-time and experiment commands read it:
//
//   Experimenter
//     WarmupTime             number: the warm-up, in model time
//     PerformanceMeasures
//       <measure>            one per measure, in declaration order
//         Results            one subnode per scenario (its result set),
//           <scenario>         each holding one number per sample, named
//             <replication>    by the replication it came from
//         Code               code that yields the measure's value
//         Unit               text, optional: the unit its value is in
//     Scenarios
//       <scenario>           one per scenario, in declaration order,
//         <setting>          holding its settings as numbers or texts
//
// The tree is the one record of what a model declared: the host reads the
// declarations back from it, so a model that builds the subtree by hand
// runs the same way.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "host/TreeNode.h"

namespace kavrin::experiment {

// A declaration the experimenter refuses; what() says why.
class DeclarationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The scenario of a model that declares none.
inline constexpr const char* baseScenario = "Base";

using SettingValue = std::variant<double, std::string>;
struct Setting {
    std::string name;
    SettingValue value;
};

// ---- declarations (the script API) ----
void setWarmup(double warmup);  // 0 or more, finite
void addMeasure(const std::string& name, const std::string& luaSource, const std::string& unit = {});
void addScenario(const std::string& name, const std::vector<Setting>& settings);

// The scenario the host runs the model under, with its settings as an
// earlier load of the script declared them (so a script may read a
// setting before it declares its scenarios); none outside an experiment.
struct Scenario {
    std::string name;
    std::vector<Setting> settings;
    // Breaks switched off once the script has built the model, by rank in
    // the break manager's list (loss by cause).
    std::vector<int> breaksOff;
};
void setCurrentScenario(std::optional<Scenario> scenario);
// The current scenario's setting of that name, or nothing (no experiment,
// or the scenario does not set it).
std::optional<SettingValue> scenarioValue(const std::string& setting);

// ---- what the host reads back ----
struct Declarations {
    bool present = false;          // the experimenter exists
    std::optional<double> warmup;  // "/WarmupTime", when it holds a number
    std::vector<std::string> measures;
    std::vector<std::string> units;              // of each measure; empty when it has none
    std::vector<std::string> scenarios;          // declared; baseScenario when none
    std::vector<std::vector<Setting>> settings;  // of each scenario
};
Declarations readDeclarations();

// The value of measure i (0-based) now: its code run with no values. Throws
// when the code fails or yields no finite number.
double measureValue(std::size_t measure);

// Replaces the result sets of measure i by one per scenario with the given
// samples (replication number, value), in order.
struct Sample {
    int replication = 0;
    double value = 0;
};
void fillResults(std::size_t measure, const std::vector<std::string>& scenarios,
                 const std::vector<std::vector<Sample>>& samples);

}  // namespace kavrin::experiment
