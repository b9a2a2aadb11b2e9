// The stand-in host engine's own C++ interface: what the loader, the script
// layer, the content library, the command line, tests and benchmarks use
// beyond the functions modules bind (kavrin/engine/Api.h).
//
// The engine's public face is this file, Api.h and Random.h; the other
// headers of kavrin/engine are its inside, which no other folder of the
// host includes; TestHooks.h is the test build's alone. Names: a function
// that does what a script function does carries the script's name
// (getname, gets, stopobject, runmodel); every other one is camelCase
// (createChild, childNamed, nodeId).
//
// One engine per process: one library tree, one model tree, one clock and
// event list. Every function accepts a null node and treats it as empty.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"
#include "host/TreeNode.h"
#include "host/Variant.h"
#include "kavrin/memory/MemoryBudget.h"  // the memory budget, its error type and settings

class ObjectDataType;
class SimpleDataType;

// One command call: its parameters, read 1-based through _param.
struct CallPoint {
    std::vector<Variant> args;
};

namespace kavrin {

// ---- data kinds (getdatatype, nodeadddata, assertvariable) ----
enum DataKind : int {
    kindNone = 0,
    kindNumber = 1,
    kindText = 2,
    kindCoupling = 3,
    kindObject = 4,
    kindBundle = 6,
    kindSimple = 7,
};

// ---- console: _mpt, _mpr and print, in order ----
// Default sink: standard output. Tests install their own to capture.
using ConsoleSink = std::function<void(std::string_view)>;
KAVRIN_VISIBLE void setConsoleSink(ConsoleSink sink);  // empty: back to stdout
KAVRIN_VISIBLE void consoleWrite(std::string_view text);
KAVRIN_VISIBLE void consoleEndLine();
// Flushes standard output; the errno of the first write to it that failed
// (a closed pipe, a full disk), 0 when every write went through.
KAVRIN_VISIBLE int standardOutputError();
// The lines modules have ended on the console with _mpr so far, and the
// last of them: a host call that sees the count move knows the module's own
// words for what went wrong.
KAVRIN_VISIBLE std::uint64_t moduleLinesWritten();
KAVRIN_VISIBLE const std::string& lastModuleLine();

// True while resetmodel or runmodel runs (in a trigger, a handler).
KAVRIN_VISIBLE bool modelResettingOrRunning();

// ---- guarded calls into modules ----
// Describes the exception in flight: "integer failure 0", the what() of a
// std::exception, or "unknown failure". Call only inside a catch block.
KAVRIN_VISIBLE std::string describeCurrentException();
// Reports a failure that left a module call as one console line:
//   kavrin: <callName> failed: <description>
KAVRIN_VISIBLE void reportCallFailure(std::string_view callName, std::string_view description);

// Runs f; any failure that leaves it is reported with callName and
// swallowed. True when f returned normally.
template <class F>
bool guarded(std::string_view callName, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        reportCallFailure(callName, describeCurrentException());
        return false;
    }
}

// ---- calls into model and module code ----
// Open while the host calls code that may hold nodes or data objects (a
// command, trigger code, a handler): what that code deletes dies at once
// but is freed only when the outermost such call returns.
class KAVRIN_VISIBLE CallInProgress {
public:
    CallInProgress();
    ~CallInProgress();
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;
};

// ---- failures of a reset or a run ----
// A reset or run that failed and stopped; what() is the whole message:
//   resetmodel failed: <what failed>: <why>
//   runmodel failed at time <t>: <what failed>: <why>
// Until the next resetmodel the model cannot run (runmodel throws it).
class KAVRIN_VISIBLE RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Trigger code that failed; what() names it after its node, the object it
// belongs to and its first value when that is a node:
//   trigger <name> of <object path> for <param(1) path>: <why>
class KAVRIN_VISIBLE TriggerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A reset or run stopped because the flag given to watchStopFlag was set
// (a stop signal): "interrupted at time <t>" or "interrupted during the
// reset". Until the next resetmodel the model cannot run.
class KAVRIN_VISIBLE StopRequested : public RunError {
public:
    using RunError::RunError;
};
// While *flag is non-zero (a signal handler sets it), a reset or run stops
// at its next object or event, and a failure found on the way is told as
// StopRequested: the stop caused it. Null: none.
KAVRIN_VISIBLE void watchStopFlag(const volatile std::sig_atomic_t* flag);
KAVRIN_VISIBLE bool stopFlagged();
// What the flag holds (the stop signal), 0 for none; safe in a signal handler.
KAVRIN_VISIBLE int stopFlagValue() noexcept;
// True once a reset has begun since the model was cleared.
KAVRIN_VISIBLE bool modelWasReset();

