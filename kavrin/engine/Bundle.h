// A bundle: table data of one node. Fields (columns) each have a name and
// a type (1 number, 2 text); entries (rows) are appended at the end in
// amortised constant time. The number fields of one entry lie side by side
// in one block (a row of three number fields costs 24 bytes), texts in a
// column per text field. Readers of a schedule take several fields of
// neighbouring entries at a time, which then share one cache line and one
// page, where a column per field would spread each read over as many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "host/Variant.h"
#include "kavrin/engine/Prefetch.h"
#include "kavrin/memory/BlockArena.h"

namespace kavrin::detail {

class Bundle {
public:
    enum FieldType : int { numberField = 1, textField = 2 };

    Bundle() = default;
    Bundle(const Bundle& other);
    Bundle& operator=(const Bundle&) = delete;
    ~Bundle();
    // From the block arena, beside the node that holds the bundle.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    void clear();
    // Appends a field; an unknown type is kept as a number field. Entries
    // already present read 0 (or "") in the new field. Returns its number.
    int addField(std::string_view name, int type);
    // Appends one entry from values, one per field in field order; fields
    // beyond count read 0 or "". Returns the entry's 0-based number.
    std::size_t addEntry(const Variant* const* values, std::size_t count);
    // addEntry for a bundle of at most three fields, all numbers, from its
    // values in field order: a schedule's entry, taken without the list of
    // pointers. False, changing nothing, for any other bundle.
    bool addShortEntry(const Variant& v1, const Variant& v2, const Variant& v3) {
        if (fieldCount_ > 3 || textMask_) return false;
        const std::size_t at = entries_ * numberColumns_;
        if (room() - at < numberColumns_) growRows();
        double* out = rows_ + at;
        // Number fields hold their slots in field order.
        switch (numberColumns_) {
        case 3: out[2] = v3.toNumber(); [[fallthrough]];
        case 2: out[1] = v2.toNumber(); [[fallthrough]];
        case 1: out[0] = v1.toNumber(); [[fallthrough]];
        default: break;
        }
        ++entries_;
        return true;
    }

    std::size_t entries() const { return entries_; }
    int fieldCount() const { return fieldCount_; }
    // -1 when no field has that name.
    int fieldNamed(std::string_view name) const;
    const std::string& fieldName(int field) const { return fields_->fields[static_cast<std::size_t>(field)].name; }
    int fieldType(int field) const { return fields_->fields[static_cast<std::size_t>(field)].type; }
    // Null for an entry or field out of range.
    Variant value(std::size_t entry, int field) const {
        if (entry >= entries_) return Variant();
        return valueAt(entry, field);
    }
    // value() for an entry known to be in range; a field out of range
    // still reads null.
    Variant valueAt(std::size_t entry, int field) const {
        if (static_cast<unsigned>(field) >= static_cast<unsigned>(fieldCount_)) return Variant();
        if (field < 64 && !(textMask_ >> field & 1)) return Variant(rows_[entry * numberColumns_ + slot(field)]);
        return slowValue(entry, field);
    }

    // value() of a number field whose slot the bundle keeps beside its
    // counts (one of the first fields), into out; false, leaving the read
    // to value(), for any other field and for an entry out of range. entry
    // and field are taken before their conversion: entry is truncated,
    // field converted as Variant::truncate does (a field that converts to
    // no slot here goes to value(), which gives the same answer).
    bool quickNumber(double entry, double field, double& out) const {
        const std::uint64_t e = static_cast<std::uint64_t>(truncated(entry));
        const std::uint64_t f = static_cast<std::uint64_t>(truncated(field));
        if (!(e < entries_ && entry >= 0) || f >= kInlineSlots) return false;
        const std::uint16_t s = slots_[f];
        if (s == kNoInlineSlot) return false;
        out = rows_[e * numberColumns_ + s];
        return true;
    }

    // Field field (in range) of every entry: its first value and the
    // distance from one to the next; a text field gives null.
    const double* numberColumn(int field, std::size_t& stride) const {
        stride = numberColumns_;
        if (field < 64 && (textMask_ >> field & 1)) return nullptr;
        if (field >= 64 && fields_->fields[static_cast<std::size_t>(field)].type != numberField) return nullptr;
        return rows_ + slot(field);
    }

