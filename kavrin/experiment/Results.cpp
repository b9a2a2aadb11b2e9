#include "kavrin/experiment/Results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "kavrin/engine/Engine.h"
#include "kavrin/experiment/Comparison.h"
#include "kavrin/experiment/Losses.h"
#include "kavrin/experiment/ReplicationFindings.h"
#include "kavrin/experiment/Statistics.h"
#include "kavrin/files/CsvCells.h"
#include "kavrin/files/NumberText.h"
#include "kavrin/files/PrintableText.h"
#include "kavrin/files/StopSignals.h"

namespace kavrin::experiment {

namespace {

using Json = nlohmann::ordered_json;
using files::csvNumber;
using files::csvText;

// Written by toJson and demanded by fromJson, so a change here makes files already written
// unreadable. The same holds for the version below, which must match exactly.
constexpr const char* formatName = "kavrin experiment";
constexpr int formatVersion = 1;
constexpr const char* beyondRangeNote = "the sd or the interval lies past the largest number a double holds";

// A missing value stays in the file as null instead of losing its key; optionalField relies on
// that, taking null as no value and an absent key as an error.
Json optionalNumber(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

Json summaryJson(const Summary& s) {
    Json j;
    j["n"] = s.count;
    j["mean"] = optionalNumber(s.mean);
    j["sd"] = optionalNumber(s.sd);
    // A half-width is taken to come with a mean, which is dereferenced unchecked. Mean 10 with
    // half-width 2 gives [8, 12].
    j["ci95"] = s.halfWidth ? Json::array({*s.mean - *s.halfWidth, *s.mean + *s.halfWidth}) : Json(nullptr);
    // A null sd or interval does not say why it is null; the note tells the reader it was too
    // large to hold.
    if (s.beyondRange) j["note"] = beyondRangeNote;
    return j;
}

std::string display(const std::optional<double>& v) { return v ? files::readableNumber(*v) : "-"; }

// A failure belongs to the whole replication, not to one measure, so toCsv shows the same number
// on all rows of a scenario.
int failedCount(const ExperimentResult& r, std::size_t scenario) {
    int n = 0;
    for (const Outcome& o : r.outcomes[scenario]) n += !o.ok;
    return n;
}

// Needs a compareTo that names a scenario. Of this block fromJson reads back the base alone; the
// differences are worked out again from the samples whenever they are needed.
Json comparisonJson(const ExperimentResult& r) {
    const Comparison c = compare(r, r.compareTo);
    Json j;
    j["base"] = r.compareTo;
    j["comparisons"] = c.comparisons;
    j["confidence"] = c.confidence;
    j["bonferroni"] = c.comparisons > 1;
    Json rows = Json::array();
    for (const Difference& d : c.differences) {
        Json row;
        row["measure"] = r.measures[d.measure];
        row["scenario"] = r.scenarios[d.scenario];
        row["pairs"] = d.pairs;
        row["mean"] = optionalNumber(d.mean);
        row["sd"] = optionalNumber(d.sd);
        // As in summaryJson, the mean is dereferenced on the strength of the half-width being
        // there. The level of this interval is the "confidence" above, which is why the key is not
        // called ci95.
        row["ci"] = d.halfWidth ? Json::array({*d.mean - *d.halfWidth, *d.mean + *d.halfWidth}) : Json(nullptr);
        row["excludes_zero"] = d.excludesZero();
        rows.push_back(std::move(row));
    }
    j["differences"] = std::move(rows);
    return j;
}

// The caller must have checked that scenarioValues is set, as it is dereferenced here without a
// test.
Json scenarioValuesJson(const ExperimentResult& r) {
    Json j = Json::object();
    for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
        Json values = Json::object();
        // A list shorter than the scenarios still leaves an empty object for the rest, because
        // fromJson demands an entry for each scenario.
        if (s < r.scenarioValues->size())
            for (const Setting& v : (*r.scenarioValues)[s]) {
                // Numbers stay JSON numbers and texts stay strings, so reading the file restores
                // the same kind: the text "5" does not come back as the number 5.
                if (const double* d = std::get_if<double>(&v.value))
                    values[v.name] = *d;
                else
                    values[v.name] = std::get<std::string>(v.value);
            }
        j[r.scenarios[s]] = std::move(values);
    }
    return j;
}

Json warmupSeriesJson(const WarmupSeries& w) {
    Json j;
    j["scenario"] = w.scenario;
    j["length"] = w.length;
    j["warmup"] = w.warmup;
    j["periods"] = w.periods;
    j["window"] = w.window;
    j["values"] = w.values;
    return j;
}

Json precisionJson(const PrecisionRun& p) {
    Json j;
    j["relative"] = optionalNumber(p.relative);
    Json widths = Json::object();
    for (const auto& [measure, h] : p.halfWidths) widths[measure] = h;
    j["half_widths"] = std::move(widths);
    j["round"] = p.round;
    j["min_replications"] = p.minimum;
    j["max_replications"] = p.cap;
    j["rounds"] = p.rounds;
    j["met"] = p.met;
    return j;
}

Json lossesJson(const ExperimentResult& r, const LossTable& t) {
    Json rows = Json::array();
    for (const Loss& l : t.entries) {
        Json row;
        row["break"] = l.breakName;
        row["measure"] = r.measures[l.measure];
        row["scenario"] = r.scenarios[l.scenario];
        row["pairs"] = l.pairs;
        row["mean"] = optionalNumber(l.mean);
        row["ci"] = l.halfWidth ? Json::array({*l.mean - *l.halfWidth, *l.mean + *l.halfWidth}) : Json(nullptr);
        row["confidence"] = t.confidence;
        row["excludes_zero"] = l.excludesZero();
        rows.push_back(std::move(row));
    }
    return rows;
}

Json interactionsJson(const ExperimentResult& r, const LossTable& t) {
    Json rows = Json::array();
    for (const Interaction& in : t.interactions) {
        Json row;
        row["measure"] = r.measures[in.measure];
        row["sum_of_single_losses"] = optionalNumber(in.sumOfSingles);
        row["loss_of_all"] = optionalNumber(in.all);
        row["pairs"] = in.pairs;
        row["interaction"] = optionalNumber(in.mean);
        row["ci"] = in.halfWidth ? Json::array({*in.mean - *in.halfWidth, *in.mean + *in.halfWidth}) : Json(nullptr);
        row["confidence"] = t.confidence;
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- reading ----

[[noreturn]] void bad(const std::string& file, const std::string& what) {
    // The readers below use a value right after testing it, without an else branch, and so depend
    // on this never returning.
    throw ResultError(file + " is not an experiment result: " + what);
}

// Returns a reference into j, valid as long as the document lives. Testing before at() turns a
// missing key into a ResultError that names the file and the key instead of an exception of the
// JSON library.
const Json& field(const Json& j, const char* name, const std::string& file) {
    if (!j.is_object() || !j.contains(name)) bad(file, std::string("no \"") + name + "\"");
    return j.at(name);
}

std::string textField(const Json& j, const char* name, const std::string& file) {
    const Json& v = field(j, name, file);
    if (!v.is_string()) bad(file, std::string("\"") + name + "\" is no text");
    return v.get<std::string>();
}

// The key must be there even when it has no value. Callers reading a key that may be absent have
// to test contains first, as fromJson does for the rows' "until" and "warmup".
std::optional<double> optionalField(const Json& j, const char* name, const std::string& file) {
    const Json& v = field(j, name, file);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) bad(file, std::string("\"") + name + "\" is no number");
    return v.get<double>();
}

int intField(const Json& j, const char* name, const std::string& file) {
    const Json& v = field(j, name, file);
    // The range is tested as long long before the value is narrowed to int. An unsigned number too
    // large for long long turns negative and fails the lower bound. With both ends in
    // 1..1000000000, last - first + 1 cannot overflow either.
    if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > 1000000000)
        bad(file, std::string("\"") + name + "\" is no replication number");
    return v.get<int>();
}

// Keeps the order of the file, since rows and outcomes are matched to names by position. Empty
// lists and repeated names pass here; fromJson refuses them afterwards.
std::vector<std::string> textList(const Json& j, const char* name, const std::string& file) {
    const Json& v = field(j, name, file);
    if (!v.is_array()) bad(file, std::string("\"") + name + "\" is no list");
    std::vector<std::string> out;
    for (const Json& e : v) {
        if (!e.is_string()) bad(file, std::string("\"") + name + "\" holds something else than names");
        out.push_back(e.get<std::string>());
    }
    return out;
}

// The run length (or warm-up) of scenario s, and the one every scenario
// ran with when they agree.
std::optional<double> usedOf(const ExperimentResult& r, std::size_t s, bool warmup) {
    // With no entry for the scenario, what was asked for on the command stands in for what was
    // used.
    if (s >= r.used.size()) return warmup ? r.warmup : r.until;
    return warmup ? r.used[s].warmup : r.used[s].until;
}
// Scenarios with no known value are skipped: 60, none, 60 gives 60. Two that differ, such as 60
// and 80, give none, and then only the rows of the file tell what each scenario ran with.
std::optional<double> commonUsed(const ExperimentResult& r, bool warmup) {
    if (r.used.empty()) return warmup ? r.warmup : r.until;
    std::optional<double> common;
    for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
        const std::optional<double> v = usedOf(r, s, warmup);
        if (!v) continue;
        if (common && *common != *v) return std::nullopt;
        common = v;
    }
    return common;
}

std::string describeRange(const ExperimentResult& r) { return std::to_string(r.first) + "-" + std::to_string(r.last); }

}  // namespace

