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

    Variant() noexcept : kind_(Kind::Null), scalar_{0.0} {}
    Variant(double v) noexcept : kind_(Kind::Number), scalar_{v} {}
    Variant(int v) noexcept : kind_(Kind::Number), scalar_{static_cast<double>(v)} {}
    Variant(TreeNode* n) noexcept : kind_(Kind::Node), scalar_{.node = n} {}
    Variant(const char* s) : Variant(std::string(s ? s : "")) {}
    Variant(std::string s) : kind_(Kind::Text), scalar_{0.0}, heap_(new Payload(std::move(s))) {}
    Variant(std::vector<double> a) : kind_(Kind::NumberArray), scalar_{0.0}, heap_(new Payload(std::move(a))) {}
    Variant(std::vector<int> a) : kind_(Kind::IntArray), scalar_{0.0}, heap_(new Payload(std::move(a))) {}
    Variant(std::vector<TreeNode*> a) : kind_(Kind::NodeArray), scalar_{0.0}, heap_(new Payload(std::move(a))) {}
    Variant(std::vector<std::string> a) : kind_(Kind::TextArray), scalar_{0.0}, heap_(new Payload(std::move(a))) {}

    Variant(const Variant& o) : kind_(o.kind_), scalar_(o.scalar_) {
        if (o.heap_) heap_ = new Payload(*o.heap_);
    }
    Variant(Variant&& o) noexcept : kind_(o.kind_), scalar_(o.scalar_), heap_(o.heap_) { o.heap_ = nullptr; }
    Variant& operator=(Variant o) noexcept {
        swap(o);
        return *this;
    }
    ~Variant() {
        if (heap_) [[unlikely]]
            release(heap_);
    }
    void swap(Variant& o) noexcept {
        std::swap(kind_, o.kind_);
        std::swap(scalar_, o.scalar_);
        std::swap(heap_, o.heap_);
    }

    Kind kind() const noexcept { return kind_; }
    bool isNull() const noexcept { return kind_ == Kind::Null; }

    // A number unchanged; a number or integer array by its first element;
    // 0 for an empty array and for every other kind.
    double toNumber() const noexcept {
        if (kind_ == Kind::Number) [[likely]]
            return scalar_.number;
        switch (kind_) {
        case Kind::NumberArray: {
            const auto& a = std::get<std::vector<double>>(*heap_);
            return a.empty() ? 0.0 : a.front();
        }
        case Kind::IntArray: {
            const auto& a = std::get<std::vector<int>>(*heap_);
            return a.empty() ? 0.0 : static_cast<double>(a.front());
        }
        default: return 0.0;
        }
    }

    // toNumber truncated toward zero; out of range and NaN give the nearest
    // representable answer (NaN gives 0) instead of undefined behaviour.
    int toInt() const noexcept {
        if (kind_ == Kind::Number) [[likely]]
            return truncate(scalar_.number);
        if (kind_ == Kind::IntArray) {
            const auto& a = std::get<std::vector<int>>(*heap_);
            return a.empty() ? 0 : a.front();
        }
        return truncate(toNumber());
    }

    // A node, or the first node of a node array; null otherwise.
    TreeNode* toNode() const noexcept {
        switch (kind_) {
        case Kind::Node: return scalar_.node;
        case Kind::NodeArray: {
            const auto& a = std::get<std::vector<TreeNode*>>(*heap_);
            return a.empty() ? nullptr : a.front();
        }
        default: return nullptr;
        }
    }

    // A text, or the first text of a text array; empty otherwise.
    std::string toText() const {
        switch (kind_) {
        case Kind::Text: return std::get<std::string>(*heap_);
        case Kind::TextArray: {
            const auto& a = std::get<std::vector<std::string>>(*heap_);
            return a.empty() ? std::string() : a.front();
        }
        default: return std::string();
        }
    }

    // Element count of an array; 1 for a scalar; 0 for null.
    std::size_t size() const noexcept {
        switch (kind_) {
        case Kind::Null: return 0;
        case Kind::NumberArray: return numbers()->size();
        case Kind::IntArray: return ints()->size();
        case Kind::NodeArray: return nodes()->size();
        case Kind::TextArray: return texts()->size();
        default: return 1;
        }
    }

    const std::vector<double>* numbers() const noexcept { return get<std::vector<double>>(); }
    const std::vector<int>* ints() const noexcept { return get<std::vector<int>>(); }
    const std::vector<TreeNode*>* nodes() const noexcept { return get<std::vector<TreeNode*>>(); }
    const std::vector<std::string>* texts() const noexcept { return get<std::vector<std::string>>(); }

    // Truncation toward zero into the 32-bit range.
    static int truncate(double v) noexcept {
        // Inside the range (NaN fails both tests) the conversion is exact.
        if (v > -2147483649.0 && v < 2147483648.0) [[likely]]
            return static_cast<int>(v);
        if (std::isnan(v)) return 0;
        if (v >= 2147483647.0) return 2147483647;
        if (v <= -2147483648.0) return -2147483647 - 1;
        return static_cast<int>(v);
    }

private:
    // Texts and arrays live behind one pointer, so the scalar kinds (the
    // ones triggers and bundles pass by the million) are built, copied and
    // destroyed without touching the heap or visiting alternatives.
    using Payload = std::variant<std::string, std::vector<double>, std::vector<int>, std::vector<TreeNode*>,
                                 std::vector<std::string>>;
    // Out of line, so that dropping a scalar Variant stays one inlined test.
    [[gnu::noinline]] static void release(Payload* p) noexcept { delete p; }

    template <class T>
    const T* get() const noexcept {
        return heap_ ? std::get_if<T>(heap_) : nullptr;
    }

    // Copied as a whole, so which member is active never matters.
    union Scalar {
        double number;
        TreeNode* node;
    };

    Kind kind_;
    Scalar scalar_;
    Payload* heap_ = nullptr;
};
