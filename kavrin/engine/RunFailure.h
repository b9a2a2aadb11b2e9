// How a failing reset or run stops: the phase going on, failures that
// guarded calls inside it met, and the one message that names them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin::detail {

enum class Phase { none, reset, run };

// Marks a reset or run for the failure reports while it lasts.
class PhaseScope {
public:
    explicit PhaseScope(Phase p);
    ~PhaseScope();
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    Phase outer_;
};

// A failure a guarded call met (its own report): inside a phase it is kept,
// the first of them, for the phase to stop on, and true is returned;
// outside one, false (the caller reports it as before).
bool notePhaseFailure(std::string_view call, std::string_view description);

// A line the module wrote on the console, kept so that the integer failure
// that follows can be reported with it.
void noteModuleLine(std::string_view line);

// Throws the phase's RunError when a guarded call noted a failure.
void stopOnNotedFailure();

// Inside a catch: throws the phase's RunError for the failure in flight,
// met in handler `what` of the node with id nodeId.
[[noreturn]] void failPhase(const char* what, std::uint64_t nodeId);

// Throws the phase's RunError with a cause of the engine's own.
[[noreturn]] void failPhaseWith(const std::string& cause);

// The trigger code nodefunction ran last ("trigger <name> of <object> for
// <param(1)>"), or "" when none has run or it is gone: where a failure
// outside trigger code, such as a refused allocation, was met.
std::string lastTrigger();

// Set by a failure, cleared by the next reset: the model cannot run.
bool modelBroken();
void setModelBroken(bool broken);

}  // namespace kavrin::detail
