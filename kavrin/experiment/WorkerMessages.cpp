/*
 * Turns outcomes, probes and period series into flat byte strings and back. A Writer appends
 * counts and doubles in the machine's own byte order, and puts a count in front of texts and
 * lists; a Reader walks the same bytes with a position that only moves forward. Nothing in the
 * bytes names a field, so each read function must take the fields in exactly the order its write
 * function put them, and a field added to one must be added to the other. The read functions
 * finish with end(), which turns down bytes left over.
 */
#include "kavrin/experiment/WorkerMessages.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kavrin::experiment {

namespace {

class Writer {
public:
    void count(std::uint64_t n) { raw(&n, sizeof n); }
    void number(double v) { raw(&v, sizeof v); }
    void text(const std::string& s) {
        count(s.size());
        bytes_ += s;
    }
    void numbers(const std::vector<double>& list) {
        count(list.size());
        for (double v : list) number(v);
    }
    void texts(const std::vector<std::string>& list) {
        count(list.size());
        for (const std::string& s : list) text(s);
    }
    // Moves the bytes out, so it is the last call on a Writer.
    std::string take() { return std::move(bytes_); }

private:
    void raw(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
    std::string bytes_;
};

// Keeps a reference to the bytes, so the message must outlive it. at_ never passes the end of the
// bytes, which keeps the subtractions in length() and raw() from wrapping.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t count() {
        std::uint64_t n = 0;
        raw(&n, sizeof n);
        return n;
    }
    double number() {
        double v = 0;
        raw(&v, sizeof v);
        return v;
    }
    std::string text() {
        const std::uint64_t n = length(1);
        std::string s = bytes_.substr(at_, n);
        at_ += n;
        return s;
    }
    std::vector<double> numbers() {
        std::vector<double> list(length(sizeof(double)));
        for (double& v : list) v = number();
        return list;
    }
    std::vector<std::string> texts() {
        // Each text takes at least its own 8-byte count, so a false count is turned down before
        // the list is allocated.
        std::vector<std::string> list(length(sizeof(std::uint64_t)));
        for (std::string& s : list) s = text();
        return list;
    }
    void end() const {
        if (at_ != bytes_.size()) throw std::runtime_error("a message longer than it says");
    }

private:
    // A count of items of at least `each` bytes that the rest can hold.
    std::uint64_t length(std::size_t each) {
        const std::uint64_t n = count();
        // Dividing rather than multiplying keeps a huge n from overflowing: with 20 bytes left and
        // each = 8, at most 2 items pass.
        if (n > (bytes_.size() - at_) / each) throw std::runtime_error("a message cut short");
        return n;
    }
    void raw(void* p, std::size_t n) {
        if (bytes_.size() - at_ < n) throw std::runtime_error("a message cut short");
        // Copied out, as the value may lie at any alignment after a text.
        std::memcpy(p, bytes_.data() + at_, n);
        at_ += n;
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
};

void writeWarnings(Writer& w, const std::vector<checks::Warning>& warnings) {
    w.count(warnings.size());
    for (const checks::Warning& one : warnings) {
        w.text(one.key);
        w.text(one.text);
    }
}

}  // namespace

std::string outcomeMessage(const Outcome& o, const std::vector<checks::Warning>& warnings) {
    Writer w;
    writeWarnings(w, warnings);
    w.count(o.ok ? 1 : 0);
    w.numbers(o.values);
    w.number(o.until);
    w.number(o.warmup);
    w.text(o.error);
    w.count(o.tallies.size());
    for (const checks::Tally& t : o.tallies) {
        w.text(t.key);
        w.count(static_cast<std::uint64_t>(t.finding));
        w.text(t.name);
        w.numbers(t.sums);
    }
    return w.take();
}

Outcome readOutcome(const std::string& message, std::size_t measures, std::vector<checks::Warning>& warnings) {
    Reader r(message);
    // Held apart until the whole message has read, so a throw leaves the caller's warnings as they
    // were.
    std::vector<checks::Warning> found;
    // This count is not checked against the bytes left: one too large ends in a throw, as each
    // pass reads at least the 16 bytes of two text counts.
    for (std::uint64_t n = r.count(); n > 0; --n) {
        std::string key = r.text();
        found.push_back({std::move(key), r.text()});
    }
    Outcome o;
    o.ok = r.count() == 1;
    o.values = r.numbers();
    o.until = r.number();
    o.warmup = r.number();
    o.error = r.text();
    for (std::uint64_t n = r.count(); n > 0; --n) {
        checks::Tally t;
        t.key = r.text();
        t.finding = static_cast<checks::Finding>(r.count());
        t.name = r.text();
        t.sums = r.numbers();
        o.tallies.push_back(std::move(t));
    }
    r.end();
    // A failed outcome may hold any number of values.
    if (o.ok && o.values.size() != measures) throw std::runtime_error("another count of measures");
    warnings.insert(warnings.end(), found.begin(), found.end());
    return o;
}

std::string probeMessage(const Probe& p) {
    Writer w;
    w.text(p.error);
    const Declarations& d = p.declarations;
    w.count(d.present ? 1 : 0);
    // The number follows even without a warm-up, as 0, so the layout is the same either way and
    // only the flag tells none from a warm-up of 0.
    w.count(d.warmup ? 1 : 0);
    w.number(d.warmup.value_or(0));
    w.texts(d.measures);
    w.texts(d.scenarios);
    w.count(d.settings.size());
    for (const std::vector<Setting>& list : d.settings) {
        w.count(list.size());
        for (const Setting& s : list) {
            w.text(s.name);
            const double* v = std::get_if<double>(&s.value);
            // The kind goes ahead of the value: 0 for a number, 1 for a text.
            w.count(v ? 0 : 1);
            if (v)
                w.number(*v);
            else
                w.text(std::get<std::string>(s.value));
        }
    }
    w.number(p.length);
    w.number(p.warmup);
    w.texts(p.breaks);
    w.texts(d.units);
    return w.take();
}

Probe readProbe(const std::string& message) {
    Reader r(message);
    Probe p;
    p.error = r.text();
    Declarations& d = p.declarations;
    d.present = r.count() == 1;
    const bool warmup = r.count() == 1;
    const double value = r.number();
    if (warmup) d.warmup = value;
    d.measures = r.texts();
    d.scenarios = r.texts();
    for (std::uint64_t n = r.count(); n > 0; --n) {
        std::vector<Setting> list;
        for (std::uint64_t k = r.count(); k > 0; --k) {
            std::string name = r.text();
            if (r.count() == 0)
                list.push_back({std::move(name), r.number()});
            else
                list.push_back({std::move(name), r.text()});
        }
        d.settings.push_back(std::move(list));
    }
    p.length = r.number();
    p.warmup = r.number();
    p.breaks = r.texts();
    d.units = r.texts();
    r.end();
    return p;
}

std::string periodsMessage(const PeriodOutcome& o) {
    Writer w;
    w.count(o.ok ? 1 : 0);
    w.text(o.error);
    // Each period carries its own count, so periods may differ in length.
    w.count(o.values.size());
    for (const std::vector<double>& period : o.values) w.numbers(period);
    return w.take();
}

PeriodOutcome readPeriods(const std::string& message) {
    Reader r(message);
    PeriodOutcome o;
    o.ok = r.count() == 1;
    o.error = r.text();
    for (std::uint64_t n = r.count(); n > 0; --n) o.values.push_back(r.numbers());
    r.end();
    return o;
}

}  // namespace kavrin::experiment
