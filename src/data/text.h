// Texts in the data module's messages: user text quoted so that it can be shown anywhere, and counts
// written with thousands separators.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace data {

// `text` between single quotes, safe to show: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 are written as \xNN (a C1 character as \u0085), and text past `max_chars` code points is cut
// with an ellipsis. The result is always valid UTF-8 without control characters.
std::string quoted(std::string_view text, size_t max_chars = 32);

// 100000 as "100,000".
std::string count_text(size_t n);

// ASCII lower case; other bytes as they are.
std::string ascii_lower(std::string_view text);

} // namespace data
