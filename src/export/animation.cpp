// Animation export.
//
// [SECTION] ffmpeg     the child process: argument vector, pipes, SIGPIPE, what it says, exit status
// [SECTION] Checks     whether a finished video file is whole
// [SECTION] Writers    video through ffmpeg (GIF in two passes), PNG sequences swapped into place
//
// ffmpeg owns codecs and containers; we hand it raw RGBA frames on its standard input, as matplotlib's
// FFMpegWriter does. It is started with posix_spawnp and an argument vector (no shell), in a process group
// of its own (a Ctrl+C at the terminal reaches us, and we stop it), writes into a temporary beside the
// target named as `file:` plus the absolute path (so no part of a path is read as a protocol: a folder
// called `pipe:` stays a folder), and the temporary is renamed only after ffmpeg exits cleanly, said
// nothing at `-loglevel error` (ffmpeg 5.1 exits 0 after "Error writing trailer ... No space left on
// device") and the file it wrote checks out as whole.
#include "export/animation.h"
#include "export/file_types.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <variant>
#include <vector>

#include "export/files.h"
#include "fileio/atomic_file.h"

extern char** environ;

namespace exporter {

namespace fs = std::filesystem;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] ffmpeg
//-----------------------------------------------------------------------------

constexpr const char* FFMPEG_MISSING = "ffmpeg not found: install the Debian package 'ffmpeg'";
constexpr const char* FFMPEG_STOPPED_READING = "ffmpeg stopped reading frames";

// A file for ffmpeg: its own protocol prefix and an absolute path.
std::string ffmpeg_file(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return "file:" + (ec ? path : absolute).string();
}

// The arguments that read raw RGBA frames of the options' size from standard input.
std::vector<std::string> ffmpeg_input(const AnimationOptions& o) {
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "rawvideo", "-pix_fmt", "rgba",
            "-s", fmt::format("{}x{}", o.width, o.height),
            "-framerate", fmt::format("{}", o.fps), "-i", "pipe:0"};
}

