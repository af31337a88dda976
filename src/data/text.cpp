/*
 * Builds the texts the data module puts in messages. quoted walks user text one UTF-8 sequence at
 * a time through decode: printable characters are copied, and control characters and invalid bytes
 * are escaped. count_text groups digits by threes, and ascii_lower folds ASCII letters only.
 */
#include "data/text.h"

#include <fmt/format.h>

namespace data {

namespace {

// The code point of the UTF-8 sequence at `text[i]` and its length; length 0 for an invalid byte.
char32_t decode(std::string_view text, size_t i, size_t& length) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    length = 0;
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    size_t n;
    char32_t cp, min;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start an overlong two-byte
    // form; lead bytes above 0xF4 are left out because they would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2, cp = b0 & 0x1Fu, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        n = 3, cp = b0 & 0x0Fu, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        n = 4, cp = b0 & 0x07u, min = 0x10000;
    else
        return 0;
    // A sequence cut short by the end of the text is invalid.
    if (text.size() - i < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // `min` refuses overlong forms: E0 80 80 would give 0, below 0x800. Surrogates and values
    // above U+10FFFF are refused as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    length = n;
    return cp;
}

} // namespace

std::string quoted(std::string_view text, size_t max_chars) {
    std::string out = "'";
    size_t chars = 0;
    for (size_t i = 0; i < text.size();) {
        // The ellipsis is added only when text remains. An escaped byte counts as one character,
        // like a code point.
        if (chars == max_chars) {
            out += "\u2026";
            break;
        }
        size_t length = 0;
        const char32_t cp = decode(text, i, length);
        // An invalid byte is escaped alone and the walk resumes at the next byte, so the bytes
        // after it are still judged on their own.
        if (length == 0) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
        } else if (cp < 0x20 || cp == 0x7F) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned>(cp));
            i += length;
        } else if (cp >= 0x80 && cp <= 0x9F) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
        ++chars;
    }
    out += "'";
    return out;
}

std::string count_text(size_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 the digits number 7, so a comma goes before i = 1 and i = 4, giving
        // "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace data
