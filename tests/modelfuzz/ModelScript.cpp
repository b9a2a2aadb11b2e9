/*
 * Builds the text of a random Lua script from a seed; nothing here runs the script. The constant
 * tables hold pieces of Lua source, and Writer picks among them with one random engine and appends
 * to one output stream. A script opens with helper functions and a small working model, goes on
 * with random statements and closes with a reset and a run. Each choice advances the shared
 * engine, so adding, removing or reordering a draw changes what later draws give for the same
 * seed. Several draws sit in one chain of << operators, whose operands C++17 evaluates from left
 * to right, and this keeps their order fixed.
 */
#include "tests/modelfuzz/ModelScript.h"

#include <array>
#include <random>
#include <sstream>
#include <string_view>

namespace modelfuzz {
namespace {

// Trigger code: the ordinary, the odd result, and the hostile act. Models
// stay small: no run is asked for to an unbounded time, no loop is written
// and no number makes a plan of millions of intervals, so a script that
// does not end in time shows a fault, not a big model.
constexpr std::array<std::string_view, 57> kSnippets = {
    "return 5",
    "return 10",
    "return 1",
    "return uniform(1, 20, 1)",
    "return exponential(0, 8, 2)",
    "return -4",
    "return 0",
    "return 0/0",
    "return 1e3",
    "return -1e308",
    "return -math.huge",
    "return 'text'",
    "return {3, 4}",
    "return {}",
    "return param(1)",
    "return nil",
    "return param(2)",
    "error('trigger failed')",
    "resetmodel()",
    "pcall(resetmodel)",
    "runmodel(time() + 10)",
    "sets(param(1), 'gone')",
    "setcode(param(1), 'return 1')",
    "sets(getBreakManager(), 'gone')",
    "intVectorReset(param(1))",
    "pcall(intVectorReset, getBreakManager())",
    "setname(param(1), 'BreakManager')",
    "stopobject(param(1), 3)",
    "resumeobject(param(1))",
    "KEEP = param(1)",
    "if KEEP then sets(KEEP, 'late') end",
    "N[#N + 1] = createMeanTimeBreak()",
    "addBreakMember(N[1], param(1))",
    "setvarcode(param(1), 'cycletime', 'return 2')",
    "collectgarbage()",
    "setmetatable({}, {__gc = function() pcall(resetmodel) end})",
    "setmetatable({}, {__gc = function() sets(KEEP or model(), 'gc') end})",
    "print(getname(param(1)), param(2))",
    "N[#N + 1] = param(1)",
    "if #N > 0 then sets(N[#N], 'x') end",
    "setBreakManagerTotolTime(-1)",
    "pcall(intVectorPushBack, param(1), 3)",
    "sets(rank(node('/BreakManager>memberList', model()), 1), 'x')",
    "sets(node('/BreakManager>memberList', model()), 'x')",
    // The forms the host runs without the interpreter, and the model
    // taking the globals they name away and giving them back.
    "stopobject(param(1), 12)",
    "stopobject(param(1), 2.5) resumeobject(param(1)); return 4",
    "return normal(10, 2, 4)",
    "uniform(0, 1, 3) return triangular(1, 5, 2)",
    "return duniform(1, 6, 2)",
    "return bernoulli(0.5, 3, 4.5, 1)",
    "return -0.5e1",
    "exponential = function(a, b) return a + b end",
    "stopobject = resumeobject",
    "param = function() return nil end",
    "resumeobject(param(1)) stopobject = function(o, k) return HOST.stopobject(o, k + 1) end",
    "exponential, stopobject, param = HOST.exponential, HOST.stopobject, HOST.param",
    "uniform = nil",
};

// The order matters: script() draws the triggers of its opening breaks from the first six names
// only, objectDown to frequency, while statement() draws from the whole table. These names carry
// no quotes; the code that writes them adds the quotes.
constexpr std::array<std::string_view, 15> kVariables = {
    "objectDown", "objectResume",     "downTime",         "upTime",    "firstFailureTime",
    "frequency",  "upTimePercent",    "avgDownTime",      "cycletime", "totalTime",
    "breaks",     "evenDistribution", "interarrivaltime", "capacity",  "downstream",
};

// The stations of a line, which connect() may join into branching lines.
constexpr std::array<std::string_view, 4> kStations = {"Source", "Machine", "Buffer", "Sink"};

// Lua source text, not values: 0/0 is worked out when the script runs and gives a NaN there.
constexpr std::array<std::string_view, 8> kNumbers = {
    "0", "1", "2.5", "-3", "30", "100", "1e4", "0/0",
};

// The single quotes belong to the entries, since they are written out as complete Lua string
// literals. The last name holds the / and > that node() paths use as separators.
constexpr std::array<std::string_view, 7> kNames = {
    "'BreakManager'", "''", "'M'", "'Tools'", "'memberList'", "'_table'", "'a/b>c'",
};

// Run lengths stay bounded: a machine with a cycle time makes parts for
// as long as it runs.
constexpr std::array<std::string_view, 6> kStops = {"0", "5", "20", "60", "200", "-1"};

// One object writes one script. The stream is never cleared, so a second call of script() would
// append to the text of the first.
class Writer {
public:
    Writer(std::uint64_t seed, bool repeatable) : rng_(seed), repeatable_(repeatable) {}

