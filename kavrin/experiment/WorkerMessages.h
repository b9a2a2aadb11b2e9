// The messages a worker sends back (WorkerPool.h): a replication's outcome
// with its warnings, what a model declares, a warm-up run's periods. Every
// byte of the model's texts and every bit of a number comes back as it
// was; a message that does not read throws std::runtime_error.
#pragma once

#include <string>
#include <vector>

#include "kavrin/checks/Warnings.h"
#include "kavrin/experiment/Replication.h"

namespace kavrin::experiment {

std::string outcomeMessage(const Outcome& outcome, const std::vector<checks::Warning>& warnings);
// The outcome, its warnings appended to warnings; an outcome that holds
// another count of values than measures does not read.
Outcome readOutcome(const std::string& message, std::size_t measures, std::vector<checks::Warning>& warnings);

std::string probeMessage(const Probe& probe);
Probe readProbe(const std::string& message);

std::string periodsMessage(const PeriodOutcome& outcome);
PeriodOutcome readPeriods(const std::string& message);

}  // namespace kavrin::experiment