// A result without outcomes counts as complete, since no failure is found in it.
bool ExperimentResult::complete() const {
    for (const auto& s : outcomes)
        for (const Outcome& o : s)
            if (!o.ok) return false;
    return true;
}

// Failed outcomes must be skipped before their values are indexed: fromJson leaves those vectors
// empty. With 10 replications of which one failed, 9 samples are summarized. Both indices must be
// in range; they are not checked.
Summary summaryOf(const ExperimentResult& r, std::size_t scenario, std::size_t measure) {
    std::vector<double> samples;
    for (const Outcome& o : r.outcomes[scenario])
        if (o.ok) samples.push_back(o.values[measure]);
    return summarize(samples);
}

void addWarnings(std::vector<checks::Warning>& to, const std::vector<checks::Warning>& more) {
    // The search runs over the list as it grows, so a key repeated within `more` is also added
    // once, and the text met first is the one kept.
    for (const checks::Warning& w : more)
        if (std::none_of(to.begin(), to.end(), [&](const checks::Warning& held) { return held.key == w.key; }))
            to.push_back(w);
}

std::string digestOf(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    // Reading bytes as unsigned char matters: a signed char above 127 would be sign-extended and
    // flip the upper bits of the hash. The multiplication is meant to wrap modulo 2 to the 64th,
    // which unsigned arithmetic guarantees.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminator. Leading zeros are kept, so digests have one length
    // and can be compared as text.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Every text of j, keys too, as valid UTF-8: a name or a message of a
// model holding other bytes is written as the other outputs write it.
static Json validUtf8(const Json& j) {
    if (j.is_string()) return files::utf8Text(j.get_ref<const std::string&>());
    if (j.is_array()) {
        Json out = Json::array();
        for (const Json& e : j) out.push_back(validUtf8(e));
        return out;
    }
    if (!j.is_object()) return j;
    Json out = Json::object();
    for (const auto& [key, value] : j.items()) out[files::utf8Text(key)] = validUtf8(value);
    return out;
}

// A row for each measure and scenario: what it ran with, its summary and
// its samples (null for a failed replication).
static Json resultsJson(const ExperimentResult& r) {
    Json results = Json::array();
    for (std::size_t m = 0; m < r.measures.size(); ++m)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
            Json samples = Json::array();
            for (const Outcome& o : r.outcomes[s]) samples.push_back(o.ok ? Json(o.values[m]) : Json(nullptr));
            Json row;
            row["measure"] = r.measures[m];
            row["scenario"] = r.scenarios[s];
            row["until"] = optionalNumber(usedOf(r, s, false));
            row["warmup"] = optionalNumber(usedOf(r, s, true));
            row["summary"] = summaryJson(summaryOf(r, s, m));
            row["samples"] = std::move(samples);
            results.push_back(std::move(row));
        }
    return results;
}

