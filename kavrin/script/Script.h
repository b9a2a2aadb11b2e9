// The host's scripting: one sandboxed Lua 5.4 state per process that runs
// model scripts and the Lua code of trigger nodes.
//
// The state offers the host's script API (tree, objects, bundles, tables,
// data, run, random, console) and every registered module command as a
// global of its name. It has no io, os, package or debug library and loads
// no binary chunks: model code reaches the outside only through the API.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kavrin::script {

// A script that failed; what() is one clear message (file, line, reason).
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the state (if needed) and installs it as the engine's code runner.
void install();

// Values in Lua: the host's numbers are Lua floats (print shows 10.0 as
// "10.0", Lua 5.4's own tostring), counts and ranks (content, getrank,
// getbundlenrentries, gettablerows, ...) and duniform are Lua integers; a
// node is a userdata that prints as its path ("MODEL:/a/b") and is nil once
// deleted.

// The largest model script runFile reads.
constexpr std::size_t kMaxScriptBytes = std::size_t{64} << 20;

// Runs a model script (throws ScriptError); installs the state first when
// install() has not run. A UTF-8 byte-order mark and a first line starting
// with '#' are skipped. "-" reads the script from standard input.
void runFile(const std::string& path);
// runFile in two halves: the script's bytes as read ("-": standard input),
// and those bytes run as the script of that path.
std::string readScript(const std::string& path);
void runScript(std::string source, const std::string& path);
void runString(const std::string& source, const std::string& chunkName = "=script");

// Whether a script has called runmodel since install().
bool runmodelCalled();

// From then on script code, running now or later, fails with "interrupted"
// within a thousand instructions; for a stop signal's handler (it is
// async-signal-safe). A coroutine already running when it is called is
// not reached; one made after it is.
void interruptScripts() noexcept;

// Closes the state and removes the code runner.
void shutdown();

}  // namespace kavrin::script
