// Export files (see files.h).
#include "export/files.h"

#include <signal.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include "fileio/atomic_file.h"

namespace exporter {

namespace {

// One process-wide record shared by every Temporary and by the child tracking. `lock` guards both
// sets: `paths` holds the string form of each live temporary, and `children` holds the pids still
// running.
struct Registry {
    std::mutex lock;
    std::set<std::string> paths;
    std::set<int> children;
};

// A function-local static, so it is built on first use whatever order static objects start in.
Registry& registry() {
    static Registry r;
    return r;
}

// `remove_all` takes a folder with everything in it. The error_code overload makes a missing or
// unremovable path a silent no-op instead of an exception.
void remove_path(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace

std::optional<std::string> write_file(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& write) {
    std::exception_ptr thrown;
    // The exception is caught inside the callback, so `write_atomically` sees false and abandons
    // its temporary. It is rethrown only after that returns.
    std::optional<std::string> error = fileio::write_atomically(path, [&](std::FILE* file) {
        try {
            return write(file);
        } catch (...) {
            thrown = std::current_exception();
            return false;
        }
    });
    if (thrown) std::rethrow_exception(thrown);
    return error;
}

Temporary::Temporary(std::filesystem::path path) : path_(std::move(path)) {
    const std::lock_guard<std::mutex> hold(registry().lock);
    registry().paths.insert(path_.string());
}

Temporary::~Temporary() { remove(); }

// The moved-from object is left with an empty path, so its destructor removes nothing. The
// registry entry now belongs to this object.
Temporary::Temporary(Temporary&& other) noexcept : path_(std::exchange(other.path_, {})) {}

Temporary& Temporary::operator=(Temporary&& other) noexcept {
    // Without this check a self-move would delete the very path it keeps.
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

// An empty path means nothing is owned. `release` forgets the path but leaves the file on disk.
void Temporary::release() {
    if (path_.empty()) return;
    const std::lock_guard<std::mutex> hold(registry().lock);
    registry().paths.erase(path_.string());
    path_.clear();
}

void Temporary::remove() {
    if (path_.empty()) return;
    remove_path(path_.string());
    release();
}

void track_child(int pid) {
    const std::lock_guard<std::mutex> hold(registry().lock);
    registry().children.insert(pid);
}

void untrack_child(int pid) {
    const std::lock_guard<std::mutex> hold(registry().lock);
    registry().children.erase(pid);
}

// The lock is held throughout, so no temporary can register or release mid-sweep.
void abandon_all() {
    const std::lock_guard<std::mutex> hold(registry().lock);
    // The children first: an encoder left running would write its file again after it was removed.
    for (int pid : registry().children) ::kill(pid, SIGKILL);
    registry().children.clear();
    for (const std::string& path : registry().paths) remove_path(path);
    registry().paths.clear();
}

} // namespace exporter
