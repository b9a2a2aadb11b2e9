// A bundle: columnar table data of one node. Fields (columns) each have a
// name and a type (1 number, 2 text); entries (rows) are appended at the
// end. Each field keeps its own column, so a number costs one double per
// entry and a row of three number fields 24 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/Variant.h"

namespace kavrin::detail {

class Bundle {
public:
    enum FieldType : int { numberField = 1, textField = 2 };

    void clear() {
        fields_.clear();
        entries_ = 0;
    }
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
    Variant value(std::size_t entry, int field) const;
    double number(std::size_t entry, int field) const {
        return fields_[static_cast<std::size_t>(field)].numbers[entry];
    }

private:
    struct Field {
        std::string name;
        int type = numberField;
        std::vector<double> numbers;     // number fields
        std::vector<std::string> texts;  // text fields
    };
    std::vector<Field> fields_;
    std::size_t entries_ = 0;
};

}  // namespace kavrin::detail
