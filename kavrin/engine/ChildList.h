// A node's children in rank order: a pointer and two 32-bit counts (a
// node stays one cache line), storage from the block arena beside the node.
// The capacity is what the arena's pieces hold, so a short list takes half
// a block and grows by halves, then by half its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "kavrin/memory/BlockArena.h"

struct TreeNode;

namespace kavrin::detail {

class ChildList {
public:
    using iterator = TreeNode**;
    using const_iterator = TreeNode* const*;

    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TreeNode* operator[](std::size_t i) const { return items_[i]; }
    TreeNode*& operator[](std::size_t i) { return items_[i]; }
    TreeNode* front() const { return items_[0]; }
    TreeNode* back() const { return items_[size_ - 1]; }
    iterator begin() { return items_; }
    iterator end() { return items_ + size_; }
    const_iterator begin() const { return items_; }
    const_iterator end() const { return items_ + size_; }
    std::reverse_iterator<iterator> rbegin() { return std::reverse_iterator<iterator>(end()); }
    std::reverse_iterator<iterator> rend() { return std::reverse_iterator<iterator>(begin()); }

    void push_back(TreeNode* n) {
        if (size_ == capacity_) grow();
        items_[size_++] = n;
    }
    // Puts n at i (at most size()), moving the later ones down; there must
    // be room (reserve).
    void insert(std::size_t i, TreeNode* n) {
        std::memmove(items_ + i + 1, items_ + i, (size_ - i) * sizeof(TreeNode*));
        items_[i] = n;
        ++size_;
    }
    // Room for count children; throws std::bad_alloc, changing nothing.
    void reserve(std::size_t count) {
        while (capacity_ < count) grow();
    }
    // Removes the child at i, moving the later ones up.
    void erase(std::size_t i) {
        std::memmove(items_ + i, items_ + i + 1, (size_ - i - 1) * sizeof(TreeNode*));
        --size_;
    }
    // Empties the list and gives its storage back.
    void reset() {
        release();
        items_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    void grow() {
        // By half: an object's variables (a class's dozen) then fit three
        // pieces of the arena, where doubling took four.
        const std::size_t wanted = capacity_ ? std::size_t(capacity_) + (capacity_ > 1 ? capacity_ / 2 : 1) : 1;
        if (wanted > UINT32_MAX) throw std::bad_alloc();
        const std::size_t bytes = wanted * sizeof(TreeNode*);
        auto* fresh = static_cast<TreeNode**>(BlockArena::allocateArray(bytes));
        if (!fresh) throw std::bad_alloc();
        if (size_) std::memcpy(fresh, items_, size_ * sizeof(TreeNode*));
        release();
        items_ = fresh;
        // The piece may hold more than asked for (a whole block).
        const std::size_t held = BlockArena::arrayFootprint(bytes) / sizeof(TreeNode*);
        capacity_ = static_cast<std::uint32_t>(held < UINT32_MAX ? held : UINT32_MAX);
    }
    void release() {
        if (items_) BlockArena::releaseArray(items_, std::size_t(capacity_) * sizeof(TreeNode*));
    }

    TreeNode** items_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace kavrin::detail
