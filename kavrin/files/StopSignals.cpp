/*
 * Catches the stop signals in one handler and shares the result through a few globals that normal
 * code reads at its next check. The first signal is recorded in g_signal and counted in g_count; a
 * later one ends the process from inside the handler. WritingAfterStop raises the count that
 * writeStopped tolerates, and noteTemporaryFile leaves a path for the handler to unlink.
 */
#include "kavrin/files/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kavrin::files {

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_count = 0;
int g_allowed = 0;  // stops a WritingAfterStop lets writes outlast
void (*volatile g_callback)() = nullptr;

// A path the handler may unlink; written before the file exists, cleared
// after it is renamed or removed.
constexpr std::size_t kPathRoom = 4096;
char g_temporary[kPathRoom];
volatile std::sig_atomic_t g_haveTemporary = 0;

void say(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The callback may change errno, so the interrupted code gets its own value back.
void onStopSignal(int signal) {
    const int saved = errno;
    if (g_count < 1000) g_count = g_count + 1;
    if (g_signal == 0) {
        g_signal = signal;
        if (void (*callback)() = g_callback) callback();
        errno = saved;
        return;
    }
    if (g_haveTemporary) ::unlink(g_temporary);
    say("kavrin: interrupted again: stopped at once\n");
    ::_exit(128 + g_signal);
}

}  // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // While one of the three is being handled the others wait, so the handler never interrupts
    // itself halfway.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    // No SA_RESTART: a wait for a FIFO's reader, or a read, returns EINTR.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int stopSignal() noexcept { return g_signal; }

const volatile std::sig_atomic_t* stopFlag() noexcept { return &g_signal; }

int stopStatus(int signal) noexcept { return 128 + signal; }

void setStopCallback(void (*callback)()) noexcept { g_callback = callback; }

// With one stop caught, g_count is 1 and g_allowed 0, so writes stop; this makes g_allowed 1 and
// they go on.
WritingAfterStop::WritingAfterStop() noexcept : outer_(g_allowed) { g_allowed = g_count; }

WritingAfterStop::~WritingAfterStop() { g_allowed = outer_; }

bool writeStopped() noexcept { return g_count > g_allowed; }

// The flag is down while the path is copied, and the fences keep the compiler from reordering
// this, so the handler cannot unlink a half-written path. A null or too long path leaves no note.
void noteTemporaryFile(const char* path) noexcept {
    g_haveTemporary = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!path || std::strlen(path) >= kPathRoom) return;
    std::strcpy(g_temporary, path);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_haveTemporary = 1;
}

}  // namespace kavrin::files
