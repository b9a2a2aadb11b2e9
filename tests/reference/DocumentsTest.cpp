// The README and the pictures of the documents hold what the program does
// today: the first model runs as printed and prints what the README shows,
// and every picture is the one its run makes now.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

const fs::path root = OSTRELLE_SOURCE_DIR;

using test_support::readFile;

// Runs the program from the source root; standard output.
std::string kavrin(const std::string& args, int& status) {
    const std::string command =
        "cd '" + root.string() + "' && '" + std::string(OSTRELLE_BIN_DIR) + "/kavrin' " + args + " </dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char block[4096];
    for (std::size_t n; p && (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
    const int raw = p ? ::pclose(p) : -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The body of the first fenced block opened by `fence` at or after `from`;
// `from` moves past it.
std::string fencedBlock(const std::string& text, const std::string& fence, std::size_t& from) {
    const std::size_t open = text.find("\n" + fence + "\n", from);
    if (open == std::string::npos) return {};
    const std::size_t start = open + fence.size() + 2;
    const std::size_t close = text.find("\n```\n", start - 1);
    if (close == std::string::npos) return {};
    from = close + 5;
    return text.substr(start, close + 1 - start);
}

TEST(DocumentsTest, TheReadmesFirstModelRunsAsPrintedAndPrintsWhatItShows) {
    const std::string readme = readFile(root / "README.md");
    std::size_t at = 0;
    const std::string model = fencedBlock(readme, "```lua", at);
    const std::string shown = fencedBlock(readme, "```text", at);
    ASSERT_FALSE(model.empty()) << "README.md has no ```lua block";
    ASSERT_FALSE(shown.empty()) << "README.md has no ```text block after its first model";

    const fs::path dir = fs::temp_directory_path() / ("kavrin-readme-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "first_model.lua") << model;
    int status = -1;
    const std::string out = kavrin("run '" + (dir / "first_model.lua").string() + "'", status);
    fs::remove_all(dir);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, shown) << "README.md's first model prints something else than the README shows";
    // The README says where the model is: it must be that file.
    EXPECT_EQ(readFile(root / "examples" / "first_model.lua"), model);
}

// PNG width and height from its header.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](std::size_t i) {
        return (unsigned(static_cast<unsigned char>(png[i])) << 24) |
               (unsigned(static_cast<unsigned char>(png[i + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[i + 2])) << 8) |
               unsigned(static_cast<unsigned char>(png[i + 3]));
    };
    return {word(16), word(20)};
}

TEST(DocumentsTest, EveryPictureIsWhatItsRunMakesToday) {
    std::istringstream list(readFile(root / "docs" / "pictures.list"));
    const fs::path dir = fs::temp_directory_path() / ("kavrin-pictures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int pictures = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, args;
        fields >> name;
        std::getline(fields, args);
        ++pictures;
        int status = -1;
        const fs::path made = dir / (name + ".svg");
        kavrin(args + " '" + made.string() + "' >/dev/null", status);
        EXPECT_EQ(status, 0) << line;
        const std::string svg = readFile(made);
        EXPECT_EQ(readFile(root / "docs" / (name + ".svg")), svg)
            << "docs/" << name << ".svg is not what the program makes today: run tools/pictures";
        // The PNG is rendered from that SVG: at least its size must match.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(svg, m, std::regex("<svg[^>]* width=\"([0-9.]+)\" height=\"([0-9.]+)\"")))
            << name;
        const auto [w, h] = pngSize(readFile(root / "docs" / (name + ".png")));
        EXPECT_EQ(w, unsigned(std::stod(m[1]))) << "docs/" << name << ".png is stale: run tools/pictures";
        EXPECT_EQ(h, unsigned(std::stod(m[2]))) << "docs/" << name << ".png is stale: run tools/pictures";
    }
    fs::remove_all(dir);
    EXPECT_GE(pictures, 2);
}

// Every picture a document shows is one the list makes.
TEST(DocumentsTest, TheDocumentsShowOnlyPicturesTheListMakes) {
    const std::string list = readFile(root / "docs" / "pictures.list");
    const std::regex image("!\\[[^\\]]*\\]\\((docs/)?([A-Za-z0-9_]+)\\.png\\)");
    for (const char* doc : {"README.md", "docs/guide.md", "docs/reference.md", "docs/errors.md"}) {
        const std::string text = readFile(root / doc);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it)
            EXPECT_NE(list.find("\n" + (*it)[2].str() + " "), std::string::npos)
                << doc << " shows " << (*it)[0] << ", which docs/pictures.list does not make";
    }
}

}  // namespace

namespace {

// Every Lua block of the guide runs, after the machines its recipes assume.
TEST(DocumentsTest, EveryModelOfTheGuideRuns) {
    const std::string guide = readFile(root / "docs" / "guide.md");
    const std::string machines =
        "local lathe = createinstance(node('/Kavrin/Machine', library()), model()) setname(lathe, 'Lathe') "
        "local mill = createinstance(node('/Kavrin/Machine', library()), model()) setname(mill, 'Mill') "
        "local press = createinstance(node('/Kavrin/Machine', library()), model()) setname(press, 'Press') "
        "local b = createMeanTimeBreak() ";
    const fs::path dir = fs::temp_directory_path() / ("kavrin-guide-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int blocks = 0;
    for (std::size_t at = 0;;) {
        const std::string block = fencedBlock(guide, "```lua", at);
        if (block.empty()) break;
        ++blocks;
        std::ofstream(dir / "guide.lua") << machines << block << "setBreakManagerTotolTime(1440)\n";
        int status = -1;
        kavrin("run '" + (dir / "guide.lua").string() + "' --no-report >/dev/null 2>&1", status);
        EXPECT_EQ(status, 0) << "this model of docs/guide.md fails:\n" << block;
    }
    fs::remove_all(dir);
    EXPECT_GT(blocks, 5);
}

}  // namespace

namespace {

// The tutorial's saved model: saved by one run, opened and changed by the
// same script in another, as examples/reopen.lua says.
TEST(DocumentsTest, TheSavedModelExampleOpensAndChanges) {
    const fs::path dir = fs::temp_directory_path() / ("kavrin-reopen-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string shop = "'" + (dir / "shop.json").string() + "'";
    int status = -1;
    kavrin("run examples/reopen.lua --no-report --save " + shop, status);
    ASSERT_EQ(status, 0);
    const std::string out = kavrin("open " + shop + " examples/reopen.lua --until 960", status);
    fs::remove_all(dir);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, readFile(root / "tests" / "examples" / "reopen.opened.expected"));
}

}  // namespace

namespace {

// The guide's overlap example shows the schedule its model plans.
TEST(DocumentsTest, TheGuidesOverlapScheduleIsWhatItsModelPlans) {
    int status = -1;
    const std::string csv = kavrin("run docs/models/overlaps.lua --no-report --schedule-csv /dev/stdout", status);
    ASSERT_EQ(status, 0);
    std::string indented;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) indented += "    " + line + "\n";
    EXPECT_NE(readFile(root / "docs" / "guide.md").find(indented), std::string::npos)
        << "docs/guide.md does not show the schedule docs/models/overlaps.lua plans:\n"
        << indented;
}

}  // namespace
