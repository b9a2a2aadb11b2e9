// The reference page against the program: what the program registers,
// read from the program itself (the Lua state, the loaded modules, the
// library, the command line's --help), must match the page's entries, and
// every example on the page must run and print what the page says.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "kavrin/cli/ReferenceEntries.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/loader/Loader.h"
#include "kavrin/script/LuaApi.h"
#include "kavrin/script/Script.h"
#include "tests/reference/ReferenceCheck.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using kavrin::cli::EntryKind;
using kavrin::cli::readReference;
using reference_test::checkReference;
using reference_test::Registered;

using test_support::readFile;

// The path starts from the source folder fixed at build time, so the page is found whatever folder
// the tests are started in.
std::string referenceText() { return readFile(fs::path(OSTRELLE_SOURCE_DIR) / "docs" / "reference.md"); }

// Each line gets its own newline and an empty list gives an empty string, so a test can search all
// faults with one find and print them as they are.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Standard output of the program with these arguments.
std::string programOutput(const std::string& args, int* status = nullptr) {
    // The shell splits `args`, so a caller must quote any path in it. Error output is dropped and
    // never reaches the returned text, and the empty input gives a command that reads end of file
    // instead of a wait.
    const std::string command = "'" + std::string(OSTRELLE_BIN_DIR) + "/kavrin' " + args + " 2>/dev/null </dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char block[4096];
    // `p` is tested before the read, so a failed popen skips the loop and returns an empty string.
    // Appending exactly `n` bytes handles the short last block and keeps zero bytes.
    for (std::size_t n; p && (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
    // The pipe is read to its end before pclose waits for the child. A failed start, or an end
    // that is no normal exit, gives -1, which no real exit code (0 to 255) can equal.
    const int raw = p ? ::pclose(p) : -1;
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The first words of the lines of a --help section ("Options:",
// "Subcommands:").
std::vector<std::string> helpSection(const std::string& help, const std::string& title) {
    std::vector<std::string> words;
    std::istringstream in(help);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // The title must be the whole line. The section then runs until the first line that is
        // empty or not indented, so the next title ends it. A title that is not found gives an
        // empty list.
        if (line == title) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty() || line[0] != ' ') break;
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        words.push_back(word);
    }
    return words;
}

// "--report,--no-report{false}" gives --report and --no-report.
std::set<std::string> optionsOf(const std::string& help, bool withHelp) {
    std::set<std::string> out;
    // A help word such as "-h,--help" is split at the comma: "-h" fails the test for two dashes,
    // and "--help" is kept only if `withHelp` is set. Without a '{', find returns npos and substr
    // keeps the whole part.
    for (const std::string& word : helpSection(help, "Options:")) {
        std::istringstream parts(word);
        for (std::string part; std::getline(parts, part, ',');) {
            part = part.substr(0, part.find('{'));
            if (part.rfind("--", 0) == 0 && (withHelp || part != "--help")) out.insert(part);
        }
    }
    return out;
}

// What the program registers: Lua globals of the host's state that Lua
// itself does not have, the commands of the engine and the modules, the
// library's classes and the command line's options.
Registered programInventory() {
    Registered r;
    kavrin::loader::loadDefaultModules();
    kavrin::script::install();

    // A bare state with only the standard libraries gives the baseline: names found here are Lua's
    // own and are left out of the host's functions below.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    lua_pushglobaltable(plain);
    // lua_next needs the previous key on the stack, so each step pops only the value. The key's
    // type is tested first because lua_tostring would turn a number key into a string in place and
    // break the traversal.
    for (lua_pushnil(plain); lua_next(plain, -2); lua_pop(plain, 1))
        if (lua_type(plain, -2) == LUA_TSTRING) r.luaOwn.insert(lua_tostring(plain, -2));
    lua_close(plain);

    lua_State* L = kavrin::script::detail::state();
    lua_pushglobaltable(L);
    // Only functions count here, so a global table or number of the host asks for no entry. A
    // standard function the host replaces, such as print, keeps its name in `luaOwn` and is left
    // out too.
    for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1))
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1) && !r.luaOwn.count(lua_tostring(L, -2)))
            r.functions.insert(lua_tostring(L, -2));
    // This state belongs to the host and lives on until shutdown, so the globals table must come
    // off its stack. The bare state above was simply closed.
    lua_pop(L, 1);

    for (const auto& module : kavrin::loader::loaded())
        for (const std::string& name : module->commandNames) r.commands.insert(name);
    // `r.commands` must be complete before this loop: a command that no loaded module claims is
    // counted as a script function. A name already found among the Lua globals is held once, since
    // this is a set.
    for (const auto& [name, command] : kavrin::commands())
        if (!r.commands.count(name)) r.functions.insert(name);

    namespace api = kavrin::api;
    // Children are numbered from 1 up to and including the content count. The walk goes from
    // library to folder to class to variables and builds paths such as "/Kavrin/Machine".
    TreeNode* library = api::library();
    for (int f = 1; f <= static_cast<int>(api::content(library)); ++f) {
        TreeNode* folder = api::rank(library, f);
        for (int c = 1; c <= static_cast<int>(api::content(folder)); ++c) {
            TreeNode* cls = api::rank(folder, c);
            if (!kavrin::isClass(cls)) continue;
            // Indexing the map creates the class even when it has no variables, so such a class
            // still needs an entry on the page.
            auto& names = r.classes["/" + kavrin::getname(folder) + "/" + kavrin::getname(cls)];
            TreeNode* vars = kavrin::variables(cls);
            for (int v = 1; v <= static_cast<int>(api::content(vars)); ++v)
                names.insert(kavrin::getname(api::rank(vars, v)));
            // Optional variables come from a separate list and join the same set, so the page may
            // document them like the others.
            for (const std::string& optional : kavrin::optionalVariables(cls)) names.insert(optional);
        }
    }
    // By now every name is copied into `r`, so nothing in it points into the Lua state or the
    // tree. `L` and `library` must not be used after this. The modules are unloaded last, after
    // the script state and the model.
    kavrin::script::shutdown();
    kavrin::clearModel();
    kavrin::loader::unloadAll();

    // The options come from the built program's own help, one run for the top level and one for
    // each subcommand. "--help" is kept only under the empty key, so a subcommand's entry needs no
    // row for it.
    const std::string top = programOutput("--help");
    r.subcommands[""] = optionsOf(top, true);
    for (const std::string& sub : helpSection(top, "Subcommands:"))
        r.subcommands[sub] = optionsOf(programOutput(sub + " --help"), false);
    return r;
}

