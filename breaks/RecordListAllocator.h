// The allocator of the record lists: small lists from the general heap as
// any vector, large ones (a count of breaks planned at once) from host
// memory, which the host holds to its memory budget. A count too large for
// the budget thereby fails at its first allocation, with the integer
// failure of a refused module allocation, instead of after filling memory.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>

#include "host/HostBinding.h"

template <class T>
struct RecordListAllocator {
    using value_type = T;
    static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

    RecordListAllocator() = default;
    template <class U>
    constexpr RecordListAllocator(const RecordListAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw 0;
        if (n * sizeof(T) < kLargeBytes) return std::allocator<T>().allocate(n);
        void* p = host::kavrinmalloc(n * sizeof(T));
        if (!p) throw 0;
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kLargeBytes)
            std::allocator<T>().deallocate(p, n);
        else
            host::kavrinfree(p);
    }
    template <class U>
    bool operator==(const RecordListAllocator<U>&) const noexcept {
        return true;
    }
};
