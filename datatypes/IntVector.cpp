/*
 * Keeps a list of ints in one vector and offers text, lookup and removal over it. The text is
 * built by a DisplayWriter straight in the one static buffer, so a second display overwrites the
 * first and a caller must not free the returned pointer. Access by position passes checkPosition
 * first, which throws before the vector is touched; access by value searches from the front and
 * reports a miss through its result.
 */
#include "datatypes/IntVector.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "common/ExceptionDefault.h"

namespace {

constexpr std::size_t kDisplayLimit = 9999;
constexpr std::size_t kShortShown = 99;
constexpr std::size_t kVerboseShown = 999;
constexpr std::size_t kPerLine = 20;

// The one display buffer of all IntVectors: the longest text and its
// terminator.
char displayBuffer[kDisplayLimit + 1];

// Writes straight into the display buffer and stops at the limit, so a
// display costs one pass over the shown elements, whatever their count.
class DisplayWriter {
public:
    bool full() const { return used_ == kDisplayLimit; }

    void append(std::string_view text) {
        // Text that no longer fits is cut: with 9995 characters used, only 4 more go in, so used_
        // never passes the limit and the subtraction cannot wrap.
        const std::size_t n = std::min(text.size(), kDisplayLimit - used_);
        std::memcpy(displayBuffer + used_, text.data(), n);
        used_ += n;
    }

    void append(long long number) {
        // A 64-bit number takes at most 20 characters with its sign, so to_chars has room for
        // every value.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    char* finish() {
        // used_ is at most 9999, the last index of the buffer, so the terminator always has its
        // place.
        displayBuffer[used_] = '\0';
        return displayBuffer;
    }

private:
    std::size_t used_ = 0;
};

}  // namespace

const char* IntVector::getTypeName() { return "Ostrelle::IntVector"; }

char* IntVector::toString(int verbose) {
    const std::size_t count = values_.size();
    const std::size_t shown = std::min(count, verbose ? kVerboseShown : kShortShown);

    DisplayWriter out;
    out.append("IntVector[");
    out.append(static_cast<long long>(count));
    out.append("]:");
    for (std::size_t i = 0; i < shown && !out.full(); ++i) {
        // The break comes before elements 20, 40 and so on, so a list of exactly 20 stays on one
        // line.
        if (i > 0 && i % kPerLine == 0) out.append("\n");
        out.append(" ");
        out.append(static_cast<long long>(values_[i]));
    }
    // Only the verbose form marks that elements were left out.
    if (verbose && count > shown) out.append("\n...");
    return out.finish();
}

void IntVector::checkPosition(const char* operation, int position) const {
    // An empty list refuses every position, 0 included.
    if (position >= 0 && static_cast<std::size_t>(position) < values_.size()) return;
    reportAndFail(ExceptionDefault(std::string("Error: ") + operation + " is trying to access element " +
                                   std::to_string(position) + ", but the vector size is " +
                                   std::to_string(values_.size())));
}

int IntVector::getValueAtIndex(int position) const {
    checkPosition("IntVector::getValueAtIndex", position);
    return values_[static_cast<std::size_t>(position)];
}

std::optional<std::size_t> IntVector::getIndexByValue(int value) const {
    const auto found = std::find(values_.begin(), values_.end(), value);
    if (found == values_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - values_.begin());
}

void IntVector::pushBack(int value) { values_.push_back(value); }

void IntVector::popBack() {
    if (!values_.empty()) values_.pop_back();
}

void IntVector::removeValueAtIndex(int position) {
    checkPosition("IntVector::removeValueAtIndex", position);
    // The later elements move down by one, so positions past this one that a caller still holds
    // are stale.
    values_.erase(values_.begin() + position);
}

bool IntVector::removeValue(int value) {
    const auto found = std::find(values_.begin(), values_.end(), value);
    if (found == values_.end()) return false;
    // Only the first match goes: removing 5 from 5, 7, 5 leaves 7, 5.
    values_.erase(found);
    return true;
}

void IntVector::reset() { values_.clear(); }
