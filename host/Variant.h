// Variant: the host's tagged value, as it crosses the module boundary.
//
// Header-only on purpose: the module and the host compile the same inline
// code, so a Variant built on one side is read with the same layout and the
// same conversions on the other. Null, number and node values never touch
// the heap, so passing ten of them to a trigger costs next to nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct TreeNode;

class Variant {
public:
    enum class Kind : std::uint8_t {
        Null,
        Number,
        Node,
        Text,
        NumberArray,
        IntArray,
        NodeArray,
        TextArray,
    };

    Variant() noexcept = default;
    Variant(double v) noexcept : value_(v) {}
    Variant(int v) noexcept : value_(static_cast<double>(v)) {}
    Variant(TreeNode* n) noexcept : value_(n) {}
    Variant(const char* s) : value_(std::string(s ? s : "")) {}
    Variant(std::string s) : value_(std::move(s)) {}
    Variant(std::vector<double> a) : value_(std::move(a)) {}
    Variant(std::vector<int> a) : value_(std::move(a)) {}
    Variant(std::vector<TreeNode*> a) : value_(std::move(a)) {}
    Variant(std::vector<std::string> a) : value_(std::move(a)) {}

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }

    // A number unchanged; a number or integer array by its first element;
    // 0 for an empty array and for every other kind.
    double toNumber() const noexcept {
        switch (kind()) {
        case Kind::Number: return std::get<double>(value_);
        case Kind::NumberArray: {
            const auto& a = std::get<std::vector<double>>(value_);
            return a.empty() ? 0.0 : a.front();
        }
        case Kind::IntArray: {
            const auto& a = std::get<std::vector<int>>(value_);
            return a.empty() ? 0.0 : static_cast<double>(a.front());
        }
        default: return 0.0;
        }
    }

    // toNumber truncated toward zero; out of range and NaN give the nearest
    // representable answer (NaN gives 0) instead of undefined behaviour.
    int toInt() const noexcept {
        if (kind() == Kind::IntArray) {
            const auto& a = std::get<std::vector<int>>(value_);
            return a.empty() ? 0 : a.front();
        }
        return truncate(toNumber());
    }

    // A node, or the first node of a node array; null otherwise.
    TreeNode* toNode() const noexcept {
        switch (kind()) {
        case Kind::Node: return std::get<TreeNode*>(value_);
        case Kind::NodeArray: {
            const auto& a = std::get<std::vector<TreeNode*>>(value_);
            return a.empty() ? nullptr : a.front();
        }
        default: return nullptr;
        }
    }

    // A text, or the first text of a text array; empty otherwise.
    std::string toText() const {
        switch (kind()) {
        case Kind::Text: return std::get<std::string>(value_);
        case Kind::TextArray: {
            const auto& a = std::get<std::vector<std::string>>(value_);
            return a.empty() ? std::string() : a.front();
        }
        default: return std::string();
        }
    }

    // Element count of an array; 1 for a scalar; 0 for null.
    std::size_t size() const noexcept {
        switch (kind()) {
        case Kind::Null: return 0;
        case Kind::NumberArray: return std::get<std::vector<double>>(value_).size();
        case Kind::IntArray: return std::get<std::vector<int>>(value_).size();
        case Kind::NodeArray: return std::get<std::vector<TreeNode*>>(value_).size();
        case Kind::TextArray: return std::get<std::vector<std::string>>(value_).size();
        default: return 1;
        }
    }

    const std::vector<double>* numbers() const noexcept { return std::get_if<std::vector<double>>(&value_); }
    const std::vector<int>* ints() const noexcept { return std::get_if<std::vector<int>>(&value_); }
    const std::vector<TreeNode*>* nodes() const noexcept { return std::get_if<std::vector<TreeNode*>>(&value_); }
    const std::vector<std::string>* texts() const noexcept {
        return std::get_if<std::vector<std::string>>(&value_);
    }

    // Truncation toward zero into the 32-bit range.
    static int truncate(double v) noexcept {
        if (std::isnan(v)) return 0;
        if (v >= 2147483647.0) return 2147483647;
        if (v <= -2147483648.0) return -2147483647 - 1;
        return static_cast<int>(v);
    }

private:
    // The alternatives' order is Kind's order.
    std::variant<std::monostate, double, TreeNode*, std::string, std::vector<double>, std::vector<int>,
                 std::vector<TreeNode*>, std::vector<std::string>>
        value_;
};
