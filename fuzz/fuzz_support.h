// Helpers shared by the fuzz targets: a failure that libFuzzer records as a crash, an independent
// UTF-8 validator, bitwise double comparison and a reader that slices the raw input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace fuzz {

// Reports a broken invariant and aborts, so libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz invariant broken: %s [%.*s]\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF), written apart from the
// project's decoder so that a fault there cannot hide itself.
inline bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp, min;
        if (b0 >= 0xC2 && b0 <= 0xDF)
            len = 2, cp = b0 & 0x1Fu, min = 0x80;
        else if ((b0 & 0xF0) == 0xE0)
            len = 3, cp = b0 & 0x0Fu, min = 0x800;
        else if (b0 >= 0xF0 && b0 <= 0xF4)
            len = 4, cp = b0 & 0x07u, min = 0x10000;
        else
            return false;
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

inline uint64_t bits_of(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Equal bit patterns, or both NaN (NaN payloads may legitimately differ between code paths).
inline bool same_result(double a, double b) { return bits_of(a) == bits_of(b) || (a != a && b != b); }

// Consumes the raw input from the front; reads past the end yield zeros.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t remaining() const { return size_ - pos_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    double raw_double() {
        uint8_t bytes[8] = {};
        for (uint8_t& b : bytes) b = byte();
        double d;
        std::memcpy(&d, bytes, sizeof d);
        return d;
    }

    // Up to `count` bytes as text.
    std::string_view text(size_t count) {
        if (count > remaining()) count = remaining();
        std::string_view s(reinterpret_cast<const char*>(data_ + pos_), count);
        pos_ += count;
        return s;
    }

    std::string_view rest() { return text(remaining()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzz
