#include "breaks/BreakDownTime.h"

#include <new>

// A free list of spent records: making and deleting one is a pointer swap,
// where the general allocator took a good share of the assembly. The list
// never holds more than the most records alive at once, about one member's
// plan, as the assembly deletes every record once written. Under
// AddressSanitizer every record goes to the general allocator, so misuse
// of a deleted record is still found.
namespace {
constexpr bool kRecycle = !OSTRELLE_ADDRESS_SANITIZER;
struct SpareRecord {
    SpareRecord* next;
};
static_assert(sizeof(SpareRecord) <= sizeof(BreakDownTime) && alignof(SpareRecord) <= alignof(BreakDownTime));
SpareRecord* g_spare = nullptr;  // the module runs on the host's one thread
}  // namespace

void* BreakDownTime::operator new(std::size_t size) {
    if (kRecycle && size == sizeof(BreakDownTime) && g_spare) {
        SpareRecord* r = g_spare;
        g_spare = r->next;
        return r;
    }
    return ::operator new(size);
}

void BreakDownTime::operator delete(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (kRecycle && size == sizeof(BreakDownTime)) {
        g_spare = new (p) SpareRecord{g_spare};
        return;
    }
    ::operator delete(p);
}

void BreakDownTime::releaseSpare() noexcept {
    while (g_spare) {
        SpareRecord* r = g_spare;
        g_spare = r->next;
        ::operator delete(r);
    }
}
