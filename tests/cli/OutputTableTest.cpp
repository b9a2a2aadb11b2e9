// The outputs as the table declares them: the commands that share an
// option tell the same of it, and every output of a run is drawn from what
// it needs whether or not the member report is printed.
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "kavrin/outputs/OutputTable.h"
#include "tests/cli/CommandLineFixture.h"

namespace {

using namespace cli_test;

// Option name -> the rest of its line in a command's --help, the parser's
// REQUIRED mark aside.
std::map<std::string, std::string> optionLines(const std::string& help) {
    std::map<std::string, std::string> lines;
    std::istringstream in(help.substr(help.find("Options:")));
    std::string line;
    const std::regex option(R"(^  (-\S+)\s+(.*)$)");
    std::smatch m;
    while (std::getline(in, line) && !line.empty())
        if (std::regex_match(line, m, option))
            lines[m[1]] = std::regex_replace(std::regex_replace(std::string(m[2]), std::regex(" REQUIRED"), ""),
                                             std::regex(" +"), " ");
    return lines;
}

TEST_F(CommandLineTest, CommandsThatShareAnOptionTellTheSameOfIt) {
    const struct { const char *first, *second; } pairs[] = {{"run", "open"}, {"experiment", "merge"}};
    for (const auto& p : pairs) {
        const Result a = kavrin(std::string(p.first) + " --help"), b = kavrin(std::string(p.second) + " --help");
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const auto first = optionLines(a.out), second = optionLines(b.out);
        int shared = 0;
        for (const auto& [name, text] : first)
            if (const auto other = second.find(name); other != second.end()) {
                ++shared;
                EXPECT_EQ(text, other->second) << p.first << " and " << p.second << " " << name;
            }
        EXPECT_GE(shared, 5) << p.first << " and " << p.second << " share too few options to compare";
    }
}

TEST_F(CommandLineTest, EveryOutputOfARunIsTheSameWithoutTheReport) {
    const std::string model = "'" + std::string(OSTRELLE_SOURCE_DIR) + "/examples/first_model.lua'";
    for (const kavrin::cli::OutputRow& row : kavrin::cli::outputTable()) {
        if (!(row.commands & kavrin::cli::runCommand)) continue;
        const std::string option = row.option;
        const Result shown = kavrin("run " + model + " " + option + " shown.out");
        const Result hidden = kavrin("run " + model + " --no-report " + option + " hidden.out");
        ASSERT_EQ(shown.status, 0) << option << ": " << shown.err;
        ASSERT_EQ(hidden.status, 0) << option << ": " << hidden.err;
        EXPECT_TRUE(hidden.out.empty()) << option;
        const std::string text = readFile(dir / "shown.out");
        EXPECT_GT(lineCount(text), 1) << option << " wrote next to nothing";
        EXPECT_EQ(readFile(dir / "hidden.out"), text) << option;
    }
}

}  // namespace
