// The model's time unit, as setunit("minute") says it: kept in the model
// tree ("MODEL:/Tools/TimeUnit", a text), so a save keeps it, and read by
// the reports to give rates per hour.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin::script {

// The units setunit takes, as "second, minute, hour, day".
std::string timeUnitNames();

// The units of the name in an hour; none for a name that is no unit.
std::optional<double> unitsPerHour(std::string_view unit);

// The model's unit, "" when it says none.
std::string modelTimeUnit();

}  // namespace kavrin::script
