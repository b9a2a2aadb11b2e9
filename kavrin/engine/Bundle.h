// A bundle: table data of one node. Fields (columns) each have a name and
// a type (1 number, 2 text); entries (rows) are appended at the end in
// amortised constant time. The number fields of one entry lie side by side
// in one block (a row of three number fields costs 24 bytes), texts in a
// column per text field. Readers of a schedule take several fields of
// neighbouring entries at a time, which then share one cache line and one
// page; a column per field spread each read over as many pages, which
// measured several times slower on a walk over many member schedules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/Variant.h"

namespace kavrin::detail {

class Bundle {
public:
    enum FieldType : int { numberField = 1, textField = 2 };

    Bundle() = default;
    Bundle(const Bundle& other);
    Bundle& operator=(const Bundle&) = delete;

    void clear();
    // Appends a field; an unknown type is kept as a number field. Entries
    // already present read 0 (or "") in the new field. Returns its number.
    int addField(std::string_view name, int type);
    // Appends one entry from values, one per field in field order; fields
    // beyond count read 0 or "". Returns the entry's 0-based number.
    std::size_t addEntry(const Variant* const* values, std::size_t count);

    std::size_t entries() const { return entries_; }
    int fieldCount() const { return static_cast<int>(fields_.size()); }
    // -1 when no field has that name.
    int fieldNamed(std::string_view name) const;
    const std::string& fieldName(int field) const { return fields_[static_cast<std::size_t>(field)].name; }
    int fieldType(int field) const { return fields_[static_cast<std::size_t>(field)].type; }
    // Null for an entry or field out of range.
    Variant value(std::size_t entry, int field) const {
        if (entry >= entries_ || field < 0 || field >= fieldCount_) return Variant();
        if (field < 64 && !(textMask_ >> field & 1)) return Variant(numbers_[entry * numberColumns_ + slot(field)]);
        return slowValue(entry, field);
    }

private:
    struct Field {
        std::string name;
        int type = numberField;
        std::size_t slot = 0;  // its column among the number columns, or among the text columns
    };
    std::size_t slot(int field) const {
        return field < kInlineSlots ? slots_[static_cast<std::size_t>(field)]
                                    : fields_[static_cast<std::size_t>(field)].slot;
    }
    Variant slowValue(std::size_t entry, int field) const;

    // Hot members first: value() reads only these and the column.
    std::size_t entries_ = 0;
    int fieldCount_ = 0;
    std::uint64_t textMask_ = 0;  // bit f set: field f (< 64) is a text field
    // The column slots of the first fields, beside the counts, so reading a
    // value needs no look at the field list.
    static constexpr int kInlineSlots = 8;
    std::uint32_t slots_[kInlineSlots] = {};
    std::size_t numberColumns_ = 0;
    std::vector<double> numbers_;  // number slot k of entry e at [e * numberColumns_ + k]
    std::vector<Field> fields_;
    std::vector<std::vector<std::string>> texts_;
};

}  // namespace kavrin::detail
