// Atomic replacement as git and SQLite do it: a temporary beside the target, fsync, rename, fsync the
// folder. rename(2) within one folder is atomic, so a reader sees the old file or the new one, never a
// mixture, and a crash before the rename leaves at most a stray temporary.
#include "fileio/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// mkstemp creates 0600; the finished file should look like any other the user creates there, or keep
// the permissions of the file it replaces.
void set_final_mode(int fd, const std::filesystem::path& target) {
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~current_umask());
    (void)::fchmod(fd, mode); // best effort: a file that stays 0600 is still a correct file
}

} // namespace

std::optional<std::string> write_atomically(const std::filesystem::path& path,
                                            const std::function<bool(std::FILE*)>& write) {
    if (path.filename().empty()) return std::string("the path names a folder, not a file");
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    std::string temp = (folder / (path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return reason(errno);
    set_final_mode(fd, path);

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
    if (!failure && ::rename(temp.c_str(), path.c_str()) != 0) failure = reason(errno);
    if (failure) {
        ::unlink(temp.c_str());
        return failure;
    }

    // Makes the rename itself durable. The new file is already in place at this point and cannot be
    // taken back, so a folder that refuses fsync (some network file systems) is not a failure.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::variant<std::filesystem::path, std::string> make_temporary(const std::filesystem::path& path) {
    if (path.filename().empty()) return std::string("the path names a folder, not a file");
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string temp = (folder / (path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return reason(errno);
    ::close(fd);
    return std::filesystem::path(temp);
}

std::optional<std::string> commit_temporary(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path) {
    std::optional<std::string> failure;
    int fd = ::open(temporary.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        failure = reason(errno);
    } else {
        set_final_mode(fd, path);
        if (::fsync(fd) != 0) failure = reason(errno);
        ::close(fd);
    }
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) failure = reason(errno);
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir); // as in write_atomically: the new file is in place either way
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes,
                                             std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return reason(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return reason(err);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return reason(EISDIR);
    }
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > max_bytes) {
        ::close(fd);
        return fmt::format("the file is too large ({} bytes; the limit is {})", st.st_size, max_bytes);
    }

    // Reads until end of file rather than trusting st_size: files of /proc and pipes report 0, and a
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
