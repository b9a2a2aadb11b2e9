#include "kavrin/cli/SlurmJob.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "kavrin/checks/Warnings.h"
#include "kavrin/experiment/ReplicationFindings.h"
#include "kavrin/files/NumberText.h"
#include "kavrin/files/OutputFile.h"
#include "kavrin/files/StopSignals.h"
#include "kavrin/loader/Loader.h"

// POSIX leaves this declaration to the program; handing it to posix_spawnp gives the child this
// process's environment.
extern char** environ;

namespace kavrin::cli {

namespace {

namespace fs = std::filesystem;

// One word for bash, on one line whatever s holds: '...' when s has no
// control character, else bash's $'...' with those characters escaped, so
// that a line break in a name is no line of the script (and a comment
// that quotes it stays a comment).
std::string shellWord(const std::string& s) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare
    // below 0x20 and count as a control character.
    const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (plain) {
        std::string out = "'";
        // Nothing can be escaped inside '...', so a quote closes the word, adds \' and opens it
        // again: it's becomes 'it'\''s'.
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
            // Two hex digits each time, the most bash reads after \x, so a digit that follows in
            // the name is not drawn into the escape: a line break and then 7 gives \x0A7.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Makes the path independent of the directory a job runs in: b/../a.csv given in /work becomes
// /work/a.csv. The ".." is resolved in the text alone, so the file need not exist yet; on an error
// the path stays as given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

std::string programPath() {
    const std::optional<std::string> p = loader::programPath();
    if (!p) throw std::runtime_error("cannot tell where this program is: /proc/self/exe cannot be read");
    return *p;
}

// Splits at white space only; quotes mean nothing here, so a value with a space in it comes out as
// two words.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Runs a program found on PATH and gives its standard output; standard
// error passes through. With stoppable, on a stop signal the program gets
// SIGTERM, and what it printed so far is the output.
std::string capture(const std::vector<std::string>& argv, int& status, bool stoppable = true) {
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
    for (bool stopped = false;;) {
        if (stoppable && !stopped && files::stopSignal()) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return out;
}

// The job id sbatch --parsable printed first ("id" or "id;cluster"), or
// nothing.
std::string jobId(const std::string& out) {
    // Takes the first line up to a ';' and accepts digits only: "123;alpha" gives 123, while an
    // error text gives the empty string, which the callers treat as no job.
    std::string line = out.substr(0, out.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string id = line.substr(0, line.find(';'));
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return {};
    return id;
}

// Asks Slurm to cancel the job; a failure is scancel's to tell.
void cancel(const std::string& id) {
    try {
        int status = 0;
        capture({"scancel", id}, status, false);
    } catch (const std::exception&) {}
}

std::string submit(const std::vector<std::string>& argv, const std::string& what) {
    int status = 0;
    const std::string out = capture(argv, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sbatch refused the job (" + what + ")");
    const std::string id = jobId(out);
    if (id.empty()) throw std::runtime_error("sbatch gave no job id but '" + out.substr(0, 200) + "'");
    return id;
}

struct Slice {
    int first, last;
};

// Cuts first to last, both included, into consecutive slices whose sizes differ by at most one,
// the larger ones first. Replications 1 to 10 over 4 tasks give sizes 3, 3, 2, 2: 1-3, 4-6, 7-8,
// 9-10. With fewer replications than tasks there is one slice for each replication. A slice's
// index is its array task's number.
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

// Each word brings its own leading space, so the result can follow a command directly, and an
// empty list adds nothing.
std::string words(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& w : list) text += " " + shellWord(w);
    return text;
}

std::string slicesList(const std::vector<Slice>& slices) {
    std::string text;
    for (const Slice& s : slices)
        text += (text.empty() ? "" : " ") + std::to_string(s.first) + "-" + std::to_string(s.last);
    return text;
}

// A path for sbatch's --output, which reads "%" as the start of a
// pattern (%j, %a, ...): the user's own "%" stays one.
std::string logPattern(const std::string& path) {
    std::string out;
    for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

// The model's file name without folder and extension: models/line.txt gives kavrin-line.
std::string jobName(const std::string& model) { return "kavrin-" + fs::path(model).stem().string(); }

// The same name that round.sbatch puts together in bash from its round and task number; change
// both or neither.
std::string roundPart(const std::string& folder, int round, std::size_t slice) {
    return folder + "/round-" + std::to_string(round) + "-part-" + std::to_string(slice) + ".json";
}

// sbatch's words for round r of the driver: the array, its name and logs,
// the user's options, the script and its arguments.
std::vector<std::string> roundCommand(const std::string& folder, const std::string& name,
                                      const std::vector<std::string>& extra, int round,
                                      const std::vector<Slice>& slices) {
    std::vector<std::string> argv{
        "sbatch",
        "--parsable",
        "--wait",
        "--array=0-" + std::to_string(slices.size() - 1),
        "--job-name=" + name + "-round",
        "--output=" + logPattern(folder) + "/round-" + std::to_string(round) + "-slice-%a.log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(folder + "/round.sbatch");
    argv.push_back(std::to_string(round));
    for (const Slice& s : slices) argv.push_back(std::to_string(s.first) + "-" + std::to_string(s.last));
    return argv;
}

}  // namespace

namespace {

// The words every job's command line is made of.
struct JobWords {
    std::string kavrin, model, out, folder, name;
    std::string settings;  // seed, losses, run length, warm-up, limits
    std::string compare;   // --compare BASE, or empty
    std::string welch;     // the warm-up plot's periods and window, or empty
    std::string strict;    // --warnings-as-errors, or empty
    std::string outputs;   // where the merged result and what is made of it go
    std::string cores = " --jobs \"${SLURM_CPUS_PER_TASK:-1}\"";
    std::vector<Slice> slices;  // of the experiment, or of a round
};

JobWords jobWords(const SlurmRequest& request) {
    const experiment::ExperimentOptions& o = request.options;
    JobWords w;
    w.kavrin = programPath();
    w.model = absolute(o.plan.model);
    w.out = absolute(request.outputs.of("--out"));
    w.folder = w.out + ".slurm";
    w.name = jobName(w.model);
    w.slices = slicesOf(o.first, o.last, request.tasks);
    w.settings = " --seed " + std::to_string(o.plan.seed) + (request.losses ? " --losses" : "");
    for (const std::string& n : request.scenarioNames) w.settings += " --scenario " + shellWord(n);
    for (const std::string& s : request.sets) w.settings += " --set " + shellWord(s);
    if (o.plan.until) w.settings += " --until " + files::roundTripNumber(*o.plan.until);
    if (o.plan.warmup) w.settings += " --warmup " + files::roundTripNumber(*o.plan.warmup);
    // Each job has the whole limit, split among its own workers.
    if (o.memoryLimit) w.settings += " --memory-limit " + std::to_string(*o.memoryLimit);
    if (o.replicationTimeout > 0)
        w.settings += " --replication-timeout " + files::roundTripNumber(o.replicationTimeout);
    w.compare = request.compare.empty() ? std::string() : " --compare " + shellWord(request.compare);
    if (!request.outputs.of("--warmup-plot").empty())
        w.welch = " --warmup-periods " + std::to_string(request.warmupPeriods) + " --warmup-window " +
                  std::to_string(request.warmupWindow);
    // Told by the job that writes the result, which the parts' warnings reach.
    w.strict = request.warningsAsErrors ? " --warnings-as-errors" : "";
    for (const auto& [option, path] : request.outputs.list())
        w.outputs += " " + option + " " + shellWord(absolute(path));
    if (!request.warmupMeasure.empty()) w.outputs += " --warmup-measure " + shellWord(request.warmupMeasure);
    return w;
}

// The job's name and log come from the user's file names; they go on
// sbatch's command line, never into a directive, which sbatch reads itself
// and which no quoting protects. The array is given there too: an
// SBATCH_ARRAY_INX in the environment outranks the directive.
struct Job {
    std::string file, script;
    std::vector<std::string> naming;
};

// A job array of slices, and the merge job that runs after it.
std::vector<Job> sliceJobs(const JobWords& w, const SlurmRequest& request) {
    const std::string last = std::to_string(w.slices.size() - 1);
    std::string array = "#!/bin/bash\n";
    array += "#SBATCH --array=0-" + last + "\n";
    array += "# One slice of replications per array task, in as many workers as the task has cores.\n";
    array += "set -eu\n";
    array += "slices=(" + slicesList(w.slices) + ")\n";
    // A slice of a warm-up plot holds its replications' series.
    const std::string warmup =
        request.outputs.of("--warmup-plot").empty()
            ? std::string()
            : " --warmup-plot " + shellWord(w.folder) + "/slice-\"$SLURM_ARRAY_TASK_ID\"-warmup.svg" + w.welch;
    array += "exec " + shellWord(w.kavrin) + " experiment " + shellWord(w.model) +
             " --replications \"${slices[$SLURM_ARRAY_TASK_ID]}\"" + w.settings + w.compare + warmup + w.cores +
             " --out " + shellWord(w.folder) + "/part-\"$SLURM_ARRAY_TASK_ID\".json\n";
    std::string merge = "#!/bin/bash\n";
    merge += "# Runs once every slice has ended; refuses a missing or failed slice's part.\n";
    merge += "set -eu\n";
    merge += "exec " + shellWord(w.kavrin) + " merge";
    for (std::size_t i = 0; i < w.slices.size(); ++i)
        merge += " " + shellWord(w.folder + "/part-" + std::to_string(i) + ".json");
    merge += w.outputs + w.compare + w.strict + "\n";
    return {{w.folder + "/slices.sbatch",
             array,
             {"--array=0-" + last, "--job-name=" + w.name, "--output=" + logPattern(w.folder) + "/slice-%a.log"}},
            {w.folder + "/merge.sbatch",
             merge,
             {"--job-name=" + w.name + "-merge", "--output=" + logPattern(w.folder + "/merge.log")}}};
}

// By precision: the driver job, and the script of a round's slices it
// submits.
std::vector<Job> roundJobs(const JobWords& w, const SlurmRequest& request) {
    const experiment::ExperimentOptions& o = request.options;
    const experiment::PrecisionTarget& t = *request.target;
    std::string round = "#!/bin/bash\n";
    round += "# One slice of a round per array task (the driver job submits it): round.sbatch ROUND SLICE...\n";
    round += "set -eu\n";
    round += "round=$1\nshift\nslices=(\"$@\")\n";
    round += "exec " + shellWord(w.kavrin) + " experiment " + shellWord(w.model) +
             " --replications \"${slices[$SLURM_ARRAY_TASK_ID]}\"" + w.settings + (request.losses ? w.compare : "") +
             w.cores + " --out " + shellWord(w.folder) + "/round-\"$round\"-part-\"$SLURM_ARRAY_TASK_ID\".json\n";
    std::string target;
    if (t.relative) target += " --precision " + files::roundTripNumber(*t.relative);
    for (const auto& [measure, h] : t.halfWidths)
        target += " --half-width " + shellWord(measure + "=" + files::roundTripNumber(h));
    target += " --max-replications " + std::to_string(t.cap) + " --min-replications " + std::to_string(t.minimum);
    std::string driver = "#!/bin/bash\n";
    driver +=
        "# Runs the rounds: each a job array of round.sbatch, submitted with sbatch --wait and merged here,\n"
        "# until the intervals are as tight as asked; then writes the result as a run here would.\n";
    driver += "set -eu\n";
    driver += "exec " + shellWord(w.kavrin) + " experiment " + shellWord(w.model) + " --replications " +
              std::to_string(o.last - o.first + 1) + w.settings + target + w.compare + w.outputs + w.welch + w.strict +
              w.cores + " --slurm-rounds " + shellWord(w.folder) + " --slurm-tasks " + std::to_string(request.tasks) +
              (request.sbatchOptions.empty() ? std::string() : " --slurm-options " + shellWord(request.sbatchOptions)) +
              "\n";
    return {{w.folder + "/driver.sbatch",
             driver,
             {"--job-name=" + w.name + "-driver", "--output=" + logPattern(w.folder + "/driver.log")}},
            {w.folder + "/round.sbatch", round, {}}};
}

void printDryRun(const JobWords& w, const std::vector<Job>& jobs, const std::vector<std::string>& extra, bool rounds) {
    for (const Job& j : jobs) std::printf("# %s\n%s\n", shellWord(j.file).c_str(), j.script.c_str());
    std::printf("# submitted as:\n#   sbatch --parsable%s%s %s\n", words(jobs[0].naming).c_str(), words(extra).c_str(),
                shellWord(jobs[0].file).c_str());
    if (!rounds) {
        std::printf("#   sbatch --parsable --dependency=afterany:<array job id>%s%s %s\n",
                    words(jobs[1].naming).c_str(), words(extra).c_str(), shellWord(jobs[1].file).c_str());
        return;
    }
    const std::vector<std::string> round = roundCommand(w.folder, w.name, extra, 1, w.slices);
    std::printf("# and by the driver job, round by round; the first:\n#   sbatch%s\n",
                words({round.begin() + 1, round.end()}).c_str());
}

// The jobs' folder, without the parts an earlier run left (one would stand
// in for a slice that fails), and the jobs' scripts in it.
void writeJobs(const std::string& folder, const std::vector<Job>& jobs) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error("cannot make the folder " + folder + ": " + ec.message());
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.ends_with(".json") && (file.starts_with("part-") || file.starts_with("round-")))
            fs::remove(entry.path(), ec);
    }
    for (const Job& j : jobs) files::writeOutputFile(j.file, j.script);
}

// sbatch of a job, after the one with id after when given; its id.
std::string submitJob(const Job& job, const std::vector<std::string>& extra, const std::string& after = "") {
    std::vector<std::string> argv{"sbatch", "--parsable"};
    if (!after.empty()) argv.push_back("--dependency=afterany:" + after);
    argv.insert(argv.end(), job.naming.begin(), job.naming.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(job.file);
    return submit(argv, job.file);
}

}  // namespace

int submitToSlurm(const SlurmRequest& request) {
    const experiment::ExperimentOptions& o = request.options;
    const JobWords w = jobWords(request);
    const bool rounds = request.target.has_value();
    const std::vector<Job> jobs = rounds ? roundJobs(w, request) : sliceJobs(w, request);
    const std::vector<std::string> extra = splitWords(request.sbatchOptions);
    if (request.dryRun) {
        printDryRun(w, jobs, extra, rounds);
        return 0;
    }
    writeJobs(w.folder, jobs);
    const std::string firstId = submitJob(jobs[0], extra);
    if (rounds) {
        std::printf(
            "submitted driver job %s: rounds of %d replications, each a job array of %zu slices, until every "
            "interval is as tight as asked or %d replications\n",
            firstId.c_str(), o.last - o.first + 1, w.slices.size(), request.target->cap);
        std::printf("the result will be in %s (the driver's summary in %s/driver.log)\n", w.out.c_str(),
                    w.folder.c_str());
        std::fflush(stdout);
        return 0;
    }
    const std::string mergeId = submitJob(jobs[1], extra, firstId);
    std::printf("submitted job array %s (%zu slices of replications %d-%d) and merge job %s\n", firstId.c_str(),
                w.slices.size(), o.first, o.last, mergeId.c_str());
    std::printf("the merged result will be in %s (the merge job's summary in %s/merge.log)\n", w.out.c_str(),
                w.folder.c_str());
    std::fflush(stdout);
    return 0;
}

experiment::ExperimentResult runSlurmRound(const SlurmRounds& rounds, int round,
                                           const experiment::ExperimentOptions& slice) {
    namespace ex = kavrin::experiment;
    const std::string folder = absolute(rounds.folder);
    if (!fs::is_regular_file(folder + "/round.sbatch"))
        throw std::runtime_error("--slurm-rounds: " + folder +
                                 "/round.sbatch does not exist (the folder --slurm wrote)");
    const std::vector<Slice> slices = slicesOf(slice.first, slice.last, rounds.tasks);
    std::error_code ec;
    for (std::size_t i = 0; i < slices.size(); ++i) fs::remove(roundPart(folder, round, i), ec);
    const std::vector<std::string> argv =
        roundCommand(folder, jobName(slice.plan.model), splitWords(rounds.sbatchOptions), round, slices);
    int status = 0;
    // sbatch --wait ends with the array's highest exit status: a slice
    // whose replications failed still wrote its part, which tells.
    const std::string id = jobId(capture(argv, status));
    if (const int signal = files::stopSignal()) {
        // The round's slices would run on for nothing.
        if (!id.empty()) cancel(id);
        throw files::Interrupted(signal, "interrupted: " +
                                             (id.empty() ? std::string()
                                                         : "the job array " + id + " of round " +
                                                               std::to_string(round) + " is cancelled and ") +
                                             "no result was written");
    }
    if (id.empty()) throw std::runtime_error("sbatch refused the job array of round " + std::to_string(round));
    std::vector<std::pair<std::string, ex::ExperimentResult>> parts;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const std::string file = roundPart(folder, round, i);
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error("round " + std::to_string(round) + ": slice " + std::to_string(i) + " of job " +
                                     id + " wrote no part (see " + folder + "/round-" + std::to_string(round) +
                                     "-slice-" + std::to_string(i) + ".log)");
        parts.emplace_back(file,
                           ex::fromJson({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, file));
    }
    ex::ExperimentResult result = ex::merge(parts);
    for (const checks::Warning& w : experiment::allWarnings(result)) checks::warn(w.key, w.text);
    for (int r = result.first; r <= result.last; ++r)
        for (std::size_t s = 0; s < result.scenarios.size(); ++s) {
            const ex::Outcome& o = result.outcomes[s][static_cast<std::size_t>(r - result.first)];
            if (!o.ok)
                std::fprintf(stderr, "kavrin: scenario '%s', replication %d failed: %s\n", result.scenarios[s].c_str(),
                             r, o.error.c_str());
        }
    return result;
}

}  // namespace kavrin::cli