    // The machines, breaks and run length come before the random statements, so that these act on
    // a model with something in it. Most calls go through try, which turns a Lua error into a
    // printed line and lets the script go on.
    std::string script() {
        // HOST and N are globals because trigger code is handed over as a string and cannot see
        // the script's locals. HOST is filled first, before a trigger can overwrite the functions
        // it saves. The add helper drops nil, which keeps N free of holes so that #N stays a
        // dependable length.
        out_ << "-- model fuzz script\n"
                "HOST = {exponential = exponential, stopobject = stopobject, param = param, uniform = uniform}\n"
                "local machineClass = node('/Kavrin/Machine', library())\n"
                "N = {}\n"
                "local function add(n) if n ~= nil then N[#N + 1] = n end end\n"
                "local function pick(i) if #N == 0 then return nil end return N[i % #N + 1] end\n"
                "local function try(f, ...) local ok, e = pcall(f, ...) if not ok then print('refused') end end\n"
                "local function station(c) return createinstance(node('/Kavrin/' .. c, library()), model()) end\n";
        // A model that runs: machines, breaks on them with some triggers
        // replaced, a run length; then anything, and a last run.
        const int machines = 1 + below(3);
        // The machines must be the first nodes added: the lines below address them as N[1] to
        // N[machines].
        for (int i = 0; i < machines; ++i) out_ << "add(createinstance(machineClass, model()))\n";
        // Now and then a line through the machines, branching where the
        // machines are several.
        if (below(2) == 0) {
            out_ << "do local s, b, k = station('Source'), station('Buffer'), station('Sink')\n"
                    "  add(s) add(b) add(k) try(setvarnum, b, 'capacity', "
                 << any(kNumbers) << ")\n";
            // Each machine draws its input from the source or the buffer and its output to the
            // sink or the buffer. With two machines this may give s to N[1] to b and b to N[2] to
            // k; drawing the buffer on both sides makes a loop.
            for (int m = 1; m <= machines; ++m)
                out_ << "  try(connect, " << (below(2) ? "s" : "b") << ", N[" << m << "]) try(connect, N[" << m << "], "
                     << (below(2) ? "k" : "b") << ")\n";
            // Joined whatever the machines drew, so the script also tries a direct way from source
            // through buffer to sink. The end closes the do block that holds s, b and k.
            out_ << "  try(connect, s, b) try(connect, b, k)\nend\n";
        }
        const int breaks = 1 + below(3);
        for (int i = 0; i < breaks; ++i) {
            static constexpr std::array<std::string_view, 3> kinds = {"MeanTime", "Frequency", "Percent"};
            out_ << "do local b = create" << any(kinds) << "Break() add(b)\n";
            // One or two members, drawn with repetition: with a single machine both draws give
            // N[1], so the same member is added twice.
            const int members = 1 + below(2);
            for (int m = 0; m < members; ++m) out_ << "  try(addBreakMember, b, N[" << 1 + below(machines) << "])\n";
            const int triggers = below(4);
            for (int t = 0; t < triggers; ++t)
                out_ << "  try(setvarcode, b, '" << kVariables[static_cast<std::size_t>(below(6))] << "', " << code()
                     << ")\n";
            out_ << "end\n";
        }
        if (below(3) == 0) out_ << "try(setvarcode, N[1], 'cycletime', " << code() << ")\n";
        // Four times in five the text is 60. The table is drawn from only otherwise, so the number
        // of draws used here varies.
        out_ << "try(setBreakManagerTotolTime, " << (below(5) ? "60" : std::string(any(kNumbers))) << ")\n";
        // Gives 4 to 23 statements.
        const int statements = 4 + below(20);
        for (int i = 0; i < statements; ++i) statement();
        out_ << "try(resetmodel) try(runmodel, 60)\n";
        // Now and then the script itself fails: it must end with an error.
        if (below(8) == 0) out_ << (below(2) ? "error('the script gives up')\n" : "addBreakMember(nil, nil)\n");
        return out_.str();
    }

private:
    // Gives 0 to n - 1, and n must be positive, as zero would divide by zero. The plain remainder
    // is used because the standard fixes the output of mt19937_64 but not that of its
    // distributions, so a seed gives the same numbers with another standard library.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    template <class A>
    std::string_view any(const A& a) {
        // The array must not be empty, as its size becomes the divisor in below().
        return a[static_cast<std::size_t>(below(static_cast<int>(a.size())))];
    }
    // The index is resolved when the script runs, so the writer need not know how long N is by
    // then. With five nodes in N, pick(13) takes 13 % 5 + 1, which is N[4]; after N grows the same
    // number may mean another node.
    std::string node() { return "pick(" + std::to_string(below(64)) + ")"; }

