// The one writer of users' files: what each kind of name gets, and what is
// left on disk when a write fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "kavrin/files/OutputFile.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using kavrin::files::OutputError;
using kavrin::files::sameFile;
using kavrin::files::writeOutputFile;
using test_support::readFile;

// A failed stat is recorded as a test failure but does not stop the test; the caller then gets 0,
// since st starts zeroed. The result holds the file type bits as well as the permissions, so
// callers mask it with 0777 or 07777 before comparing.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// GoogleTest builds a new fixture for each test, so each has a scratch folder of its own. The
// tests set files up with put, write through error, and compare names() with the full list they
// expect, so a stray file fails them.
class OutputFileTest : public ::testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step reads or replaces it. An existing file is truncated, not recreated, and keeps
    // its mode.
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    // The names in the folder: a temporary file left behind shows here.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory iteration has no set order; sorting lets callers compare with a fixed list.
        // Only the folder's own entries are listed, not those of its subfolders.
        std::sort(out.begin(), out.end());
        return out;
    }

    // What writeOutputFile says; empty when it wrote.
    static std::string error(const fs::path& p, const std::string& text) {
        // Only OutputError becomes text; an exception of another type escapes and fails the test.
        try {
            writeOutputFile(p.string(), text);
            return "";
        } catch (const OutputError& e) {
            return e.what();
        }
    }

    // Must stay declared before dir: members are initialised in order, and dir refers to the path
    // that scratch holds.
    test_support::ScratchFolder scratch{"kavrin-output-test"};
    const fs::path& dir = scratch.path();
};

