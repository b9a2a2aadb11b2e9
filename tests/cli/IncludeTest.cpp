// include(name): a file of the model's own folder runs in the model's
// state; every other path is refused with one line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

using cli_test::Result;
namespace fs = std::filesystem;

class IncludeTest : public cli_test::CommandLineTest {};

TEST_F(IncludeTest, AFileOfTheModelsFolderRunsAndNoOtherPath) {
    fs::create_directories(dir / "models" / "sub");
    // line.lua sets 3 and includes more.lua, which adds 1, so ok.lua prints 4 only if nested
    // includes share one Lua state and finish before the caller goes on.
    std::ofstream(dir / "models" / "line.lua") << "lineLength = 3\ninclude('more.lua')\n";
    std::ofstream(dir / "models" / "more.lua") << "lineLength = lineLength + 1\n";
    // This file and outside.lua exist and would print "ran", so a refusal cannot come from a
    // missing file, and an include that got through would show in the output.
    std::ofstream(dir / "models" / "sub" / "x.lua") << "print('ran')\n";
    std::ofstream(dir / "outside.lua") << "print('ran')\n";
    // The link's own name is acceptable and lies in the folder, so it takes a look at the file
    // itself to refuse it.
    fs::create_symlink(dir / "outside.lua", dir / "models" / "link.lua");
    // From another working folder: the model's folder counts, not this one.
    std::ofstream(dir / "models" / "ok.lua") << "include('line.lua')\nprint(lineLength)\n";
    const Result ok = kavrin("run models/ok.lua --no-report");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "4\n");

    // These messages are plain text to find, not patterns, so nothing is escaped. The file
    // .hidden.lua is never created, yet its name is what gets refused.
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"../outside.lua", "include: '../outside.lua' is no file name of the model's folder"},
        {"/etc/hostname", "include: '/etc/hostname' is no file name of the model's folder"},
        {"sub/x.lua", "include: 'sub/x.lua' is no file name of the model's folder"},
        {".hidden.lua", "include: '.hidden.lua' is no file name"},
        {"link.lua", "include: link.lua is no plain file (a link, a folder or a device)"},
        {"missing.lua", "include: the model's folder has no file missing.lua"},
        {"self.lua", "include: self.lua: files include each other 16 deep"},
    };
    // Includes itself without end, so the depth limit has to stop it.
    std::ofstream(dir / "models" / "self.lua") << "include('self.lua')\n";
    for (const auto& c : cases) {
        // Rewritten for each case; the temporary stream closes at the end of the statement, before
        // the program reads the file.
        std::ofstream(dir / "models" / "m.lua") << "include('" << c.name << "')\n";
        const Result r = kavrin("run models/m.lua --no-report");
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.find("ran"), std::string::npos) << c.name;
    }
    // A model on standard input has no folder.
    const std::string piped = "cd '" + dir.string() + "' && '" + OSTRELLE_BIN_DIR +
                              "/kavrin' run - --no-report < models/ok.lua 2> piped.txt > /dev/null";
    // Run directly because the fixture's command ends in </dev/null, which would override the
    // redirected model. The script is the one that printed 4 above, so only its source differs.
    EXPECT_NE(std::system(piped.c_str()), 0);
    EXPECT_NE(cli_test::readFile(dir / "piped.txt").find("include: a model read from standard input has no folder"),
              std::string::npos);
}

}  // namespace
