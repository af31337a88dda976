// Whole-file writes that either replace the target completely or leave it as it was, and bounded reads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace fileio {

// Writes a new version of `path` through `write` and swaps it in: the bytes go to `name.tmp-XXXXXX`
// beside the target, are flushed and fsynced, renamed over the target, and the folder is fsynced.
// `write` returns false to abandon the file. Empty on success; otherwise a short English reason
// ("Permission denied", "the writer gave up", ...) and the target untouched, no temporary left.
std::optional<std::string> write_atomically(const std::filesystem::path& path,
                                            const std::function<bool(std::FILE*)>& write);

// For writers that need a file name rather than a stream (an external program): creates an empty
// `name.tmp-XXXXXX` beside `path` and returns its name, or the reason it could not.
std::variant<std::filesystem::path, std::string> make_temporary(const std::filesystem::path& path);

// Finishes what make_temporary began: fsyncs `temporary`, gives it the permissions a new file (or the
// replaced one) has, renames it over `path` and fsyncs the folder. On failure the temporary is removed
// and the reason returned.
std::optional<std::string> commit_temporary(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path);

// Reads the whole of `path` into `out` unless it is larger than `max_bytes`. Empty on success, else a
// reason; `out` is cleared on failure.
std::optional<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes,
                                             std::string& out);

} // namespace fileio
