// IntVector: a growable list of 32-bit integers that a node can carry as
// its simple data. Scripts reach it through the intVector commands.
//
// Positions are 0-based here (the commands translate from 1-based). The
// list lives in memory only: bind is the kit's own, so nothing of it goes
// into the model tree and a recreated IntVector starts empty. The object and
// its list are allocated and released through the host allocator (kit
// operator new, HostAllocator.h).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/ObjectCast.h"
#include "host/HostAllocator.h"
#include "host/SimpleDataType.h"

class IntVector : public SimpleDataType {
public:
    // d as a list, or null (ObjectCast.h).
    static IntVector* of(SimpleDataType* d) { return checkedCast<IntVector, IntVector>(d); }

    IntVector() = default;
    ~IntVector() override = default;

    // "Ostrelle::IntVector".
    const char* getTypeName() override;
    // "IntVector[<count>]:" and the elements, twenty to a line; at most 99
    // shown in the short form, 999 in the verbose one (which then ends with
    // a line break and "..."); cut to 9999 characters. The text lives in a
    // display buffer shared by all IntVectors, valid until the next display.
    char* toString(int verbose) override;

    std::size_t getSize() const { return values_.size(); }
    // Refuses a position outside the list: prints the error line on the
    // host console and throws the integer failure 0; the list is unchanged.
    int getValueAtIndex(int position) const;
    // The first position holding value, if any.
    std::optional<std::size_t> getIndexByValue(int value) const;
    void pushBack(int value);
    // Removes the last element; an empty list stays empty.
    void popBack();
    // Refuses a position outside the list like getValueAtIndex.
    void removeValueAtIndex(int position);
    // Removes the first element equal to value; false when there is none.
    bool removeValue(int value);
    void reset();

private:
    void checkPosition(const char* operation, int position) const;

    std::vector<int, HostAllocator<int>> values_;  // counted against the memory budget
};
