// Animation export.
//
// [SECTION] ffmpeg  the child process: argument vector, pipes, SIGPIPE, exit status
// [SECTION] Writers video through ffmpeg, PNG sequences
//
// ffmpeg owns codecs and containers; we hand it raw RGBA frames on its standard input, as matplotlib's
// FFMpegWriter does. It is started with posix_spawnp and an argument vector (no shell), writes into a
// temporary beside the target, and the temporary is renamed only after ffmpeg exits cleanly.
#include "export/animation.h"
#include "export/file_types.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fileio/atomic_file.h"

extern char** environ;

namespace exporter {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] ffmpeg
//-----------------------------------------------------------------------------

constexpr const char* FFMPEG_MISSING = "ffmpeg not found: install the Debian package 'ffmpeg'";

std::vector<std::string> ffmpeg_arguments(AnimationFormat format, const AnimationOptions& o,
                                          const std::filesystem::path& output) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", fmt::format("{}x{}", o.width, o.height),
                                     "-framerate", fmt::format("{}", o.fps), "-i", "pipe:0", "-an"};
    // yuv420p halves chroma in both directions, so H.264 and VP9 need even sides.
    const char* EVEN = "crop=trunc(iw/2)*2:trunc(ih/2)*2";
    switch (format) {
    case AnimationFormat::Gif:
        // One palette for the whole animation, built from every frame, then applied to each.
        args.insert(args.end(), {"-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse",
                                 "-loop", "0", "-f", "gif"});
        break;
    case AnimationFormat::Mp4:
        args.insert(args.end(), {"-vf", EVEN, "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                                 "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4"});
        break;
    case AnimationFormat::Webm:
        args.insert(args.end(), {"-vf", EVEN, "-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32", "-deadline",
                                 "realtime", "-cpu-used", "8", "-row-mt", "1", "-pix_fmt", "yuv420p", "-f",
                                 "webm"});
        break;
    case AnimationFormat::PngSequence: break;
    }
    args.push_back(output.string());
    return args;
}

// The running encoder: its pid, the write end of its standard input, its captured standard error.
struct Ffmpeg {
    pid_t pid = -1;
    int input = -1;
    std::FILE* errors = nullptr;
};

// Starts ffmpeg; the reason when it cannot ("not found" when no ffmpeg is on PATH).
std::optional<std::string> start_ffmpeg(const std::vector<std::string>& args, Ffmpeg& ff) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
    // Standard error goes to an anonymous file rather than a pipe: nobody reads it while frames are
    // written, and a full pipe would stall ffmpeg and so us.
    ff.errors = std::tmpfile();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (ff.errors) posix_spawn_file_actions_adddup2(&actions, fileno(ff.errors), STDERR_FILENO);
    // The child starts with default signal handling and nothing blocked, whatever this thread has.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&ff.pid, "ffmpeg", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipe_fds[0]);
    if (rc != 0) {
        ::close(pipe_fds[1]);
        if (ff.errors) std::fclose(ff.errors);
        ff = {};
        return rc == ENOENT ? std::string(FFMPEG_MISSING) : std::string(std::strerror(rc));
    }
    ff.input = pipe_fds[1];
    return std::nullopt;
}

// Writes all of `data` to ffmpeg; false when ffmpeg has gone away (EPIPE) or the pipe failed.
// SIGPIPE is blocked around the write and any pending one consumed, so a dying encoder cannot kill
// the studio, without changing the process-wide disposition.
bool write_frame(int fd, const uint8_t* data, size_t size) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    bool ok = true;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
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

