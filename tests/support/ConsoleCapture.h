// Collects everything written to the host console while it lives; the
// console goes back to standard output when it ends. One at a time.
#pragma once

#include <string>
#include <string_view>

#include "kavrin/engine/Engine.h"

namespace test_support {

class ConsoleCapture {
public:
    ConsoleCapture() {
        kavrin::setConsoleSink([this](std::string_view text) { text_.append(text); });
    }
    ~ConsoleCapture() { kavrin::setConsoleSink({}); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& text() const { return text_; }
    bool contains(std::string_view part) const { return text_.find(part) != std::string::npos; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

}  // namespace test_support