// A user's text for a message: as it is up to limit bytes; longer, its
// first limit bytes (not splitting a UTF-8 character) and its length,
// "... (52428800 bytes)".
inline constexpr std::size_t kMessageTextLimit = 300;
KAVRIN_VISIBLE std::string boundedText(std::string_view text, std::size_t limit = kMessageTextLimit);

// ---- tree ----
KAVRIN_VISIBLE TreeNode* createChild(TreeNode* parent, std::string_view name);  // new last child
KAVRIN_VISIBLE TreeNode* childNamed(TreeNode* parent, std::string_view name);   // first child so named, or null
KAVRIN_VISIBLE void deleteNode(TreeNode* n);                                    // with its subtree and data
KAVRIN_VISIBLE std::string getname(TreeNode* n);
KAVRIN_VISIBLE std::string gets(TreeNode* n);                  // text data, "" otherwise
KAVRIN_VISIBLE void sets(TreeNode* n, std::string_view text);  // gives the node text data
KAVRIN_VISIBLE double nodeId(TreeNode* n);                     // 0 for null; tonode(nodeId(n)) == n while n lives
KAVRIN_VISIBLE bool isAlive(double id);
// nodeId(n) while n lives; 0 for null and for a node that died while code
// that holds it was in use.
KAVRIN_VISIBLE double liveNodeId(TreeNode* n);
KAVRIN_VISIBLE std::size_t liveNodeCount();
// The parent; for an object's variable container, the object; null for a root.
KAVRIN_VISIBLE TreeNode* up(TreeNode* n);
KAVRIN_VISIBLE bool isLabelHidden(TreeNode* n);
// "/a/b" below the node's root, for messages ("" for null).
KAVRIN_VISIBLE std::string nodePath(TreeNode* n);

// ---- bundle structure (for saving) ----
KAVRIN_VISIBLE int bundleFieldCount(TreeNode* b);
KAVRIN_VISIBLE std::string bundleFieldName(TreeNode* b, int field);  // 0-based
KAVRIN_VISIBLE int bundleFieldType(TreeNode* b, int field);          // 1 number, 2 text; 0 none
// Appends one entry with a value per field (fields beyond values read 0 or
// ""); false when b is no bundle or memory is short.
KAVRIN_VISIBLE bool bundleAppendEntry(TreeNode* b, const std::vector<Variant>& values);
// Bytes the bundle holds in memory (its object, fields and rows, as the
// engine's store hands them out); 0 for what is no bundle.
KAVRIN_VISIBLE std::size_t bundleStorageBytes(TreeNode* b);
// One field of every entry, as numbers, for a reader of a whole table:
// entry e's value at first[e * stride]. A text field reads 0 throughout, as
// its values do as numbers; count is 0 when b is no bundle or has no such
// field. Valid until the bundle changes.
struct BundleNumbers {
    const double* first = nullptr;
    std::size_t stride = 0;
    std::size_t count = 0;
    double operator[](std::size_t e) const { return first[e * stride]; }
};
KAVRIN_VISIBLE BundleNumbers bundleNumbers(TreeNode* b, int field);

// ---- bind passes over a data object (save, load, value access) ----
// Runs d->bind() in a SimpleDataType::BindMode, guarded ("bind of <path>").
// False when d is null or the pass failed.
KAVRIN_VISIBLE bool bindData(SimpleDataType* d, int mode);
// Modes 5 and 6 for the bound number member called name; false when no
// member of that name was bound.
KAVRIN_VISIBLE bool getBoundValue(SimpleDataType* d, std::string_view name, double& value);
KAVRIN_VISIBLE bool setBoundValue(SimpleDataType* d, std::string_view name, double value);

// ---- code ----
using CodeArgs = std::array<const Variant*, 10>;
using NativeCode = std::function<Variant(TreeNode* code, const CodeArgs& args)>;

