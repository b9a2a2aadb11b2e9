#include "kavrin/engine/Bundle.h"

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/engine/Tree.h"

namespace kavrin::detail {

int Bundle::addField(std::string_view name, int type) {
    Field f;
    f.name = std::string(name);
    f.type = type == textField ? textField : numberField;
    if (f.type == numberField)
        f.numbers.assign(entries_, 0.0);
    else
        f.texts.assign(entries_, std::string());
    fields_.push_back(std::move(f));
    return static_cast<int>(fields_.size()) - 1;
}

std::size_t Bundle::addEntry(const Variant* const* values, std::size_t count) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& f = fields_[i];
        const Variant* v = i < count ? values[i] : nullptr;
        if (f.type == numberField)
            f.numbers.push_back(v ? v->toNumber() : 0.0);
        else
            f.texts.push_back(v ? v->toText() : std::string());
    }
    return entries_++;
}

int Bundle::fieldNamed(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name) return static_cast<int>(i);
    return -1;
}

Variant Bundle::value(std::size_t entry, int field) const {
    if (entry >= entries_ || field < 0 || field >= fieldCount()) return Variant();
    const Field& f = fields_[static_cast<std::size_t>(field)];
    if (f.type == numberField) return Variant(f.numbers[entry]);
    return Variant(f.texts[entry]);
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
    const Variant* values[10] = {&v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9, &v10};
    return static_cast<double>(bundle->addEntry(values, 10));
}

double getbundlenrentries(TreeNode* b) {
    Bundle* bundle = bundleOf(b);
    return bundle ? static_cast<double>(bundle->entries()) : 0.0;
}

Variant getbundlevalue(TreeNode* b, double entry, const Variant& field) {
    Bundle* bundle = bundleOf(b);
    if (!bundle || !(entry >= 0) || entry >= static_cast<double>(bundle->entries())) return Variant();
    int f;
    if (field.kind() == Variant::Kind::Text || field.kind() == Variant::Kind::TextArray)
        f = bundle->fieldNamed(field.toText());
    else if (field.isNull())
        return Variant();
    else
        f = field.toInt();
    return bundle->value(static_cast<std::size_t>(entry), f);
}

}  // namespace kavrin::api

namespace kavrin {

int bundleFieldCount(TreeNode* b) {
    detail::Bundle* bundle = detail::bundleOf(b);
    return bundle ? bundle->fieldCount() : 0;
}

std::string bundleFieldName(TreeNode* b, int field) {
    detail::Bundle* bundle = detail::bundleOf(b);
    if (!bundle || field < 0 || field >= bundle->fieldCount()) return std::string();
    return bundle->fieldName(field);
}

int bundleFieldType(TreeNode* b, int field) {
    detail::Bundle* bundle = detail::bundleOf(b);
    if (!bundle || field < 0 || field >= bundle->fieldCount()) return 0;
    return bundle->fieldType(field);
}

}  // namespace kavrin
