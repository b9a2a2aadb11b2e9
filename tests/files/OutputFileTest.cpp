// The one writer of users' files: what each kind of name gets, and what is
// left on disk when a write fails.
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

// Follows links, and returns the file type bits along with the permissions, so callers mask the
// result.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

class OutputFileTest : public ::testing::Test {
protected:
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    // The names in the folder: a temporary file left behind shows here.
    std::vector<std::string> names() {
        // Directory order is unspecified, so the names are sorted before they are compared.
        // Subfolders are listed but not entered.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // What writeOutputFile says; empty when it wrote.
    static std::string error(const fs::path& p, const std::string& text) {
        // Only OutputError becomes text; any other exception leaves the helper and fails the test.
        try {
            writeOutputFile(p.string(), text);
            return "";
        } catch (const OutputError& e) {
            return e.what();
        }
    }

    // Must stay above dir, which refers to its path: members are initialised in the order they are
    // declared.
    test_support::ScratchFolder scratch{"kavrin-output-test"};
    const fs::path& dir = scratch.path();
};

TEST_F(OutputFileTest, ANewFileGetsTheUmasksPermissionsAndNothingElseIsLeft) {
    // The umask belongs to the whole process, so it is put back right after the write. A new file
    // asks for 0666, and without the bits of 027 that leaves 0640.
    const mode_t old = ::umask(027);
    EXPECT_EQ(error(dir / "out.csv", "a,b\n"), "");
    ::umask(old);
    EXPECT_EQ(readFile(dir / "out.csv"), "a,b\n");
    EXPECT_EQ(modeOf(dir / "out.csv") & 0777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(OutputFileTest, AnExistingFileIsReplacedWholeKeepingItsPermissions) {
    // Longer than the new text, so that writing over it without cutting it off would leave a tail.
    put(dir / "out.csv", "an older and much longer content\n");
    // An unusual mode: a file made afresh under the common umask 022 would get 0644, so 0604 can
    // only have been carried over.
    fs::permissions(dir / "out.csv", fs::perms(0604));
    EXPECT_EQ(error(dir / "out.csv", "new\n"), "");
    EXPECT_EQ(readFile(dir / "out.csv"), "new\n");
    EXPECT_EQ(modeOf(dir / "out.csv") & 07777, 0604u);
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(OutputFileTest, SymlinksAreFollowedToTheFileTheyNameAndStayLinks) {
    fs::create_directories(dir / "real");
    put(dir / "real" / "target.csv", "old\n");
    fs::create_symlink("real/target.csv", dir / "hop");    // relative to its own folder
    fs::create_symlink(dir / "hop", dir / "link.csv");      // a chain of two
    // The write has to land on real/target.csv at the end of the chain. Replacing the name it was
    // given would turn link.csv into a plain file and leave the target old.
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
    // Each link names the other, so following them never reaches a file.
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
        const std::string message = "cannot write " + c.path.string() + ": " + c.message;
        // The write and the check made beforehand must give the same message, word for word.
        EXPECT_EQ(error(c.path, "x"), message);
        // Told as well before anything is written.
        EXPECT_EQ(kavrin::files::outputFault(c.path.string()).value_or("none"), message);
    }
    for (const char* fine : {"/dev/null", "-", "/dev/stdout"}) EXPECT_EQ(kavrin::files::outputFault(fine), std::nullopt);
    // Asking about a new name must not create it: new.csv is missing from the list of names below.
    EXPECT_EQ(kavrin::files::outputFault((dir / "new.csv").string()), std::nullopt);
    EXPECT_EQ(readFile(dir / "readonly.csv"), "keep\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "loop1", "loop2", "readonly.csv"}));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST_F(OutputFileTest, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
    EXPECT_EQ(error("/dev/null", "nothing\n"), "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // On /dev/full each write fails as on a full disk, which shows that errors of files written in
    // place are reported too.
    EXPECT_EQ(error("/dev/full", "x"), "cannot write /dev/full: No space left on device");

    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs a
    // thread of its own. With a deferred launch it would start only at reader.get(), and the write
    // before that would wait forever.
    auto reader = std::async(std::launch::async, [&] { return readFile(fifo); });
    EXPECT_EQ(error(fifo, "through the pipe\n"), "");
    EXPECT_EQ(reader.get(), "through the pipe\n");
    // Still a FIFO: a temporary file renamed over it would have left a regular file under its
    // name.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

// A write cut short (here by a file size limit, as a full disk would) keeps
// the old file whole and leaves no temporary file.
TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    put(dir / "out.csv", "old content\n");
    // The size limit and the ignored signal apply to a whole process, so a child takes them on and
    // the test's own process keeps its settings. A failed EXPECT in the child would not reach the
    // parent, so the child answers by its exit status, and _exit ends it without tearing down the
    // fixture it shares with the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process at the limit; ignored, it lets the write fail with
        // an error that can be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 4096 bytes against a limit of 16: the write can begin but not finish.
        const std::string message = error(dir / "out.csv", std::string(4096, 'n'));
        const std::string expected =
            "cannot write " + (dir / "out.csv").string() + ": the file is larger than the limit (ulimit -f)";
        ::_exit(message == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has not exited, so it fails here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(dir / "out.csv"), "old content\n");
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(OutputFileTest, SameFileSeesThroughLinksAndSpellings) {
    put(dir / "model.lua", "print(1)\n");
    fs::create_symlink("model.lua", dir / "link.lua");
    // A hard link is a second name for the same file with no link to follow, so comparing resolved
    // paths would not find it.
    fs::create_hard_link(dir / "model.lua", dir / "hard.lua");
    put(dir / "other.lua", "print(2)\n");
    EXPECT_TRUE(sameFile((dir / "model.lua").string(), (dir / "link.lua").string()));
    EXPECT_TRUE(sameFile((dir / "model.lua").string(), (dir / "hard.lua").string()));
    EXPECT_TRUE(sameFile((dir / "model.lua").string(), (dir / "." / "model.lua").string()));
    EXPECT_FALSE(sameFile((dir / "model.lua").string(), (dir / "other.lua").string()));
    // Not there yet: the same place spelled two ways, or through a dangling link.
    fs::create_symlink("new.csv", dir / "to-new");
    // The folder x does not exist, so the system cannot resolve this path; x and the .. after it
    // have to cancel out in the spelling.
    EXPECT_TRUE(sameFile((dir / "new.csv").string(), (dir / "x" / ".." / "new.csv").string()));
    EXPECT_TRUE(sameFile((dir / "new.csv").string(), (dir / "to-new").string()));
    EXPECT_FALSE(sameFile((dir / "new.csv").string(), (dir / "new2.csv").string()));
}

}  // namespace
