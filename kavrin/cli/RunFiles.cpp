#include "kavrin/cli/RunFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "kavrin/cli/TextFormat.h"

namespace kavrin::cli {

std::string scheduleCsv(const RunSummary& summary) {
    std::string out = "member,entry,breakRank,start,end\n";
    for (const MemberSummary& m : summary.members)
        for (std::size_t i = 0; i < m.schedule.size(); ++i) {
            const ScheduleEntry& e = m.schedule[i];
            out += csvField(m.name) + "," + std::to_string(i) + "," + std::to_string(e.breakRank) + "," +
                   formatNumber(e.start) + "," + formatNumber(e.end) + "\n";
        }
    return out;
}

std::string traceCsv(const std::vector<content::StateChange>& trace) {
    std::string out = "time,member,event\n";
    for (const content::StateChange& c : trace)
        out += formatNumber(c.time) + "," + csvField(c.member) + "," + (c.down ? "down" : "resume") + "\n";
    return out;
}

void writeFileAtomically(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    auto failure = [&](const std::string& reason) { return std::runtime_error("cannot write " + path + ": " + reason); };
    const fs::path target(path);
    if (target.filename().empty()) throw failure("not a file name");
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(getpid()));

    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw failure(std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temp.c_str());
        throw failure(std::strerror(written ? errno : writeErrno));
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw failure(ec.message());
    }
}

}  // namespace kavrin::cli
