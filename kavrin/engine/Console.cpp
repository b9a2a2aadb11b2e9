// The output console and failure reports.
#include <exception>
#include <iostream>
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin {

namespace {
ConsoleSink& sink() {
    static auto* s = new ConsoleSink;
    return *s;
}
}  // namespace

void setConsoleSink(ConsoleSink s) { sink() = std::move(s); }

void consoleWrite(std::string_view text) {
    if (sink())
        sink()(text);
    else
        std::cout << text;
}

void consoleEndLine() {
    if (sink())
        sink()("\n");
    else
        std::cout << '\n' << std::flush;
}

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
    std::string line = "kavrin: ";
    line += callName;
    line += " failed: ";
    line += description;
    consoleWrite(line);
    consoleEndLine();
}

}  // namespace kavrin

namespace kavrin::api {

double _mpt(const char* text) {
    if (text) consoleWrite(text);
    return 1;
}

double _mpr() {
    consoleEndLine();
    return 1;
}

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