TEST(ReferenceTest, EveryFunctionClassVariableCommandAndOptionHasAnEntryAndNoEntryMore) {
    const Registered registered = programInventory();
    // The inventory itself must have found each kind, or the check proves nothing.
    ASSERT_TRUE(registered.functions.count("exponential") && registered.functions.count("connect"));
    ASSERT_TRUE(registered.commands.count("setBreakManagerTotolTime"));
    ASSERT_TRUE(registered.classes.count("/Ostrelle/PercentBreak") && registered.classes.count("/Kavrin/Machine"));
    // The count of "run" comes first because `at` throws on a missing key. Finding "--until" also
    // shows that the help text was parsed down to the options.
    ASSERT_TRUE(registered.subcommands.count("run") && registered.subcommands.at("run").count("--until"));
    const std::vector<std::string> faults = checkReference(readReference(referenceText()), registered);
    EXPECT_TRUE(faults.empty()) << "docs/reference.md does not match the program; for each line below, "
                                   "add, move or remove what it says:\n"
                                << joined(faults);
}

// The checker on a page of its own: each kind of fault is found and told
// so that a developer knows what to write.
TEST(ReferenceTest, TheCheckNamesWhatIsMissingAndWhatNamesNothing) {
    const std::string page =
        "# Reference\n"
        "## Functions: tree\n"
        "### `model()`\n\n```lua\nprint(model())\n```\n"
        "### `ghost(n)`\n\n```lua\nghost(1)\n```\n"
        "### `noExample()`\n\nText only.\n"
        "## Module commands\n"
        "### `addBreakMember(b, m)`\n\n```lua\naddBreakMember()\n```\n"
        "## Classes\n"
        "### `/Kavrin/Sink`\n\n| variable | type |\n|---|---|\n| `stats_parts` | number |\n| `stats_lost` | number |\n"
        "### `/Kavrin/Nothing`\n\n| variable | type |\n|---|---|\n"
        "## Command line\n"
        "### `kavrin run`\n\n| option | meaning |\n|---|---|\n| `--until T` | runs |\n| `--color` | none |\n"
        "### `kavrin fly`\n";
    Registered r;
    r.functions = {"model", "noExample", "fresh"};
    r.commands = {"addBreakMember", "getBreakManager"};
    r.classes["/Kavrin/Sink"] = {"stats_parts"};
    r.classes["/Kavrin/Source"] = {"stats_parts"};
    r.subcommands["run"] = {"--until", "--seed"};
    const std::string faults = joined(checkReference(readReference(page), r, "ref.md"));
    for (const char* expected : {
             // a function registered without an entry, and an entry for none
             "ref.md: no entry for the script function 'fresh': add '### `fresh(parameters)`' under a "
             "'## Functions: ...' section",
             "ref.md:8: the entry '### `ghost(n)`' names no script function or module command the program has",
             "ref.md:13: the entry of 'noExample' has no example",
             "ref.md: no entry for the module command 'getBreakManager': add '### `getBreakManager(parameters)`' "
             "under '## Module commands'",
             "ref.md:28: the class '/Kavrin/Sink' has no variable 'stats_lost'",
             "ref.md:29: the entry '### `/Kavrin/Nothing`' names no class of the library",
             "ref.md: no entry for the class '/Kavrin/Source': add '### `/Kavrin/Source`' under '## Classes'",
             "ref.md:39: 'kavrin run' has no option --color",
             "ref.md:34: 'kavrin run' has the option --seed without a row: add '| `--seed VALUE` | meaning |'",
             "ref.md:40: the entry '### `kavrin fly`' names no command of the program",
         }) {
        EXPECT_NE(faults.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << faults;
    }
    // Entries that match must cause no fault at all, or a checker that complained about everything
    // would pass the loop above.
    EXPECT_EQ(faults.find("'model'"), std::string::npos) << faults;
    EXPECT_EQ(faults.find("addBreakMember"), std::string::npos) << faults;

    // A module command written up among the functions, a heading of no form.
    const std::string misplaced =
        "## Functions: x\n### `getBreakManager()`\n\n```lua\ngetBreakManager()\n```\n"
        "### getname(n)\n";
    Registered m;
    m.commands = {"getBreakManager"};
    const std::string more = joined(checkReference(readReference(misplaced), m, "ref.md"));
    EXPECT_NE(more.find("ref.md:2: 'getBreakManager' is a command of a module: move its entry under "
                        "'## Module commands'"),
              std::string::npos)
        << more;
    EXPECT_NE(more.find("ref.md: line 7: an entry's heading must be one name in backticks"), std::string::npos) << more;
}

// A function the host registers after the page was written is found
// through the real inventory, as a developer adding one would meet it.
TEST(ReferenceTest, ANewlyRegisteredCommandWithoutAnEntryFailsTheCheck) {
    // The command must be registered before the inventory is taken. No module lists the name, so
    // it lands among the script functions, which is the kind the expected message names.
    kavrin::registerCommand("frobnicate", [](CallPoint&) { return Variant(0.0); });
    const Registered registered = programInventory();
    const std::vector<std::string> faults = checkReference(readReference(referenceText()), registered);
    EXPECT_NE(joined(faults).find("no entry for the script function 'frobnicate'"), std::string::npos)
        << joined(faults);
}

// Every example runs as a model script of its own and prints its Output.
TEST(ReferenceTest, EveryExampleRunsAndPrintsWhatThePageShows) {
    const kavrin::cli::Reference reference = readReference(referenceText());
    const fs::path dir = fs::temp_directory_path() / ("kavrin-reference-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int examples = 0;
    for (const auto& e : reference.entries) {
        if (e.example.empty()) continue;
        ++examples;
        const fs::path script = dir / "example.lua";
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before the program starts. Each example overwrites the previous one.
        std::ofstream(script) << e.example;
        int status = -1;
        const std::string out = programOutput("run '" + script.string() + "' --no-report", &status);
        EXPECT_EQ(status, 0) << "docs/reference.md:" << e.line << ": the example of '" << e.name << "' fails:\n"
                             << e.example;
        // An example without an Output block only has to exit with 0. The flag keeps that case
        // apart from an Output that is empty, which would demand that nothing is printed.
        if (e.hasOutput) {
            EXPECT_EQ(out, e.output) << "docs/reference.md:" << e.line << ": the example of '" << e.name
                                     << "' prints something else than its Output:\n"
                                     << e.example;
        }
    }
    fs::remove_all(dir);
    // A page parsed into no examples would pass the loop without testing anything.
    EXPECT_GT(examples, 0);
}

// What kavrin help prints comes from the page as built into the program.
TEST(ReferenceTest, HelpPrintsTheEntryOfAFunctionAClassAndAVariable) {
    int status = -1;
    const std::string function = programOutput("help exponential", &status);
    EXPECT_EQ(status, 0);
    // rfind with position 0 matches only at the start, so this checks that the signature is the
    // first line of the output.
    EXPECT_EQ(function.rfind("exponential(location, mean, stream)\n", 0), 0u) << function;
    EXPECT_NE(function.find("`mean`: the mean of the exponential part"), std::string::npos) << function;

    EXPECT_NE(function.find("\nResult: a number"), std::string::npos) << function;
    EXPECT_NE(function.find("\n    print(exponential(0, 120, 1))\n"), std::string::npos) << function;

    // A class's table reads as its variables, each with its columns; no
    // Markdown marks reach the terminal.
    const std::string cls = programOutput("help MeanTimeBreak", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cls.rfind("/Ostrelle/MeanTimeBreak\n", 0), 0u) << cls;
    EXPECT_NE(cls.find("\n  firstFailureTime\n      type: trigger\n      default: return 100\n"), std::string::npos)
        << cls;
    for (const char* mark : {"|", "```", "*Result*"}) EXPECT_EQ(cls.find(mark), std::string::npos) << mark << cls;

    const std::string variable = programOutput("help upTimePercent", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        variable.rfind("upTimePercent: a variable of /Ostrelle/PercentBreak\n  type: number\n  default: 0.9\n", 0), 0u)
        << variable;

    // A variable of several classes gives each.
    const std::string shared = programOutput("help stats_parts", &status);
    for (const char* cls2 : {"/Kavrin/Machine", "/Kavrin/Source", "/Kavrin/Sink"}) {
        EXPECT_NE(shared.find(std::string("stats_parts: a variable of ") + cls2), std::string::npos) << shared;
    }

    // An option gives its row under every command that has it.
    const std::string option = programOutput("help --until", &status);
    EXPECT_EQ(status, 0);
    // Under `run` the row's first column must follow the title line, while for `experiment` only
    // the title line is required.
    EXPECT_NE(option.find("--until T (kavrin run)\n  meaning: "), std::string::npos) << option;
    EXPECT_NE(option.find("--until T (kavrin experiment)\n"), std::string::npos) << option;

    EXPECT_NE(programOutput("help run", &status).find("--until T"), std::string::npos);
    EXPECT_EQ(status, 0);
    const std::string list = programOutput("help", &status);
    EXPECT_EQ(status, 0);
    // The two spaces before and one after match a name standing in the indented list, not the same
    // word inside a description.
    for (const char* sub : {"  run ", "  open ", "  experiment ", "  merge ", "  help "}) {
        EXPECT_NE(list.find(sub), std::string::npos) << list;
    }
}

TEST(ReferenceTest, HelpOfAnUnknownNameSaysTheClosestOne) {
    // The order of the redirections matters: errors go to the pipe first and only then is standard
    // output discarded, since the reverse would lose both. Starting in the root folder shows that
    // help needs no file from the current one.
    const std::string command =
        "cd / && '" + std::string(OSTRELLE_BIN_DIR) + "/kavrin' help exponentail 2>&1 >/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    std::string err;
    char block[4096];
    for (std::size_t n; p && (n = std::fread(block, 1, sizeof block, p)) > 0;) err.append(block, n);
    const int raw = ::pclose(p);
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    // The whole error text is compared, so any further message would fail the test. The name asked
    // for has two letters of "exponential" swapped, which is close enough to bring the suggestion.
    EXPECT_EQ(err,
              "kavrin: no help for 'exponentail': it is no command of the program and no function, class, variable "
              "or option of the reference (did you mean exponential?)\n");
}

}  // namespace