// The arguments that encode the frames into `output` (a GIF with the palette image `palette`).
std::vector<std::string> ffmpeg_arguments(AnimationFormat format, const AnimationOptions& o, const fs::path& output,
                                          const fs::path& palette) {
    std::vector<std::string> args = ffmpeg_input(o);
    // yuv420p halves chroma in both directions, so H.264 and VP9 need even sides.
    const char* EVEN = "crop=trunc(iw/2)*2:trunc(ih/2)*2";
    switch (format) {
    case AnimationFormat::Gif:
        // The palette made by the first pass, applied to each frame as it streams through. The palette
        // is read by a source filter rather than as a second input: ffmpeg holds every frame of the first
        // input until a second input's first frame arrives, which made its memory vary from 100 to 250 MB.
        // The palette's path holds no character the filter syntax would read (see palette_file).
        args.insert(args.end(), {"-an", "-filter_complex", "movie=" + palette.string() + "[palette];[0:v][palette]paletteuse",
                                 "-loop", "0", "-f", "gif"});
        break;
    case AnimationFormat::Mp4:
        args.insert(args.end(), {"-an", "-vf", EVEN, "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                                 "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4"});
        break;
    case AnimationFormat::Webm:
        args.insert(args.end(), {"-an", "-vf", EVEN, "-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32", "-deadline",
                                 "realtime", "-cpu-used", "8", "-row-mt", "1", "-pix_fmt", "yuv420p", "-f", "webm"});
        break;
    case AnimationFormat::PngSequence: break;
    }
    args.push_back(ffmpeg_file(output));
    return args;
}

// The palette pass of a GIF: one 256-colour palette from the frames it is given, as a PNG image. Its
// memory is a colour histogram, whatever the number of frames.
std::vector<std::string> palette_arguments(const AnimationOptions& o, const fs::path& palette) {
    std::vector<std::string> args = ffmpeg_input(o);
    args.insert(args.end(), {"-an", "-vf", "palettegen", "-frames:v", "1", "-update", "1", "-f", "image2",
                             ffmpeg_file(palette)});
    return args;
}

// The running encoder, stopped and waited for by the destructor if it was not finished.
class Ffmpeg {
public:
    Ffmpeg() = default;
    ~Ffmpeg() {
        if (pid_ > 0) finish(true);
    }
    Ffmpeg(const Ffmpeg&) = delete;
    Ffmpeg& operator=(const Ffmpeg&) = delete;

    // Starts ffmpeg; the reason when it cannot ("not found" when no ffmpeg is on PATH).
    std::optional<std::string> start(const std::vector<std::string>& args);
    // Writes all of `data`; false when ffmpeg has gone away (EPIPE) or the pipe failed.
    bool write(const uint8_t* data, size_t size);
    // Closes ffmpeg's input (or kills it when abandoning) and waits. Empty when it exited with status 0
    // and wrote nothing on its standard error, else its last message.
    std::optional<std::string> finish(bool abandon);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int errors_ = -1; // an anonymous in-memory file holding ffmpeg's standard error
};

std::optional<std::string> Ffmpeg::start(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
    // Standard error goes to a file rather than a pipe: nobody reads it while frames are written, and a
    // full pipe would stall ffmpeg and so us. Close-on-exec here; the child's copy is its descriptor 2.
    errors_ = ::memfd_create("ffmpeg-errors", MFD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errors_ >= 0) posix_spawn_file_actions_adddup2(&actions, errors_, STDERR_FILENO);
    // The child starts with default signal handling and nothing blocked, whatever this thread has, in a
    // process group of its own: a terminal's Ctrl+C goes to us, and we end the encoder.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "ffmpeg", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipe_fds[0]);
    if (rc != 0) {
        ::close(pipe_fds[1]);
        if (errors_ >= 0) ::close(errors_);
        pid_ = -1;
        errors_ = -1;
        return rc == ENOENT ? std::string(FFMPEG_MISSING) : std::string(std::strerror(rc));
    }
    input_ = pipe_fds[1];
    track_child(pid_);
    return std::nullopt;
}

// SIGPIPE is blocked around the write and any pending one consumed, so a dying encoder cannot kill the
// studio, without changing the process-wide disposition.
bool Ffmpeg::write(const uint8_t* data, size_t size) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(input_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        data += n;
        size -= size_t(n);
    }
    if (!ok) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

std::optional<std::string> Ffmpeg::finish(bool abandon) {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (abandon) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    untrack_child(pid_);
    pid_ = -1;
    std::string message;
    if (errors_ >= 0) {
        std::string all;
        char buf[4096];
        ::lseek(errors_, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(errors_, buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
        ::close(errors_);
        errors_ = -1;
        // The first line says what went wrong first; later ones follow from it ("Error closing file").
        size_t start = all.find_first_not_of("\r\n");
        if (start != std::string::npos) {
            const size_t end = all.find_first_of("\r\n", start);
            message = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
    }
    if (abandon) return std::nullopt;
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (clean && message.empty()) return std::nullopt;
    if (message.empty())
        message = WIFSIGNALED(status) ? fmt::format("stopped by signal {}", WTERMSIG(status))
                                      : fmt::format("exit status {}", WEXITSTATUS(status));
    return "ffmpeg failed: " + message;
}

//-----------------------------------------------------------------------------
// [SECTION] Checks
//-----------------------------------------------------------------------------

uint64_t big_endian(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// MP4: top-level boxes that tile the file exactly, among them the index ('moov').
std::optional<std::string> mp4_error(std::ifstream& in, uint64_t size) {
    uint64_t at = 0;
    bool index = false;
    while (at < size) {
        unsigned char head[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (size - at < 8 || !in.read(reinterpret_cast<char*>(head), 8)) return "the MP4 file ends inside a box";
        uint64_t box = big_endian(head, 4);
        if (box == 1) {
            if (size - at < 16 || !in.read(reinterpret_cast<char*>(head + 8), 8)) return "the MP4 file ends inside a box";
            box = big_endian(head + 8, 8);
        } else if (box == 0) {
            box = size - at;
        }
        if (box < 8 || box > size - at) return "the MP4 file is shorter than its boxes say";
        if (std::memcmp(head + 4, "moov", 4) == 0) index = true;
        at += box;
    }
    if (!index) return "the MP4 file has no index (moov box)";
    return std::nullopt;
}

// An EBML variable-length number at `p` (up to 8 bytes); its length, 0 when malformed.
int ebml_number(const unsigned char* p, size_t available, uint64_t& value, bool& unknown) {
    if (available == 0 || p[0] == 0) return 0;
    int length = 1;
    while (!(p[0] & (0x80 >> (length - 1)))) ++length;
    if (size_t(length) > available) return 0;
    value = p[0] & (0xFF >> length);
    bool all_ones = value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        value = value << 8 | p[i];
        all_ones = all_ones && p[i] == 0xFF;
    }
    unknown = all_ones;
    return length;
}

// WebM: the EBML header, then a Segment that ends where the file ends (when its size is written).
std::optional<std::string> webm_error(std::ifstream& in, uint64_t size) {
    unsigned char head[64] = {};
    const auto got = static_cast<size_t>(in.read(reinterpret_cast<char*>(head), sizeof head).gcount());
    if (got < 4 || big_endian(head, 4) != 0x1A45DFA3) return "the WebM file has no header";
    uint64_t header_size = 0;
    bool unknown = false;
    const int n = ebml_number(head + 4, got - 4, header_size, unknown);
    if (n == 0 || unknown) return "the WebM header is malformed";
    const uint64_t segment = 4 + uint64_t(n) + header_size;
    unsigned char seg[12] = {};
    in.clear();
    in.seekg(static_cast<std::streamoff>(segment));
    const auto seg_got = static_cast<size_t>(in.read(reinterpret_cast<char*>(seg), sizeof seg).gcount());
    if (seg_got < 5 || big_endian(seg, 4) != 0x18538067) return "the WebM file has no segment";
    uint64_t segment_size = 0;
    const int m = ebml_number(seg + 4, seg_got - 4, segment_size, unknown);
    if (m == 0) return "the WebM segment is malformed";
    if (!unknown && segment + 4 + uint64_t(m) + segment_size != size) return "the WebM file is shorter than its segment";
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] Writers
//-----------------------------------------------------------------------------

std::optional<std::string> check_frame(const RgbaImage& frame, const AnimationOptions& o, int index) {
    if (frame.width == o.width && frame.height == o.height &&
        frame.pixels.size() == size_t(o.width) * size_t(o.height) * 4)
        return std::nullopt;
    return fmt::format("frame {} is {}x{}, not {}x{}", index, frame.width, frame.height, o.width, o.height);
}

// Counts frames rendered across the passes of one export and asks whether to go on.
struct Pacer {
    const AnimationOptions& o;
    const FrameProgress& progress;
    int done = 0, total = 0;

    std::optional<std::string> step() {
        ++done;
        if (cancel::requested(o.cancel) || (progress && !progress(done, total))) return std::string(CANCELLED);
        return std::nullopt;
    }
};

// Streams frames `indices(k)` for k in 0..count-1 into a started ffmpeg; the first failure.
template <class Index>
std::optional<std::string> stream_frames(Ffmpeg& ff, int count, Index indices, const AnimationOptions& o,
                                         const RenderFrame& render, Pacer& pacer) {
    for (int k = 0; k < count; ++k) {
        if (cancel::requested(o.cancel)) return std::string(CANCELLED);
        const int i = indices(k);
        const RgbaImage frame = render(i);
        if (auto error = check_frame(frame, o, i)) return error;
        if (!ff.write(frame.pixels.data(), frame.pixels.size())) return std::string(FFMPEG_STOPPED_READING);
        if (auto stop = pacer.step()) return stop;
    }
    return std::nullopt;
}

// Ends an encoder run: when ffmpeg stopped early its own message says more than ours.
std::optional<std::string> end_run(Ffmpeg& ff, std::optional<std::string> failure) {
    const bool abandon = failure && *failure != FFMPEG_STOPPED_READING;
    std::optional<std::string> ffmpeg_error = ff.finish(abandon);
    return ffmpeg_error ? ffmpeg_error : failure;
}

// A GIF's palette from GIF_PALETTE_FRAMES frames spread over the animation, written to `palette`.
std::optional<std::string> make_palette(const fs::path& palette, const AnimationOptions& o, const RenderFrame& render,
                                        Pacer& pacer) {
    Ffmpeg ff;
    if (auto error = ff.start(palette_arguments(o, palette))) return error;
    const int samples = std::min(o.frames, GIF_PALETTE_FRAMES);
    auto failure = stream_frames(
        ff, samples, [&](int k) { return static_cast<int>(int64_t(k) * o.frames / samples); }, o, render, pacer);
    return end_run(ff, failure);
}

// The palette's temporary file, in the system's temporary folder, or /tmp when that folder's path holds
// characters an ffmpeg filter graph would read as syntax.
std::variant<Temporary, std::string> palette_file() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    const std::string text = folder.string();
    const bool plain = !ec && !text.empty() && text[0] == '/' && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.';
    });
    if (!plain) folder = "/tmp";
    std::string name = (folder / "zorvane-palette-XXXXXX.png").string();
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return fmt::format("cannot make a temporary palette file: {}", std::strerror(errno));
    ::close(fd);
    return Temporary(name);
}

std::optional<std::string> write_video(const fs::path& path, AnimationFormat format, const AnimationOptions& o,
                                       const RenderFrame& render, const FrameProgress& progress) {
    Pacer pacer{o, progress, 0, o.frames};
    Temporary palette;
    if (format == AnimationFormat::Gif) {
        auto made = palette_file();
        if (auto* error = std::get_if<std::string>(&made)) return *error;
        palette = std::move(std::get<Temporary>(made));
        pacer.total += std::min(o.frames, GIF_PALETTE_FRAMES);
        if (auto error = make_palette(palette.path(), o, render, pacer)) return error;
    }
    auto made = fileio::make_temporary(path);
    if (auto* error = std::get_if<std::string>(&made)) return *error;
    Temporary output(std::get<fs::path>(made));
    {
        Ffmpeg ff;
        if (auto error = ff.start(ffmpeg_arguments(format, o, output.path(), palette.path()))) return error;
        auto failure = stream_frames(ff, o.frames, [](int k) { return k; }, o, render, pacer);
        if (auto error = end_run(ff, failure)) {
            // ffmpeg names the file it was given; the user knows the one they asked for.
            const std::string given = ffmpeg_file(output.path());
            for (size_t at; (at = error->find(given)) != std::string::npos;) error->replace(at, given.size(), path.string());
            return error;
        }
    }
    if (auto error = video_file_error(output.path(), format)) return error;
    std::optional<std::string> error = fileio::commit_temporary(output.path(), path);
    output.release(); // committed, or removed by commit_temporary on failure
    return error;
}

// Sequence folders hold frame-0000.png, frame-0001.png, ...: anything else in a folder means it is not
// (only) an earlier sequence, and it is not ours to replace.
bool is_frame_name(const std::string& name) {
    if (name.size() < 14 || name.rfind("frame-", 0) != 0 || name.substr(name.size() - 4) != ".png") return false;
    return std::all_of(name.begin() + 6, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> replaceable_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) return std::nullopt;
    if (!fs::is_directory(status)) return std::string("it exists and is not a folder");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_frame_name(name) || !it->is_regular_file(ec))
            return fmt::format("the folder holds '{}', which is not a frame of an earlier sequence (use an empty "
                               "or new folder)",
                               name);
    }
    if (ec) return ec.message();
    return std::nullopt;
}

// Folders from `folder` up that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(fs::path folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    while (!folder.empty() && !fs::exists(folder, ec)) {
        missing.push_back(folder);
        if (folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return missing;
}

// Puts the finished `fresh` folder in the place of `target`: a rename when there is none; otherwise an
// atomic exchange (the old frames end up in `fresh`, removed with it), or, where the file system cannot
// exchange, the old folder moved aside first.
std::optional<std::string> swap_in(Temporary& fresh, const fs::path& target) {
    if (::rename(fresh.path().c_str(), target.c_str()) == 0) {
        fresh.release();
        return std::nullopt;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) return std::string(std::strerror(errno));
    if (::renameat2(AT_FDCWD, fresh.path().c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        fresh.remove();
        return std::nullopt;
    }
    std::string aside = target.string() + ".old-XXXXXX";
    if (!::mkdtemp(aside.data())) return std::string(std::strerror(errno));
    Temporary old(aside);
    if (::rename(target.c_str(), aside.c_str()) != 0) return std::string(std::strerror(errno));
    if (::rename(fresh.path().c_str(), target.c_str()) != 0) {
        const int err = errno;
        (void)::rename(aside.c_str(), target.c_str());
        old.release();
        return std::string(std::strerror(err));
    }
    fresh.release();
    return std::nullopt;
}

// An empty folder `name.tmp-XXXXXX` beside `name`, made with the usual permissions (mkdir applies the
// umask; mkdtemp would make it private).
std::variant<Temporary, std::string> fresh_folder(const fs::path& name) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = name.string() + ".tmp-";
        for (int k = 0; k < 6; ++k) path += LETTERS[random() % (sizeof LETTERS - 1)];
        if (::mkdir(path.c_str(), 0777) == 0) return Temporary(path);
        if (errno != EEXIST) return std::string(std::strerror(errno));
    }
    return std::string("no unused name for a temporary folder");
}

