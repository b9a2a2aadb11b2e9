#include "kavrin/files/OutputFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "kavrin/files/StopSignals.h"

namespace kavrin::files {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkDepth = 40;  // as the kernel's own limit

struct Target {
    std::string path;                 // after the links
    std::optional<struct stat> info;  // when it exists
    int ownDescriptor = -1;           // the descriptor of ours path names, if any
    std::string fault;                // why it is not written, when it is not
};

[[noreturn]] void fail(const std::string& given, const std::string& reason) {
    throw OutputError("cannot write " + given + ": " + reason);
}

std::string reason(int error) {
    if (error == EFBIG) return "the file is larger than the limit (ulimit -f)";
    return std::strerror(error);
}

// A stop signal caught since the write began ends it; what was there stays.
void checkStop(const std::string& given, bool replacing) {
    if (!writeStopped()) return;
    throw Interrupted(stopSignal(),
                      "interrupted while writing " + given + (replacing ? ": the file is as it was before" : ""));
}

// Stop signals held off while a temporary file comes into being or goes,
// so the handler's note of it is never behind.
class HoldStopSignals {
public:
    HoldStopSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldStopSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HoldStopSignals(const HoldStopSignals&) = delete;
    HoldStopSignals& operator=(const HoldStopSignals&) = delete;

private:
    sigset_t old_;
};

std::string folderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The descriptor number when folder/name is a link of a process's open
// descriptors (/proc/<pid>/fd/N, which /dev/stdout and /dev/fd/N lead to):
// such a link names an open file, not a path, and its text ("pipe:[…]",
// or a file's name) must not be followed as one.
std::optional<int> descriptorLink(const std::string& path, pid_t& owner) {
    std::error_code ec;
    const fs::path folder = fs::canonical(folderOf(path), ec);
    if (ec || folder.filename() != "fd") return std::nullopt;
    const fs::path proc = folder.parent_path();
    if (proc.parent_path() != "/proc") return std::nullopt;
    const std::string pid = proc.filename().string(), name = fs::path(path).filename().string();
    if (pid.empty() || name.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
        name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9)
        return std::nullopt;
    owner = static_cast<pid_t>(std::stol(pid));
    return std::stoi(name);
}

// The kernel's rule for links in a shared sticky folder (/tmp, a scratch
// space), applied here because the write resolves links itself: such a link
// is followed only when it is the user's own or the folder owner's.
std::optional<std::string> sharedFolderFault(const std::string& link, const struct stat& linkInfo) {
    const std::string folder = folderOf(link);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    if (!shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == st.st_uid) return std::nullopt;
    return "it is a link of another user (uid " + std::to_string(linkInfo.st_uid) + ") in the shared folder " + folder +
           ", which is not followed; name the file it leads to";
}

// The same rule for the file a link leads to: in a shared sticky folder,
// a file of neither the user nor the folder's owner is not what a link of
// the user's own may be meant to reach.
std::optional<std::string> sharedFileFault(const Target& t) {
    if (!t.info || !S_ISREG(t.info->st_mode)) return std::nullopt;
    const std::string folder = folderOf(t.path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    if (!shared || t.info->st_uid == ::geteuid() || t.info->st_uid == st.st_uid) return std::nullopt;
    return "it is a file of another user (uid " + std::to_string(t.info->st_uid) + ") in the shared folder " + folder +
           ", which is not replaced";
}

// Follows symlinks from path to what they name; a missing last name is a
// file to create. A loop of links, or a link the rules above refuse, gives
// the fault.
Target followLinks(const std::string& path) {
    std::string p = path;
    bool throughLink = false;
    for (int depth = 0; depth <= kMaxLinkDepth; ++depth) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return Target{p, std::nullopt, -1, {}};
        if (!S_ISLNK(st.st_mode)) {
            Target t{p, st, -1, {}};
            if (throughLink)
                if (auto fault = sharedFileFault(t)) t.fault = *fault;
            return t;
        }
        pid_t owner = 0;
        if (const std::optional<int> fd = descriptorLink(p, owner)) {
            Target t{p, std::nullopt, owner == ::getpid() ? *fd : -1, {}};
            if (::stat(p.c_str(), &st) == 0) t.info = st;
            return t;
        }
        if (auto fault = sharedFolderFault(p, st)) return Target{p, st, -1, *fault};
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0) return Target{p, st, -1, {}};
        const std::string link(buf, static_cast<std::size_t>(n));
        p = (!link.empty() && link[0] == '/') ? link : (fs::path(folderOf(p)) / link).string();
        throughLink = true;
    }
    return Target{p, std::nullopt, -1, reason(ELOOP)};
}

