#include "kavrin/experiment/WorkerProcess.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace kavrin::experiment {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kHeader = sizeof(std::uint64_t) + 1;
// A reply longer than this is no reply of a worker.
constexpr std::uint64_t kLongestReply = std::uint64_t{1} << 32;

void writeAll(int fd, const char* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        const ssize_t n = ::write(fd, data + at, size - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3);  // the pool is gone
        at += static_cast<std::size_t>(n);
    }
}

void sendReply(int fd, Reply::Kind kind, const std::string& text) {
    char header[kHeader];
    const std::uint64_t size = text.size();
    std::memcpy(header, &size, sizeof size);
    header[sizeof size] = static_cast<char>(kind);
    writeAll(fd, header, sizeof header);
    writeAll(fd, text.data(), text.size());
}

// The next task; none when the pool closed the stream.
std::optional<std::size_t> readTask(int fd) {
    std::uint64_t word = 0;
    std::size_t at = 0;
    while (at < sizeof word) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&word) + at, sizeof word - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        at += static_cast<std::size_t>(n);
    }
    return static_cast<std::size_t>(word);
}

}  // namespace

sigset_t blockStopSignals() {
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : stopSignals) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, &before);
    return before;
}

void runWorker(const WorkerStart& start, const std::function<void(int)>& startWorker, const WorkFn& work) {
    // Killed with the parent; a parent that died before this line left the
    // worker to another process, which the test below sees.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != start.parent) _exit(1);
    // A stop signal sent since the fork is held until here, and then ends
    // the worker as it would any process.
    for (int sig : stopSignals) std::signal(sig, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &start.mask, nullptr);
    bool first = true;
    try {
        if (startWorker) startWorker(start.workers);
        while (const std::optional<std::size_t> task = readTask(start.fd)) {
            TaskReply reply = work(*task);
            const bool ends = reply.fate != WorkerFate::next;
            const bool again = reply.fate == WorkerFate::fresh && !first;
            if (again)
                sendReply(start.fd, Reply::Kind::again, {});
            else
                sendReply(start.fd, ends ? Reply::Kind::lastMessage : Reply::Kind::message, reply.message);
            if (ends) break;
            first = false;
        }
    } catch (const std::exception& e) {
        sendReply(start.fd, Reply::Kind::failure, e.what());
    } catch (...) {
        sendReply(start.fd, Reply::Kind::failure, "an exception that is no std::exception");
    }
    ::close(start.fd);
    _exit(0);
}

std::optional<Reply> takeReply(std::string& bytes) {
    if (bytes.size() < kHeader) return std::nullopt;
    std::uint64_t size = 0;
    std::memcpy(&size, bytes.data(), sizeof size);
    const char kind = bytes[sizeof size];
    if (size > kLongestReply) return Reply{};
    if (bytes.size() < kHeader + size) return std::nullopt;
    Reply r;
    switch (kind) {
    case 'm': r.kind = Reply::Kind::message; break;
    case 'M': r.kind = Reply::Kind::lastMessage; break;
    case 'a': r.kind = Reply::Kind::again; break;
    case 'f': r.kind = Reply::Kind::failure; break;
    default: r.kind = Reply::Kind::unreadable; break;
    }
    r.text = bytes.substr(kHeader, size);
    bytes.erase(0, kHeader + size);
    return r;
}

}  // namespace kavrin::experiment