// The failed replications with their errors, replication by replication.
static Json failuresJson(const ExperimentResult& r) {
    Json failures = Json::array();
    for (int i = 0; i < r.replications(); ++i)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
            const Outcome& o = r.outcomes[s][i];
            if (!o.ok)
                failures.push_back({{"scenario", r.scenarios[s]}, {"replication", r.first + i}, {"error", o.error}});
        }
    return failures;
}

// Every replication's check tallies, as readFindings takes them back.
static Json findingsJson(const ExperimentResult& r) {
    Json findings = Json::array();
    for (int i = 0; i < r.replications(); ++i)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s)
            for (const checks::Tally& t : r.outcomes[s][i].tallies)
                findings.push_back({{"scenario", r.scenarios[s]},
                                    {"replication", r.first + i},
                                    {"key", t.key},
                                    {"finding", static_cast<int>(t.finding)},
                                    {"name", t.name},
                                    {"sums", t.sums}});
    return findings;
}

std::string toJson(const ExperimentResult& r) {
    Json j;
    j["format"] = formatName;
    j["version"] = formatVersion;
    j["model"] = {{"file", r.modelFile}, {"digest", r.modelDigest}};
    j["seed"] = r.seed;
    // What the replications ran with, which the command may not have said.
    j["until"] = optionalNumber(commonUsed(r, false));
    j["warmup"] = optionalNumber(commonUsed(r, true));
    j["replications"] = {{"first", r.first}, {"last", r.last}};
    j["scenarios"] = r.scenarios;
    if (r.scenarioValues) j["scenario_values"] = scenarioValuesJson(r);
    j["measures"] = r.measures;
    if (!r.units.empty()) j["measure_units"] = r.units;
    j["complete"] = r.complete();
    j["results"] = resultsJson(r);
    if (!r.compareTo.empty()) j["comparison"] = comparisonJson(r);
    if (r.precision) j["precision"] = precisionJson(*r.precision);
    if (r.losses) {
        const LossTable t = lossesOf(r);
        j["loss_base"] = r.losses->base;
        j["losses"] = lossesJson(r, t);
        j["loss_interactions"] = interactionsJson(r, t);
    }
    if (r.warmupSeries) j["warmup_series"] = warmupSeriesJson(*r.warmupSeries);
    j["failures"] = failuresJson(r);
    if (Json findings = findingsJson(r); !findings.empty()) j["findings"] = std::move(findings);
    const std::vector<checks::Warning> all = allWarnings(r);
    if (!all.empty()) {
        Json warnings = Json::array();
        for (const checks::Warning& w : all) warnings.push_back({{"key", w.key}, {"text", w.text}});
        j["warnings"] = std::move(warnings);
    }
    return validUtf8(j).dump(2) + "\n";
}

namespace {

// Each replication's findings, back into its outcome.
void readFindings(const Json& findings, const std::string& file, ExperimentResult& r) {
    if (!findings.is_array()) bad(file, "\"findings\" is no list");
    for (const Json& f : findings) {
        const std::string scenario = textField(f, "scenario", file);
        const auto s = std::find(r.scenarios.begin(), r.scenarios.end(), scenario);
        const Json& rep = field(f, "replication", file);
        const Json& kind = field(f, "finding", file);
        const Json& sums = field(f, "sums", file);
        if (s == r.scenarios.end() || !rep.is_number_integer() || rep.get<long long>() < r.first ||
            rep.get<long long>() > r.last || !kind.is_number_integer() || kind.get<int>() < 1 || kind.get<int>() > 4 ||
            !sums.is_array())
            bad(file, "a finding names no scenario and replication of it, or no finding");
        checks::Tally t{
            textField(f, "key", file), static_cast<checks::Finding>(kind.get<int>()), textField(f, "name", file), {}};
        for (const Json& v : sums) {
            if (!v.is_number()) bad(file, "a finding's sum is no number");
            t.sums.push_back(v.get<double>());
        }
        r.outcomes[static_cast<std::size_t>(s - r.scenarios.begin())]
                  [static_cast<std::size_t>(rep.get<long long>() - r.first)]
                      .tallies.push_back(std::move(t));
    }
}

}  // namespace

