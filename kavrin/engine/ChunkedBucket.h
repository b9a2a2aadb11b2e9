// A bucket of the event list's ring: entries appended in chunks of one
// small array each, taken from and given back to a pool of the list's own.
// A bucket that grows never copies what it holds, and the memory of a
// drained bucket goes to the next ones that fill, where a growing vector
// copied its entries at every step and took fresh pages from the system
// (at a million machines most of the page faults of a whole run).
//
// T is trivially copyable. Not thread-safe, as the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "kavrin/memory/BlockArena.h"

namespace kavrin::detail {

template <class T>
class ChunkPool {
public:
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr std::size_t kBytes = 4096;
    // The first line is the header, the rest holds entries.
    static constexpr std::size_t kHeader = 64;
    static constexpr std::size_t kCapacity = (kBytes - kHeader) / sizeof(T);

    struct Chunk {
        Chunk* next;
        std::uint32_t count;
        T* items() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + kHeader); }
        const T* items() const { return reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + kHeader); }
    };

    constexpr ChunkPool() = default;
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;
    ~ChunkPool() {
        while (free_) {
            Chunk* c = free_;
            free_ = c->next;
            BlockArena::releaseArray(c, kBytes);
        }
    }

    // An empty chunk; throws std::bad_alloc.
    Chunk* take() {
        Chunk* c = free_;
        if (c) {
            free_ = c->next;
        } else {
            c = static_cast<Chunk*>(BlockArena::allocateArray(kBytes));
            if (!c) throw std::bad_alloc();
        }
        c->next = nullptr;
        c->count = 0;
        return c;
    }
    // Gives back a chain of chunks ending at last.
    void give(Chunk* first, Chunk* last) {
        if (!first) return;
        last->next = free_;
        free_ = first;
    }

private:
    Chunk* free_ = nullptr;
};

template <class T>
class ChunkedBucket {
public:
    using Pool = ChunkPool<T>;
    using Chunk = typename Pool::Chunk;

    constexpr ChunkedBucket() = default;
    ChunkedBucket(const ChunkedBucket&) = delete;
    ChunkedBucket& operator=(const ChunkedBucket&) = delete;

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    const T& back() const { return tail_->items()[tailCount_ - 1]; }
    // Where the next push_back writes, or null when it takes a new chunk.
    const T* nextSlot() const { return tail_ && tailCount_ < Pool::kCapacity ? tail_->items() + tailCount_ : nullptr; }

    // A throw (no chunk to be had) changes nothing.
    void push_back(const T& item, Pool& pool) { append(pool) = item; }
    // Room for one more entry at the end, for the caller to fill at once; a
    // throw (no chunk to be had) changes nothing.
    T& append(Pool& pool) {
        if (!tail_ || tailCount_ == Pool::kCapacity) {
            Chunk* c = pool.take();
            if (tail_) {
                tail_->count = tailCount_;
                tail_->next = c;
            } else {
                head_ = c;
            }
            tail_ = c;
            tailCount_ = 0;
        }
        ++size_;
        return tail_->items()[tailCount_++];
    }
    // Appends every entry to v in order and empties the bucket; a throw
    // (no room in v) changes nothing.
    template <class Vector>
    void drainInto(Vector& v, Pool& pool) {
        v.reserve(v.size() + size_);
        for (const Chunk* c = head_; c; c = c->next) v.insert(v.end(), c->items(), c->items() + countOf(c));
        clear(pool);
    }
    // Removes every entry with gone(entry), keeping the order of the rest.
    template <class Pred>
    void removeIf(Pred&& gone, Pool& pool) {
        Chunk* to = head_;
        std::uint32_t at = 0;
        std::size_t kept = 0;
        for (Chunk* c = head_; c; c = c->next) {
            const std::uint32_t count = countOf(c);
            for (std::uint32_t i = 0; i < count; ++i) {
                const T& item = c->items()[i];
                if (gone(item)) continue;
                if (at == Pool::kCapacity) {
                    to = to->next;
                    at = 0;
                }
                to->items()[at++] = item;  // never ahead of the reading place
                ++kept;
            }
        }
        if (kept == 0) {
            clear(pool);
            return;
        }
        pool.give(to->next, tail_);  // nothing when to is the tail
        to->next = nullptr;
        to->count = at;
        tail_ = to;
        tailCount_ = at;
        size_ = kept;
    }
    void clear(Pool& pool) {
        pool.give(head_, tail_);
        head_ = tail_ = nullptr;
        size_ = 0;
        tailCount_ = 0;
    }

private:
    std::uint32_t countOf(const Chunk* c) const { return c == tail_ ? tailCount_ : c->count; }

    Chunk* head_ = nullptr;
    Chunk* tail_ = nullptr;
    std::size_t size_ = 0;
    // The tail's count is kept here, and written to the chunk only when the
    // next chunk follows it: a push then writes its entry alone. The
    // buckets are many and their tails cold, so the chunk's first line was
    // one more line to fetch for every push.
    std::uint32_t tailCount_ = 0;
};

}  // namespace kavrin::detail
