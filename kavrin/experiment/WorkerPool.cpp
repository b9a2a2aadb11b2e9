/*
 * Runs numbered tasks in forked child processes and hands each result to a callback in the calling
 * process. runInWorkers loops over a Pool: startAndFeed() forks workers and sends task numbers
 * over socket pairs, wait() takes in replies, deaths and overdue tasks, and finish() lets the idle
 * workers go. A worker that is to go during the run passes through end(), which reaps it and
 * reports its task if it still holds one. A stop signal or another exception leaves through ~Pool,
 * which kills the workers still there.
 */
#include "kavrin/experiment/WorkerPool.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kavrin/experiment/WorkerProcess.h"
#include "kavrin/files/StopSignals.h"

namespace kavrin::experiment {

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::optional<std::size_t> task;  // none: waiting for one
    bool fresh = true;                // no task done yet
    Clock::time_point started;
    std::string in;  // what it sent of its reply so far
};

std::string describeDeath(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = sigabbrev_np(sig);
        return "the worker died: killed by signal " + std::to_string(sig) +
               (name ? std::string(" (SIG") + name + ")" : "");
    }
    if (WIFEXITED(status)) return "the worker died: it exited with status " + std::to_string(WEXITSTATUS(status));
    return "the worker died";
}

int waitFor(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait; the child would then stay unreaped, so the wait is taken up
    // again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// A worker that cannot start: why, and whether the system ran short of
// descriptors or processes (then fewer workers do).
struct StartFailure {
    int error = 0;
    bool shortage() const { return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM; }
};

std::optional<Worker> spawn(const PoolOptions& options, int workers, const WorkFn& work,
                            const std::vector<Worker>& others, StartFailure& failure) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        failure.error = errno;
        return std::nullopt;
    }
    // Text still buffered here would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    // Blocked across the fork so that no stop signal reaches the child before runWorker is called;
    // the child is handed the old mask, the parent restores it below.
    const sigset_t before = blockStopSignals();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // An inherited copy of another worker's socket would keep that worker from seeing the end
        // of its stream if the parent goes.
        for (const Worker& w : others) ::close(w.fd);
        runWorker(WorkerStart{parent, fds[1], before, workers}, options.startWorker, work);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(fds[1]);
    if (pid < 0) {
        failure.error = errno;
        ::close(fds[0]);
        return std::nullopt;
    }
    return Worker{pid, fds[0], std::nullopt, true, {}, {}};
}

bool sendTask(Worker& w, std::size_t task) {
    const std::uint64_t word = task;
    // Set before the send: if the worker is gone, read() still finds the task and reports it as
    // failed.
    w.task = task;
    w.started = Clock::now();
    // A worker that is gone shows as the end of its stream.
    return ::send(w.fd, &word, sizeof word, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof word);
}

// Workers write nothing but their replies, so nothing is lost by killing.
void stopAll(std::vector<Worker>& workers) {
    for (Worker& w : workers) ::kill(w.pid, SIGKILL);
    for (Worker& w : workers) {
        ::close(w.fd);
        waitFor(w.pid);
    }
    workers.clear();
}

// The pool's run: the workers, the tasks handed out, and what to do with
// each reply.
class Pool {
public:
    // Keeps references, so options, work and done must outlive the pool. With 3 tasks and 8 jobs 3
    // workers are wanted; jobs below 1 count as 1.
    Pool(std::size_t tasks, const PoolOptions& options, const WorkFn& work, const DoneFn& done)
        : options_(options),
          work_(work),
          done_(done),
          tasks_(tasks),
          wanted_(static_cast<int>(std::min<std::size_t>(tasks, static_cast<std::size_t>(std::max(options.jobs, 1))))) {
    }
    ~Pool() { stopAll(workers_); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    bool busy() const {
        return taskLeft() ||
               std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.task.has_value(); });
    }

    void startAndFeed();
    // Waits for replies, deaths and time limits, or a fifth of a second.
    void wait();
    // Once every task is done: the idle workers are told to end.
    void finish();

private:
    bool taskLeft() const { return !again_.empty() || next_ < tasks_; }
    void read(std::size_t i);
    void end(std::size_t i, std::optional<std::string> message, const std::string& why);
    int pollTimeout() const;
    void killOverdue();

    const PoolOptions& options_;
    const WorkFn& work_;
    const DoneFn& done_;
    std::size_t tasks_, next_ = 0;
    int wanted_;
    std::vector<std::size_t> again_;  // to run again in a fresh worker
    std::vector<Worker> workers_;
    bool toldFewer_ = false;
};

void Pool::startAndFeed() {
    while (taskLeft() && static_cast<int>(workers_.size()) < wanted_) {
        StartFailure failure;
        std::optional<Worker> w = spawn(options_, wanted_, work_, workers_, failure);
        if (w) {
            workers_.push_back(std::move(*w));
            continue;
        }
        const std::string reason = std::strerror(failure.error);
        if (workers_.empty() || !failure.shortage()) throw std::runtime_error("cannot start a worker: " + reason);
        // A shortage with workers running shrinks the pool for good: with 5 of 8 started, 5 is the
        // new target and the loop ends.
        wanted_ = static_cast<int>(workers_.size());
        if (!toldFewer_ && options_.fewer) options_.fewer(wanted_, reason);
        toldFewer_ = true;
    }
    // A task to run again goes to a fresh worker; where none is coming, an
    // idle one makes room for it.
    bool freshIdle = false;
    for (Worker& w : workers_) {
        if (w.task) continue;
        if (w.fresh && !again_.empty()) {
            sendTask(w, again_.front());
            again_.erase(again_.begin());
        } else if (next_ < tasks_) {
            sendTask(w, next_++);
        }
        freshIdle = freshIdle || (!w.task && w.fresh);
    }
    // The pool is full with no fresh worker free, so one idle worker is ended and the next call
    // forks its successor.
    if (!again_.empty() && !freshIdle && static_cast<int>(workers_.size()) >= wanted_)
        for (std::size_t i = 0; i < workers_.size(); ++i)
            if (!workers_[i].task) return end(i, std::nullopt, {});
}

