// An allocator into host memory, which the host holds to its memory budget:
// a container of the module that grows with what a script puts in it (an
// IntVector's list) fails at the budget with the integer failure of a
// refused allocation, instead of growing past it unseen.
#pragma once

#include <cstddef>
#include <limits>

#include "host/HostBinding.h"

template <class T>
struct HostAllocator {
    using value_type = T;

    HostAllocator() = default;
    template <class U>
    constexpr HostAllocator(const HostAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw 0;
        void* p = host::kavrinmalloc(n * sizeof(T));
        if (!p) throw 0;
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { host::kavrinfree(p); }
    template <class U>
    bool operator==(const HostAllocator<U>&) const noexcept {
        return true;
    }
};
