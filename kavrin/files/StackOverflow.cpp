#include "kavrin/files/StackOverflow.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kavrin::files {

namespace {

// The stack grows down from near stackTop to at most stackLimit bytes; a
// fault within kSlack of its end is taken for an overflow.
std::uintptr_t stackTop = 0;
std::uintptr_t stackLimit = 0;
constexpr std::uintptr_t kSlack = std::uintptr_t{1} << 20;
char message[160];
std::size_t messageLength = 0;

void onFault(int signal, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t low = stackTop > stackLimit + kSlack ? stackTop - stackLimit - kSlack : 0;
    if (at >= low && at < stackTop) {
        ssize_t ignored = ::write(STDERR_FILENO, message, messageLength);
        (void)ignored;
        ::_exit(1);
    }
    // Not the stack: fault again with the system's own handling.
    ::signal(signal, SIG_DFL);
}

}  // namespace

void installStackOverflowReport() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    int here = 0;
    stackTop = reinterpret_cast<std::uintptr_t>(&here) + 64 * 1024;
    stackLimit = static_cast<std::uintptr_t>(limit.rlim_cur);
    std::snprintf(message, sizeof message,
                  "kavrin: C stack overflow: a recursion deeper than the stack of %llu KiB allows (ulimit -s)\n",
                  static_cast<unsigned long long>(limit.rlim_cur / 1024));
    messageLength = std::strlen(message);
    // The handler needs a stack of its own: the overflow has used up the other.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    if (::sigaltstack(&stack, nullptr) != 0) return;
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace kavrin::files
