/*
 * Builds the content library's class nodes in the library tree and gives scripts the commands that
 * work on their objects. registerContentClasses makes one node per class, fills in its default
 * numbers and passes defineClass the factory createContentObject, which picks the C++ type by
 * name. Node and factory share each type's className constant, so the two cannot drift apart. The
 * commands check their arguments and throw std::runtime_error with a message for the script's
 * author before they change anything.
 */
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "host/KavrinEventHandler.h"
#include "kavrin/content/Buffer.h"
#include "kavrin/content/Content.h"
#include "kavrin/content/Crew.h"
#include "kavrin/content/LineFlow.h"
#include "kavrin/content/Machine.h"
#include "kavrin/content/Sink.h"
#include "kavrin/content/Source.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

namespace {

TreeNode* findOrCreateChild(TreeNode* parent, std::string_view name) {
    TreeNode* child = childNamed(parent, name);
    return child ? child : createChild(parent, name);
}

void defineMachine(TreeNode* kavrinFolder) {
    TreeNode* cls = childNamed(kavrinFolder, Machine::className);
    // An existing node is left whole: values changed on it since are not set back to the defaults
    // below.
    if (cls) return;  // defined already
    cls = createChild(kavrinFolder, Machine::className);
    api::set(classVariable(cls, "cycletime"), 0);
    api::set(classVariable(cls, "state"), 0);
    api::set(classVariable(cls, "stats_openstops"), 0);
    api::set(classVariable(cls, "stats_stops"), 0);
    api::set(classVariable(cls, "stats_timedown"), 0);
    api::set(classVariable(cls, "stats_timeup"), 0);
    // The one default here that is not 0: with no time down counted, a Machine stands at full
    // availability.
    api::set(classVariable(cls, "stats_availability"), 1);
    api::set(classVariable(cls, "stats_parts"), 0);
    api::set(classVariable(cls, "stats_timestarved"), 0);
    api::set(classVariable(cls, "stats_timeblocked"), 0);
    for (const char* name : Machine::statisticsNames) markMadeWhenAsked(classVariable(cls, name));
    defineClass(cls, Machine::className, &createContentObject);
}

// A class of numbers, each variable with its default.
void defineNumbers(TreeNode* kavrinFolder, const char* className,
                   std::initializer_list<std::pair<const char*, double>> variables) {
    // As in defineMachine, a class that exists keeps its values, so a variable added to the list
    // reaches only trees where the class is not yet made.
    if (childNamed(kavrinFolder, className)) return;
    TreeNode* cls = createChild(kavrinFolder, className);
    for (const auto& [name, value] : variables) api::set(classVariable(cls, name), value);
    defineClass(cls, className, &createContentObject);
}

// connect(from, to): the script's way to put stations in a line.
Variant connectCommand(CallPoint& call) {
    if (call.args.size() != 2) throw std::runtime_error("connect needs two stations: connect(from, to)");
    connect(call.args[0].toNode(), call.args[1].toNode());
    return Variant(0.0);
}

// partsheld(station): the parts a station of a line holds now.
Variant partsHeldCommand(CallPoint& call) {
    if (call.args.size() != 1) throw std::runtime_error("partsheld needs one station: partsheld(station)");
    TreeNode* n = call.args[0].toNode();
    FlowStation* s = stationOf(n);
    // The message tells a node that is no station, given by name, from a value that holds no node,
    // told as "nothing".
    if (!s)
        throw std::runtime_error((n ? "'" + getname(n) + "'" : std::string("nothing")) + " is no station of a line");
    return Variant(s->partsHeld());
}

// createCrew(): a crew of one repairer in the model.
Variant createCrewCommand(CallPoint& call) {
    if (!call.args.empty()) throw std::runtime_error("createCrew takes nothing: createCrew()");
    // Found by path at each call, so registerContentClasses must have run first. The crew's single
    // repairer is the class's default "size" of 1; nothing sets it here.
    TreeNode* cls = childNamed(childNamed(api::library(), hostClassFolder), Crew::className);
    return Variant(api::createinstance(cls, api::model(), 0));
}

// setBreakCrew(b, crew): the break's stops wait for a repairer of crew; a
// crew of nil takes it away.
Variant setBreakCrewCommand(CallPoint& call) {
    if (call.args.size() != 2) throw std::runtime_error("setBreakCrew needs a break and a crew: setBreakCrew(b, crew)");
    TreeNode* b = call.args[0].toNode();
    TreeNode* crew = call.args[1].toNode();
    if (!b || !isOptionalVariable(b, "crew"))
        throw std::runtime_error((b ? "'" + getname(b) + "'" : std::string("nothing")) +
                                 " is no break that takes a crew");
    // Tests the value's kind, not the pointer: only a real nil skips the Crew check and goes on to
    // take the crew away. Another value without a node is refused instead of being read as nil.
    if (call.args[1].kind() != Variant::Kind::Null && !dynamic_cast<Crew*>(objectOf(crew)))
        throw std::runtime_error((crew ? "'" + getname(crew) + "'" : std::string("nothing")) +
                                 " is no crew (createCrew() makes one)");
    noteOptionalVariable();
    TreeNode* var = classVariable(b, "crew");
    // Without a crew the variable's node itself goes, rather than staying behind and pointing at
    // nothing.
    if (crew)
        api::nodepoint(var, crew);
    else
        deleteNode(var);
    return Variant(0.0);
}

}  // namespace

// Returns a new object that nothing here keeps hold of, or nullptr for a null or unknown name. A
// class added to registerContentClasses needs its line here too.
ObjectDataType* createContentObject(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, Machine::className) == 0) return new Machine();
    if (std::strcmp(name, Source::className) == 0) return new Source();
    if (std::strcmp(name, Buffer::className) == 0) return new Buffer();
    if (std::strcmp(name, Sink::className) == 0) return new Sink();
    if (std::strcmp(name, Crew::className) == 0) return new Crew();
    return nullptr;
}

void registerContentClasses() {
    // Must stay equal to hostClassFolder, under which createCrew looks up its class.
    TreeNode* folder = findOrCreateChild(api::library(), "Kavrin");
    defineMachine(folder);
    defineNumbers(folder, Source::className, {{"interarrivaltime", 1}, {"stats_parts", 0}, {"stats_timeblocked", 0}});
    // With capacity 0 a new Buffer stores nothing: acceptPart finds 0 < 0 false and takes a part
    // only if offerDownstream passes it on at once.
    defineNumbers(folder, Buffer::className,
                  {{"capacity", 0},
                   {"contents", 0},
                   {"stats_entered", 0},
                   {"stats_maxcontents", 0},
                   {"stats_averagecontents", 0}});
    defineNumbers(folder, Sink::className, {{"stats_parts", 0}});
    defineNumbers(folder, Crew::className, {{"size", 1}});
    setLazyVariables(&Machine::refreshVariable, &Machine::settleAll, &Machine::statisticsMade);
    // Lasts for the whole process, so a repeated call registers no command twice, while the class
    // definitions above check the tree itself each time.
    static bool commandRegistered = false;
    if (!commandRegistered) {
        registerCommand("updatestates", [](CallPoint&) {
            updatestates();
            return Variant(0.0);
        });
        registerCommand("connect", &connectCommand);
        registerCommand("partsheld", &partsHeldCommand);
        registerCommand("createCrew", &createCrewCommand);
        registerCommand("setBreakCrew", &setBreakCrewCommand);
        commandRegistered = true;
    }
}

}  // namespace kavrin::content