namespace {

// The file's text as JSON, read under the stop signal and the budget.
Json parseResult(const std::string& text, const std::string& file) {
    Json j;
    // A stop signal ends the reading at once; a part whose values would
    // take more than the memory budget is refused while it is read.
    std::size_t read = 0;
    const auto watch = [&](int, Json::parse_event_t, Json&) {
        if (const int signal = files::stopSignal())
            throw files::Interrupted(signal, "interrupted while reading " + file + "; nothing was written");
        if (++read % 65536 == 0 && memoryWouldPassBudget(0))
            throw ResultError("cannot read " + file + ": its values take more than the memory budget of " +
                              formatBytes(memoryBudget()));
        return true;
    };
    try {
        j = Json::parse(text, watch);
    } catch (const Json::exception& e) {
        std::string what = e.what();
        if (what.starts_with("[json.exception.")) what.erase(0, what.find(']') + 2);
        bad(file, "not JSON (" + boundedText(what) + ")");
    }
    if (!j.is_object() || !j.contains("format") || j["format"] != formatName)
        bad(file, "no \"format\": \"kavrin experiment\"");
    if (!j.contains("version") || j["version"] != formatVersion) bad(file, "a version this program does not read");
    return j;
}

// The model, seed, run settings, replications and the names of the
// scenarios and measures, checked as an experiment checks them.
void readHeader(const Json& j, const std::string& file, ExperimentResult& r) {
    const Json& model = field(j, "model", file);
    r.modelFile = textField(model, "file", file);
    r.modelDigest = textField(model, "digest", file);
    const Json& seed = field(j, "seed", file);
    if (!seed.is_number_unsigned()) bad(file, "\"seed\" is no whole number");
    r.seed = seed.get<std::uint64_t>();
    r.until = optionalField(j, "until", file);
    r.warmup = optionalField(j, "warmup", file);
    const Json& reps = field(j, "replications", file);
    r.first = intField(reps, "first", file);
    r.last = intField(reps, "last", file);
    if (r.last < r.first) bad(file, "its replications run backwards");
    if (r.last - r.first >= maxReplications) bad(file, "more replications than an experiment may have");
    r.scenarios = textList(j, "scenarios", file);
    r.measures = textList(j, "measures", file);
    if (r.scenarios.empty()) bad(file, "no scenarios");
    // What an experiment refuses at its start: a name given twice.
    for (const auto* list : {&r.scenarios, &r.measures})
        for (std::size_t i = 0; i < list->size(); ++i)
            if (std::find(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(i), (*list)[i]) !=
                list->begin() + static_cast<std::ptrdiff_t>(i))
                bad(file, std::string(list == &r.scenarios ? "scenario" : "measure") + " '" + boundedText((*list)[i]) +
                              "' is named twice");
    if (r.measures.empty()) bad(file, "no measures");
    if (j.contains("measure_units")) {
        r.units = textList(j, "measure_units", file);
        if (r.units.size() != r.measures.size()) bad(file, "\"measure_units\" does not match its measures");
    }
    // And what it refuses in a name (an edited part could hold anything).
    for (const auto* list : {&r.scenarios, &r.measures})
        for (const std::string& name : *list) {
            const std::string what = list == &r.scenarios ? "a scenario" : "a measure";
            if (name.empty()) bad(file, what + " has no name");
            if (name.find('/') != std::string::npos)
                bad(file, what + " name '" + boundedText(files::terminalText(name)) + "' holds '/'");
            if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
                bad(file, what + " name '" + boundedText(files::terminalText(name)) +
                              "' holds a control character, which an experiment refuses");
        }
}

// The samples, one per replication of each measure and scenario.
void readSamples(const Json& j, const std::string& file, ExperimentResult& r) {
    const std::size_t n = static_cast<std::size_t>(r.replications());
    // The file's own sizes are checked against what it holds before any
    // room is made for them.
    const Json& results = field(j, "results", file);
    if (!results.is_array() || results.size() != r.measures.size() * r.scenarios.size())
        bad(file, "\"results\" does not hold one entry per measure and scenario");
    for (const Json& row : results) {
        const Json& samples = field(row, "samples", file);
        if (!samples.is_array() || samples.size() != n) bad(file, "a result does not hold one sample per replication");
    }
    r.outcomes.assign(r.scenarios.size(), std::vector<Outcome>(n));
    for (auto& s : r.outcomes)
        for (Outcome& o : s) {
            o.ok = true;
            o.values.assign(r.measures.size(), 0.0);
        }
    std::size_t k = 0;
    for (std::size_t m = 0; m < r.measures.size(); ++m)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s, ++k) {
            const Json& row = results[k];
            if (textField(row, "measure", file) != r.measures[m] || textField(row, "scenario", file) != r.scenarios[s])
                bad(file, "\"results\" are not in measure and scenario order");
            // Files written before each row said what it ran with have none.
            if (m == 0) {
                r.used.resize(r.scenarios.size());
                if (row.contains("until")) r.used[s].until = optionalField(row, "until", file);
                if (row.contains("warmup")) r.used[s].warmup = optionalField(row, "warmup", file);
            }
            const Json& samples = row["samples"];
            for (std::size_t i = 0; i < n; ++i) {
                if (samples[i].is_null()) {
                    r.outcomes[s][i].ok = false;
                } else if (samples[i].is_number()) {
                    r.outcomes[s][i].values[m] = samples[i].get<double>();
                } else {
                    bad(file, "a sample is no number");
                }
            }
        }
}