TEST_F(OutputFileTest, ANewFileGetsTheUmasksPermissionsAndNothingElseIsLeft) {
    // The umask belongs to the whole process, so it is put back right after the write. A new
    // file's 0666 less 027 leaves 0640, which is checked below; a temporary file's private 0600
    // would not pass.
    const mode_t old = ::umask(027);
    EXPECT_EQ(error(dir / "out.csv", "a,b\n"), "");
    ::umask(old);
    EXPECT_EQ(readFile(dir / "out.csv"), "a,b\n");
    EXPECT_EQ(modeOf(dir / "out.csv") & 0777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(OutputFileTest, AnExistingFileIsReplacedWholeKeepingItsPermissions) {
    // Longer than the new text, so that writing over it without truncating would leave a tail and
    // fail the comparison.
    put(dir / "out.csv", "an older and much longer content\n");
    // A mode that the common umask 022 would not give a new file (that would be 0644), so finding
    // it afterwards shows it was carried over.
    fs::permissions(dir / "out.csv", fs::perms(0604));
    EXPECT_EQ(error(dir / "out.csv", "new\n"), "");
    EXPECT_EQ(readFile(dir / "out.csv"), "new\n");
    // The wider mask also shows that no setuid, setgid or sticky bit was added.
    EXPECT_EQ(modeOf(dir / "out.csv") & 07777, 0604u);
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(OutputFileTest, SymlinksAreFollowedToTheFileTheyNameAndStayLinks) {
    fs::create_directories(dir / "real");
    put(dir / "real" / "target.csv", "old\n");
    fs::create_symlink("real/target.csv", dir / "hop");  // relative to its own folder
    fs::create_symlink(dir / "hop", dir / "link.csv");   // a chain of two
    // The path runs link.csv to hop to real/target.csv. The last step is relative, so it must be
    // resolved against the folder hop is in, not the working directory.
    EXPECT_EQ(error(dir / "link.csv", "through the link\n"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop"));
    EXPECT_EQ(readFile(dir / "real" / "target.csv"), "through the link\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"hop", "link.csv", "real"}));

    // A dangling link creates the file it names.
    fs::create_symlink("real/new.csv", dir / "dangling");
    EXPECT_EQ(error(dir / "dangling", "made\n"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(readFile(dir / "real" / "new.csv"), "made\n");
}

TEST_F(OutputFileTest, RefusedNamesLeaveEverythingAsItWas) {
    put(dir / "readonly.csv", "keep\n");
    fs::permissions(dir / "readonly.csv", fs::perms(0444));
    fs::create_directories(dir / "folder");
    // A symlink can be made before its target exists, which is how the two can point at each other
    // and never reach a file.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {dir / "readonly.csv", "the file is read-only"},  // even for root
        {dir / "folder", "it is a folder"},
        {dir / "loop1", "Too many levels of symbolic links"},
        {dir / "missing" / "out.csv", "the folder " + (dir / "missing").string() + " does not exist"},
        {dir / "readonly.csv" / "out.csv", "Not a directory"},
    };
    for (const Case& c : cases) {
        // The message quotes the path as the caller gave it, not the one a link leads to.
        const std::string message = "cannot write " + c.path.string() + ": " + c.message;
        EXPECT_EQ(error(c.path, "x"), message);
        // Told as well before anything is written.
        EXPECT_EQ(kavrin::files::outputFault(c.path.string()).value_or("none"), message);
    }
    for (const char* fine : {"/dev/null", "-", "/dev/stdout"})
        EXPECT_EQ(kavrin::files::outputFault(fine), std::nullopt);
    // A name not there yet is no fault as long as its folder exists. The list of names below also
    // proves that asking did not create new.csv.
    EXPECT_EQ(kavrin::files::outputFault((dir / "new.csv").string()), std::nullopt);
    EXPECT_EQ(readFile(dir / "readonly.csv"), "keep\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "loop1", "loop2", "readonly.csv"}));
    // names() does not look inside folder, so a temporary file left there needs this check of its
    // own.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST_F(OutputFileTest, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
    EXPECT_EQ(error("/dev/null", "nothing\n"), "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Linux fails every write to /dev/full with ENOSPC, which gives a full disk without filling
    // one.
    EXPECT_EQ(error("/dev/full", "x"), "cannot write /dev/full: No space left on device");

    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a fifo for writing blocks until someone opens it for reading, so the reader needs
    // its own thread, started before the write.
    auto reader = std::async(std::launch::async, [&] { return readFile(fifo); });
    EXPECT_EQ(error(fifo, "through the pipe\n"), "");
    // The reader finishes only at end of file, so this also waits for the writer to have closed
    // its end.
    EXPECT_EQ(reader.get(), "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

// A write cut short (here by a file size limit, as a full disk would) keeps
// the old file whole and leaves no temporary file.
TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    put(dir / "out.csv", "old content\n");
    // The size limit and the ignored signal would stay with the process, so they are set in a
    // child and end with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process at the limit; ignored, it lets the write fail with
        // EFBIG, which can then be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit of 16 bytes: the 4096 bytes written below cannot fit, so the write
        // breaks off part way.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message = error(dir / "out.csv", std::string(4096, 'n'));
        const std::string expected =
            "cannot write " + (dir / "out.csv").string() + ": the file is larger than the limit (ulimit -f)";
        ::_exit(message == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An expectation failing in the child would not count in this process, so the child reports
    // only through its exit status: 0 when the message matched.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(dir / "out.csv"), "old content\n");
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(OutputFileTest, SameFileSeesThroughLinksAndSpellings) {
    put(dir / "model.lua", "print(1)\n");
    fs::create_symlink("model.lua", dir / "link.lua");
    // A hard link has a path of its own and nothing to follow, so comparing resolved paths would
    // miss it; the files' identity has to be compared.
    fs::create_hard_link(dir / "model.lua", dir / "hard.lua");
    put(dir / "other.lua", "print(2)\n");
    EXPECT_TRUE(sameFile((dir / "model.lua").string(), (dir / "link.lua").string()));
    EXPECT_TRUE(sameFile((dir / "model.lua").string(), (dir / "hard.lua").string()));
    EXPECT_TRUE(sameFile((dir / "model.lua").string(), (dir / "." / "model.lua").string()));
    EXPECT_FALSE(sameFile((dir / "model.lua").string(), (dir / "other.lua").string()));
    // Not there yet: the same place spelled two ways, or through a dangling link.
    fs::create_symlink("new.csv", dir / "to-new");
    // Neither x nor new.csv exists, so the ".." has to be resolved from the text of the path; the
    // file system could not walk through x.
    EXPECT_TRUE(sameFile((dir / "new.csv").string(), (dir / "x" / ".." / "new.csv").string()));
    EXPECT_TRUE(sameFile((dir / "new.csv").string(), (dir / "to-new").string()));
    EXPECT_FALSE(sameFile((dir / "new.csv").string(), (dir / "new2.csv").string()));
}

// In a sticky folder anyone may write in, a link of another user is not
// followed, nor a link of one's own to another user's file there; the
// folder owner's links are. Planting another user's link takes root.
TEST_F(OutputFileTest, LinksInASharedStickyFolderFollowTheKernelsRule) {
    if (::geteuid() != 0) GTEST_SKIP() << "making files of another user takes root";
    const uid_t other = 65534;
    put(dir / "mine.csv", "mine\n");
    struct Case {
        const char* label;
        mode_t folderMode;
        // The test runs as root here, so 0 stands for the user who writes and other for somebody
        // else.
        uid_t folderOwner, linkOwner;
        const char* linkTo;   // relative to the shared folder
        const char* refusal;  // empty: written through the link
    };
    const Case cases[] = {
        {"another user's link to my file", 01777, 0, other, "../mine.csv", "it is a link of another user (uid 65534)"},
        {"another user's link to nothing", 01777, 0, other, "../missing.csv",
         "it is a link of another user (uid 65534)"},
        {"my own link", 01777, 0, 0, "../mine.csv", ""},
        {"the folder owner's link", 01777, other, other, "../mine.csv", ""},
        {"my link to another user's file there", 01777, 0, 0, "theirs.csv", "it is a file of another user (uid 65534)"},
        {"another user's link in a folder that is not sticky", 0777, 0, other, "../mine.csv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path shared = dir / "shared";
        // Built anew for each case, since the owner, the mode and the link all differ from the
        // case before.
        fs::remove_all(shared);
        fs::create_directory(shared);
        put(shared / "theirs.csv", "theirs\n");
        ASSERT_EQ(::chown((shared / "theirs.csv").c_str(), other, other), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        // create_directory is subject to the umask, chmod is not, so the folder gets exactly the
        // mode of the case, sticky bit included.
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        fs::create_symlink(c.linkTo, shared / "out.csv");
        // lchown changes the link itself; chown would follow it and change mine.csv, or fail where
        // the link leads to nothing.
        ASSERT_EQ(::lchown((shared / "out.csv").c_str(), c.linkOwner, c.linkOwner), 0);
        // An earlier case may have written through its link, so the content is reset before the
        // check below that a refusal left it alone.
        put(dir / "mine.csv", "mine\n");

        const std::string message = error(shared / "out.csv", "written\n");
        if (*c.refusal == '\0') {
            EXPECT_EQ(message, "");
            EXPECT_EQ(readFile(dir / "mine.csv"), "written\n");
            continue;
        }
        // Only the start is compared; the message may go on after the folder's name.
        EXPECT_TRUE(message.starts_with("cannot write " + (shared / "out.csv").string() + ": " + c.refusal +
                                        " in the shared folder " + shared.string()))
            << message;
        EXPECT_EQ(kavrin::files::outputFault((shared / "out.csv").string()).value_or(""), message);
        EXPECT_EQ(readFile(dir / "mine.csv"), "mine\n");
        EXPECT_EQ(readFile(shared / "theirs.csv"), "theirs\n");
        // The refused link to nothing must not have created the file it names.
        EXPECT_FALSE(fs::exists(dir / "missing.csv"));
    }
}

// A user's file named through /proc is replaced whole, as under its own
// name: no tail of the old content is left.
TEST_F(OutputFileTest, AFileNamedThroughProcIsReplacedWhole) {
    const std::string old(18001, 'o');
    put(dir / "out.csv", old);
    // /proc/self/root leads to this process's root folder, so putting it before an absolute path
    // names the same file.
    EXPECT_EQ(error("/proc/self/root" + (dir / "out.csv").string(), "short\n"), "");
    EXPECT_EQ(readFile(dir / "out.csv"), "short\n");

    // Another process's descriptor of the file.
    put(dir / "out.csv", old);
    const int fd = ::open((dir / "out.csv").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child inherits fd, and its /proc entry lasts only while it lives, so it reports its
    // descriptor's number and then sleeps until it is killed below.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        const int kept = ::dup(fd);  // dup drops close-on-exec; nothing is executed here anyway
        ::dprintf(ready[1], "%d\n", kept);
        ::pause();
        ::_exit(0);
    }
    ::close(fd);
    ::close(ready[1]);
    // Zeroed, and read one byte short of its size, so the text stays terminated for atoi.
    char line[16] = {};
    // Blocks until the child has written its number, so the descriptor is sure to be open before
    // its path is used.
    ASSERT_GT(::read(ready[0], line, sizeof line - 1), 0);
    ::close(ready[0]);
    const std::string viaHolder = "/proc/" + std::to_string(holder) + "/fd/" + std::to_string(std::atoi(line));
    EXPECT_EQ(error(viaHolder, "short\n"), "");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(readFile(dir / "out.csv"), "short\n");
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

}  // namespace
