/*
 * Runs each task in a forked child and collects its text through a pipe. The loop in runInWorkers
 * keeps up to the allowed number of children alive, polls their pipes, and gathers bytes until a
 * pipe reports end of file. Only then is the child waited for, and its exit status decides whether
 * the gathered text counts as whole. Draining before waiting matters: a child with more text than
 * the pipe holds would block in write while the parent blocked in waitpid.
 */
#include "kavrin/experiment/WorkerPool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kavrin/files/StopSignals.h"

namespace kavrin::experiment {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::size_t task = 0;
    std::string message;
};

void writeAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        // A nonzero exit tells the parent that the bytes it already has are only part of a
        // message.
        if (n <= 0) _exit(3);
        at += static_cast<std::size_t>(n);
    }
}

std::string describeDeath(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // Null for a number without a name, which then stands alone; signal 9 gives "killed by
        // signal 9 (SIGKILL)".
        const char* name = sigabbrev_np(sig);
        return "the worker died: killed by signal " + std::to_string(sig) + (name ? std::string(" (SIG") + name + ")" : "");
    }
    if (WIFEXITED(status)) return "the worker died: it exited with status " + std::to_string(WEXITSTATUS(status));
    return "the worker died";
}

[[noreturn]] void runWorker(const WorkFn& work, std::size_t task, int fd, const std::vector<Worker>& others,
                            const sigset_t& unblocked) {
    // A stop signal sent since the fork is held until here, and then ends
    // the worker as it would any process.
    for (int sig : stopSignals) std::signal(sig, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    // Close-on-exec does nothing at a fork, so the read ends of the earlier workers were inherited
    // and have to be closed by hand.
    for (const Worker& w : others) ::close(w.fd);
    std::string message;
    try {
        message = work(task);
    } catch (...) {
        _exit(4);
    }
    writeAll(fd, message);
    ::close(fd);
    // _exit skips the stdio flush, so whatever the task printed would be lost without this.
    std::fflush(nullptr);
    _exit(0);
}

Worker spawn(const WorkFn& work, std::size_t task, const std::vector<Worker>& others) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
    // Text still buffered here would be copied into the child and printed a second time by its own
    // flush.
    std::fflush(nullptr);
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : stopSignals) sigaddset(&stops, sig);
    // Blocked across the fork so that the child cannot run this process's handlers before
    // runWorker restores the defaults.
    sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t pid = ::fork();
    if (pid != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(e));
    }
    if (pid == 0) {
        ::close(fds[0]);
        runWorker(work, task, fds[1], others, before);
    }
    ::close(fds[1]);
    return Worker{pid, fds[0], task, {}};
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Workers write nothing but their message, so nothing is lost by killing.
void stopAll(std::vector<Worker>& workers) {
    // All are killed before the first wait, so they die side by side instead of one after another.
    for (Worker& w : workers) ::kill(w.pid, SIGKILL);
    for (Worker& w : workers) {
        ::close(w.fd);
        waitFor(w.pid);
    }
    workers.clear();
}

}  // namespace

int availableCores() {
    cpu_set_t set;
    // The affinity mask comes first: a process pinned to 2 of 8 processors gets 2, not 8.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

void runInWorkers(std::size_t tasks, int jobs, const WorkFn& work, const DoneFn& done, const TickFn& tick) {
    std::vector<Worker> active;
    std::size_t next = 0;
    try {
        while (next < tasks || !active.empty()) {
            if (files::stopSignal()) throw Interrupted();
            while (next < tasks && active.size() < static_cast<std::size_t>(std::max(jobs, 1)))
                active.push_back(spawn(work, next++, active));
            std::vector<pollfd> polls;
            for (const Worker& w : active) polls.push_back({w.fd, POLLIN, 0});
            // The 200 ms limit bounds how long a quiet round delays the stop check and the tick.
            const int ready = ::poll(polls.data(), polls.size(), 200);
            if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
            // Workers die of the terminal's Ctrl-C too: that is no failure of theirs.
            if (files::stopSignal()) throw Interrupted();
            bool finished = false;
            // Backwards, because polls[i] must keep matching active[i]: erasing index 1 of 3 moves
            // worker 2 down, but that one has already been handled, and index 0 is untouched.
            for (std::size_t i = polls.size(); i-- > 0;) {
                if (ready <= 0 || polls[i].revents == 0) continue;
                Worker& w = active[i];
                char buf[65536];
                const ssize_t n = ::read(w.fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n > 0) {
                    w.message.append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                ::close(w.fd);
                const int status = waitFor(w.pid);
                // Taken out of active before done is called: if done throws, stopAll must not
                // close this descriptor or kill this pid again.
                Worker whole = std::move(w);
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    done(whole.task, std::move(whole.message), {});
                else
                    done(whole.task, std::nullopt, describeDeath(status));
                finished = true;
            }
            if (tick && (finished || ready == 0)) tick();
        }
    } catch (...) {
        stopAll(active);
        throw;
    }
}

}  // namespace kavrin::experiment
