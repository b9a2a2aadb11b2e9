// Faulting in ahead of use. The first touch of a fresh page is dear: the
// kernel zeroes it, and under a hypervisor the host must back it first (a
// huge page of 2 MiB took up to 5 ms here). A model of a million machines
// spent a seventh of its whole run there, in the one thread that builds and
// runs the model. The block arena, the array arena and the node registry
// grow front to back through ranges that stay mapped for the life of the
// process, so the pages they hand out next are known: a few threads of the
// engine's own fault them in (MADV_POPULATE_WRITE) a little ahead of use
// while the engine works.
//
// Those threads read and write no byte of the ranges and share no state
// with the engine but a few atomic words: populating a page that is in use
// already changes nothing, and a collapse (below) keeps every byte, the
// kernel copying under its own lock, so the engine needs no lock for it. They start
// only once a range has passed kFaultAheadStartBytes, so small models never see it,
// and keep at most faultAheadBytes(used) faulted in beyond what a range
// uses, which bounds what it adds to the resident set (and so to what the
// memory budget measures). A forked process starts threads of its own.
// Where the kernel cannot populate, nothing happens and the engine faults
// its pages in itself, as it always did.
#pragma once

#include <cstddef>

namespace kavrin::detail {

enum class FaultRange { blocks, arrays, registry };
inline constexpr std::size_t kFaultRanges = 3;

inline constexpr std::size_t kFaultAheadStartBytes = std::size_t(32) << 20;
inline constexpr std::size_t kFaultAheadMaxBytes = std::size_t(32) << 20;

// How far past used the threads work: an eighth of used, from 4 MiB to
// kFaultAheadMaxBytes; 0 below kFaultAheadStartBytes.
std::size_t faultAheadBytes(std::size_t used);

// The owner of range r tells that it uses the first used bytes from base and
// that the first mapped bytes are mapped read-write and stay so. base never
// changes for a range. Cheap enough to call at every step of a range's
// growth (a few system calls).
void faultAhead(FaultRange r, char* base, std::size_t used, std::size_t mapped);

// Whether whole huge pages were found dear to fault in. On a virtual
// machine whose host has taken back the memory the guest freed, a huge page
// can take 5 to 25 ms to come in where plain pages come in at 2 GB/s: a
// model of a million machines then took 20 s longer to build than on plain
// pages. Judged from the first huge pages the threads fault in; once dear,
// the arenas map what they add on plain pages (a walk over them runs slower
// for the page-table walks, less than the faults would have cost).
// Once dear, the threads put what the ranges hold on huge pages again,
// behind the engine's front (MADV_COLLAPSE): the walk gets its huge pages
// back without the engine waiting for one.
bool hugePagesDear();
// For tests: huge pages count as dear from here on, as if the first ones
// had come in slowly.
void judgeHugePagesDear();

// Faults in a fresh mapping of bytes at p that is about to be filled, the
// threads and the caller each taking huge pages of it, and returns once
// all are in: several at once come in faster than the caller's own touches
// would bring them one by one. Does nothing where the threads do not run
// (a small process) or for less than two huge pages.
void faultInNow(char* p, std::size_t bytes);

}  // namespace kavrin::detail
