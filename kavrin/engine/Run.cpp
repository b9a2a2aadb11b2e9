// The clock and the run: events, reset and model clearing.
#include <cmath>
#include <stdexcept>
#include <string>

#include "host/KavrinEventHandler.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Bundle.h"
#include "kavrin/engine/EventList.h"
#include "kavrin/engine/EventWarming.h"
#include "kavrin/engine/Guard.h"
#include "kavrin/engine/InUse.h"
#include "kavrin/engine/LazyVariables.h"
#include "kavrin/engine/Random.h"
#include "kavrin/engine/ResetValues.h"
#include "kavrin/engine/RunFailure.h"
#include "kavrin/engine/Tree.h"
#include "kavrin/memory/BudgetCheckpoint.h"

namespace kavrin::api {
// Visible: modules bind its address by name, the host's own layers read it.
KAVRIN_VISIBLE double loc_clock = 0;
}  // namespace kavrin::api

namespace kavrin::detail {
namespace {
class Activity {
public:
    Activity(const char* callName, const char* what) {
        if (engine().activity) throw std::logic_error(std::string(callName) + ": " + busyMessage());
        engine().activity = what;
    }
    ~Activity() { engine().activity = nullptr; }
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;
};
// The node at n is still the one the event was made for: its address
// alone does not tell, as a dead node's place goes to the next new node.
bool isLive(TreeNode* n, std::uint64_t id) { return registry().find(id) == n; }

KavrinEventHandler* handlerAt(TreeNode* n) {
    // flagHandler is set only when the data object is a KavrinEventHandler.
    return static_cast<KavrinEventHandler*>(n->data.object);
}
}  // namespace
}  // namespace kavrin::detail

using namespace kavrin::detail;
using kavrin::api::loc_clock;

namespace kavrin::api {

double createevent(TreeNode* object, double delay, double code, void* data, TreeNode* involved) {
    // A node kept past its death names nothing to call. The caller holds
    // the nodes, which are still there, so their own flag tells.
    if (!object || object->has(flagDead)) return 0;
    if (involved && involved->has(flagDead)) return 0;
    Event e;
    e.time = loc_clock + (delay > 0 ? delay : 0.0);  // the clock never goes back
    e.object = object;
    e.objectId = registry().idOf(object);
    e.involved = involved;
    e.involvedId = involved ? registry().idOf(involved) : 0;
    e.data = data;
    e.code = Variant::truncate(code);
    try {
        engine().events.push(e);
    } catch (const std::exception& x) {
        reportCallFailure("createevent", x.what());
        return 0;
    }
    return 1;
}

}  // namespace kavrin::api

namespace kavrin {

std::string busyMessage() {
    return std::string("the model is ") + (engine().activity ? engine().activity : "idle") +
           "; call it from the model script, not from trigger code";
}

bool modelBusy() { return engine().activity != nullptr; }

void runmodel(double stopTime) {
    Activity activity("runmodel", "running");
    PhaseScope phase(Phase::run);
    engine().stopTime = stopTime;
    if (modelBroken()) failPhaseWith("the model's last reset or run failed; it runs again after a resetmodel");
    ObjectUse objectUse;
    bool warm = warmingPays(registry().live(), engine().events.size());
    try {
        if (stopFlagged()) failPhaseWith("interrupted");
        while (!engine().events.empty() && engine().events.peekTime() <= stopTime) {
            const Event e = engine().events.pop();
            if (e.time > loc_clock) loc_clock = e.time;
            if (!isLive(e.object, e.objectId) || !e.object->has(flagHandler)) continue;
            if (e.involvedId && !isLive(e.involved, e.involvedId)) continue;
            if (warm && !engine().events.empty()) warmAhead(engine().events, objectUse);
            ++engine().executed;
            // A stop asked for by a signal is seen at the start, then every
            // few thousand events (a long trigger sees it itself).
            if ((engine().executed & 4095) == 0) [[unlikely]] {
                if (stopFlagged()) failPhaseWith("interrupted");
                // The model may have grown or shrunk meanwhile.
                warm = warmingPays(registry().live(), engine().events.size());
                if (engine().wiring.progress) engine().wiring.progress(loc_clock, stopTime, engine().executed, false);
            }
            InUse scope;
            const std::uint64_t calls = objectUse.before();
            try {
                if (budgetCheckpoint()) throw MemoryBudgetError();
                handlerAt(e.object)->onTimerEvent(e.involved, e.code, e.data);
            } catch (...) {
                failPhase("onTimerEvent", e.objectId);
            }
            if (warm) objectUse.after(calls);
            stopOnNotedFailure();
        }
    } catch (...) {
        settleLazyVariables();
        if (engine().wiring.progress) engine().wiring.progress(loc_clock, stopTime, engine().executed, true);
        throw;
    }
    if (stopTime > loc_clock && std::isfinite(stopTime)) loc_clock = stopTime;
    settleLazyVariables();
    if (engine().wiring.progress) engine().wiring.progress(loc_clock, stopTime, engine().executed, true);
}

void resetmodel() {
    Activity activity("resetmodel", "being reset");
    PhaseScope phase(Phase::reset);
    setModelBroken(false);
    engine().wasReset = true;
    engine().stopTime = 0;
    loc_clock = 0;
    engine().events.clear();
    engine().executed = 0;
    forgetResetValues();
    random::reseed();
    // Objects in tree order (parents before children), gathered first so
    // that handlers may change the tree while the reset goes on.
    std::vector<std::uint64_t> objects;
    std::vector<TreeNode*> stack{api::model()};
    while (!stack.empty()) {
        TreeNode* n = stack.back();
        stack.pop_back();
        if (n->has(flagHandler)) objects.push_back(registry().idOf(n));
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    }
    for (std::uint64_t id : objects) {
        if (stopFlagged()) [[unlikely]] {
            settleLazyVariables();
            failPhaseWith("interrupted");
        }
        TreeNode* n = nodeFromId(id);
        if (!n || !n->has(flagHandler)) continue;
        InUse scope;
        try {
            handlerAt(n)->onReset();
        } catch (...) {
            settleLazyVariables();
            failPhase("onReset", id);
        }
        stopOnNotedFailure();
    }
    settleLazyVariables();
}

double time() { return loc_clock; }

std::size_t pendingEvents() { return engine().events.size(); }

std::uint64_t eventsExecuted() { return engine().executed; }

void setRunProgress(RunProgress progress) { engine().wiring.progress = progress; }

bool modelWasReset() { return engine().wasReset; }

double runStopTime() { return engine().stopTime; }

void clearModel() {
    Activity activity("clearModel", "being cleared");
    api::clearcontents(api::model());
    engine().wasReset = false;
    setModelBroken(false);
    loc_clock = 0;
    engine().events.clear();
    engine().executed = 0;
}

}  // namespace kavrin