std::optional<std::string> write_sequence(fs::path target, const AnimationOptions& o, const RenderFrame& render,
                                          const FrameProgress& progress) {
    std::error_code ec;
    // A link to a folder: the frames replace the folder it points to, and the link stays.
    if (fs::is_symlink(target, ec)) {
        const fs::path real = fs::canonical(target, ec);
        if (!ec) target = real;
    }
    if (auto refused = replaceable_folder(target)) return refused;
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    // Missing parents are made, and taken back when the export fails.
    Temporary made_parents;
    if (const std::vector<fs::path> missing = missing_folders(parent); !missing.empty())
        made_parents = Temporary(missing.back());
    fs::create_directories(parent, ec);
    if (ec) return ec.message();

    auto made = fresh_folder(parent / target.filename());
    if (auto* error = std::get_if<std::string>(&made)) return *error;
    Temporary fresh = std::move(std::get<Temporary>(made));
    // The new folder keeps the permissions of the one it replaces.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ::chmod(fresh.path().c_str(), old.st_mode & 07777);

    Pacer pacer{o, progress, 0, o.frames};
    for (int i = 0; i < o.frames; ++i) {
        if (cancel::requested(o.cancel)) return std::string(CANCELLED);
        const RgbaImage frame = render(i);
        if (auto error = check_frame(frame, o, i)) return error;
        if (auto error = write_png(fresh.path() / sequence_frame_name(i, o.frames), frame)) return error;
        if (auto stop = pacer.step()) return stop;
    }
    if (auto error = swap_in(fresh, target)) return error;
    made_parents.release();
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir); // the new folder's name is durable; it is in place either way
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace

