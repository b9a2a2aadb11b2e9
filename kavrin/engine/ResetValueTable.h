// What each trigger gave in the last reset, by code id and first value's
// id: open addressing, as a reset notes a value on every trigger call.
// An entry moves when the table grows; readers hold one only after the
// reset (ResetValues.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "kavrin/engine/Engine.h"

namespace kavrin::detail {

class ResetValueTable {
public:
    // The entry of (codeId, firstId), made empty (count 0) when new.
    ResetValues& note(std::uint64_t codeId, std::uint64_t firstId) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& s = slots_[indexOf(codeId, firstId)];
        if (!s.taken) {
            s = Slot{codeId, firstId, true, {}};
            ++used_;
        }
        return s.values;
    }
    const ResetValues* find(std::uint64_t codeId, std::uint64_t firstId) const {
        if (slots_.empty()) return nullptr;
        const Slot& s = slots_[indexOf(codeId, firstId)];
        return s.taken ? &s.values : nullptr;
    }
    void clear() {
        std::vector<Slot>().swap(slots_);
        used_ = 0;
    }

private:
    struct Slot {
        std::uint64_t codeId = 0, firstId = 0;
        bool taken = false;
        ResetValues values;
    };
    // Its slot, or the empty one where it would go.
    std::size_t indexOf(std::uint64_t codeId, std::uint64_t firstId) const {
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t h = (codeId * 0x9E3779B97F4A7C15ull ^ firstId) * 0xBF58476D1CE4E5B9ull;
        for (std::size_t i = static_cast<std::size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.taken || (s.codeId == codeId && s.firstId == firstId)) return i;
        }
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.taken) slots_[indexOf(s.codeId, s.firstId)] = s;
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace kavrin::detail
