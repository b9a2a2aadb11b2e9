/*
 * Turns a Markdown reference page into a flat list of entries and a list of problems. Reader
 * splits the page into lines, and read walks them once: a "## " heading sets the section, a "### "
 * heading opens an entry, and table rows below it may collect further entries in pending_. An
 * entry's text and example are made when the next heading or the end of the page closes it, by
 * going over its lines again; the entries from its rows are then added behind it. A Reader serves
 * for one read, because the result is moved out of it.
 */
#include "kavrin/cli/ReferenceEntries.h"

#include <cctype>
#include <cstddef>

namespace kavrin::cli {

namespace {

enum class Section { Prose, Functions, Commands, Hooks, Classes, CommandLine };

// substr shortens the count to what s holds, so a line shorter than the prefix compares unequal
// instead of being read past its end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The result is a view into s and lives no longer than its text. The casts are needed because
// std::isspace is undefined for negative char values, which bytes outside ASCII can be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string withoutBackticks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '`') out += c;
    return out;
}

// A prose line as a terminal shows it: "*Result*" as the word alone; a
// star that does not enclose one word stays, and so do code marks, which
// tell a name from the words around it.
std::string plainLine(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '*') {
            std::size_t end = i + 1;
            while (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
            // At least one letter must stand between the stars. In "**bold**" the first star has
            // none after it and stays, the second pairs with the one after the word, and the last
            // stays, which gives "*bold*".
            if (end > i + 1 && end < s.size() && s[end] == '*') {
                out.append(s.substr(i + 1, end - i - 1));
                // Leaves i on the closing star, which the loop's own step then passes over.
                i = end;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// A table row's cells after the first, one "header: cell" line each after
// indent; a cell past the header's last column is "more".
std::string columnLines(const std::vector<std::string>& row, const std::vector<std::string>& header,
                        std::string_view indent) {
    std::string text;
    for (std::size_t c = 1; c < row.size(); ++c)
        text += std::string(indent) + (c < header.size() ? header[c] : std::string("more")) + ": " +
                withoutBackticks(row[c]) + "\n";
    return text;
}

// Only the start of the title counts, so "Functions: ..." may go on in any way. Other titles give
// Prose, where "### " headings open no entry.
Section sectionOf(std::string_view title) {
    if (startsWith(title, "Functions") || startsWith(title, "Distributions")) return Section::Functions;
    if (startsWith(title, "Module commands")) return Section::Commands;
    if (startsWith(title, "Hooks")) return Section::Hooks;
    if (startsWith(title, "Classes")) return Section::Classes;
    if (startsWith(title, "Command line")) return Section::CommandLine;
    return Section::Prose;
}

// The cells of a table row "| a | b |", trimmed; "\|" stays in its cell.
std::vector<std::string> cells(std::string_view row) {
    std::vector<std::string> out;
    row = trim(row);
    if (!row.empty() && row.front() == '|') row.remove_prefix(1);
    if (!row.empty() && row.back() == '|') row.remove_suffix(1);
    std::string cell;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // An escaped bar loses its backslash and does not split: "| `a\|b` | x |" gives the cells
        // "`a|b`" and "x".
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (row[i] == '|') {
            out.emplace_back(trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    // The last cell has no bar after it once the outer ones are gone, so it is added here. This
    // also means the result holds at least one cell, which terminalText relies on when it takes
    // row.front().
    out.emplace_back(trim(cell));
    return out;
}

// A row of blank cells passes too and is dropped like the dashes under a header.
bool isSeparatorRow(std::string_view row) {
    for (char c : row)
        if (c != '|' && c != '-' && c != ':' && c != ' ') return false;
    return true;
}

// The "--name" words of a cell.
std::vector<std::string> optionNames(std::string_view cell) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 2 < cell.size(); ++i) {
        // An option starts the cell or follows a blank or a backtick, so the dashes in "a--b"
        // start none. "`--until T`, `--seed N`" gives "--until" and "--seed"; the values are left
        // out because a name ends at the first character that is no letter, digit or dash.
        if (cell[i] != '-' || cell[i + 1] != '-' || (i > 0 && cell[i - 1] != '`' && cell[i - 1] != ' ')) continue;
        std::size_t end = i + 2;
        while (end < cell.size() && (std::isalnum(static_cast<unsigned char>(cell[end])) || cell[end] == '-')) ++end;
        if (end > i + 2) out.emplace_back(cell.substr(i, end - i));
        i = end;
    }
    return out;
}

class Reader {
public:
    explicit Reader(std::string_view markdown) {
        while (!markdown.empty()) {
            const std::size_t end = markdown.find('\n');
            // Without a further newline, end is npos and substr takes the rest. A newline at the
            // very end of the page adds no empty line.
            lines_.push_back(markdown.substr(0, end));
            markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);
        }
    }

    Reference read() {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string_view line = lines_[i];
            if (startsWith(line, "```")) {
                inFence_ = !inFence_;
                continue;
            }
            // Inside a code block, "## " or "|" is sample text and must neither close an entry nor
            // add a row.
            if (inFence_) continue;
            if (startsWith(line, "## ")) {
                finishEntry(i);
                section_ = sectionOf(trim(line.substr(3)));
            } else if (startsWith(line, "### ")) {
                // The open entry is closed first, because startEntry overwrites current_ and
                // start_, which finishEntry needs.
                finishEntry(i);
                if (section_ != Section::Prose) startEntry(i);
            } else if (current_ >= 0 && startsWith(trim(line), "|")) {
                // A refused heading leaves current_ at -1, so the rows below it are skipped rather
                // than given to the entry before.
                row(i);
            }
        }
        // No heading follows the last entry, so the end of the page closes it.
        finishEntry(lines_.size());
        return std::move(reference_);
    }

private:
    void problem(std::size_t i, const std::string& what) {
        reference_.problems.push_back("line " + std::to_string(i + 1) + ": " + what);
    }

    void startEntry(std::size_t i) {
        const std::string_view heading = trim(lines_[i].substr(4));
        // The second backtick must be the last character: "`a` or `b`" begins and ends with one
        // but is refused, as its second stands at index 2.
        if (heading.size() < 3 || heading.front() != '`' || heading.back() != '`' ||
            heading.find('`', 1) != heading.size() - 1) {
            problem(i, "an entry's heading must be one name in backticks, as ### `name(...)`, not '" +
                           std::string(heading) + "'");
            return;
        }
        const std::string_view inner = trim(heading.substr(1, heading.size() - 2));
        ReferenceEntry e;
        e.heading = std::string(inner);
        e.line = static_cast<int>(i + 1);
        switch (section_) {
        case Section::Functions: e.kind = EntryKind::Function; break;
        case Section::Commands: e.kind = EntryKind::Command; break;
        case Section::Hooks: e.kind = EntryKind::Hook; break;
        case Section::Classes: e.kind = EntryKind::Class; break;
        case Section::CommandLine: e.kind = EntryKind::Subcommand; break;
        case Section::Prose: return;
        }
        if (e.kind == EntryKind::Class) {
            e.name = std::string(inner);
        } else if (e.kind == EntryKind::Subcommand) {
            // "kavrin" has six characters, so index 6 must be a blank if there is one: "kavrin
            // run" passes and gives the name "run", "kavrinx" is refused, and "kavrin" alone gives
            // an empty name.
            if (!startsWith(inner, "kavrin") || (inner.size() > 6 && inner[6] != ' ')) {
                problem(i, "a command's heading must be ### `kavrin COMMAND` or ### `kavrin`, not '" +
                               std::string(inner) + "'");
                return;
            }
            e.name = std::string(trim(inner.substr(6)));
        } else {
            // Without a parenthesis find gives npos, and the whole heading is the name.
            e.name = std::string(trim(inner.substr(0, inner.find('('))));
        }
        if (e.name.empty() && e.kind != EntryKind::Subcommand) {
            problem(i, "an entry's heading names nothing");
            return;
        }
        reference_.entries.push_back(std::move(e));
        // An index rather than a pointer, since the vector may move its entries as it grows.
        current_ = static_cast<int>(reference_.entries.size() - 1);
        start_ = i;
        header_.clear();
    }

    void row(std::size_t i) {
        // This reference stays valid because the new entries go to pending_; adding them to
        // reference_.entries here could move the owner away while its name is still in use.
        const ReferenceEntry& owner = reference_.entries[static_cast<std::size_t>(current_)];
        if (owner.kind != EntryKind::Class && owner.kind != EntryKind::Subcommand) return;
        const std::string_view line = trim(lines_[i]);
        if (isSeparatorRow(line)) return;
        std::vector<std::string> row = cells(line);
        // The first row names the columns and makes no entry.
        if (header_.empty()) {
            header_ = row;
            return;
        }
        if (row.empty() || row.front().empty()) return;
        const std::string first = row.front();
        std::string text;
        if (owner.kind == EntryKind::Class) {
            if (first.size() < 3 || first.front() != '`' || first.back() != '`') {
                problem(i, "a variable's row must start with its name in backticks, as | `name` |");
                return;
            }
            text = withoutBackticks(first) + ": a variable of " + owner.name + "\n";
        } else {
            // For the cell "`--until T`" under "kavrin run" this gives "--until T (kavrin run)".
            text = withoutBackticks(first) + " (" + (owner.name.empty() ? "kavrin" : "kavrin " + owner.name) + ")\n";
        }
        text += columnLines(row, header_, "  ");
        auto add = [&](EntryKind kind, std::string name) {
            ReferenceEntry e;
            e.kind = kind;
            e.name = std::move(name);
            e.owner = owner.name;
            e.heading = std::string(line);
            e.line = static_cast<int>(i + 1);
            e.text = text;
            pending_.push_back(std::move(e));
        };
        if (owner.kind == EntryKind::Class) {
            add(EntryKind::Variable, first.substr(1, first.size() - 2));
        } else {
            const std::vector<std::string> names = optionNames(first);
            if (names.empty()) problem(i, "an option's row must start with the option, as | `--name VALUE` |");
            // A row that names two options gives two entries with the same text, heading and line,
            // so either name finds the whole row.
            for (const std::string& name : names) add(EntryKind::Option, name);
        }
    }

    // Ends the entry that is open at line `end` (exclusive).
    void finishEntry(std::size_t end) {
        if (current_ < 0) return;
        ReferenceEntry& e = reference_.entries[static_cast<std::size_t>(current_)];
        // Blank lines at the end are dropped, but never the heading's own line.
        std::size_t last = end;
        while (last > start_ + 1 && trim(lines_[last - 1]).empty()) --last;
        e.text = withoutBackticks(trim(lines_[start_].substr(4))) + "\n" + terminalText(start_ + 1, last);
        readExample(e, start_ + 1, last);
        current_ = -1;
        // Must come after e is filled in, since growing the vector can invalidate that reference.
        // The rows' entries thus follow their owner directly, in page order.
        for (ReferenceEntry& p : pending_) reference_.entries.push_back(std::move(p));
        pending_.clear();
    }

    // Lines [from, to) of the page as kavrin help prints them: code blocks
    // indented without their fences, a table's rows each as its first cell
    // and then one "  header: cell" line per other column.
    std::string terminalText(std::size_t from, std::size_t to) const {
        std::string text;
        bool fence = false;
        std::vector<std::string> header;
        for (std::size_t i = from; i < to; ++i) {
            const std::string_view line = lines_[i];
            const std::string_view trimmed = trim(line);
            if (startsWith(trimmed, "```")) {
                fence = !fence;
                continue;
            }
            if (fence) {
                text += "    " + std::string(line) + "\n";
                continue;
            }
            if (!startsWith(trimmed, "|")) {
                // A line outside the table ends it, so the next table's first row is taken as a
                // header again.
                header.clear();
                text += plainLine(line) + "\n";
                continue;
            }
            if (isSeparatorRow(trimmed)) continue;
            const std::vector<std::string> row = cells(trimmed);
            if (header.empty()) {
                header = row;
                continue;
            }
            // Under the header "| Name | Meaning |", the row "| `upTime` | mean |" prints "
            // upTime" and then "      Meaning: mean".
            text += "  " + withoutBackticks(row.front()) + "\n" + columnLines(row, header, "      ");
        }
        return text;
    }

    // Takes the first Lua block as the example and the block after "Output:" as what it prints.
    // Text between "Output:" and its block does no harm, as outputNext holds until a block has
    // been read.
    void readExample(ReferenceEntry& e, std::size_t from, std::size_t to) {
        bool outputNext = false;
        for (std::size_t i = from; i < to; ++i) {
            const std::string_view line = trim(lines_[i]);
            if (line == "Output:") {
                outputNext = true;
                continue;
            }
            if (!startsWith(line, "```")) continue;
            const bool lua = line == "```lua";
            std::string body;
            std::size_t j = i + 1;
            for (; j < to && !startsWith(trim(lines_[j]), "```"); ++j) body += std::string(lines_[j]) + "\n";
            if (lua && e.example.empty()) {
                e.example = body;
            } else if (outputNext && !e.hasOutput) {
                // Set apart from the text, so that an example printing nothing differs from one
                // with no output given.
                e.hasOutput = true;
                e.output = body;
            }
            outputNext = false;
            // j is at the closing fence, and the loop steps past it; otherwise that fence would be
            // read as opening a new block. For an unclosed block j equals to, which ends the loop.
            i = j;
        }
    }

    // Views into the caller's page, which must outlive the Reader; what goes into the result is
    // copied into strings.
    std::vector<std::string_view> lines_;
    Reference reference_;
    Section section_ = Section::Prose;
    bool inFence_ = false;
    int current_ = -1;
    std::size_t start_ = 0;
    std::vector<std::string> header_;
    std::vector<ReferenceEntry> pending_;
};

}  // namespace

Reference readReference(std::string_view markdown) { return Reader(markdown).read(); }

const char* kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::Function: return "script function";
    case EntryKind::Command: return "module command";
    case EntryKind::Hook: return "hook";
    case EntryKind::Class: return "class";
    case EntryKind::Variable: return "class variable";
    case EntryKind::Subcommand: return "command of the program";
    case EntryKind::Option: return "option";
    }
    // Reached only by a value outside the enumeration, since each of its kinds returns above.
    return "entry";
}

}  // namespace kavrin::cli