// Closes ffmpeg's input (or kills it when abandoning) and waits; empty when it exited with status 0,
// else its last message.
std::optional<std::string> finish_ffmpeg(Ffmpeg& ff, bool abandon) {
    if (ff.input >= 0) ::close(ff.input);
    if (abandon) ::kill(ff.pid, SIGKILL);
    int status = 0;
    while (::waitpid(ff.pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string message;
    if (ff.errors) {
        std::rewind(ff.errors);
        char buf[512];
        while (std::fgets(buf, sizeof buf, ff.errors))
            if (buf[0] != '\n') message = buf; // the last line says what finally failed
        std::fclose(ff.errors);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    }
    ff = {};
    if (abandon || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return std::nullopt;
    if (message.empty())
        message = WIFSIGNALED(status) ? fmt::format("stopped by signal {}", WTERMSIG(status))
                                      : fmt::format("exit status {}", WEXITSTATUS(status));
    return "ffmpeg failed: " + message;
}

//-----------------------------------------------------------------------------
// [SECTION] Writers
//-----------------------------------------------------------------------------

std::optional<std::string> check_frame(const RgbaImage& frame, const AnimationOptions& o, int index) {
    if (frame.width == o.width && frame.height == o.height &&
        frame.pixels.size() == size_t(o.width) * o.height * 4)
        return std::nullopt;
    return fmt::format("frame {} is {}x{}, not {}x{}", index, frame.width, frame.height, o.width, o.height);
}

std::optional<std::string> write_video(const std::filesystem::path& path, AnimationFormat format,
                                       const AnimationOptions& o, const RenderFrame& render,
                                       const FrameProgress& progress) {
    auto temp = fileio::make_temporary(path);
    if (temp.index() == 1) return std::get<1>(temp);
    const std::filesystem::path temporary = std::get<0>(temp);
    Ffmpeg ff;
    if (std::optional<std::string> error = start_ffmpeg(ffmpeg_arguments(format, o, temporary), ff)) {
        ::unlink(temporary.c_str());
        return error;
    }
    std::optional<std::string> failure;
    for (int i = 0; i < o.frames && !failure; ++i) {
        const RgbaImage frame = render(i);
        failure = check_frame(frame, o, i);
        if (!failure && !write_frame(ff.input, frame.pixels.data(), frame.pixels.size()))
            failure = "ffmpeg stopped reading frames";
        if (!failure && progress && !progress(i + 1, o.frames)) failure = ANIMATION_CANCELLED;
    }
    // When ffmpeg stopped early its own message says more than ours.
    const bool abandon = failure && *failure != "ffmpeg stopped reading frames";
    std::optional<std::string> ffmpeg_error = finish_ffmpeg(ff, abandon);
    if (!failure) failure = ffmpeg_error;
    else if (ffmpeg_error) failure = ffmpeg_error;
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    return fileio::commit_temporary(temporary, path);
}

std::optional<std::string> write_sequence(const std::filesystem::path& folder, const AnimationOptions& o,
                                          const RenderFrame& render, const FrameProgress& progress) {
    std::error_code ec;
    const bool created = std::filesystem::create_directories(folder, ec);
    if (ec) return ec.message();
    std::vector<std::filesystem::path> written;
    std::optional<std::string> failure;
    for (int i = 0; i < o.frames && !failure; ++i) {
        const RgbaImage frame = render(i);
        failure = check_frame(frame, o, i);
        const std::filesystem::path file = folder / sequence_frame_name(i, o.frames);
        if (!failure) failure = write_png(file, frame);
        if (!failure) written.push_back(file);
        if (!failure && progress && !progress(i + 1, o.frames)) failure = ANIMATION_CANCELLED;
    }
    if (failure) {
        // Half a sequence is a partial file too: take back this export's frames (and its folder).
        for (const auto& f : written) std::filesystem::remove(f, ec);
        if (created) std::filesystem::remove(folder, ec);
    }
    return failure;
}

} // namespace

std::optional<AnimationFormat> animation_format_for(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (!text.empty() && text.back() == '/') return AnimationFormat::PngSequence;
    switch (file_type_for(path).value_or(FileType::Zorv)) {
    case FileType::Gif: return AnimationFormat::Gif;
    case FileType::Mp4: return AnimationFormat::Mp4;
    case FileType::Webm: return AnimationFormat::Webm;
    default: return std::nullopt;
    }
}

std::string sequence_frame_name(int index, int frames) {
    const int digits = std::max<int>(4, int(std::to_string(std::max(frames - 1, 0)).size()));
    return fmt::format("frame-{:0{}}.png", index, digits);
}

std::optional<std::string> write_animation(const std::filesystem::path& path, const AnimationOptions& options,
                                           const RenderFrame& render, const FrameProgress& progress) {
    const std::optional<AnimationFormat> format = animation_format_for(path);
    if (!format) {
        const std::string ext = path.extension().string();
        return ext.empty() ? std::string("the file name has no extension (use .gif, .mp4, .webm or a folder/)")
                           : fmt::format("unsupported file type '{}' (use .gif, .mp4, .webm or a folder/)", ext);
    }
    if (options.width < 2 || options.height < 2 || options.width > MAX_CANVAS_SIDE ||
        options.height > MAX_CANVAS_SIDE)
        return fmt::format("the size must be between 2x2 and {0}x{0} pixels, not {1}x{2}", MAX_CANVAS_SIDE,
                           options.width, options.height);
    if (options.frames < 1) return std::string("an animation needs at least one frame");
    if (!(options.fps > 0 && options.fps <= 1000)) return fmt::format("the frame rate must be in (0, 1000], not {}", options.fps);
    if (*format == AnimationFormat::PngSequence) return write_sequence(path, options, render, progress);
    return write_video(path, *format, options, render, progress);
}

} // namespace exporter
