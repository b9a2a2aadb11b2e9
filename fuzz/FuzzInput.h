// Reads a fuzzer's bytes as a stream of small choices; past the end every
// read gives zero, so every input is a whole program of choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A choice among n (n > 0).
    unsigned below(unsigned n) { return byte() % n; }
    std::int64_t integer() {
        std::uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u = u << 8 | byte();
        return static_cast<std::int64_t>(u);
    }
    double number() {
        double d = 0;
        unsigned char raw[sizeof d] = {};
        for (unsigned char& c : raw) c = byte();
        std::memcpy(&d, raw, sizeof d);
        return d;
    }
    // A number a user might write, or any bit pattern at all.
    double someNumber() {
        static constexpr double common[] = {0, 1, -1, 2.5, 1e-7, 60, 480, -5, 1e300, 2147483648.0, -2147483649.0};
        if (below(4) == 0) return number();
        return common[below(sizeof common / sizeof common[0])];
    }
    std::string text(std::size_t most = 24) {
        std::size_t n = below(static_cast<unsigned>(most) + 1);
        std::string s;
        for (std::size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
