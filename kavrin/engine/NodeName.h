// A node's name: a handle of one pointer to an interned, reference-counted
// text. A model repeats a few names over and over (every object made from a
// class has its class's variable names, every list entry its member's name),
// so each distinct name is stored once, however many nodes carry it, and a
// node stays one cache line.
//
// The empty name is the null handle. The text is NUL-terminated and stays
// where it is for as long as a node carries the name. Not thread-safe: the
// engine runs on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/Export.h"

namespace kavrin::detail {

class NodeName {
public:
    NodeName() = default;
    explicit NodeName(std::string_view text) : rep_(intern(text)) {}
    NodeName(const NodeName& other) : rep_(other.rep_) {
        if (rep_) ++rep_->refs;
    }
    NodeName& operator=(const NodeName& other) {
        if (other.rep_) ++other.rep_->refs;
        drop(rep_);
        rep_ = other.rep_;
        return *this;
    }
    NodeName& operator=(std::string_view text) {
        Rep* r = intern(text);
        drop(rep_);
        rep_ = r;
        return *this;
    }
    ~NodeName() { drop(rep_); }

    std::string_view view() const { return rep_ ? std::string_view(rep_->text(), rep_->size) : std::string_view(); }
    operator std::string_view() const { return view(); }
    const char* c_str() const { return rep_ ? rep_->text() : ""; }
    bool empty() const { return !rep_; }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const NodeName& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const NodeName& a, const NodeName& b) { return a.rep_ == b.rep_; }  // interned

    // Distinct names held now (tests).
    KAVRIN_VISIBLE static std::size_t distinctCount();

    // The text's size bytes and a NUL follow the header.
    struct Rep {
        std::uint64_t refs;
        std::uint32_t size;
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
        char* text() { return reinterpret_cast<char*>(this + 1); }
    };

private:
    // The interned text of a non-empty name with one more reference, or null.
    static Rep* intern(std::string_view text);
    static void drop(Rep* r) {
        if (r && --r->refs == 0) forget(r);
    }
    static void forget(Rep* r);

    Rep* rep_ = nullptr;
};

}  // namespace kavrin::detail
