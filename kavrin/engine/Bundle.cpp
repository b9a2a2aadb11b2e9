#include "kavrin/engine/Bundle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Tree.h"
#include "kavrin/memory/BlockArena.h"

namespace kavrin::detail {

static_assert(sizeof(Bundle) <= BlockArena::kBlockBytes, "a bundle takes one block, one cache line");

void* Bundle::operator new(std::size_t size) {
    void* p = BlockArena::allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void Bundle::operator delete(void* p) noexcept { BlockArena::release(p); }

double* Bundle::newRows(std::size_t numbers, std::size_t& room) {
    // The arena's piece rounds up by less than a page.
    if (numbers > kMaxRoom - 4096 / sizeof(double)) throw std::bad_alloc();
    const std::size_t bytes = BlockArena::arrayFootprint(numbers * sizeof(double));
    room = 0;
    if (bytes == 0) return nullptr;
    auto* rows = static_cast<double*>(BlockArena::allocateArray(bytes));
    if (!rows) throw std::bad_alloc();
    room = bytes / sizeof(double);
    return rows;
}

Bundle::Bundle(const Bundle& other)
    : entries_(other.entries_),
      numberColumns_(other.numberColumns_),
      fieldCount_(other.fieldCount_),
      textMask_(other.textMask_),
      fields_(other.fields_) {
    const std::size_t used = other.entries_ * other.numberColumns_;
    std::unique_ptr<std::vector<std::vector<std::string>>> texts;
    if (other.texts_) texts = std::make_unique<std::vector<std::vector<std::string>>>(*other.texts_);
    if (used) {
        std::size_t room = 0;
        rows_ = newRows(used, room);
        std::memcpy(rows_, other.rows_, used * sizeof(double));
        roomAndFitted_ = static_cast<std::uint32_t>(room);
    }
    texts_ = texts.release();
    std::copy(std::begin(other.slots_), std::end(other.slots_), std::begin(slots_));
    hold(fields_);
}

Bundle::~Bundle() {
    if (s_filling == this) s_filling = nullptr;
    replaceRows(nullptr, 0);
    delete texts_;
    letGo(fields_);
}

Bundle* Bundle::s_filling = nullptr;

void Bundle::replaceRows(double* rows, std::size_t room) noexcept {
    if (rows_) BlockArena::releaseArray(rows_, this->room() * sizeof(double));
    rows_ = rows;
    roomAndFitted_ = static_cast<std::uint32_t>(room) | (roomAndFitted_ & kFitted);
}

Bundle::FieldList* Bundle::s_first = nullptr;

void Bundle::letGo(FieldList* l) noexcept {
    while (l && --l->holders == 0) {
        FieldList* next = l->next;
        delete l;
        l = next;
    }
}

Bundle::FieldList* Bundle::withField(FieldList* from, std::string_view name, int type, std::size_t slot) {
    FieldList*& link = from ? from->next : s_first;
    if (link && link->fields.back().name == name && link->fields.back().type == type &&
        link->fields.back().slot == slot)
        return link;
    auto made = std::make_unique<FieldList>();
    made->fields.reserve((from ? from->fields.size() : 0) + 1);
    if (from) made->fields = from->fields;
    made->fields.push_back(Field{std::string(name), type, slot});
    made->holders = 1;  // the link
    letGo(link);
    link = made.release();
    return link;
}

void Bundle::clear() {
    entries_ = 0;
    numberColumns_ = 0;
    fieldCount_ = 0;
    textMask_ = 0;
    std::fill(std::begin(slots_), std::end(slots_), kNoInlineSlot);
    letGo(fields_);
    fields_ = nullptr;
    if (texts_) texts_->clear();
}

int Bundle::addField(std::string_view name, int type) {
    const int kind = type == textField ? textField : numberField;
    const std::size_t slot = kind == numberField ? numberColumns_ : textColumns();
    FieldList* list = withField(fields_, name, kind, slot);
    int number = fieldCount_;
    if (kind == numberField && entries_ == 0) {
        ++numberColumns_;  // no entries to widen, as when a new table is declared
    } else if (kind == numberField) {
        // Widen every entry by one slot, which reads 0 in the entries
        // already present (fields are declared before entries, as a rule).
        const std::size_t columns = numberColumns_ + std::size_t(1);
        if (entries_ > kMaxRoom / columns) throw std::bad_alloc();  // before the product overflows
        std::size_t room = 0;
        double* wider = newRows(entries_ * columns, room);
        for (std::size_t e = 0; e < entries_; ++e) {
            if (numberColumns_)
                std::memcpy(wider + e * columns, rows_ + e * numberColumns_, numberColumns_ * sizeof(double));
            wider[e * columns + numberColumns_] = 0.0;
        }
        replaceRows(wider, room);
        ++numberColumns_;
    } else {
        if (!texts_) texts_ = new std::vector<std::vector<std::string>>();
        texts_->emplace_back(entries_, std::string());
        if (number < 64) textMask_ |= std::uint64_t(1) << number;
    }
    if (number < kInlineSlots)
        slots_[number] = kind == numberField && slot < kNoInlineSlot ? static_cast<std::uint16_t>(slot) : kNoInlineSlot;
    hold(list);
    letGo(fields_);
    fields_ = list;
    ++fieldCount_;
    return number;
}

std::size_t Bundle::addEntry(const Variant* const* values, std::size_t count) {
    // Room for the whole entry first, so that nothing fails half way
    // through the numbers.
    const std::size_t at = entries_ * numberColumns_;
    if (room() - at < numberColumns_) growRows();
    if (textColumns() || static_cast<std::size_t>(fieldCount_) > count) return addMixedEntry(values, count);
    // Only number fields, all given: the common case of a schedule. Number
    // fields hold their slots in field order.
    double* out = rows_ + at;
    for (std::size_t i = 0; i < numberColumns_; ++i) out[i] = values[i]->toNumber();
    return entries_++;
}

std::size_t Bundle::addMixedEntry(const Variant* const* values, std::size_t count) {
    double* out = rows_ + entries_ * numberColumns_;
    try {
        for (std::size_t i = 0; i < static_cast<std::size_t>(fieldCount_); ++i) {
            const Field& f = fields_->fields[i];
            const Variant* v = i < count ? values[i] : nullptr;
            if (f.type == numberField)
                out[f.slot] = v ? v->toNumber() : 0.0;
            else
                (*texts_)[f.slot].push_back(v ? v->toText() : std::string());
        }
    } catch (...) {
        if (texts_)
            for (auto& column : *texts_) column.resize(entries_);
        throw;
    }
    return entries_++;
}

void Bundle::growRows() {
    // By half from a few rows, not from one: a schedule grows to hundreds of
    // entries, and its last step then leaves at most a third unused, until
    // the next table's growth cuts it to fit (fitRows). Every byte the arena
    // gives for the request is used: its sizes come in steps (see
    // BlockArena), and the slack of a step holds rows that would otherwise
    // take the next one.
    if (s_filling != this) {
        if (s_filling) s_filling->fitRows();
        s_filling = this;
    }
    const std::size_t used = entries_ * numberColumns_;
    const std::size_t wanted = std::max({room() + room() / 2, kFirstRows * numberColumns_, used + numberColumns_});
    std::size_t room = 0;
    double* bigger = newRows(wanted, room);
    if (used) std::memcpy(bigger, rows_, used * sizeof(double));
    replaceRows(bigger, room);
}

void Bundle::fitRows() noexcept {
    if (roomAndFitted_ & kFitted) return;
    roomAndFitted_ |= kFitted;
    const std::size_t used = entries_ * numberColumns_;
    const std::size_t bytes = BlockArena::arrayFootprint(used * sizeof(double));
    if (bytes >= room() * sizeof(double)) return;
    double* fitted = nullptr;
    if (used) {
        fitted = static_cast<double*>(BlockArena::allocateArray(bytes));
        if (!fitted) return;  // the room it has does
        std::memcpy(fitted, rows_, used * sizeof(double));
    }
    replaceRows(fitted, bytes / sizeof(double));
}

int Bundle::fieldNamed(std::string_view name) const {
    for (int i = 0; i < fieldCount_; ++i)
        if (fields_->fields[static_cast<std::size_t>(i)].name == name) return i;
    return -1;
}

std::size_t Bundle::storageBytes() const {
    std::size_t bytes = BlockArena::arrayFootprint(sizeof(Bundle));
    bytes += BlockArena::arrayFootprint(room() * sizeof(double));
    if (fields_) {  // a share of the list the bundle holds with others
        std::size_t list = sizeof(FieldList) + fields_->fields.capacity() * sizeof(Field);
        for (const Field& f : fields_->fields) list += f.name.capacity() > 15 ? f.name.capacity() + 1 : 0;
        bytes += list / fields_->holders;
    }
    if (texts_)
        for (const auto& column : *texts_) bytes += column.capacity() * sizeof(std::string);
    return bytes;
}

Variant Bundle::slowValue(std::size_t entry, int field) const {
    const Field& f = fields_->fields[static_cast<std::size_t>(field)];
    if (f.type == numberField) return Variant(rows_[entry * numberColumns_ + f.slot]);
    return Variant((*texts_)[f.slot][entry]);
}

namespace {
Bundle* bundleOf(TreeNode* b) { return b && b->kind == kindBundle ? b->data.bundle : nullptr; }
}  // namespace

}  // namespace kavrin::detail

namespace kavrin::api {

using detail::Bundle;
using detail::bundleOf;

double clearbundle(TreeNode* b, double /*flags*/) {
    Bundle* bundle = bundleOf(b);
    if (!bundle) return 0;
    bundle->clear();
    return 1;
}

double addbundlefield(TreeNode* b, const char* name, double type, double /*size*/) {
    Bundle* bundle = bundleOf(b);
    if (!bundle) return 0;
    return bundle->addField(name ? name : "", Variant::truncate(type));
}

double addbundleentry(TreeNode* b, const Variant& v1, const Variant& v2, const Variant& v3, const Variant& v4,
                      const Variant& v5, const Variant& v6, const Variant& v7, const Variant& v8, const Variant& v9,
                      const Variant& v10) {
    Bundle* bundle = bundleOf(b);
    if (!bundle) return 0;
    const std::size_t entry = bundle->entries();
    if (bundle->addShortEntry(v1, v2, v3)) return static_cast<double>(entry);
    const Variant* values[10] = {&v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9, &v10};
    return static_cast<double>(bundle->addEntry(values, 10));
}

// A bundle node always holds a bundle, so the kind alone is tested; counts
// stay below 2^63 and convert as signed numbers, in one instruction.
double getbundlenrentries(TreeNode* b) {
    if (!b || b->kind != kindBundle) return 0.0;
    return static_cast<double>(static_cast<std::int64_t>(b->data.bundle->entries()));
}

namespace {
[[gnu::noinline]] Variant anyBundleValue(TreeNode* b, double entry, const Variant& field);
}  // namespace

// A schedule's read, a number field by its number, reaches the row from the
// node without a frame; everything else, errors included, takes the whole
// way, which gives the same answers.
Variant getbundlevalue(TreeNode* b, double entry, const Variant& field) {
    if (b && b->kind == kindBundle && field.kind() == Variant::Kind::Number) [[likely]] {
        Bundle* bundle = b->data.bundle;
        double v;
        if (bundle->quickNumber(entry, field.toNumber(), v)) [[likely]] {
            bundle->noteRead(static_cast<std::size_t>(static_cast<std::int64_t>(entry)));
            return Variant(v);
        }
    }
    return anyBundleValue(b, entry, field);
}

namespace {
Variant anyBundleValue(TreeNode* b, double entry, const Variant& field) {
    Bundle* bundle = bundleOf(b);
    // The entry check also refuses NaN and negative numbers.
    if (!bundle || !(entry >= 0 && entry < static_cast<double>(bundle->entries()))) return Variant();
    const auto row = static_cast<std::size_t>(entry);
    bundle->noteRead(row);
    // A field by its number, the common case, goes straight to the row.
    if (field.kind() == Variant::Kind::Number) return bundle->valueAt(row, Variant::truncate(field.toNumber()));
    if (field.kind() == Variant::Kind::Text || field.kind() == Variant::Kind::TextArray)
        return bundle->valueAt(row, bundle->fieldNamed(field.toText()));
    if (field.isNull()) return Variant();
    return bundle->valueAt(row, field.toInt());
}
}  // namespace

}  // namespace kavrin::api

namespace kavrin {

std::size_t bundleStorageBytes(TreeNode* b) {
    detail::Bundle* bundle = detail::bundleOf(b);
    return bundle ? bundle->storageBytes() : 0;
}

bool bundleAppendEntry(TreeNode* b, const std::vector<Variant>& values) {
    detail::Bundle* bundle = detail::bundleOf(b);
    if (!bundle) return false;
    std::vector<const Variant*> pointers;
    pointers.reserve(values.size());
    for (const Variant& v : values) pointers.push_back(&v);
    try {
        bundle->addEntry(pointers.data(), pointers.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int bundleFieldCount(TreeNode* b) {
    detail::Bundle* bundle = detail::bundleOf(b);
    return bundle ? bundle->fieldCount() : 0;
}

std::string bundleFieldName(TreeNode* b, int field) {
    detail::Bundle* bundle = detail::bundleOf(b);
    if (!bundle || field < 0 || field >= bundle->fieldCount()) return std::string();
    return bundle->fieldName(field);
}

BundleNumbers bundleNumbers(TreeNode* b, int field) {
    static const double zero = 0;
    detail::Bundle* bundle = detail::bundleOf(b);
    if (!bundle || field < 0 || field >= bundle->fieldCount() || bundle->entries() == 0) return {};
    BundleNumbers numbers;
    numbers.count = bundle->entries();
    numbers.first = bundle->numberColumn(field, numbers.stride);
    if (!numbers.first) {
        numbers.first = &zero;
        numbers.stride = 0;
    }
    return numbers;
}

int bundleFieldType(TreeNode* b, int field) {
    detail::Bundle* bundle = detail::bundleOf(b);
    if (!bundle || field < 0 || field >= bundle->fieldCount()) return 0;
    return bundle->fieldType(field);
}

}  // namespace kavrin
