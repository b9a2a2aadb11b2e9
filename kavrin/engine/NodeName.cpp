/*
 * Keeps one heap record for each distinct non-empty name in a process-wide hash set and hands out
 * counted pointers to it. intern finds or makes the record and adds a reference; the header's drop
 * takes references away and calls forget at zero, which unlinks and frees the record. Equal names
 * therefore share one address, which is what lets two handles be compared by pointer.
 */
#include "kavrin/engine/NodeName.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>

namespace kavrin::detail {

namespace {

std::string_view textOf(const NodeName::Rep* r) { return std::string_view(r->text(), r->size); }

// Both overloads hash the same characters, so a search by plain text reaches the stored record
// without building one.
struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    std::size_t operator()(const NodeName::Rep* r) const { return (*this)(textOf(r)); }
};

struct Equal {
    using is_transparent = void;
    static std::string_view of(std::string_view s) { return s; }
    static std::string_view of(const NodeName::Rep* r) { return textOf(r); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return of(a) == of(b);
    }
};

using Table = std::unordered_set<NodeName::Rep*, Hash, Equal>;

// Never destroyed: nodes live to the end of the process, past static
// destructors.
Table& table() {
    static Table* t = new Table;
    return *t;
}

}  // namespace

NodeName::Rep* NodeName::intern(std::string_view text) {
    if (text.empty()) return nullptr;
    Table& t = table();
    if (auto it = t.find(text); it != t.end()) {
        ++(*it)->refs;
        return *it;
    }
    // The header keeps the length in 32 bits, so a longer text is refused rather than cut.
    if (text.size() > UINT32_MAX) throw std::bad_alloc();
    auto* r = static_cast<Rep*>(std::malloc(sizeof(Rep) + text.size() + 1));
    if (!r) throw std::bad_alloc();
    r->refs = 1;
    r->size = static_cast<std::uint32_t>(text.size());
    std::memcpy(r->text(), text.data(), text.size());
    r->text()[text.size()] = '\0';
    try {
        t.insert(r);
    } catch (...) {
        std::free(r);
        throw;
    }
    return r;
}

void NodeName::forget(Rep* r) {
    // Erase comes before free, as the set hashes and compares the text inside the record.
    table().erase(r);
    std::free(r);
}

std::size_t NodeName::distinctCount() { return table().size(); }

}  // namespace kavrin::detail
