// Starting a fetch of a cache line before it is read.
#pragma once

namespace kavrin::detail {

// Starts fetching the line that holds p; p need not point at anything
// valid, as a prefetch never faults. A volatile asm on x86: the optimizer
// counts a builtin prefetch as having no effect, so it dropped every call
// to a function that only warms memory (GCC's IPA modref analysis).
inline void prefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// The same for a line about to be written: fetched ready to be changed,
// so the store that follows finds it (a no-op where the processor lacks it).
inline void prefetchLineForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}

}  // namespace kavrin::detail
