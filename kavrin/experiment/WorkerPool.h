// Runs tasks in worker processes forked from this one, at most `jobs` at a
// time. A worker lives for many tasks: it takes one at a time and sends
// back one message for each, so what a worker pays to start is paid once.
// A worker that dies costs its task only, and a fresh one takes the next.
// Workers end with this process, however it ends.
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

// What a worker does once its task is done.
enum class WorkerFate {
    next,   // takes the next task
    last,   // ends; a fresh worker takes the next task
    fresh,  // ends, and the message stands only when the task was the
            // worker's first: else a fresh worker runs the task again
};
struct TaskReply {
    std::string message;
    WorkerFate fate = WorkerFate::next;
};

// work(task) runs in a worker; its reply's message is handed to done(task,
// message) in this process. When the task has no message (the worker died,
// work threw, or the time limit passed), done gets none and why, as one
// sentence ("the worker died: killed by signal 9 (SIGKILL)").
using WorkFn = std::function<TaskReply(std::size_t task)>;
using DoneFn = std::function<void(std::size_t task, std::optional<std::string> message, const std::string& why)>;
// Called about five times a second and after every task, for progress.
using TickFn = std::function<void()>;

struct PoolOptions {
    int jobs = 1;
    // Wall seconds a task may run before its worker is killed and the task
    // fails; 0: no limit. limitOption names what sets it, for the reason.
    double taskLimit = 0;
    std::string limitOption;
    // Runs in each worker as it starts, given the number of workers the
    // pool starts at most.
    std::function<void(int workers)> startWorker;
    // Called once, in this process, when the system refused a worker (too
    // many open files or processes) and the tasks go on in fewer: the
    // number running and the system's reason.
    std::function<void(int workers, const std::string& reason)> fewer;
};

// Throws std::runtime_error when not one worker can start.
void runInWorkers(std::size_t tasks, const PoolOptions& options, const WorkFn& work, const DoneFn& done,
                  const TickFn& tick = {});

// The number of processors this process may use.
int availableCores();

}  // namespace kavrin::experiment
