#include "kavrin/engine/BucketEventList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kavrin::detail {

namespace {
// Units far enough inside the 64-bit range that differences never overflow.
constexpr double kUnitRange = 2305843009213693952.0;  // 2^61
constexpr std::int64_t kNoUnit = std::numeric_limits<std::int64_t>::max();
}  // namespace

BucketEventList::~BucketEventList() {
    for (Bucket& b : buckets_) b.clear(pool_);
}

bool BucketEventList::unitOf(double t, std::int64_t& unit) {
    if (t > -kUnitRange && t < kUnitRange) {
        // floor, without a call into the maths library on every push: the
        // conversion truncates toward zero, one less below a whole number.
        const auto truncated = static_cast<std::int64_t>(t);
        unit = truncated - (static_cast<double>(truncated) > t);
        return true;
    }
    // Infinite, not a number, or too far to count in units: before or
    // after every unit, as the key orders it.
    unit = std::signbit(t) ? std::numeric_limits<std::int64_t>::min() : kNoUnit;
    return false;
}

void BucketEventList::push(const Event& e) {
    if (size_ == 0) {
        // Nothing pending: the unit of the time last taken becomes the
        // current one, as the events to come are due from then on (a reset
        // makes them in any order of time).
        current_.clear();
        read_ = 0;
        if (!unitOf(lastTaken_, unit_)) unit_ = kNoUnit;
        highestUnit_ = std::numeric_limits<std::int64_t>::min();
    }
    // A later unit the ring covers, the usual case, goes to its bucket
    // without a copy of its own on the way.
    std::int64_t unit;
    unitOf(e.time, unit);
    if (unit > unit_ && unit != kNoUnit && unit_ != kNoUnit && unit - unit_ < static_cast<std::int64_t>(kBuckets))
        toBucket(unit, e, nextOrder_);
    else
        place(Entry{nextOrder_, e});
    ++nextOrder_;
    ++size_;
    if (read_ == current_.size() && late_.empty()) advance();
}

void BucketEventList::place(Entry&& entry) {
    std::int64_t unit;
    unitOf(entry.event.time, unit);
    if (unit == unit_) {
        if (read_ == current_.size()) {
            current_.clear();
            read_ = 0;
        }
        // Equal times arrive in creation order: an append as a rule.
        if (current_.size() == read_ || current_.back().key() < entry.key()) {
            current_.push_back(entry);
            return;
        }
        late_.push_back(entry);
        std::push_heap(late_.begin(), late_.end(), Later{});
        return;
    }
    if (unit < unit_) {
        if (stepBack(unit, entry)) return;
        late_.push_back(entry);
        std::push_heap(late_.begin(), late_.end(), Later{});
        return;
    }
    if (unit != kNoUnit && unit_ != kNoUnit && unit - unit_ < static_cast<std::int64_t>(kBuckets)) {
        toBucket(unit, entry.event, entry.order);
        return;
    }
    far_.push_back(entry);
    std::push_heap(far_.begin(), far_.end(), Later{});
}

bool BucketEventList::stepBack(std::int64_t unit, Entry& entry) {
    // Only a current bucket that nothing was taken from yet can go back
    // whole; only while the side heap is empty, as what waits there comes
    // before every bucket; and only where no bucket lies beyond the ring the
    // earlier unit opens (unit_ of kNoUnit, and unit of none, never step back).
    if (read_ != 0 || !late_.empty() || unit_ == kNoUnit || unit == std::numeric_limits<std::int64_t>::min() ||
        std::max(highestUnit_, unit_) - unit >= static_cast<std::int64_t>(kBuckets))
        return false;
    if (current_.size() > ChunkPool<Entry>::kCapacity) return false;  // copied back: only a few
    if (current_.empty()) {
        current_.push_back(entry);  // a throw changes nothing
    } else {
        // Its bucket was emptied when it became current. One chunk holds
        // them all: only the first push can throw, changing nothing.
        const std::size_t s = slotOf(unit_);
        for (const Entry& e : current_) buckets_[s].push_back(e, pool_);
        lastKeys_[s] = current_.back().key();
        filled_[s / 64] |= std::uint64_t(1) << (s % 64);
        ++filledCount_;
        if (highestUnit_ < unit_) highestUnit_ = unit_;
        current_.clear();
        current_.push_back(entry);  // into the room it had
    }
    unit_ = unit;
    return true;
}

