// Whole-file writes that either replace the target completely or leave it as it was, and bounded reads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fileio {

// Writes a new version of `path` through `write` and swaps it in: the bytes go to `name.tmp-XXXXXX`
// beside the target, are flushed and fsynced, renamed over the target, and the folder is fsynced.
// `write` returns false to abandon the file. Empty on success; otherwise a short English reason
// ("Permission denied", "the writer gave up", ...) and the target untouched, no temporary left.
std::optional<std::string> write_atomically(const std::filesystem::path& path,
                                            const std::function<bool(std::FILE*)>& write);

// Reads the whole of `path` into `out` unless it is larger than `max_bytes`. Empty on success, else a
// reason; `out` is cleared on failure.
std::optional<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes,
                                             std::string& out);

} // namespace fileio
