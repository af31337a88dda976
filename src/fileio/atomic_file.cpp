// Atomic replacement as git and SQLite do it: a temporary beside the target, fsync, rename, fsync the
// folder. rename(2) within one folder is atomic, so a reader sees the old file or the new one, never a
// mixture, and a crash before the rename leaves at most a stray temporary.
#include "fileio/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace fileio {

namespace {

std::string reason(int err) { return std::strerror(err); }

// The process umask without changing it: umask(2) can only be read by setting it, which races with
// threads that create files meanwhile (exports run on a worker thread). Linux publishes it in
// /proc/self/status; the usual 022 when that is unavailable.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

// mkostemp creates 0600; the finished file should look like any other the user creates there, or keep
// the permissions of the file it replaces.
void set_final_mode(int fd, const std::filesystem::path& target) {
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~current_umask());
    (void)::fchmod(fd, mode); // best effort: a file that stays 0600 is still a correct file
}

constexpr int MAX_LINKS = 40; // as the kernel's limit on links followed in one path

constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";

// The file a write to `path` replaces. Through a symbolic link (or a chain of them) that ends at a regular
// file, or at nothing yet, it is that file: saving through a link changes what it points to and keeps the
// link, as editors do. A link that ends at anything else (a device, a FIFO, a folder) is itself replaced,
// as before: nothing is ever renamed over a device. A path that is itself a device, FIFO or socket is
// refused, and so is a chain of links that loops; a folder is left to rename to report. Links among the
// folders above are the kernel's to follow: only the last component is renamed over.
std::optional<std::filesystem::path> file_to_replace(const std::filesystem::path& path, std::string& error) {
    std::filesystem::path current = path;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        struct stat st {};
        // Nothing there yet, or a folder above that fails: creating the temporary reports that.
        if (::lstat(current.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return current;
        if (!S_ISLNK(st.st_mode)) {
            if (links > 0) return path;
            if (S_ISDIR(st.st_mode)) return current;
            error = NOT_A_REGULAR_FILE;
            return std::nullopt;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) {
            error = reason(errno);
            return std::nullopt;
        }
        target.resize(static_cast<size_t>(n));
        const std::filesystem::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = reason(ELOOP);
    return std::nullopt;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Creates `name.tmp-XXXXXX` beside `target`, closed on exec so that no program started meanwhile (an
// export's ffmpeg) inherits it. The descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& target, std::string& name) {
    name = (folder_of(target) / (target.filename().string() + ".tmp-XXXXXX")).string();
    return ::mkostemp(name.data(), O_CLOEXEC);
}

// Makes a rename in `folder` durable. The new file is already in place and cannot be taken back, so a
// folder that refuses fsync (some network file systems) is not a failure.
void sync_folder(const std::filesystem::path& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

constexpr const char* NAMES_A_FOLDER = "the path names a folder, not a file";

std::optional<std::string> not_a_regular_file(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return reason(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::string(NOT_A_REGULAR_FILE);
    return std::nullopt;
}

} // namespace

std::optional<std::string> write_atomically(const std::filesystem::path& path,
                                            const std::function<bool(std::FILE*)>& write) {
    if (path.filename().empty()) return std::string(NAMES_A_FOLDER);
    std::string error;
    const std::optional<std::filesystem::path> target = file_to_replace(path, error);
    if (!target) return error;
    if (target->filename().empty()) return std::string(NAMES_A_FOLDER);

    std::string temp;
    int fd = create_temporary(*target, temp);
    if (fd < 0) return reason(errno);
    set_final_mode(fd, *target);

    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return reason(err);
    }

    // Each step records the first failure; later steps still close and remove what was opened.
    std::optional<std::string> failure;
    errno = 0;
    if (!write(file)) {
        int err = errno;
        failure = std::ferror(file) && err != 0 ? reason(err) : std::string("writing was abandoned");
    }
    if (!failure && std::fflush(file) != 0) failure = reason(errno);
    if (!failure && ::fsync(fd) != 0) failure = reason(errno);
    // fclose can report a deferred write error (NFS, quota) that fflush did not see.
    if (std::fclose(file) != 0 && !failure) failure = reason(errno);
    if (!failure && ::rename(temp.c_str(), target->c_str()) != 0) failure = reason(errno);
    if (failure) {
        ::unlink(temp.c_str());
        return failure;
    }
    sync_folder(folder_of(*target));
    return std::nullopt;
}

std::variant<std::filesystem::path, std::string> make_temporary(const std::filesystem::path& path) {
    if (path.filename().empty()) return std::string(NAMES_A_FOLDER);
    std::string error;
    const std::optional<std::filesystem::path> target = file_to_replace(path, error);
    if (!target) return error;
    if (target->filename().empty()) return std::string(NAMES_A_FOLDER);
    std::string temp;
    int fd = create_temporary(*target, temp);
    if (fd < 0) return reason(errno);
    ::close(fd);
    return std::filesystem::path(temp);
}

std::optional<std::string> commit_temporary(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path) {
    std::string error;
    const std::optional<std::filesystem::path> target = file_to_replace(path, error);
    std::optional<std::string> failure;
    if (!target) failure = error;
    int fd = failure ? -1 : ::open(temporary.c_str(), O_RDWR | O_CLOEXEC);
    if (!failure && fd < 0) {
        failure = reason(errno);
    } else if (fd >= 0) {
        set_final_mode(fd, *target);
        if (::fsync(fd) != 0) failure = reason(errno);
        ::close(fd);
    }
    if (!failure && ::rename(temporary.c_str(), target->c_str()) != 0) failure = reason(errno);
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    sync_folder(folder_of(*target));
    return std::nullopt;
}

std::optional<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes,
                                             std::string& out) {
    out.clear();
    // Anything but a regular file is refused before it is opened: opening a FIFO waits for a writer, and
    // opening a device may do anything.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (auto refusal = not_a_regular_file(st)) return refusal;
    }
    // Should the path become something else meanwhile, O_NONBLOCK still returns at once and fstat, which
    // describes what was opened, refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return reason(errno);
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return reason(err);
    }
    if (auto refusal = not_a_regular_file(st)) {
        ::close(fd);
        return refusal;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        ::close(fd);
        return fmt::format("the file is too large ({} bytes; the limit is {})", st.st_size, max_bytes);
    }
    // Room for the whole file and the byte that would show it grew, so a large file is not copied while
    // the string grows.
    out.reserve(static_cast<std::size_t>(st.st_size) + 1);

    // Reads until end of file rather than trusting st_size: files of /proc report 0, and a
    // file may grow between fstat and read. One byte beyond the limit is enough to refuse it.
    std::optional<std::string> failure;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = reason(errno);
            break;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            failure = fmt::format("the file is too large (more than {} bytes)", max_bytes);
            break;
        }
        out.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failure) out.clear();
    return failure;
}

} // namespace fileio
