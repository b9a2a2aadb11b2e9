#include "breaks/RecordPool.h"

#include <new>

namespace {
constexpr bool kRecycle = !OSTRELLE_ADDRESS_SANITIZER;
}

void RecordReturn::operator()(BreakDownTime* record) const noexcept {
    if (record && record->pool)
        record->pool->give(record);
    else
        delete record;
}

RecordPool::~RecordPool() {
    while (spare_) {
        Spare* s = spare_;
        spare_ = s->next;
        ::operator delete(s);
    }
}

BreakDownTimePtr RecordPool::make(double startTime, double endTime, int breakRank) {
    void* place;
    if (kRecycle && spare_) {
        place = spare_;
        spare_ = spare_->next;
    } else {
        place = ::operator new(sizeof(BreakDownTime));
    }
    auto* record = new (place) BreakDownTime(startTime, endTime, breakRank);
    record->pool = this;
    return BreakDownTimePtr(record);
}

void RecordPool::give(BreakDownTime* record) noexcept {
    if (!record) return;
    record->~BreakDownTime();
    if (kRecycle)
        spare_ = new (record) Spare{spare_};
    else
        ::operator delete(record);
}
