// ExceptionDefault: the module's failure type. Its text is the whole console
// line: "Error: ", the qualified name of the failing operation, and what
// went wrong.
#pragma once

#include <string>
#include <utility>

class ExceptionDefault {
public:
    explicit ExceptionDefault(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Writes the failure's line on the host console and raises the integer
// failure 0 to the host, the module's only way of reporting an error.
[[noreturn]] void reportAndFail(const ExceptionDefault& e);

// The same for a failure met directly: "Error: <where> <what>".
[[noreturn]] void failWith(const char* where, const std::string& what);
