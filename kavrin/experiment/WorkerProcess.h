// The worker's side of the pool (WorkerPool.h): the loop a forked worker
// runs, and the stream between it and the pool. The pool sends a task as
// one 64-bit word; the worker answers each with a reply: its length (64
// bits), its kind (one byte) and its text, byte for byte.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kavrin/experiment/WorkerPool.h"

namespace kavrin::experiment {

// Blocks the stop signals (SIGINT, SIGTERM, SIGHUP) for a fork; the mask
// before.
sigset_t blockStopSignals();

struct WorkerStart {
    pid_t parent = 0;  // the pool's process, as it forked the worker
    int fd = -1;       // the worker's end of its stream
    sigset_t mask;     // the signal mask before the fork
    int workers = 1;   // the pool's workers at most
};

// In the forked child: ends with the parent (and at once when the parent
// has gone already), runs startWorker, then task after task until the
// stream ends. Never returns.
[[noreturn]] void runWorker(const WorkerStart& start, const std::function<void(int)>& startWorker, const WorkFn& work);

struct Reply {
    enum class Kind : char {
        message = 'm',      // the task's message; the worker goes on
        lastMessage = 'M',  // the task's message; the worker ends
        again = 'a',        // run the task in a fresh worker; the worker ends
        failure = 'f',      // work threw this text; the worker ends
        unreadable = '?',   // not a reply
    };
    Kind kind = Kind::unreadable;
    std::string text;
};

// The first whole reply in bytes, taken out of them; none while it is not
// all there.
std::optional<Reply> takeReply(std::string& bytes);

}  // namespace kavrin::experiment