std::optional<AnimationFormat> animation_format_for(const fs::path& path) {
    const std::string text = path.string();
    if (!text.empty() && text.back() == '/') return AnimationFormat::PngSequence;
    switch (file_type_for(path).value_or(FileType::Zorv)) {
    case FileType::Gif: return AnimationFormat::Gif;
    case FileType::Mp4: return AnimationFormat::Mp4;
    case FileType::Webm: return AnimationFormat::Webm;
    default: return std::nullopt;
    }
}

bool keeps_transparency(AnimationFormat format) {
    return format == AnimationFormat::Gif || format == AnimationFormat::PngSequence;
}

std::string sequence_frame_name(int index, int frames) {
    const int digits = std::max<int>(4, int(std::to_string(std::max(frames - 1, 0)).size()));
    return fmt::format("frame-{:0{}}.png", index, digits);
}

std::optional<std::string> video_file_error(const fs::path& path, AnimationFormat format) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (!in || ec) return std::string("the video file cannot be read back");
    if (size == 0) return std::string("the video file is empty");
    switch (format) {
    case AnimationFormat::Mp4: return mp4_error(in, size);
    case AnimationFormat::Webm: return webm_error(in, size);
    case AnimationFormat::Gif: {
        char head[6] = {}, last = 0;
        in.read(head, 6);
        in.seekg(-1, std::ios::end);
        in.read(&last, 1);
        if (!in || (std::memcmp(head, "GIF89a", 6) != 0 && std::memcmp(head, "GIF87a", 6) != 0) || last != 0x3B)
            return std::string("the GIF file is not whole");
        return std::nullopt;
    }
    case AnimationFormat::PngSequence: break;
    }
    return std::nullopt;
}

std::optional<std::string> write_animation(const fs::path& path, const AnimationOptions& options,
                                           const RenderFrame& render, const FrameProgress& progress) {
    const std::optional<AnimationFormat> format = animation_format_for(path);
    if (!format) {
        const std::string ext = path.extension().string();
        return ext.empty() ? std::string("the file name has no extension (use .gif, .mp4, .webm or a folder/)")
                           : fmt::format("unsupported file type '{}' (use .gif, .mp4, .webm or a folder/)", ext);
    }
    if (options.width < 2 || options.height < 2)
        return fmt::format("the size must be between 2x2 and {0}x{0} pixels, not {1}x{2}", MAX_CANVAS_SIDE,
                           options.width, options.height);
    if (auto error = canvas_size_error(options.width, options.height)) return error;
    if (options.frames < 1) return std::string("an animation needs at least one frame");
    if (!(options.fps > 0 && options.fps <= 1000))
        return fmt::format("the frame rate must be in (0, 1000], not {}", options.fps);
    if (*format == AnimationFormat::PngSequence) {
        std::string folder = path.string();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return write_sequence(folder, options, render, progress);
    }
    return write_video(path, *format, options, render, progress);
}

} // namespace exporter
