// The one way the host writes a user's file (schedules, traces, charts,
// saved models). Every output goes through writeOutputFile, so each keeps
// the same promises:
//
// - A symbolic link is followed, level by level, to the file it names; that
//   file is written, the link stays. A dangling link creates its target.
//   In a sticky folder anyone may write in (/tmp), a link is followed only
//   when it belongs to the user or to the folder's owner, and a link never
//   leads to a file there of neither (the kernel's rules for such folders,
//   which the program meets itself since it resolves the links itself).
// - A regular file (or a new one) is written to a temporary file in the
//   target's own folder, flushed to disk, given the old file's permission
//   bits (a new one: 0666 less the umask) and owner where allowed, and
//   renamed over the target: a reader sees the old content or the new,
//   never a part, and a failed write leaves the old file as it was and no
//   temporary file behind. A stop signal (StopSignals.h) caught while it
//   writes ends it so, with Interrupted; a write past `ulimit -f` fails
//   with "the file is larger than the limit (ulimit -f)".
// - A regular file without write permission is refused, also for root.
// - A folder is refused.
// - Anything else that exists (a character device such as /dev/null, a
//   FIFO, a file of the kernel's /proc) is opened and written in place,
//   never replaced or removed. A FIFO waits for its reader, as a shell's
//   redirection does. A user's regular file named through /proc
//   (/proc/self/cwd/out.csv) is replaced whole as under its own name.
// - A name of one of this process's open descriptors (/dev/stdout,
//   /dev/stderr, /dev/fd/N) is written through that descriptor, after what
//   it has written so far, whatever file it leads to; "-" is standard
//   output.
//
// Before a run writes anything, sameFile tells whether two names (an output
// and the model, or two outputs) end at the same file, so the caller can
// refuse the run instead of overwriting its own input.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavrin::files {

// The name that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

// what() is "cannot write <path>: <reason>".
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes text as the whole new content of the file path names, as above.
// Throws OutputError, or Interrupted on a stop signal.
void writeOutputFile(const std::string& path, std::string_view text);

// The message writeOutputFile would throw for path because of the names
// and the files as they stand (a folder, a missing folder, a read-only
// file, a loop of links), so a command can refuse before its work rather
// than after it; nothing when none is known yet. Opens and writes nothing.
std::optional<std::string> outputFault(const std::string& path);

// The file path names in the end: symlinks followed as writeOutputFile
// follows them, made absolute with its folder's symlinks resolved. A name
// that does not exist yet gives where it would be created. Never throws;
// a name that cannot be resolved comes back as given.
std::string resolvedPath(const std::string& path);

// True when path is written where it is rather than replaced: a device, a
// FIFO, one of this process's descriptors.
bool writtenInPlace(const std::string& path);

// "standard output" or "standard error" when path names, as an ordinary
// file, the file that stream goes to (`kavrin ... --trace out.txt >
// out.txt`): replacing it would lose what the stream writes. Else null.
const char* standardStreamOf(const std::string& path);

// True when a and b end at the same file: the same device and inode for
// files that exist, the same resolved path otherwise.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace kavrin::files
