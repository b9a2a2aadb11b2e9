// The one handler of the signals that stop the program, for every
// subcommand.
//
// SIGINT, SIGTERM and SIGHUP ask for a stop: the first sets the flag that
// runs, scripts, workers and writes check, and calls the stop callback
// (which breaks into script code stuck in a loop); the program then stops
// at its next check, keeps what was complete, says so in one line and
// exits with 128 + the signal (130 for Ctrl-C). A second one ends the
// program at once: temporary files removed, one line, the same status.
//
// SIGXFSZ is ignored, so that a write past `ulimit -f` fails with EFBIG
// and is reported as a write failure (status 1) like a full disk.
#pragma once

#include <csignal>
#include <stdexcept>
#include <string>

namespace kavrin::files {

// Installs the handler; once per process, before any output is written.
void installStopSignals();

// The first stop signal caught, or 0.
int stopSignal() noexcept;
// The flag behind stopSignal(), for code that cannot call into this
// library (the engine's event loop); 0 or the signal.
const volatile std::sig_atomic_t* stopFlag() noexcept;
// 128 + the signal.
int stopStatus(int signal) noexcept;

// Called from the handler on the first stop signal: it must be
// async-signal-safe.
void setStopCallback(void (*callback)()) noexcept;

// A stop signal ended what was going on; what() is the line to print.
class Interrupted : public std::runtime_error {
public:
    Interrupted(int signal, const std::string& what) : std::runtime_error(what), signal_(signal) {}
    int signal() const noexcept { return signal_; }
    int status() const noexcept { return stopStatus(signal_); }

private:
    int signal_;
};

// While one lives, writeOutputFile writes despite a stop already caught:
// for the report of what ran before the stop. A stop caught after it was
// made still ends a write.
class WritingAfterStop {
public:
    WritingAfterStop() noexcept;
    ~WritingAfterStop();
    WritingAfterStop(const WritingAfterStop&) = delete;
    WritingAfterStop& operator=(const WritingAfterStop&) = delete;

private:
    int outer_;
};

// True when a stop signal arrived that the current write must not outlast.
bool writeStopped() noexcept;

// The temporary file a write is making, removed by the handler when a
// second stop signal ends the program; null: none.
void noteTemporaryFile(const char* path) noexcept;

}  // namespace kavrin::files
