/*
 * Decodes and re-encodes UTF-8 one code point at a time, and builds on that to repair malformed
 * text and to trim Unicode white space. Malformed input becomes U+FFFD and costs exactly one byte,
 * so the scanning loops always advance.
 */
#include "expr/text.h"

namespace expr {

char32_t decode_utf8(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // The lead byte gives the sequence length and its payload bits, and `min` is the smallest code
    // point that length may encode.
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
    else {
        ++pos;
        return REPLACEMENT_CHAR;
    }
    // A sequence cut off by the end of the text consumes only its lead byte, so the bytes after it
    // are decoded again on their own.
    if (pos + len > s.size()) {
        ++pos;
        return REPLACEMENT_CHAR;
    }
    for (int i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return REPLACEMENT_CHAR;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // This rejects overlong forms: the bytes C0 80 decode to 0, which is below `min` 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return REPLACEMENT_CHAR;
    }
    pos += len;
    return cp;
}

// Picks the byte count from the code point's range: U+20AC is below 0x10000, so it becomes E2 82
// AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) append_utf8(out, decode_utf8(s, pos));
    return out;
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        // Decodes into the copy `next`, so `begin` moves only past code points that are spaces.
        if (!is_unicode_space(decode_utf8(s, next))) break;
        begin = next;
    }
    // Scan forward remembering the end of the last non-space code point.
    size_t end = begin;
    for (size_t pos = begin; pos < s.size();) {
        char32_t cp = decode_utf8(s, pos);
        // `pos` now points just past this code point, so `end` excludes trailing spaces.
        if (!is_unicode_space(cp)) end = pos;
    }
    return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

} // namespace expr
