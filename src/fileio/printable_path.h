// File names as they may be shown: a path is bytes, and printing it raw can move a terminal's cursor,
// clear its screen or break a line of the interface.
#pragma once

#include <string>
#include <string_view>

namespace fileio {

// `path` with every control character escaped: `\n`, `\r`, `\t`, `\xNN` for the others of the first 32
// and DEL, `\u0080`–`\u009f` for those of the second 32; bytes that are not UTF-8 become `\xNN` and a
// backslash `\\`, so the text shown maps back to exactly one path. Everything else is kept as it is.
std::string printable_path(std::string_view path);

} // namespace fileio
