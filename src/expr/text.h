// UTF-8 text helpers shared by the parser, the classifier and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace expr {

// Replacement character reported for malformed UTF-8.
inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// Decodes one code point at `pos` and advances `pos`; malformed input yields U+FFFD and
// consumes one byte (overlong forms, surrogates and values above U+10FFFF count as malformed).
char32_t decode_utf8(std::string_view s, size_t& pos);
void append_utf8(std::string& out, char32_t cp);
// The text with every malformed sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);
// Removes leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view s);
// A-Z folded to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view s);

} // namespace expr
