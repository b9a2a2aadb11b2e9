// CSV cells as every CSV file of the tool writes them.
#include <gtest/gtest.h>

#include <limits>

#include "kavrin/files/CsvCells.h"

namespace {

using kavrin::files::csvNumber;
using kavrin::files::csvText;

TEST(CsvCellsTest, TextThatASpreadsheetWouldRunIsWrittenAsText) {
    const struct {
        const char* raw;
        const char* cell;
    } table[] = {
        {"Press", "Press"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"@SUM(1+1)", "\"'@SUM(1+1)\""},
        {"+1+1", "\"'+1+1\""},
        {"-1+cmd", "\"'-1+cmd\""},
        {"=1,2", "\"'=1,2\""},
        {"-", "\"'-\""},
        // Tab and carriage return are escaped, so they lead no cell.
        {"\t=1", "\\x09=1"},
        {"\r=1", "\\x0D=1"},
        {"a\nb", "a\\x0Ab"},
        // Plain numbers are no formula and stay numbers.
        {"-3.5", "-3.5"},
        {"+2", "+2"},
        {"-1e-5", "-1e-5"},
        {"-.5", "-.5"},
        {"-e5", "\"'-e5\""},
        {"-1e", "\"'-1e\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"", ""},
    };
    for (const auto& row : table) EXPECT_EQ(csvText(row.raw), row.cell) << row.raw;
}

TEST(CsvCellsTest, NumbersReadBackAsTheSameDouble) {
    EXPECT_EQ(csvNumber(-3.5), "-3.5");
    EXPECT_EQ(csvNumber(0.1), "0.1");
    EXPECT_EQ(csvNumber(std::nullopt), "");
    EXPECT_EQ(std::stod(csvNumber(1.0 / 3)), 1.0 / 3);
    EXPECT_EQ(std::stod(csvNumber(std::numeric_limits<double>::max())), std::numeric_limits<double>::max());
}

}  // namespace