inline void BucketEventList::toBucket(std::int64_t unit, const Event& e, std::uint64_t order) {
    const std::size_t s = slotOf(unit);
    Bucket& b = buckets_[s];
    const bool first = b.empty();
    // From the heap, after a later push of its unit.
    const Key key = Key(timeBits(e.time)) << 64 | order;
    const bool outOfOrder = !first && key < lastKeys_[s];
    Entry& entry = b.append(pool_);  // a throw here has changed nothing that counts
    entry.order = order;
    entry.event = e;
    lastKeys_[s] = key;
    if (unit > highestUnit_) highestUnit_ = unit;
    // Many buckets grow at once, each into memory not read before: the
    // lines of the bucket's next entry are fetched now, long before that
    // push comes.
    if (const Entry* slot = b.nextSlot()) {
        const char* next = reinterpret_cast<const char*>(slot);
        prefetchLineForWrite(next);
        prefetchLineForWrite(next + sizeof(Entry) - 1);
    }
    if (first) {
        filled_[s / 64] |= std::uint64_t(1) << (s % 64);
        ++filledCount_;
    } else if (outOfOrder) {
        unsorted_[s] = true;
    }
}

Event BucketEventList::popSlow() {
    Event result;
    if (!late_.empty() && (read_ == current_.size() || late_.front().key() < current_[read_].key())) {
        std::pop_heap(late_.begin(), late_.end(), Later{});
        result = late_.back().event;
        late_.pop_back();
    } else {
        result = current_[read_++].event;
    }
    --size_;
    lastTaken_ = result.time;
    if (read_ == current_.size() && late_.empty() && size_ > 0) advance();
    return result;
}

std::size_t BucketEventList::distanceToNextFilled() const {
    const std::size_t start = (slotOf(unit_) + 1) & (kBuckets - 1);
    for (std::size_t scanned = 0; scanned < kBuckets;) {
        const std::size_t s = (start + scanned) & (kBuckets - 1);
        const std::uint64_t bits = filled_[s / 64] >> (s % 64);
        if (bits) return scanned + static_cast<std::size_t>(std::countr_zero(bits)) + 1;
        scanned += 64 - s % 64;
    }
    return 0;
}

void BucketEventList::advance() {
    current_.clear();
    read_ = 0;
    // Far entries lie beyond every bucket, so the next filled bucket, if
    // any, comes first; else the heap's earliest unit does.
    if (filledCount_ > 0) {
        unit_ += static_cast<std::int64_t>(distanceToNextFilled());
    } else {
        unitOf(far_.front().event.time, unit_);
        if (unit_ == kNoUnit) {
            // Only times past every unit are left: they all become the
            // current bucket, in order.
            while (!far_.empty()) {
                std::pop_heap(far_.begin(), far_.end(), Later{});
                current_.push_back(far_.back());
                far_.pop_back();
            }
            return;
        }
    }
    takeFromFar();
    const std::size_t s = slotOf(unit_);
    // current_ keeps its room from unit to unit; the chunks go to the pool.
    buckets_[s].drainInto(current_, pool_);
    filled_[s / 64] &= ~(std::uint64_t(1) << (s % 64));
    --filledCount_;
    if (unsorted_[s]) {
        std::sort(current_.begin(), current_.end(), [](const Entry& a, const Entry& b) { return a.key() < b.key(); });
        unsorted_[s] = false;
    }
}

void BucketEventList::takeFromFar() {
    while (!far_.empty()) {
        std::int64_t unit;
        unitOf(far_.front().event.time, unit);
        if (unit == kNoUnit || unit - unit_ >= static_cast<std::int64_t>(kBuckets)) return;
        toBucket(unit, far_.front().event, far_.front().order);  // first, so that a throw loses nothing
        std::pop_heap(far_.begin(), far_.end(), Later{});
        far_.pop_back();
    }
}

void BucketEventList::clear() {
    for (std::size_t s = 0; s < kBuckets && filledCount_ > 0; ++s) {
        if (buckets_[s].empty()) continue;
        buckets_[s].clear(pool_);
        --filledCount_;
    }
    filled_.fill(0);
    unsorted_.fill(false);
    filledCount_ = 0;
    current_.clear();
    read_ = 0;
    late_.clear();
    far_.clear();
    size_ = 0;
    nextOrder_ = 0;
    lastTaken_ = 0;
    highestUnit_ = std::numeric_limits<std::int64_t>::min();
}

}  // namespace kavrin::detail
