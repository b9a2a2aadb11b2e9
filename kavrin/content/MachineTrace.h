// The content library's side of the Machine trace: how Machines add to it.
#pragma once

#include <string>

#include "kavrin/content/Content.h"

namespace kavrin::content {

// breakId: the break the change was for, when the Machine knows it
// better than the schedule's times tell (a stop that waited for a crew).
void recordStateChange(double time, const std::string& member, double memberId, bool down, double breakId = 0);
// Adds [start, end) to the Machine's starved or blocked time, joined to
// the stretch before when they meet.
void recordFlowSpan(double start, double end, double memberId, bool blocked);
// Drops every change of one Machine (its reset, or its deletion).
void forgetStateChanges(double memberId);

}  // namespace kavrin::content
