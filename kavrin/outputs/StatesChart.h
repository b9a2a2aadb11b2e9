// "kavrin run ... --states FILE.svg / --states-csv FILE": where each
// Machine's time went, as shares of working, starved, blocked, down and
// idle: one stacked bar per station, and the same figures as CSV.
#pragma once

#include <string>
#include <vector>

#include "kavrin/content/Content.h"

namespace kavrin::cli {

// from names where the statistics count from (the warm-up's end, else 0).
std::string statesSvg(const std::vector<content::MachineStates>& stations, const std::string& title, double from);

// station,working,starved,blocked,down,idle (model time), then the same
// five as shares of the station's total.
std::string statesCsv(const std::vector<content::MachineStates>& stations);

}  // namespace kavrin::cli