// The failed replications, and the comparison's base.
void readFailures(const Json& j, const std::string& file, ExperimentResult& r) {
    const Json& failures = field(j, "failures", file);
    if (!failures.is_array()) bad(file, "\"failures\" is no list");
    for (const Json& f : failures) {
        const std::string scenario = textField(f, "scenario", file);
        const auto it = std::find(r.scenarios.begin(), r.scenarios.end(), scenario);
        const int rep = intField(f, "replication", file);
        if (it == r.scenarios.end() || rep < r.first || rep > r.last) bad(file, "a failure of no replication it holds");
        Outcome& o =
            r.outcomes[static_cast<std::size_t>(it - r.scenarios.begin())][static_cast<std::size_t>(rep - r.first)];
        o.ok = false;
        o.error = textField(f, "error", file);
    }
    for (auto& s : r.outcomes)
        for (Outcome& o : s)
            if (!o.ok) o.values.clear();
    if (j.contains("comparison")) {
        r.compareTo = textField(field(j, "comparison", file), "base", file);
        if (std::find(r.scenarios.begin(), r.scenarios.end(), r.compareTo) == r.scenarios.end())
            bad(file, "its comparison's base is none of its scenarios");
    }
}

void readScenarioValues(const Json& values, const std::string& file, ExperimentResult& r) {
    if (!values.is_object()) bad(file, "\"scenario_values\" is no object");
    std::vector<std::vector<Setting>> all(r.scenarios.size());
    for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
        if (!values.contains(r.scenarios[s]))
            bad(file, "\"scenario_values\" has no entry for scenario '" + boundedText(r.scenarios[s]) + "'");
        const Json& one = values[r.scenarios[s]];
        if (!one.is_object()) bad(file, "the values of scenario '" + boundedText(r.scenarios[s]) + "' are no object");
        for (const auto& [name, v] : one.items()) {
            if (v.is_number())
                all[s].push_back({name, v.get<double>()});
            else if (v.is_string())
                all[s].push_back({name, v.get<std::string>()});
            else
                bad(file, "a scenario value is neither a number nor a text");
        }
    }
    if (values.size() != r.scenarios.size()) bad(file, "\"scenario_values\" names a scenario it does not hold");
    r.scenarioValues = std::move(all);
}

void readWarmupSeries(const Json& w, const std::string& file, ExperimentResult& r) {
    const std::size_t n = static_cast<std::size_t>(r.replications());
    WarmupSeries series;
    series.scenario = textField(w, "scenario", file);
    if (std::find(r.scenarios.begin(), r.scenarios.end(), series.scenario) == r.scenarios.end())
        bad(file, "its warm-up series is of none of its scenarios");
    const std::optional<double> length = optionalField(w, "length", file), warmup = optionalField(w, "warmup", file);
    if (!length || !warmup) bad(file, "its warm-up series has no run length or warm-up");
    series.length = *length;
    series.warmup = *warmup;
    const Json& periods = field(w, "periods", file);
    if (!periods.is_number_integer() || periods.get<long long>() < 1 || periods.get<long long>() > 1000000)
        bad(file, "its warm-up series has no count of periods from 1 to 1000000");
    series.periods = periods.get<int>();
    if (w.contains("window")) {
        const Json& window = w["window"];
        if (!window.is_number_integer() || window.get<long long>() < 0 || window.get<long long>() >= series.periods)
            bad(file, "its warm-up series has no moving-average window from 0 to below its periods");
        series.window = window.get<int>();
    }
    const Json& values = field(w, "values", file);
    if (!values.is_array() || values.size() != n)
        bad(file, "its warm-up series does not hold one entry per replication");
    for (const Json& rep : values) {
        if (!rep.is_array() || rep.size() != static_cast<std::size_t>(series.periods))
            bad(file, "its warm-up series does not hold one entry per period");
        for (const Json& period : rep) {
            if (!period.is_array() || period.size() != r.measures.size())
                bad(file, "its warm-up series does not hold one value per measure");
            for (const Json& v : period)
                if (!v.is_number()) bad(file, "a value of its warm-up series is no number");
        }
    }
    series.values = values.get<std::vector<std::vector<std::vector<double>>>>();
    r.warmupSeries = std::move(series);
}

void readWarnings(const Json& warnings, const std::string& file, ExperimentResult& r) {
    if (!warnings.is_array()) bad(file, "\"warnings\" is no list");
    std::vector<checks::Warning> list;
    for (const Json& w : warnings) {
        checks::Warning one{textField(w, "key", file), textField(w, "text", file)};
        // Those of the findings are judged again from the outcomes.
        if (!isFindingKey(r, one.key)) list.push_back(std::move(one));
    }
    addWarnings(r.warnings, list);
}

