#include "kavrin/cli/SlurmJob.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "kavrin/files/OutputFile.h"

extern char** environ;

namespace kavrin::cli {

namespace {

namespace fs = std::filesystem;

// One word for bash, on one line whatever s holds: '...' when s has no
// control character, else bash's $'...' with those characters escaped, so
// that a line break in a name is no line of the script (and a comment
// that quotes it stays a comment).
std::string quoted(const std::string& s) {
    const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (plain) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    std::string out = "$'";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

std::string programPath() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot tell where this program is: " + ec.message());
    return p.string();
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Runs a program found on PATH and gives its standard output; standard
// error passes through.
std::string capture(const std::vector<std::string>& argv, int& status) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error(std::string("cannot run sbatch: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc) +
                                 (rc == ENOENT ? " (is Slurm's client installed and on PATH?)" : ""));
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

// The job id sbatch --parsable prints ("id" or "id;cluster").
std::string submit(std::vector<std::string> argv) {
    int status = 0;
    std::string out = capture(argv, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sbatch refused the job (" + argv.back() + ")");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    const std::string id = out.substr(0, out.find(';'));
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("sbatch gave no job id but '" + out + "'");
    return id;
}

struct Slice {
    int first, last;
};

std::vector<Slice> slicesOf(int first, int last, int tasks) {
    const int count = last - first + 1;
    const int k = std::min(tasks, count);
    std::vector<Slice> out;
    int at = first;
    for (int i = 0; i < k; ++i) {
        const int size = count / k + (i < count % k ? 1 : 0);
        out.push_back({at, at + size - 1});
        at += size;
    }
    return out;
}

}  // namespace

int submitToSlurm(const SlurmRequest& request) {
    const experiment::ExperimentOptions& o = request.options;
    const std::string kavrin = programPath();
    const std::string model = absolute(o.plan.model);
    const std::string out = absolute(request.out);
    const std::string csv = request.csv.empty() ? std::string() : absolute(request.csv);
    const std::string folder = out + ".slurm";
    const std::string name = "kavrin-" + fs::path(model).stem().string();
    const std::vector<Slice> slices = slicesOf(o.first, o.last, request.tasks);

    std::string slicesList;
    for (const Slice& s : slices) slicesList += " " + std::to_string(s.first) + "-" + std::to_string(s.last);
    std::string settings = " --seed " + std::to_string(o.plan.seed);
    if (o.plan.until) settings += " --until " + number(*o.plan.until);
    if (o.plan.warmup) settings += " --warmup " + number(*o.plan.warmup);

    // The job's name and log come from the user's file names; they go on
    // sbatch's command line, never into a directive, which sbatch reads
    // itself and which no quoting protects.
    const std::vector<std::string> arrayNaming{"--job-name=" + name, "--output=" + folder + "/slice-%a.log"};
    const std::vector<std::string> mergeNaming{"--job-name=" + name + "-merge", "--output=" + folder + "/merge.log"};
    std::string array = "#!/bin/bash\n";
    array += "#SBATCH --array=0-" + std::to_string(slices.size() - 1) + "\n";
    array += "# One slice of replications per array task, in as many workers as the task has cores.\n";
    array += "set -eu\n";
    array += "slices=(" + slicesList.substr(1) + ")\n";
    array += "exec " + quoted(kavrin) + " experiment " + quoted(model) +
             " --replications \"${slices[$SLURM_ARRAY_TASK_ID]}\"" + settings +
             " --jobs \"${SLURM_CPUS_PER_TASK:-1}\" --out " + quoted(folder) + "/part-\"$SLURM_ARRAY_TASK_ID\".json\n";

    std::string merge = "#!/bin/bash\n";
    merge += "# Runs once every slice has ended; refuses a missing or failed slice's part.\n";
    merge += "set -eu\n";
    merge += "exec " + quoted(kavrin) + " merge";
    for (std::size_t i = 0; i < slices.size(); ++i) merge += " " + quoted(folder + "/part-" + std::to_string(i) + ".json");
    merge += " --out " + quoted(out);
    if (!csv.empty()) merge += " --csv " + quoted(csv);
    if (!request.compare.empty()) merge += " --compare " + quoted(request.compare);
    merge += "\n";

    const std::vector<std::string> extra = splitWords(request.sbatchOptions);
    const std::string arrayFile = folder + "/slices.sbatch", mergeFile = folder + "/merge.sbatch";

    if (request.dryRun) {
        const auto words = [](const std::vector<std::string>& list) {
            std::string text;
            for (const std::string& w : list) text += " " + quoted(w);
            return text;
        };
        std::printf("# %s\n%s\n# %s\n%s\n# submitted as:\n#   sbatch --parsable%s%s %s\n#   sbatch --parsable "
                    "--dependency=afterany:<array job id>%s%s %s\n",
                    quoted(arrayFile).c_str(), array.c_str(), quoted(mergeFile).c_str(), merge.c_str(),
                    words(arrayNaming).c_str(), words(extra).c_str(), quoted(arrayFile).c_str(),
                    words(mergeNaming).c_str(), words(extra).c_str(), quoted(mergeFile).c_str());
        return 0;
    }

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error("cannot make the folder " + folder + ": " + ec.message());
    files::writeOutputFile(arrayFile, array);
    files::writeOutputFile(mergeFile, merge);

    std::vector<std::string> first{"sbatch", "--parsable"};
    first.insert(first.end(), arrayNaming.begin(), arrayNaming.end());
    first.insert(first.end(), extra.begin(), extra.end());
    first.push_back(arrayFile);
    const std::string arrayId = submit(first);
    std::vector<std::string> second{"sbatch", "--parsable", "--dependency=afterany:" + arrayId};
    second.insert(second.end(), mergeNaming.begin(), mergeNaming.end());
    second.insert(second.end(), extra.begin(), extra.end());
    second.push_back(mergeFile);
    const std::string mergeId = submit(second);

    std::printf("submitted job array %s (%zu slices of replications %d-%d) and merge job %s\n", arrayId.c_str(),
                slices.size(), o.first, o.last, mergeId.c_str());
    std::printf("the merged result will be in %s (the merge job's summary in %s/merge.log)\n", out.c_str(),
                folder.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace kavrin::cli
