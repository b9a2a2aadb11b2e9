// Runs tasks in worker processes, at most `jobs` at a time. Each task runs
// in a process of its own, forked from this one, and sends back one text
// message, so nothing of one replication can reach the next, and a worker
// that dies costs one task only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kavrin::experiment {

// Thrown by runInWorkers when a stop signal arrived (files/StopSignals.h):
// every worker has been stopped and waited for.
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

// work(task) runs in the worker; its result is handed to done(task,
// message) in this process. When the worker dies without a whole message,
// done gets no message and why it died ("killed by signal 9").
using WorkFn = std::function<std::string(std::size_t task)>;
using DoneFn = std::function<void(std::size_t task, std::optional<std::string> message, const std::string& death)>;
// Called about five times a second and after every task, for progress.
using TickFn = std::function<void()>;

void runInWorkers(std::size_t tasks, int jobs, const WorkFn& work, const DoneFn& done, const TickFn& tick = {});

// The number of processors this process may use.
int availableCores();

}  // namespace kavrin::experiment
