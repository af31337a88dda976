#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/scratch_dir.h"
#include "fileio/atomic_file.h"
#include "fileio/printable_path.h"

using fileio::read_file_limited;
using fileio::write_atomically;
using testing_support::read_all;
using testing_support::ScratchDir;
using testing_support::write_all;

namespace {

auto writes(std::string text) {
    return [text](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); };
}

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(AtomicFile, WritesNewFileAndReplacesOldOneLeavingNoTemporary) {
    ScratchDir dir;
    const auto target = dir / "figure.svg";

    ASSERT_EQ(write_atomically(target, writes("first")), std::nullopt);
    EXPECT_EQ(read_all(target), "first");
    // A new file gets the ordinary permissions, not mkstemp's private 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode_of(target), 0666 & ~mask);

    // Replacing keeps the permissions the user gave the old file.
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(write_atomically(target, writes("second, longer")), std::nullopt);
    EXPECT_EQ(read_all(target), "second, longer");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"figure.svg"});
}

TEST(AtomicFile, UnwritableTargetsReportReasonAndLeaveNothingBehind) {
    // Tests run as root, so permission bits stop nothing: the failures come from the folder's shape.
    ScratchDir dir;
    write_all(dir / "plain-file", "old");
    std::filesystem::create_directory(dir / "a-folder");
    write_all(dir / "a-folder" / "inside", "keep");
    const struct {
        std::filesystem::path target;
        const char* reason;
    } CASES[] = {
        {dir / "plain-file" / "out.png", std::strerror(ENOTDIR)}, // parent is a file
        {dir / "missing" / "out.png", std::strerror(ENOENT)},      // parent does not exist
        {dir / "a-folder", std::strerror(EISDIR)},                 // rename over a non-empty folder
        {dir / "a-folder/", "the path names a folder, not a file"},
    };
    for (const auto& c : CASES) {
        std::optional<std::string> error = write_atomically(c.target, writes("new"));
        ASSERT_TRUE(error.has_value()) << c.target;
        EXPECT_EQ(*error, c.reason) << c.target;
    }
    EXPECT_EQ(read_all(dir / "plain-file"), "old");
    EXPECT_EQ(read_all(dir / "a-folder" / "inside"), "keep");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a-folder", "plain-file"}));
}

TEST(AtomicFile, WriterThatGivesUpLeavesOldFileIntact) {
    ScratchDir dir;
    const auto target = dir / "doc.zorv";
    write_all(target, "old document");
    auto half_then_fail = [](std::FILE* f) {
        std::fputs("half of a new doc", f);
        return false;
    };
    EXPECT_EQ(write_atomically(target, half_then_fail), "writing was abandoned");
    EXPECT_EQ(read_all(target), "old document");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.zorv"});
}

TEST(AtomicFile, WriteErrorWhileFlushingIsReportedAndCleanedUp) {
    // A file-size limit makes the kernel refuse the buffered bytes with EFBIG, as a full disk refuses
    // them with ENOSPC: the error only shows when stdio flushes, after the writer returned true.
    ScratchDir dir;
    const auto target = dir / "mesh.stl";
    write_all(target, "old");
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    std::optional<std::string> error = write_atomically(target, writes(std::string(1000, 'x')));

    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(error, std::strerror(EFBIG));
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"mesh.stl"});
}

TEST(ReadFileLimited, ReadsUpToTheLimitAndRefusesBeyondIt) {
    ScratchDir dir;
    write_all(dir / "ten", "0123456789");
    std::string out = "stale";
    EXPECT_EQ(read_file_limited(dir / "ten", 10, out), std::nullopt);
    EXPECT_EQ(out, "0123456789");

    std::optional<std::string> error = read_file_limited(dir / "ten", 9, out);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("too large"), std::string::npos) << *error;
    EXPECT_NE(error->find("9"), std::string::npos) << "names the limit: " << *error;
    EXPECT_EQ(out, "");

    // /proc files report size 0; the limit must hold while reading too.
    error = read_file_limited("/proc/self/status", 8, out);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("too large"), std::string::npos) << *error;

    EXPECT_EQ(read_file_limited(dir / "absent", 100, out), std::strerror(ENOENT));
    EXPECT_EQ(read_file_limited(dir.path(), 100, out), std::strerror(EISDIR));
}

TEST(AtomicFile, TemporaryForAnExternalWriterIsCommittedOrRemoved) {
    ScratchDir dir;
    const auto target = dir / "clip.mp4";
    write_all(target, "old");
    auto made = fileio::make_temporary(target);
    ASSERT_EQ(made.index(), 0u) << std::get<1>(made);
    const std::filesystem::path temp = std::get<0>(made);
    EXPECT_EQ(temp.parent_path(), dir.path());
    EXPECT_EQ(temp.filename().string().rfind("clip.mp4.tmp-", 0), 0u) << temp;
    write_all(temp, "new");
    ASSERT_EQ(fileio::commit_temporary(temp, target), std::nullopt);
    EXPECT_EQ(read_all(target), "new");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"clip.mp4"});

    // Renaming into a folder that does not exist fails; the temporary goes, the old file stays.
    made = fileio::make_temporary(target);
    ASSERT_EQ(made.index(), 0u);
    EXPECT_EQ(fileio::commit_temporary(std::get<0>(made), dir / "gone" / "clip.mp4"), std::strerror(ENOENT));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(std::get<1>(fileio::make_temporary(dir / "gone" / "x")), std::strerror(ENOENT));
}