    // Joins one to three snippets by line breaks. The long bracket lets them hold quotes and
    // single ] characters unescaped; a snippet must not contain ]==], which would end the string
    // early.
    std::string code() {
        std::string c;
        const int parts = 1 + below(3);
        for (int i = 0; i < parts; ++i) {
            if (i) c += "\n";
            // In repeatable mode a snippet with __gc is drawn again. The extra draws shift the
            // engine, so from one seed the two modes write the same text only up to the first
            // rejected snippet.
            std::string_view snippet = any(kSnippets);
            while (repeatable_ && snippet.find("__gc") != std::string_view::npos) snippet = any(kSnippets);
            c += snippet;
        }
        return "[==[" + c + "]==]";
    }

    // A parameter as a user might get it wrong.
    std::string value() {
        // The draws 6 and 7 both reach the default, so a plain node comes up one time in four.
        switch (below(8)) {
        case 0: return "nil";
        case 1: return std::string(any(kNumbers));
        case 2: return "'text'";
        case 3: return "{" + node() + "}";
        case 4: return "{}";
        case 5: return "{1, 2}";
        default: return node();
        }
    }

    void statement() {
        // Repeated labels act as weights: 12 and 25 to 27 write the same reset and run, 4 chances
        // in 34, while 32 and 33 fall to the default, a run without a reset. A new case needs a
        // higher bound here, or it takes a number from the default.
        switch (below(34)) {
        case 0: out_ << "add(createinstance(machineClass, model()))\n"; break;
        case 1: out_ << "add(createMeanTimeBreak())\n"; break;
        case 2: out_ << "add(createFrequencyBreak())\n"; break;
        case 3: out_ << "add(createPercentBreak())\n"; break;
        case 4:
        case 5: out_ << "try(addBreakMember, " << node() << ", " << node() << ")\n"; break;
        case 6: out_ << "try(addBreakMember, " << value() << ", " << value() << ")\n"; break;
        case 7:
        case 8: out_ << "try(setvarcode, " << node() << ", '" << any(kVariables) << "', " << code() << ")\n"; break;
        case 9:
            out_ << "try(setvarnum, " << node() << ", '" << any(kVariables) << "', " << any(kNumbers) << ")\n";
            break;
        case 10:
            out_ << "try(setBreakManagerTotolTime, " << (below(4) ? "60" : std::string(any(kNumbers))) << ")\n";
            break;
        case 11: out_ << "try(resetmodel)\n"; break;
        case 12: out_ << "try(resetmodel) try(runmodel, " << any(kStops) << ")\n"; break;
        case 13: out_ << "try(setname, " << node() << ", " << any(kNames) << ")\n"; break;
        case 14: out_ << "try(sets, " << node() << ", 'x')\n"; break;
        case 15: out_ << "try(setcode, " << node() << ", " << code() << ")\n"; break;
        case 16: out_ << "try(intVectorReset, " << value() << ")\n"; break;
        // Each of the three calls picks its own node, so the read and the removal often meet a
        // node that the push did not touch.
        case 17:
            out_ << "try(intVectorPushBack, " << node() << ", " << value() << ") try(intVectorGetValueAtIndex, "
                 << node() << ", " << value() << ") try(intVectorRemoveValue, " << node() << ", 3)\n";
            break;
        case 18: out_ << "add(nodeinsertinto(" << node() << "))\n"; break;
        case 19:
            // Puts nodes that the model or the library already holds into N, so that later picks
            // can rename them, write to them or pass them as arguments.
            switch (below(6)) {
            case 0: out_ << "add(node('/BreakManager', model()))\n"; break;
            case 1: out_ << "add(node('/BreakManager>memberList', model()))\n"; break;
            case 2: out_ << "add(first(" << node() << "))\n"; break;
            case 3: out_ << "add(getvarnode(" << node() << ", '" << any(kVariables) << "'))\n"; break;
            case 4: out_ << "add(node('/Ostrelle/MeanTimeBreak', library()))\n"; break;
            default: out_ << "add(tonode(get(" << node() << ")))\n"; break;
            }
            break;
        case 20: out_ << "try(addglobaltable, 'T') try(printOutputs, 'T') try(gettablenum, 'T', 1, 1)\n"; break;
        case 21: out_ << "try(displaytext, " << node() << ", true)\n"; break;
        case 22:
            out_ << "try(getbundlevalue, " << node() << ", " << below(4) << ", " << below(4)
                 << ") try(getbundlenrentries, " << node() << ")\n";
            break;
        case 23:
            out_ << "try(stopobject, " << node() << ", " << below(5) << ") try(resumeobject, " << node() << ")\n";
            break;
        case 24: out_ << "add(getBreakManager())\n"; break;
        case 25:
        case 26:
        case 27: out_ << "try(resetmodel) try(runmodel, " << any(kStops) << ")\n"; break;
        case 28: out_ << "add(station('" << any(kStations) << "'))\n"; break;
        case 29:
        case 30: out_ << "try(connect, " << node() << ", " << node() << ")\n"; break;
        case 31:
            out_ << "try(partsheld, " << node() << ") try(setvarnum, " << node() << ", 'capacity', " << any(kNumbers)
                 << ")\n";
            break;
        default: out_ << "try(runmodel, " << any(kStops) << ")\n"; break;
        }
    }

    std::mt19937_64 rng_;
    // Read only by code(), to leave out the finalizer snippets.
    bool repeatable_;
    std::ostringstream out_;
};

}  // namespace

// A fresh Writer for each call, so no engine state carries over from one script to the next.
std::string writeModelScript(std::uint64_t seed) { return Writer(seed, false).script(); }

std::string writeRepeatableModelScript(std::uint64_t seed) { return Writer(seed, true).script(); }

}  // namespace modelfuzz