int Pool::pollTimeout() const {
    // The longest wait, so that stop signals and the tick are not held up by a quiet pool.
    int ms = 200;
    if (options_.taskLimit <= 0) return ms;
    const auto now = Clock::now();
    for (const Worker& w : workers_) {
        if (!w.task) continue;
        const auto deadline =
            w.started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.taskLimit));
        // The cast rounds down, so 1 ms is added to wake after the deadline rather than just
        // before it: with a limit of 1 s and 950 ms gone, 51 ms. Past the deadline the clamp gives
        // 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        ms = static_cast<int>(std::clamp<long long>(left, 0, ms));
    }
    return ms;
}

// Takes worker i out of the list, which shifts those after it down by one, and calls done_ only
// when it still holds a task. The socket is closed before the wait, as a live idle worker ends on
// seeing its stream end.
void Pool::end(std::size_t i, std::optional<std::string> message, const std::string& why) {
    Worker w = std::move(workers_[i]);
    workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
    ::close(w.fd);
    const int status = waitFor(w.pid);
    if (!w.task) return;
    if (message) {
        done_(*w.task, std::move(message), {});
    } else {
        done_(*w.task, std::nullopt, why.empty() ? describeDeath(status) : why);
    }
}

void Pool::killOverdue() {
    if (options_.taskLimit <= 0) return;
    const auto now = Clock::now();
    for (std::size_t i = workers_.size(); i-- > 0;) {
        const Worker& w = workers_[i];
        if (!w.task || std::chrono::duration<double>(now - w.started).count() < options_.taskLimit) continue;
        ::kill(w.pid, SIGKILL);
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", options_.taskLimit);
        end(i, std::nullopt,
            std::string("it ran past its time limit of ") + limit + " s" +
                (options_.limitOption.empty() ? "" : " (" + options_.limitOption + ")"));
    }
}

void Pool::read(std::size_t i) {
    Worker& w = workers_[i];
    char buf[65536];
    const ssize_t n = ::read(w.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) return end(i, std::nullopt, {});
    w.in.append(buf, static_cast<std::size_t>(n));
    // One read takes at most 64 KiB, so a longer reply gathers in w.in over several calls.
    std::optional<Reply> reply = takeReply(w.in);
    if (!reply) return;
    // A reply from a worker without a task is treated the same; the kill keeps end() from waiting
    // on a worker that still runs.
    if (reply->kind == Reply::Kind::unreadable || !w.task) {
        ::kill(w.pid, SIGKILL);
        return end(i, std::nullopt, "the worker sent a reply that does not read");
    }
    const std::size_t task = *w.task;
    switch (reply->kind) {
    case Reply::Kind::message:
        w.task.reset();
        w.fresh = false;
        done_(task, std::move(reply->text), {});
        return;
    case Reply::Kind::lastMessage: return end(i, std::move(reply->text), {});
    case Reply::Kind::again:
        // Cleared so that end() reports nothing; the task waits in again_ for a fresh worker.
        w.task.reset();
        again_.push_back(task);
        return end(i, std::nullopt, {});
    case Reply::Kind::failure: return end(i, std::nullopt, "the worker failed: " + reply->text);
    case Reply::Kind::unreadable: break;
    }
}

void Pool::wait() {
    std::vector<pollfd> polls;
    for (const Worker& w : workers_) polls.push_back({w.fd, POLLIN, 0});
    const int ready = ::poll(polls.data(), polls.size(), pollTimeout());
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    // Workers die of the terminal's Ctrl-C too: that is no failure of theirs.
    if (files::stopSignal()) throw Interrupted();
    // From the back, since read() may remove worker i: the ones that shift down have been handled,
    // and lower indexes still match polls.
    for (std::size_t i = polls.size(); i-- > 0;)
        if (ready > 0 && polls[i].revents != 0) read(i);
    // After the reads, so a task whose whole reply has just come in counts as done even if late.
    killOverdue();
}

void Pool::finish() {
    for (Worker& w : workers_) ::shutdown(w.fd, SHUT_WR);  // each reads the end of its tasks and ends
    for (Worker& w : workers_) {
        ::close(w.fd);
        waitFor(w.pid);
    }
    workers_.clear();
}

}  // namespace

int availableCores() {
    cpu_set_t set;
    // The affinity mask counts only the cores this process may run on; the online count is the
    // fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// Calls done and tick in the calling process, between polls; tasks may finish in any order.
// Without tasks no worker starts and tick runs once.
void runInWorkers(std::size_t tasks, const PoolOptions& options, const WorkFn& work, const DoneFn& done,
                  const TickFn& tick) {
    Pool pool(tasks, options, work, done);
    while (pool.busy()) {
        if (files::stopSignal()) throw Interrupted();
        pool.startAndFeed();
        pool.wait();
        if (tick) tick();
    }
    pool.finish();
    if (tick) tick();
}

}  // namespace kavrin::experiment