TEST(ReadFileLimited, AnythingButARegularFileIsRefusedWithoutWaitingForIt) {
    ScratchDir dir;
    const auto pipe = dir / "pipe.zorv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // A reader that opens the pipe blocks until a writer comes; this one comes after a while, so a
    // blocked reader returns (and fails the test) instead of hanging it.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        if (returned.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    std::string out;
    const std::optional<std::string> error = read_file_limited(pipe, 1000, out);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    returned.notify_one();
    writer.join();
    EXPECT_EQ(error, "not a regular file");
    EXPECT_EQ(read_file_limited("/dev/zero", 1000, out), "not a regular file");
    EXPECT_EQ(out, "");
}

TEST(AtomicFile, WritingThroughLinksReplacesTheTargetAndKeepsItsMode) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "real");
    write_all(dir / "real" / "doc.zorv", "old");
    ::chmod((dir / "real" / "doc.zorv").c_str(), 0640);
    std::filesystem::create_symlink("real/doc.zorv", dir / "link.zorv");
    std::filesystem::create_symlink(dir / "link.zorv", dir / "chain.zorv");
    std::filesystem::create_symlink("real/new.zorv", dir / "dangling.zorv");
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("pipe", dir / "to-pipe.png");

    ASSERT_EQ(write_atomically(dir / "chain.zorv", writes("new")), std::nullopt);
    EXPECT_EQ(read_all(dir / "real" / "doc.zorv"), "new");
    EXPECT_EQ(mode_of(dir / "real" / "doc.zorv"), 0640u);
    // A link to a file not there yet creates the file, as an editor does.
    ASSERT_EQ(write_atomically(dir / "dangling.zorv", writes("created")), std::nullopt);
    EXPECT_EQ(read_all(dir / "real" / "new.zorv"), "created");
    EXPECT_EQ(write_atomically(dir / "loop-a", writes("x")), std::strerror(ELOOP));
    // Nothing is renamed over a FIFO or a device: named itself it is refused, behind a link the link goes.
    EXPECT_EQ(write_atomically(dir / "pipe", writes("x")), "not a regular file");
    EXPECT_EQ(std::get<1>(fileio::make_temporary(dir / "pipe")), "not a regular file");
    ASSERT_EQ(write_atomically(dir / "to-pipe.png", writes("png")), std::nullopt);
    EXPECT_EQ(read_all(dir / "to-pipe.png"), "png");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));

    // An external writer's temporary sits beside the target, so the rename stays in one folder.
    auto made = fileio::make_temporary(dir / "link.zorv");
    ASSERT_EQ(made.index(), 0u) << std::get<1>(made);
    EXPECT_EQ(std::get<0>(made).parent_path(), dir / "real");
    write_all(std::get<0>(made), "from ffmpeg");
    ASSERT_EQ(fileio::commit_temporary(std::get<0>(made), dir / "link.zorv"), std::nullopt);
    EXPECT_EQ(read_all(dir / "real" / "doc.zorv"), "from ffmpeg");
    EXPECT_EQ(mode_of(dir / "real" / "doc.zorv"), 0640u);

    for (const char* link : {"link.zorv", "chain.zorv", "dangling.zorv", "loop-a", "loop-b"})
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"chain.zorv", "dangling.zorv", "link.zorv", "loop-a",
                                                     "loop-b", "pipe", "real", "to-pipe.png"}));
}

TEST(AtomicFile, TheTemporaryIsClosedOnExec) {
    ScratchDir dir;
    int flags = -1;
    ASSERT_EQ(write_atomically(dir / "a.zorv",
                               [&](std::FILE* f) {
                                   flags = ::fcntl(::fileno(f), F_GETFD);
                                   return true;
                               }),
              std::nullopt);
    ASSERT_GE(flags, 0);
    EXPECT_TRUE(flags & FD_CLOEXEC);
}

TEST(PrintablePath, ControlCharactersAndInvalidBytesAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ana/études/θ.zorv", "/home/ana/études/θ.zorv"},
        {"a\x1b[2Jb.zorv", "a\\x1b[2Jb.zorv"},
        {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
        {std::string("nul\0.zorv", 9), "nul\\x00.zorv"},
        {"del\x7f", "del\\x7f"},
        {"csi\xC2\x9B"
         "31m",
         "csi\\u009b31m"}, // a control character of the second 32 (C1)
        {"bad\xFF\xC3", "bad\\xff\\xc3"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(fileio::printable_path(path), shown) << shown;
}
