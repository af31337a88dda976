// Files an export writes: atomic replacement that survives an exception in the writer, and temporaries
// owned by an object (removed when it dies unless committed) and known process-wide, so a command-line
// export stopped by a signal can remove them before it exits.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace exporter {

// fileio::write_atomically, but an exception thrown by `write` abandons the temporary first and is then
// rethrown.
std::optional<std::string> write_file(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& write);

// A temporary file or folder: registered while it lives, removed (a folder with what it holds) by the
// destructor unless release() was called after it was moved into place.
class Temporary {
public:
    Temporary() = default;
    explicit Temporary(std::filesystem::path path);
    ~Temporary();
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    Temporary(Temporary&& other) noexcept;
    Temporary& operator=(Temporary&& other) noexcept;

    const std::filesystem::path& path() const { return path_; }
    // The path is no longer a temporary (renamed into place, or already gone).
    void release();
    // Removes it now.
    void remove();

private:
    std::filesystem::path path_;
};

// Child processes an export started (ffmpeg), known while they run.
void track_child(int pid);
void untrack_child(int pid);

// Kills every tracked child and removes every temporary still registered. For a process about to end on a
// signal without waiting for its export to unwind: takes a lock, so it must not run in a signal handler
// (the command line calls it from a thread that waits for signals).
void abandon_all();

} // namespace exporter
