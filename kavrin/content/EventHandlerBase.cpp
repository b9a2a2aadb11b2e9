// The kit's event-handler base: every handler does nothing and returns 0,
// so a class overrides only the events it takes part in.
#include "host/KavrinEventHandler.h"

#include "kavrin/engine/Engine.h"

namespace {
// The engine learns to tell handlers as this library is loaded, before any
// handler can be made.
const bool handlerTestGiven = [] {
    // The cast gives null for data of another class, and for a null pointer, so the test answers
    // false for both.
    kavrin::setHandlerTest([](SimpleDataType* d) { return dynamic_cast<KavrinEventHandler*>(d) != nullptr; });
    // The value only gives the constant an initializer, which is what makes the call above run
    // during static initialization.
    return true;
}();
}  // namespace

KavrinEventHandler::KavrinEventHandler() = default;
KavrinEventHandler::~KavrinEventHandler() = default;

double KavrinEventHandler::onReceive(TreeNode*, int) { return 0; }
double KavrinEventHandler::onSend(TreeNode*, int) { return 0; }
// Machine passes the codes it does not know on to here, so such an event ends without effect.
double KavrinEventHandler::onTimerEvent(TreeNode*, int, void*) { return 0; }
double KavrinEventHandler::onCreate(double, double, double, int) { return 0; }
double KavrinEventHandler::onDestroy(TreeNode*) { return 0; }
double KavrinEventHandler::onDraw(TreeNode*) { return 0; }
double KavrinEventHandler::onDrawPlanar(TreeNode*) { return 0; }
double KavrinEventHandler::onPreDraw(TreeNode*) { return 0; }
double KavrinEventHandler::onOutOpen(int) { return 0; }
double KavrinEventHandler::onInOpen(int) { return 0; }
double KavrinEventHandler::onClick(TreeNode*, int) { return 0; }
double KavrinEventHandler::onMessage(TreeNode*, double, double, double) { return 0; }
// Crew and Machine call this from their own onReset, and the state they keep is theirs alone to
// clear.
double KavrinEventHandler::onReset() { return 0; }
double KavrinEventHandler::onStartSimulation() { return 0; }
double KavrinEventHandler::onDrag(TreeNode*) { return 0; }
double KavrinEventHandler::onRunWarm() { return 0; }
double KavrinEventHandler::onUndo(bool, TreeNode*) { return 0; }
double KavrinEventHandler::stopObject(int, int, double) { return 0; }
// Does not go through stopObject: a class that overrides only that one ignores stops arriving
// here, which is why Machine forwards this call itself.
double KavrinEventHandler::stopObjectAndSetState(int, int, int, double) { return 0; }
double KavrinEventHandler::resumeObject(int) { return 0; }
// Independent of the overload above. Overriding just one of the two also hides the other name for
// calls made through the derived class; Machine overrides both and sends this form to the shorter
// one.
double KavrinEventHandler::resumeObject(int, int) { return 0; }
// The array is left unwritten, so the caller still finds in it whatever it held before the call.
double KavrinEventHandler::getPickOffset(TreeNode*, TreeNode*, double*) { return 0; }
double KavrinEventHandler::getPlaceOffset(TreeNode*, TreeNode*, double*) { return 0; }
double KavrinEventHandler::updateLocations() { return 0; }
double KavrinEventHandler::rotateAroundAxis(double, int) { return 0; }
double KavrinEventHandler::flipAroundAxis(int) { return 0; }
// No variable is copied here; a class with state to carry over has to do it in its override.
double KavrinEventHandler::copyVariables(TreeNode*) { return 0; }
double KavrinEventHandler::onTransportInNotify(TreeNode*, int) { return 0; }
double KavrinEventHandler::onTransportOutNotify(TreeNode*, int) { return 0; }
double KavrinEventHandler::onTransportOutComplete(TreeNode*, int, TreeNode*) { return 0; }
double KavrinEventHandler::onTransportInComplete(TreeNode*, int, TreeNode*) { return 0; }