// A regular file reached through /proc: the kernel's own files are written
// in place; a user's file (/proc/self/cwd/out.csv, another process's
// /proc/PID/fd/N) is replaced whole like any other, at its own name when
// the link names it, and otherwise cut to the new text where it is.
bool onProcFileSystem(const std::string& path) {
    struct statfs fsInfo {};
    return ::statfs(path.c_str(), &fsInfo) == 0 && fsInfo.f_type == PROC_SUPER_MAGIC;
}

bool throughProc(const std::string& path) {
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal().string().starts_with("/proc/");
}

// The file's own name outside /proc, when the kernel tells it and it is
// still that file.
std::optional<std::string> nameOutsideProc(const Target& t) {
    std::error_code ec;
    const fs::path real = fs::canonical(t.path, ec);
    struct stat st {};
    if (ec || real.string().starts_with("/proc/") || ::stat(real.c_str(), &st) != 0) return std::nullopt;
    if (st.st_dev != t.info->st_dev || st.st_ino != t.info->st_ino) return std::nullopt;
    return real.string();
}

// In pieces, so that a stop signal ends a long write soon.
void writeAll(int fd, std::string_view text, const std::string& given, bool replacing) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        checkStop(given, replacing);
        const ssize_t n = ::write(fd, p, std::min(left, kPiece));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(given, reason(errno));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Devices and FIFOs: written where they are.
void writeInPlace(const Target& t, std::string_view text, const std::string& given, bool truncate = false) {
    int fd = -1;
    do {
        checkStop(given, false);
        fd = ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(given, reason(errno));
    try {
        writeAll(fd, text, given, false);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR) fail(given, reason(errno));
}

// One of our own descriptors (/dev/stdout, /dev/fd/N): the text goes on
// after what the descriptor has written, through it. Replacing the file it
// leads to would cut the stream off from its own output.
void writeToDescriptor(int fd, std::string_view text, const std::string& given) {
    if (fd == STDOUT_FILENO) std::fflush(stdout);
    if (fd == STDERR_FILENO) std::fflush(stderr);
    writeAll(fd, text, given, false);
}

// Removes the temporary file unless it was renamed.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        HoldStopSignals hold;
        if (!path_.empty()) ::unlink(path_.c_str());
        noteTemporaryFile(nullptr);
    }
    std::string& path() { return path_; }
    int& fd() { return fd_; }
    void renamed() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

std::string missingFolder(const std::string& folder) { return "the folder " + folder + " does not exist"; }