void readLosses(const Json& j, const std::string& file, ExperimentResult& r) {
    LossStudy study;
    study.base = textField(j, "loss_base", file);
    const Json& losses = field(j, "losses", file);
    if (!losses.is_array()) bad(file, "\"losses\" is no list");
    for (const Json& l : losses) {
        const std::string scenario = textField(l, "scenario", file), name = textField(l, "break", file);
        if (study.holds(scenario)) continue;
        study.scenarios.push_back({scenario, name == kAllBreaks ? std::string() : name});
    }
    const auto known = [&](const std::string& s) {
        return std::find(r.scenarios.begin(), r.scenarios.end(), s) != r.scenarios.end();
    };
    bool whole = known(study.base);
    for (const LossScenario& l : study.scenarios) whole = whole && known(l.scenario);
    if (!whole) bad(file, "its losses name a scenario it does not have");
    r.losses = std::move(study);
}

void readPrecision(const Json& p, const std::string& file, ExperimentResult& r) {
    PrecisionRun run;
    run.relative = optionalField(p, "relative", file);
    const Json& widths = field(p, "half_widths", file);
    if (!widths.is_object()) bad(file, "\"half_widths\" is no object");
    for (const auto& [measure, h] : widths.items()) {
        if (!h.is_number()) bad(file, "a half-width is no number");
        run.halfWidths.emplace_back(measure, h.get<double>());
    }
    run.round = intField(p, "round", file);
    // Files written before the first round had a size of its own.
    run.minimum = p.contains("min_replications") ? intField(p, "min_replications", file) : run.round;
    run.cap = intField(p, "max_replications", file);
    run.rounds = intField(p, "rounds", file);
    const Json& met = field(p, "met", file);
    if (!met.is_boolean()) bad(file, "\"met\" is no truth value");
    run.met = met.get<bool>();
    r.precision = std::move(run);
}

}  // namespace

ExperimentResult fromJson(const std::string& text, const std::string& file) {
    const Json j = parseResult(text, file);
    ExperimentResult r;
    readHeader(j, file, r);
    readSamples(j, file, r);
    readFailures(j, file, r);
    if (j.contains("scenario_values")) readScenarioValues(j["scenario_values"], file, r);
    if (j.contains("warmup_series")) readWarmupSeries(j["warmup_series"], file, r);
    if (j.contains("findings")) readFindings(j["findings"], file, r);
    if (j.contains("warnings")) readWarnings(j["warnings"], file, r);
    if (j.contains("loss_base")) readLosses(j, file, r);
    if (j.contains("precision")) readPrecision(j["precision"], file, r);
    return r;
}

std::string toCsv(const ExperimentResult& r) {
    std::string out = "measure,scenario,mean,sd,ci_low,ci_high,replications,failed,until,warmup,seed";
    std::optional<Comparison> c;
    if (!r.compareTo.empty()) c = compare(r, r.compareTo);
    std::optional<LossTable> losses;
    if (r.losses) losses = lossesOf(r);
    if (c || losses)
        out += ",compared_to,difference,difference_low,difference_high,difference_confidence,excludes_zero";
    out += "\n";
    for (std::size_t m = 0; m < r.measures.size(); ++m)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
            const Summary sum = summaryOf(r, s, m);
            std::optional<double> low, high;
            if (sum.halfWidth) low = *sum.mean - *sum.halfWidth, high = *sum.mean + *sum.halfWidth;
            out += csvText(r.measures[m]) + "," + csvText(r.scenarios[s]) + "," + csvNumber(sum.mean) + "," +
                   csvNumber(sum.sd) + "," + csvNumber(low) + "," + csvNumber(high) + "," + std::to_string(sum.count) +
                   "," + std::to_string(failedCount(r, s)) + "," + csvNumber(usedOf(r, s, false)) + "," +
                   csvNumber(usedOf(r, s, true)) + "," + std::to_string(r.seed);
            // A scenario --losses added holds its loss, one compared its
            // difference; the base and the others leave the columns empty.
            const auto columns = [&](const std::string& base, const std::optional<double>& mean,
                                     const std::optional<double>& half, double confidence, bool excludes) {
                std::optional<double> dl, dh;
                if (half) dl = *mean - *half, dh = *mean + *half;
                out += "," + csvText(base) + "," + csvNumber(mean) + "," + csvNumber(dl) + "," + csvNumber(dh) + "," +
                       csvNumber(confidence) + "," + (half ? (excludes ? "yes" : "no") : "");
            };
            bool filled = false;
            if (losses)
                for (const Loss& l : losses->entries)
                    if (!filled && l.measure == m && l.scenario == s) {
                        columns(r.losses->base, l.mean, l.halfWidth, losses->confidence, l.excludesZero());
                        filled = true;
                    }
            if (c)
                for (const Difference& d : c->differences)
                    if (!filled && d.measure == m && d.scenario == s) {
                        columns(r.compareTo, d.mean, d.halfWidth, c->confidence, d.excludesZero());
                        filled = true;
                    }
            if ((c || losses) && !filled) out += ",,,,,,";
            out += "\n";
        }
    return out;
}

