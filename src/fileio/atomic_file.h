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
// beside the target (created close-on-exec), are flushed and fsynced, renamed over the target, and the
// folder is fsynced. When `path` is a symbolic link (or a chain of them) to a regular file, that file is
// the target: the link stays and its target is replaced, keeping its permissions; a link to a missing
// file creates that file; a link to anything else (a device, a FIFO) is replaced itself. A path that is a
// device, FIFO or socket is refused ("not a regular file"). `write` returns false to abandon the file. Empty
// on success; otherwise a short English reason ("Permission denied", "writing was abandoned", ...) and the
// target untouched, no temporary left.
std::optional<std::string> write_atomically(const std::filesystem::path& path,
                                            const std::function<bool(std::FILE*)>& write);

// For writers that need a file name rather than a stream (an external program): creates an empty
// `name.tmp-XXXXXX` beside the file `path` names (through its links, as write_atomically) and returns
// its name, or the reason it could not.
std::variant<std::filesystem::path, std::string> make_temporary(const std::filesystem::path& path);

// Finishes what make_temporary began: fsyncs `temporary`, gives it the permissions a new file (or the
// replaced one) has, renames it over the file `path` names (through its links) and fsyncs the folder.
// On failure the temporary is removed and the reason returned.
std::optional<std::string> commit_temporary(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path);

// Reads the whole of `path` into `out` unless it is larger than `max_bytes` or not a regular file
// ("not a regular file": a FIFO, socket or device is refused without waiting on it; "Is a directory").
// Empty on success, else a reason; `out` is cleared on failure.
std::optional<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes,
                                             std::string& out);

} // namespace fileio
