// How single values stand in a save file.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavrin::persist {

// A double as the file holds it: the shortest decimal that reads back to the
// same double, or "nan", "inf", "-inf" for what JSON has no number for.
nlohmann::ordered_json numberJson(double v);
// The double a file value stands for; none when it is no such value.
std::optional<double> numberFromJson(const nlohmann::json& j);

// True when s is well-formed UTF-8 (what JSON text can hold).
bool isUtf8(std::string_view s);

}  // namespace kavrin::persist