namespace {

using Row = std::vector<std::string>;

// A paired difference's cells: its mean, its interval and where the
// interval lies against 0 ("-" for both without a half-width).
struct IntervalCells {
    std::string mean, interval = "-", verdict = "-";
};
template <class Paired>
IntervalCells intervalCells(const Paired& p) {
    const files::IntervalText t = files::intervalText(p.mean, p.halfWidth);
    IntervalCells c{t.mean};
    if (p.halfWidth) {
        c.interval = t.low + " .. " + t.high;
        c.verdict = p.excludesZero() ? (*p.mean > 0 ? "above 0" : "below 0") : "holds 0";
    }
    return c;
}

std::string table(const std::vector<Row>& rows) {
    // The first row sets the number of columns, so there must be one, and no later row may be
    // longer. Widths are counted in bytes.
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::string out;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the widest cell and two blanks more: "mean" in a column 8 wide gets 6. The
            // last column is not padded, which leaves no blanks at the line ends.
            if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

std::string comparisonText(const ExperimentResult& r) {
    const Comparison c = compare(r, r.compareTo);
    std::string out = "\npaired differences to " + files::terminalText(r.compareTo) +
                      " (the same random numbers in each replication)";
    if (c.comparisons > 1)
        out += "\nBonferroni: each interval at " + files::confidenceText(c.confidence) + ", so that the " +
               std::to_string(c.comparisons) + " comparisons of a measure hold together at " +
               files::confidenceText(0.95);
    out += "\n";
    std::vector<Row> rows{
        {"measure", "scenario", "difference", files::confidenceText(c.confidence) + " interval", "pairs", "interval"}};
    for (const Difference& d : c.differences) {
        const IntervalCells t = intervalCells(d);
        rows.push_back({files::terminalText(measureLabel(r, d.measure)), files::terminalText(r.scenarios[d.scenario]),
                        t.mean, t.interval, std::to_string(d.pairs), t.verdict});
    }
    return out + table(rows);
}

std::string lossText(const ExperimentResult& r) {
    const LossTable t = lossesOf(r);
    std::string out = "\nloss by cause: each break switched off in " + files::terminalText(r.losses->base) +
                      ", the same random numbers in each replication; the loss is without it - " +
                      files::terminalText(r.losses->base);
    if (t.losses > 1)
        out += "\nBonferroni: each interval at " + files::confidenceText(t.confidence) + ", so that the " +
               std::to_string(t.losses) + " losses of a measure hold together at " + files::confidenceText(0.95);
    out += "\n";
    std::vector<Row> rows{
        {"measure", "break", "loss", files::confidenceText(t.confidence) + " interval", "pairs", "interval"}};
    for (const Loss& l : t.entries) {
        const IntervalCells x = intervalCells(l);
        rows.push_back({files::terminalText(measureLabel(r, l.measure)), files::terminalText(l.breakName), x.mean,
                        x.interval, std::to_string(l.pairs), x.verdict});
    }
    out += table(rows);
    if (t.interactions.empty()) return out;
    out += "\nthe loss of all beside the sum of the single losses (interaction: all - sum, paired)\n";
    std::vector<Row> more{{"measure", "sum of single losses", "loss of all", "interaction",
                           files::confidenceText(t.confidence) + " interval"}};
    for (const Interaction& in : t.interactions) {
        const files::IntervalText x = files::intervalText(in.mean, in.halfWidth);
        more.push_back({files::terminalText(measureLabel(r, in.measure)), display(in.sumOfSingles), display(in.all),
                        x.mean, in.halfWidth ? x.low + " .. " + x.high : "-"});
    }
    return out + table(more);
}

}  // namespace

std::string measureLabel(const ExperimentResult& r, std::size_t m) {
    if (m >= r.units.size() || r.units[m].empty()) return r.measures[m];
    return r.measures[m] + " (" + r.units[m] + ")";
}

std::string summaryText(const ExperimentResult& r) {
    std::vector<Row> rows{
        {"measure", "scenario", "mean", "sd", files::confidenceText(0.95) + " confidence interval", "replications"}};
    for (std::size_t m = 0; m < r.measures.size(); ++m)
        for (std::size_t s = 0; s < r.scenarios.size(); ++s) {
            const Summary sum = summaryOf(r, s, m);
            const files::IntervalText t = files::intervalText(sum.mean, sum.halfWidth);
            std::string ci = "-";
            if (sum.halfWidth)
                ci = t.low + " .. " + t.high;
            else if (sum.beyondRange)
                ci = "beyond range";
            std::string n = std::to_string(sum.count);
            if (sum.count < r.replications()) n += " of " + std::to_string(r.replications()) + ", incomplete";
            rows.push_back({files::terminalText(measureLabel(r, m)), files::terminalText(r.scenarios[s]), t.mean,
                            !sum.sd && sum.beyondRange ? "beyond range" : display(sum.sd), ci, n});
        }
    std::string out;
    if (const auto& p = r.precision) {
        out = "replications by precision: " + std::to_string(r.replications()) + " of each scenario in " +
              std::to_string(p->rounds) + (p->rounds == 1 ? " round" : " rounds") +
              (p->minimum > p->round && p->rounds > 1
                   ? " (the first of " + std::to_string(p->minimum) + ", then of " + std::to_string(p->round) + ")"
                   : " of " + std::to_string(p->rounds == 1 ? p->minimum : p->round));
        out += p->met ? ", every interval as tight as asked\n"
                      : ", the cap of " + std::to_string(p->cap) +
                            " replications reached before every interval was as tight as asked\n";
    }
    out += table(rows);
    if (!r.compareTo.empty()) out += comparisonText(r);
    if (r.losses) out += lossText(r);
    return out;
}

namespace {

using Part = std::pair<std::string, ExperimentResult>;

[[noreturn]] void refuse(const std::string& name, const std::string& firstName, const std::string& what) {
    throw ResultError("cannot merge " + name + " with " + firstName + ": " + what);
}

std::vector<std::string> lossScenarios(const ExperimentResult& x) {
    std::vector<std::string> s;
    if (x.losses) {
        s.push_back(x.losses->base);
        for (const LossScenario& l : x.losses->scenarios) s.push_back(l.scenario + "/" + l.breakName);
    }
    return s;
}

// A part joins the first only if it is a run of the same model and plan.
void checkSameRun(const Part& part, const Part& first) {
    const auto& [name, r] = part;
    const ExperimentResult& base = first.second;
    const auto no = [&](const std::string& what) { refuse(name, first.first, what); };
    // The same text is the same model, whatever its file was called.
    if (r.modelDigest != base.modelDigest)
        no("they are results of different models (" + r.modelFile + " " + r.modelDigest + ", " + base.modelFile + " " +
           base.modelDigest + ")");
    if (r.seed != base.seed)
        no("they ran with different seeds (" + std::to_string(r.seed) + ", " + std::to_string(base.seed) + ")");
    if (r.until != base.until || r.warmup != base.warmup) no("they ran with a different --until or --warmup");
    if (r.scenarios != base.scenarios) no("they have different scenarios");
    if (r.measures != base.measures) no("they have different measures");
    if (lossScenarios(r) != lossScenarios(base)) no("one ran with --losses and the other not, or with another base");
}

// A scenario none of whose replications completed in one part takes
// what it ran with from another; two that say differently do not join.
void joinUsed(ExperimentResult& out, const Part& part, const std::string& firstName) {
    const auto& [name, r] = part;
    for (std::size_t s = 0; s < r.used.size() && s < out.used.size(); ++s) {
        const auto differ = [](const std::optional<double>& a, const std::optional<double>& b) {
            return a && b && *a != *b;
        };
        if (differ(r.used[s].until, out.used[s].until) || differ(r.used[s].warmup, out.used[s].warmup))
            refuse(name, firstName, "scenario '" + out.scenarios[s] + "' ran with another run length or warm-up");
        if (!out.used[s].until) out.used[s] = r.used[s];
    }
}

// The merge keeps a warm-up series only if every part has one of the same study.
void joinWarmupSeries(ExperimentResult& out, const Part& part, const Part& first) {
    const auto& [name, r] = part;
    const ExperimentResult& base = first.second;
    const auto sameStudy = [](const WarmupSeries& a, const WarmupSeries& b) {
        return a.scenario == b.scenario && a.length == b.length && a.warmup == b.warmup && a.periods == b.periods &&
               a.window == b.window;
    };
    if (!r.warmupSeries) out.warmupSeries.reset();
    if (r.warmupSeries && base.warmupSeries && !sameStudy(*r.warmupSeries, *base.warmupSeries))
        refuse(name, first.first, "their warm-up series are of other scenarios, run lengths, periods or windows");
}

// The part's replications after those of out, which they must follow
// without a gap or an overlap.
void append(ExperimentResult& out, const Part& part) {
    const auto& [name, r] = part;
    if (r.first <= out.last)
        throw ResultError("cannot merge " + name + ": its replications " + describeRange(r) + " overlap replications " +
                          describeRange(out) + " of the others");
    if (r.first > out.last + 1)
        throw ResultError("cannot merge " + name + ": replications " + std::to_string(out.last + 1) + "-" +
                          std::to_string(r.first - 1) + " are missing before its " + describeRange(r));
    for (std::size_t s = 0; s < out.scenarios.size(); ++s)
        out.outcomes[s].insert(out.outcomes[s].end(), r.outcomes[s].begin(), r.outcomes[s].end());
    addWarnings(out.warnings, r.warnings);
    if (out.warmupSeries)
        out.warmupSeries->values.insert(out.warmupSeries->values.end(), r.warmupSeries->values.begin(),
                                        r.warmupSeries->values.end());
    out.last = r.last;
}

}  // namespace

ExperimentResult merge(const std::vector<std::pair<std::string, ExperimentResult>>& parts) {
    if (parts.empty()) throw ResultError("no parts to merge");
    std::vector<const Part*> sorted;
    for (const auto& p : parts) sorted.push_back(&p);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->second.first < b->second.first; });

    const Part& first = *sorted.front();
    for (const Part* p : sorted) checkSameRun(*p, first);
    ExperimentResult out = first.second;
    out.used.resize(out.scenarios.size());
    for (const Part* p : sorted) joinUsed(out, *p, first.first);
    for (const Part* p : sorted)
        if (!out.scenarioValues) out.scenarioValues = p->second.scenarioValues;
    for (const Part* p : sorted) joinWarmupSeries(out, *p, first);
    for (std::size_t i = 1; i < sorted.size(); ++i) append(out, *sorted[i]);
    return out;
}

}  // namespace kavrin::experiment