// Runs the Lua text of code nodes; installed by the script layer.
class CodeRunner {
public:
    virtual ~CodeRunner() = default;
    // codeId is code's node id; source is its current text. The runner may
    // cache per node and must recompile when the text changed. version is
    // the text's: it changes with the text and never names another text,
    // so a runner may know a text again by it. Failures are thrown.
    virtual Variant run(TreeNode* code, std::uint64_t codeId, const std::string& source, std::uint64_t version,
                        const CodeArgs& args) = 0;
};
KAVRIN_VISIBLE void setCodeRunner(CodeRunner* runner);

KAVRIN_VISIBLE void setcode(TreeNode* n, std::string_view luaSource);  // text data marked as code
// Runs code as nodefunction does, with param(1) and param(2) as given and
// the other values empty.
KAVRIN_VISIBLE Variant callCode(TreeNode* code, const Variant& first = Variant(), const Variant& second = Variant());
KAVRIN_VISIBLE void setNativeCode(TreeNode* n, NativeCode code);
KAVRIN_VISIBLE bool isCode(TreeNode* n);

// What code gave while the last resetmodel ran, by code node and first
// value (the object it was asked for): the checks read from it how a plan
// was drawn. Numbers as the value's numeric conversion gives them.
struct ResetValues {
    std::uint64_t count = 0;
    double sum = 0, last = 0, least = 0, greatest = 0;
};
// Null when the code did not run for that object in the last reset.
KAVRIN_VISIBLE const ResetValues* resetValues(TreeNode* code, TreeNode* first);

// ---- objects and classes ----
// How the engine tells a KavrinEventHandler among data objects; given by
// the content library, which defines the class.
using HandlerTest = bool (*)(SimpleDataType* d);
KAVRIN_VISIBLE void setHandlerTest(HandlerTest test);
// Forgets what the engine learnt about the types of data objects. The
// loader calls it as it unloads a library, as a library loaded later may
// place a type of its own where one of the old library's was.
KAVRIN_VISIBLE void forgetDataTypes();

using ObjectFactory = ObjectDataType* (*)(const char* className);
using DataTypeFactory = SimpleDataType* (*)(const char* typeName);

// Makes classNode a class: createinstance copies its variables into a new
// object and creates className through factory.
KAVRIN_VISIBLE void defineClass(TreeNode* classNode, std::string_view className, ObjectFactory factory);
// A class's or an object's variable node (created when missing), and the
// container of all of them.
KAVRIN_VISIBLE TreeNode* classVariable(TreeNode* classOrObject, std::string_view name);
KAVRIN_VISIBLE TreeNode* getvarnode(TreeNode* object, std::string_view name);  // null when missing
KAVRIN_VISIBLE TreeNode* variables(TreeNode* object);
// Whether a module has given some object a variable of that name of its
// own accord (assertvariable), as a break gives its members "breaks": an
// object without it yet simply has none.
KAVRIN_VISIBLE bool isGivenVariable(std::string_view name);
// Says so ahead of the first assertvariable (a module's library definition).
KAVRIN_VISIBLE void declareGivenVariable(std::string_view name);
// A class's optional variable: its objects do not get it when made, a
// script may set it (it is made then), and it reads 0 while absent. For
// settings that change what a model does only where it asks for them, so
// that the objects, saves and outputs of other models stay as they were.
KAVRIN_VISIBLE void declareOptionalVariable(TreeNode* classNode, std::string_view name);
// Whether the class object was made from declares name optional, and all
// the names a class (or an object's class) declares so.
KAVRIN_VISIBLE bool isOptionalVariable(TreeNode* object, std::string_view name);
KAVRIN_VISIBLE std::vector<std::string> optionalVariables(TreeNode* classOrObject);
// True once an object of the process holds an optional variable: made by a
// script (noteOptionalVariable) or opened from a save. Until then what
// they ask for costs the host's classes nothing.
KAVRIN_VISIBLE bool optionalVariablesInUse();
KAVRIN_VISIBLE void noteOptionalVariable();
KAVRIN_VISIBLE ObjectDataType* objectOf(TreeNode* objectNode);  // null unless it holds an object
KAVRIN_VISIBLE bool isClass(TreeNode* n);
// The class node an object was made from, or null when unknown or gone.
KAVRIN_VISIBLE TreeNode* classOf(TreeNode* object);
// Gives n, whose variables are already in place, a new object of the class
// as createinstance does (factory, bindVariables) but without onCreate: a
// restored object takes up the state its variables hold. False, reported,
// when the class makes no object.
KAVRIN_VISIBLE bool restoreinstance(TreeNode* classNode, TreeNode* n);
// The code node whose code runs now (the innermost, when code runs code);
// null outside code. A Machine asks it which break's trigger stops it.
KAVRIN_VISIBLE TreeNode* runningCode();
// Calls the object's stopObject / resumeObject, guarded.
KAVRIN_VISIBLE double stopobject(TreeNode* object, int state);
KAVRIN_VISIBLE double resumeobject(TreeNode* object);
// The display text of the node's data object ("" without one), guarded.
KAVRIN_VISIBLE std::string displaytext(TreeNode* n, bool verbose);

