// The progress bar: on a terminal for a run that takes more than a second,
// gone before the script prints again; never on standard error otherwise.
#include <cstdlib>
#include <string>

#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

// Spends well over a second in the script before a run of 100000 events
// (the bar counts from the start), then prints.
const char* slow = R"lua(
local x = 0
for i = 1, 600000000 do x = x + i end
local m = createinstance(node("/Kavrin/Machine", library()), model())
setvarnum(m, "cycletime", 0.01)
resetmodel()
runmodel(1000)
print("parts", getvarnum(m, "stats_parts"))
)lua";

TEST_F(CommandLineTest, AProgressBarOnATerminalOnlyAndClearedBeforeTheScriptPrints) {
    model("slow.lua", slow);
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "script(1) is not installed";
    // script(1) gives the program a terminal; both outputs arrive together.
    const Result onTerminal = kavrin("--version >/dev/null && script -qec \"'" + std::string(OSTRELLE_BIN_DIR) +
                                     "/kavrin' run slow.lua\" /dev/null");
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.err;
    const std::string& screen = onTerminal.out;
    const auto bar = screen.find("events/s");
    ASSERT_NE(bar, std::string::npos) << screen;
    EXPECT_NE(screen.find("\r[#"), std::string::npos) << screen;
    EXPECT_NE(screen.find("%  time "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" of 1000 "), std::string::npos) << screen;
    // Erased ("\r" and clear to the end of the line) before the print.
    EXPECT_NE(screen.find("\r\033[Kparts\t100000"), std::string::npos) << screen;

    const Result redirected = kavrin("run slow.lua");
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.err, "");
    EXPECT_EQ(redirected.out, "parts\t100000.0\n");
}

}  // namespace
