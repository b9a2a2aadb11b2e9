// The progress bar: on a terminal for a run that takes more than a second,
// gone before the script prints again; never on standard error otherwise.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

// A run that lasts until it is stopped; the script prints once the stop
// has ended it.
const char* endless = R"lua(
local m = createinstance(node("/Kavrin/Machine", library()), model())
setvarnum(m, "cycletime", 0.01)
resetmodel()
print("running")
local ok = pcall(runmodel, 1e12)
print("parts", ok, getvarnum(m, "stats_parts") > 0)
)lua";

// The first process below pid (pid itself included) running program.
pid_t descendantRunning(pid_t pid, const std::string& program) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe.filename() == program) return pid;
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t c; in >> c;)
        if (const pid_t found = descendantRunning(c, program)) return found;
    return 0;
}

// The run redirected starts first and is stopped only once the one on a
// terminal shows its bar: it too has run for longer than the bar waits.
TEST_F(CommandLineTest, AProgressBarOnATerminalOnlyAndClearedBeforeTheScriptPrints) {
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "script(1) is not installed";
    model("slow.lua", endless);
    fs::create_directories(dir / "redirected");
    std::filesystem::copy_file(dir / "slow.lua", dir / "redirected" / "slow.lua");
    Child redirected = startKavrin(dir / "redirected", {"run", "slow.lua"});
    ASSERT_TRUE(waitForText(redirected, dir / "redirected" / "stdout.txt", "running\n"));

    // script(1) gives the program a terminal; both outputs arrive together.
    Child onTerminal = startProgram(
        "/bin/sh", dir,
        {"-c", "exec script -qec \"'" + std::string(OSTRELLE_BIN_DIR) + "/kavrin' run slow.lua\" /dev/null"});
    ASSERT_TRUE(waitForText(onTerminal, dir / "stdout.txt", "events/s"));
    pid_t kavrinOnTerminal = 0;
    ASSERT_TRUE(waitForMarker(onTerminal, "kavrin under script(1)",
                              [&] { return (kavrinOnTerminal = descendantRunning(onTerminal.pid(), "kavrin")) != 0; }));
    kill(kavrinOnTerminal, SIGINT);
    kill(redirected.pid(), SIGINT);

    EXPECT_TRUE(exitedWith(onTerminal.wait(), 130));
    const std::string screen = readFile(dir / "stdout.txt");
    EXPECT_NE(screen.find("\r[.."), std::string::npos) << screen;
    EXPECT_NE(screen.find("%  time "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" of 1e+12 "), std::string::npos) << screen;
    // Erased ("\r" and clear to the end of the line) before the print.
    EXPECT_NE(screen.find("\r\033[Kparts\tfalse\ttrue"), std::string::npos) << screen;

    EXPECT_TRUE(exitedWith(redirected.wait(), 130));
    EXPECT_EQ(readFile(dir / "redirected" / "stdout.txt"), "running\nparts\tfalse\ttrue\n");
    const std::string err = readFile(dir / "redirected" / "stderr.txt");
    EXPECT_TRUE(err.starts_with("kavrin: interrupted at time ")) << err;
    EXPECT_EQ(err.find("events/s"), std::string::npos) << err;
}

}  // namespace