// Variables an object writes only when they are looked at: get() of a
// variable marked lazy first calls refresh with it, and the end of every
// reset and run calls settle, which brings all of them up to date. made is
// called with an object whose late variables (below) were just made, and
// those count nodes, named as the class names them (a lookup by name may
// find another variable renamed so). One set for the process (the content
// library's); null functions switch it off.
using LazyRefresh = void (*)(TreeNode* variable);
using LazySettle = void (*)();
using LazyMade = void (*)(TreeNode* object, TreeNode* const* made, std::size_t count);
KAVRIN_VISIBLE void setLazyVariables(LazyRefresh refresh, LazySettle settle, LazyMade made);
KAVRIN_VISIBLE void markLazy(TreeNode* variable);
// Marks a class's variable late: the objects createinstance makes get it
// only when first asked for, by name, through their variable container (its
// count or ranks, a move or a delete in it) or by a save, at the rank it
// would have had; until then the object keeps the value itself. Only a
// plain number (no code, no children) is made late. For statistics most
// models never read, which would take a node in each of a million objects.
KAVRIN_VISIBLE void markMadeWhenAsked(TreeNode* classVariable);
// For an object binding a late variable: the variable, or null while it is
// still to be made; any other is found or made as classVariable does.
KAVRIN_VISIBLE TreeNode* variableIfMade(TreeNode* object, std::string_view name);

// ---- run ----
// resetmodel, runmodel and clearModel throw std::logic_error, changing
// nothing, while the model is being reset, run or cleared: from code they
// call, modelBusy() is true and busyMessage() says what is going on.
KAVRIN_VISIBLE void resetmodel();               // clock 0, events gone, onReset in tree order
KAVRIN_VISIBLE void runmodel(double stopTime);  // takes events due up to stopTime
KAVRIN_VISIBLE bool modelBusy();
KAVRIN_VISIBLE std::string busyMessage();
KAVRIN_VISIBLE double time();
KAVRIN_VISIBLE double runStopTime();  // of the latest runmodel since the reset; 0 before one
KAVRIN_VISIBLE std::size_t pendingEvents();
KAVRIN_VISIBLE std::uint64_t eventsExecuted();  // since the last reset
// Called every few thousand events of a run with the clock, the run's stop
// time and eventsExecuted(), and once more when the run returns (done);
// null: none. For a progress display: it must not touch the model.
using RunProgress = void (*)(double now, double stopTime, std::uint64_t executed, bool done);
KAVRIN_VISIBLE void setRunProgress(RunProgress progress);
KAVRIN_VISIBLE void clearModel();  // empties the model tree; the library stays
// Tears down the model and the library (unload the modules first) and
// starts the engine over in the state it has at load, keeping what the
// libraries wired in: node ids, classes and counters start again as in a
// fresh process. Throws std::logic_error while the model is reset, run or
// cleared, or while code is in use.
KAVRIN_VISIBLE void restartEngine();

// ---- global tables (model "/Tools/GlobalTables") ----
KAVRIN_VISIBLE TreeNode* addglobaltable(std::string_view name);
KAVRIN_VISIBLE double gettablenum(std::string_view name, int row, int col);
KAVRIN_VISIBLE int gettablerows(std::string_view name);
KAVRIN_VISIBLE int gettablecols(std::string_view name);
KAVRIN_VISIBLE std::string gettableheader(std::string_view name, int kind, int index);  // 1 row, 2 column

// ---- commands of loaded modules ----
using Command = std::function<Variant(CallPoint& call)>;
// Registers a command under its script name (without "_nodefunction").
// The command is called guarded by whoever calls it.
KAVRIN_VISIBLE void registerCommand(std::string name, Command command);
KAVRIN_VISIBLE const std::map<std::string, Command>& commands();

// ---- memory ----
KAVRIN_VISIBLE std::size_t liveObjectCount();  // kavrinmalloc blocks not yet freed

}  // namespace kavrin