    // Remembers the entry a reader took last: a reader of a schedule goes
    // on from there, so the run warms that entry and the next one before
    // the reader's next event (prefetchReadPlace).
    void noteRead(std::size_t entry) { readHint_ = static_cast<std::uint32_t>(entry); }
    void prefetchReadPlace() const {
        const std::size_t e = readHint_;
        if (e >= entries_) return;
        // The entries before and after too: the reader may step either way.
        const double* row = rows_ + e * numberColumns_;
        prefetchLine(e > 0 ? row - numberColumns_ : row);
        prefetchLine(row);
        if (e + 1 < entries_) prefetchLine(row + 2 * numberColumns_ - 1);
    }

private:
    struct Field {
        std::string name;
        int type = numberField;
        std::size_t slot = 0;  // its column among the number columns, or among the text columns
    };
    // v toward zero; a number past the 64-bit range or NaN gives the
    // lowest integer, as the processor's own conversion does.
    static std::int64_t truncated(double v) {
#if defined(__x86_64__)
        return _mm_cvttsd_si64(_mm_set_sd(v));
#else
        return v > -9223372036854775808.0 && v < 9223372036854775808.0 ? static_cast<std::int64_t>(v) : INT64_MIN;
#endif
    }
    std::size_t slot(int field) const {
        if (field < kInlineSlots) {
            std::uint16_t s = slots_[static_cast<std::size_t>(field)];
            if (s != kNoInlineSlot) return s;
        }
        return fields_->fields[static_cast<std::size_t>(field)].slot;
    }
    // The declarations of a bundle's fields, shared by all bundles declared
    // with the same fields in the same order (every schedule holds the same
    // list): never changed once made, freed when the last holder lets go.
    // Each list remembers the one made from it by one more field, so
    // bundles declared alike one after the other find their lists made and
    // allocate nothing for their fields.
    struct FieldList {
        std::vector<Field> fields;
        std::size_t holders = 0;    // bundles, and the list whose next it is
        FieldList* next = nullptr;  // held by this list
    };
    static void hold(FieldList* l) noexcept {
        if (l) ++l->holders;
    }
    static void letGo(FieldList* l) noexcept;
    // The list of fields (first ones, then name) with one more field; made
    // when the list does not remember it. Throws when memory is short.
    static FieldList* withField(FieldList* from, std::string_view name, int type, std::size_t slot);
    // The lists that start with a field, the one made last first: shared by
    // every bundle of the process as names are, whatever engine state
    // holds the bundles; the link holds the list it names.
    static FieldList* s_first;
    Variant slowValue(std::size_t entry, int field) const;
    static constexpr std::size_t kFirstRows = 4;  // a short schedule stays in two arena blocks
    // addEntry for bundles with text fields or values missing; room for the
    // entry is made.
    [[gnu::noinline]] std::size_t addMixedEntry(const Variant* const* values, std::size_t count);
    // Room for at least one more entry; throws, changing nothing, when
    // memory is short.
    void growRows();

public:
    std::size_t storageBytes() const;

private:
    // Hot members first, in the object's one block of 64 bytes (the arena
    // aligns it so): value() reads only these and the row.
    // Number slot k of entry e at rows_[e * numberColumns_ + k]; the room
    // holds room() numbers, those past the last entry unset.
    double* rows_ = nullptr;
    std::size_t entries_ = 0;
    std::uint32_t roomAndFitted_ = 0;  // the room's numbers, and kFitted
    std::uint32_t numberColumns_ = 0;
    int fieldCount_ = 0;
    std::uint32_t readHint_ = 0;  // the low bits of the entry last read
    std::uint64_t textMask_ = 0;  // bit f set: field f (< 64) is a text field
    // The column slots of the first number fields, beside the counts, so
    // reading a value needs no look at the field list (kNoInlineSlot: no
    // such field, a text field, or ask the list).
    static constexpr int kInlineSlots = 4;
    static constexpr std::uint16_t kNoInlineSlot = 0xffff;
    std::uint16_t slots_[kInlineSlots] = {kNoInlineSlot, kNoInlineSlot, kNoInlineSlot, kNoInlineSlot};
    FieldList* fields_ = nullptr;                             // held; null: no fields
    std::vector<std::vector<std::string>>* texts_ = nullptr;  // owned; null until a text field

    // The room was cut to its entries once: it is not cut again.
    static constexpr std::uint32_t kFitted = std::uint32_t(1) << 31;
    static constexpr std::size_t kMaxRoom = kFitted - 1;
    std::size_t room() const { return roomAndFitted_ & ~kFitted; }
    // Takes rows of room numbers (from the array arena) in place of the
    // bundle's own, which go back.
    void replaceRows(double* rows, std::size_t room) noexcept;
    // Room for at least numbers numbers from the array arena: what its
    // piece holds, maybe more, in room. Throws when memory is short.
    static double* newRows(std::size_t numbers, std::size_t& room);
    // The bundle whose rows grew last. When another's rows grow, its room
    // is cut to what its entries use: a table is filled in one go (every
    // schedule of a reset one after the other), and its growth by half
    // would leave up to a third unused for the rest of the run. A bundle
    // that goes clears it, so it never outlives its bundle.
    static Bundle* s_filling;
    void fitRows() noexcept;
    std::size_t textColumns() const { return texts_ ? texts_->size() : 0; }
};

}  // namespace kavrin::detail
