// The output console and failure reports.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/EngineState.h"
#include "kavrin/engine/RunFailure.h"

namespace kavrin {

namespace {
// The program's, not the model's: where the console goes outlives any one
// engine state. Never destroyed, as output may come while the process ends.
ConsoleSink& sink() {
    static auto* s = new ConsoleSink;
    return *s;
}
}  // namespace

// An empty sink sends output back to standard output, since the sink is tested at each write.
void setConsoleSink(ConsoleSink s) { sink() = std::move(s); }

namespace {

// Keeps the first error only: once outputError is nonzero, later failures leave it alone. EIO
// stands in when errno is 0, so a failure never reads as success.
void writeStandardOutput(std::string_view text, bool flush) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && detail::engine().outputError == 0)
        detail::engine().outputError = errno ? errno : EIO;
    if (flush && std::fflush(stdout) != 0 && detail::engine().outputError == 0)
        detail::engine().outputError = errno ? errno : EIO;
}
}  // namespace

void consoleWrite(std::string_view text) {
    if (sink())
        sink()(text);
    else
        writeStandardOutput(text, false);
}

void consoleEndLine() {
    if (sink())
        sink()("\n");
    else
        writeStandardOutput("\n", true);
}

// Returns 0 while no write has failed. Buffered text may fail only when it is flushed, so the
// flush comes before the answer; ferror also catches an earlier failed write to stdout made
// elsewhere.
int standardOutputError() {
    if (detail::engine().outputError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        detail::engine().outputError = errno ? errno : EIO;
    return detail::engine().outputError;
}

// Call it only while an exception is being handled: the bare throw raises that one again to sort
// it by type, and with none it ends the process. A thrown 7 gives "integer failure 7".
std::string describeCurrentException() {
    try {
        throw;
    } catch (int value) {
        return "integer failure " + std::to_string(value);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        return text ? text : "unknown failure";
    } catch (const std::string& text) {
        return text;
    } catch (...) {
        return "unknown failure";
    }
}

void reportCallFailure(std::string_view callName, std::string_view description) {
    // Inside a reset or run the failure stops it, with the one message.
    if (detail::notePhaseFailure(callName, description)) return;
    std::string line = "kavrin: ";
    line += callName;
    line += " failed: ";
    line += description;
    consoleWrite(line);
    consoleEndLine();
}

}  // namespace kavrin

namespace kavrin::api {

namespace {
std::string& moduleLine() { return detail::engine().consoleLine; }
std::string& lastLine() { return detail::engine().lastConsoleLine; }
}  // namespace

// Writes the text at once and also gathers it until _mpr closes the line; null adds nothing.
double _mpt(const char* text) {
    if (text) {
        consoleWrite(text);
        moduleLine() += text;
    }
    return 1;
}

double _mpr() {
    consoleEndLine();
    kavrin::detail::noteModuleLine(moduleLine());
    // The swap must follow noteModuleLine, which reads the finished line. After _mpt("a"),
    // _mpt("b") and _mpr(), the last line is "ab"; the clear then drops the older line that the
    // swap brought in.
    lastLine().swap(moduleLine());
    moduleLine().clear();
    ++detail::engine().consoleLinesWritten;
    return 1;
}

// Goes straight to the console, so it neither joins the line _mpt is gathering nor counts as a
// module line.
void EX(const char* text, const char* detail, int code) {
    std::string line = "kavrin: EX: ";
    line += text ? text : "";
    line += " ";
    line += detail ? detail : "";
    line += " (" + std::to_string(code) + ")";
    consoleWrite(line);
    consoleEndLine();
}

}  // namespace kavrin::api

namespace kavrin {
std::uint64_t moduleLinesWritten() { return detail::engine().consoleLinesWritten; }
// The reference is to the engine state's own string, which the next _mpr changes; copy it to keep
// the text.
const std::string& lastModuleLine() { return api::lastLine(); }
}  // namespace kavrin