void replaceAtomically(const Target& t, std::string_view text, const std::string& given) {
    const std::string folder = folderOf(t.path);
    const std::string name = fs::path(t.path).filename().string();
    checkStop(given, true);
    TempFile temp(folder + "/." + name + ".XXXXXX");
    {
        HoldStopSignals hold;
        temp.fd() = ::mkostemp(temp.path().data(), O_CLOEXEC);
        if (temp.fd() < 0) {
            const int error = errno;
            temp.path().clear();
            fail(given, error == ENOENT ? missingFolder(folder) : reason(error));
        }
        noteTemporaryFile(temp.path().c_str());
    }
    const mode_t mode = t.info ? (t.info->st_mode & 07777) : newFileMode();
    if (::fchmod(temp.fd(), mode) != 0) fail(given, reason(errno));
    // Keeps the owner when replacing someone else's file is allowed at all
    // (root); otherwise the new file is ours, as with any editor's save.
    if (t.info && (t.info->st_uid != ::geteuid() || t.info->st_gid != ::getegid()) &&
        ::fchown(temp.fd(), t.info->st_uid, t.info->st_gid) != 0) {
        // Not allowed: the new file stays ours.
    }
    writeAll(temp.fd(), text, given, true);
    if (::fsync(temp.fd()) != 0) fail(given, reason(errno));
    const int fd = temp.fd();
    temp.fd() = -1;
    if (::close(fd) != 0) fail(given, reason(errno));
    {
        HoldStopSignals hold;
        checkStop(given, true);
        if (::rename(temp.path().c_str(), t.path.c_str()) != 0) fail(given, reason(errno));
        temp.renamed();
        noteTemporaryFile(nullptr);
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

enum class Way { descriptor, inPlace, truncate, replace };

// How path is written, or why it cannot be; only what the names and the
// files as they stand tell, nothing is opened.
Way wayOf(const std::string& path, std::optional<Target>& target) {
    if (path.empty()) fail("\"\"", "no file name");
    target = followLinks(path);
    if (!target->fault.empty()) fail(path, target->fault);
    if (fs::path(target->path).filename().empty()) fail(path, "not a file name");
    if (target->ownDescriptor >= 0) {
        if (!target->info) fail(path, reason(EBADF));
        return Way::descriptor;
    }
    if (!target->info) {
        // A new file: its folder must be one we may create files in.
        const std::string folder = folderOf(target->path);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) fail(path, errno == ENOENT ? missingFolder(folder) : reason(errno));
        if (!S_ISDIR(st.st_mode)) fail(path, reason(ENOTDIR));
        if (::access(folder.c_str(), W_OK | X_OK) != 0) fail(path, reason(errno));
        return Way::replace;
    }
    const mode_t type = target->info->st_mode & S_IFMT;
    if (type == S_IFDIR) fail(path, "it is a folder");
    if (type != S_IFREG) return Way::inPlace;
    const bool proc = throughProc(target->path);
    if (proc && onProcFileSystem(target->path)) return Way::inPlace;
    // Root may write anything; a file nobody may write is still refused.
    if ((target->info->st_mode & 0222) == 0) fail(path, "the file is read-only");
    if (::access(target->path.c_str(), W_OK) != 0) fail(path, reason(errno));
    if (!proc) return Way::replace;
    const std::optional<std::string> real = nameOutsideProc(*target);
    if (!real) return Way::truncate;
    target->path = *real;
    return Way::replace;
}

}  // namespace

void writeOutputFile(const std::string& path, std::string_view text) {
    if (path == kStandardOutput) {
        writeToDescriptor(STDOUT_FILENO, text, "standard output");
        return;
    }
    std::optional<Target> target;
    switch (wayOf(path, target)) {
    case Way::descriptor: writeToDescriptor(target->ownDescriptor, text, path); return;
    case Way::inPlace: writeInPlace(*target, text, path); return;
    case Way::truncate: writeInPlace(*target, text, path, true); return;
    case Way::replace: replaceAtomically(*target, text, path); return;
    }
}

std::optional<std::string> outputFault(const std::string& path) {
    if (path == kStandardOutput) return std::nullopt;
    try {
        std::optional<Target> target;
        wayOf(path, target);
    } catch (const OutputError& e) {
        return e.what();
    }
    return std::nullopt;
}

std::string resolvedPath(const std::string& given) {
    const std::string& path = given == kStandardOutput ? std::string("/dev/stdout") : given;
    const Target target = followLinks(path);
    if (!target.fault.empty()) return path;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(target.path, ec), ec);
    return ec ? target.path : resolved.string();
}

bool writtenInPlace(const std::string& path) {
    if (path == kStandardOutput) return true;
    const Target target = followLinks(path);
    if (!target.fault.empty() || !target.info) return false;
    return target.ownDescriptor >= 0 || !S_ISREG(target.info->st_mode) ||
           (throughProc(target.path) && onProcFileSystem(target.path));
}

const char* standardStreamOf(const std::string& path) {
    if (writtenInPlace(path)) return nullptr;
    struct stat st {
    }, stream{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (::fstat(STDOUT_FILENO, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino)
        return "standard output";
    if (::fstat(STDERR_FILENO, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino)
        return "standard error";
    return nullptr;
}

bool sameFile(const std::string& givenA, const std::string& givenB) {
    auto named = [](const std::string& p) { return p == kStandardOutput ? std::string("/dev/stdout") : p; };
    const std::string a = named(givenA), b = named(givenB);
    struct stat sa {
    }, sb{};
    const bool aExists = ::stat(a.c_str(), &sa) == 0;
    const bool bExists = ::stat(b.c_str(), &sb) == 0;
    if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (aExists != bExists) return false;
    return resolvedPath(a) == resolvedPath(b);
}

}  // namespace kavrin::files
