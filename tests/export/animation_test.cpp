/*
 * Exercises write_animation end to end. A render callback supplies one RGBA frame per index, and
 * an optional progress callback sees each step and can cancel. The path picks the output: a GIF,
 * MP4 or WebM is written through ffmpeg, and a path ending in '/' becomes a folder of numbered
 * PNGs. Results are checked with ffprobe and a PNG loader inside a scratch folder. Cancels, bad
 * frames, exceptions, a full disk and a missing or failing ffmpeg must leave no new or partial
 * file, and must leave an existing one as it was; tests that need ffmpeg skip when PATH has none.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "export/animation.h"
#include "export/image_probe.h"
#include "export/scratch_dir.h"

using exporter::AnimationOptions;
using exporter::RgbaImage;
using exporter::write_animation;
using testing_support::have_program;
using testing_support::load_png;
using testing_support::near;
using testing_support::pixel;
using testing_support::read_all;
using testing_support::ScratchDir;
using testing_support::write_all;

namespace {

// Frame i: a dark canvas with a square moving right by 3 px per frame.
exporter::RenderFrame moving_square(const AnimationOptions& o) {
    // The options are captured by value, so the returned renderer stays valid after the caller's
    // copy is gone, and each call draws frame i on its own; the square spans x = 4 + 3i to 16 + 3i
    // and y = 8 to 20.
    return [o](int i) {
        exporter::CanvasOptions c;
        c.width = o.width;
        c.height = o.height;
        c.background = draw::rgb(20, 30, 50);
        return exporter::render_rgba(c, [i](draw::Painter& p, draw::Rect) {
            const float x = 4.0f + 3.0f * float(i);
            p.rect_filled({x, 8, x + 12, 20}, 0, draw::rgb(250, 200, 40));
        });
    };
}

// "width,height,frames" of the first video stream, as ffprobe counts them.
std::string probe(const std::filesystem::path& file) {
    // -count_frames makes ffprobe decode the stream to count its frames, and the path is wrapped
    // in single quotes for the shell; trailing newlines and commas are then dropped, so the result
    // compares as width,height,frames.
    const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=width,height,nb_read_frames -of csv=p=0 '" + file.string() + "'";
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

} // namespace

// Each format gets 12 frames at 10 fps, and progress must be reported once per step, counting from
// 1, against that case's total; afterwards the folder must hold only the four outputs.
TEST(AnimationExport, VideosHaveTheRequestedFramesAndSize) {
    if (!have_program("ffmpeg") || !have_program("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    const struct {
        const char* name;
        int width, height;
        const char* expected; // odd sides lose their last row or column in yuv420p formats
        int steps;            // frames rendered: a GIF's palette pass renders them once more
    } CASES[] = {
        {"a.gif", 64, 48, "64,48,12", 24},
        {"a.mp4", 64, 48, "64,48,12", 12},
        {"odd.mp4", 65, 49, "64,48,12", 12},
        {"a.webm", 64, 48, "64,48,12", 12},
    };
    for (const auto& c : CASES) {
        AnimationOptions o;
        o.width = c.width;
        o.height = c.height;
        o.frames = 12;
        o.fps = 10;
        int reported = 0;
        // Returning true lets the export go on to the next step.
        auto progress = [&reported, &c](int done, int total) {
            EXPECT_EQ(done, reported + 1);
            EXPECT_EQ(total, c.steps);
            reported = done;
            return true;
        };
        ASSERT_EQ(write_animation(dir / c.name, o, moving_square(o), progress), std::nullopt) << c.name;
        EXPECT_EQ(reported, c.steps);
        EXPECT_EQ(probe(dir / c.name), c.expected) << c.name;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.gif", "a.mp4", "a.webm", "odd.mp4"}));
}

// The trailing '/' selects a PNG folder; sequence_frame_name shows the number widens with the
// frame count, so 12000 frames get five digits where seven get four.
TEST(AnimationExport, FolderGetsANumberedPngSequence) {
    ScratchDir dir;
    AnimationOptions o;
    o.width = 40;
    o.height = 30;
    o.frames = 7;
    ASSERT_EQ(write_animation(dir.path().string() + "/frames/", o, moving_square(o)), std::nullopt);
    std::vector<std::string> expected;
    // Frames 0 to 6 are all single digits, padded to four.
    for (int i = 0; i < 7; ++i) expected.push_back("frame-000" + std::to_string(i) + ".png");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "frames")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    // Frame 5's square spans x = 19 .. 31.
    const RgbaImage f5 = load_png(dir / "frames" / "frame-0005.png");
    ASSERT_EQ(f5.width, 40);
    // Frame 5's square covers x 19 to 31, so x = 25 must be exactly the square's colour and x = 10
    // exactly the background, with no tolerance.
    EXPECT_TRUE(near(pixel(f5, 25, 12), {250, 200, 40, 255}, 0));
    EXPECT_TRUE(near(pixel(f5, 10, 12), {20, 30, 50, 255}, 0));
    EXPECT_EQ(exporter::sequence_frame_name(3, 12000), "frame-00003.png");
}

// cancel_at_3 returns false once three steps are done, and wrong_size_at_2 hands back a frame 2
// only 16 pixels wide. Cancelling an export over keep.mp4 must leave its old contents, and a
// cancelled folder or a refused extension must leave nothing behind.
TEST(AnimationExport, CancelledOrFailedExportsLeaveNothingNew) {
    const bool have_ffmpeg = have_program("ffmpeg");
    ScratchDir dir;
    write_all(dir / "keep.mp4", "old video");
    AnimationOptions o;
    o.width = 32;
    o.height = 32;
    o.frames = 10;
    auto cancel_at_3 = [](int done, int) { return done < 3; };
    auto wrong_size_at_2 = [&](int i) {
        RgbaImage im = moving_square(o)(i);
        if (i == 2) im.width = 16;
        return im;
    };
    // Only the video exports need ffmpeg; the folder and extension checks below run without it.
    if (have_ffmpeg) {
        EXPECT_EQ(write_animation(dir / "keep.mp4", o, moving_square(o), cancel_at_3), exporter::CANCELLED);
        EXPECT_EQ(write_animation(dir / "new.gif", o, wrong_size_at_2), "frame 2 is 16x32, not 32x32");
    }
    EXPECT_EQ(write_animation(dir.path().string() + "/seq/", o, moving_square(o), cancel_at_3),
              exporter::CANCELLED);
    EXPECT_EQ(write_animation(dir / "a.avi", o, moving_square(o)),
              "unsupported file type '.avi' (use .gif, .mp4, .webm or a folder/)");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.mp4"});
    EXPECT_EQ(read_all(dir / "keep.mp4"), "old video");
}

// An empty folder as PATH means ffmpeg is missing, while a script that prints an encoder error and
// exits 1 means it fails, and its stderr line must reach the message; PATH is restored right after
// the two exports.
TEST(AnimationExport, MissingOrFailingFfmpegIsReported) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "empty-bin");
    // A stand-in that refuses at once: the frames then meet a closed pipe (SIGPIPE must not kill us).
    std::filesystem::create_directory(dir / "broken-bin");
    write_all(dir / "broken-bin" / "ffmpeg", "#!/bin/sh\necho \"Unknown encoder 'libx264'\" >&2\nexit 1\n");
    // owner_all makes the script executable.
    std::filesystem::permissions(dir / "broken-bin" / "ffmpeg", std::filesystem::perms::owner_all);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    AnimationOptions o;
    o.width = 64;
    o.height = 64;
    o.frames = 20; // 320 KiB of frames, more than a pipe holds
    int rendered = 0;
    auto render = [&](int i) {
        ++rendered;
        return moving_square(o)(i);
    };

    ::setenv("PATH", (dir / "empty-bin").c_str(), 1);
    const std::optional<std::string> missing = write_animation(dir / "a.gif", o, render);
    ::setenv("PATH", (dir / "broken-bin").c_str(), 1);
    const std::optional<std::string> failing = write_animation(dir / "a.mp4", o, render);
    ::setenv("PATH", saved.c_str(), 1);

    EXPECT_EQ(missing, "ffmpeg not found: install the Debian package 'ffmpeg'");
    EXPECT_EQ(failing, "ffmpeg failed: Unknown encoder 'libx264'");
    EXPECT_LT(rendered, 20) << "stops rendering once ffmpeg is gone";
    // Neither export may leave its output or a temporary file behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"broken-bin", "empty-bin"}));
}

namespace {

// Frames that compress poorly enough that 28 of them at 128 x 128 fill most of 64 KiB as H.264 (an MP4's
// index then no longer fits) and all of it as VP9: a block pattern with noise, moving from frame to frame.
exporter::RenderFrame noisy_blocks(const AnimationOptions& o) {
    // Each frame is deterministic for its index: a linear congruential seed derived from i fills
    // every fourth diagonal of 16-pixel blocks with noise and the rest with 40, and the pattern
    // moves by one block per frame.
    return [o](int i) {
        RgbaImage im;
        im.width = o.width;
        im.height = o.height;
        im.pixels.resize(size_t(o.width) * size_t(o.height) * 4);
        uint32_t seed = 1u + uint32_t(i) * 7919u;
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const uint8_t v = ((x / 16 + y / 16 + i) % 4 == 0) ? uint8_t(seed >> 24) : 40;
                uint8_t* p = &im.pixels[(size_t(y) * size_t(o.width) + size_t(x)) * 4];
                p[0] = v;
                p[1] = v / 2;
                p[2] = uint8_t(255 - v);
                p[3] = 255;
            }
        return im;
    };
}

// A small tmpfs mounted for one test (needs the right to mount; skipped otherwise), unmounted after.
class FullDisk {
public:
    // mounted_ is set only when mount exits with status 0, and the destructor unmounts only then;
    // copying is deleted so the unmount cannot run twice.
    explicit FullDisk(const std::filesystem::path& where) : where_(where) {
        std::filesystem::create_directory(where_);
        mounted_ = std::system(("mount -t tmpfs -o size=64k tmpfs '" + where_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~FullDisk() {
        if (mounted_) (void)std::system(("umount '" + where_.string() + "'").c_str());
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

} // namespace

// Each format must fail on the 64 KiB mount, mention the full device, and name the requested file
// rather than its temporary; the mount must be left empty.
TEST(AnimationExport, FullDiskIsAFailureAndLeavesNothing) {
    if (!have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    FullDisk disk(dir / "small");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    AnimationOptions o;
    o.width = 128;
    o.height = 128;
    o.frames = 28;
    // ffmpeg 5.1 exits with status 0 after "Error writing trailer ... No space left on device".
    for (const char* name : {"a.mp4", "a.webm", "a.gif"}) {
        const std::optional<std::string> error = write_animation(dir / "small" / name, o, noisy_blocks(o));
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_NE(error->find("No space left on device"), std::string::npos) << *error;
        EXPECT_EQ(error->find(".tmp-"), std::string::npos) << "the message names the file asked for: " << *error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "small"));
}

TEST(AnimationExport, OutputPathsAreFilesNeverProtocols) {
    if (!have_program("ffmpeg") || !have_program("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    // A relative path into a folder named like ffmpeg's pipe protocol: the video goes into the file, not
    // to ffmpeg's standard output.
    std::filesystem::create_directory(dir / "pipe:");
    // The working directory is changed so that the relative path pipe:/a.mp4 is used, and it is
    // restored before the assertion so a failure cannot leave it changed.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    AnimationOptions o;
    o.width = 64;
    o.height = 48;
    o.frames = 12;
    o.fps = 10;
    const std::optional<std::string> error = write_animation("pipe:/a.mp4", o, moving_square(o));
    std::filesystem::current_path(saved);
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(probe(dir / "pipe:" / "a.mp4"), "64,48,12");
}

// A bad_alloc thrown at frame 4 must propagate out of write_animation for both encoders and for
// the folder; the seq/ run, whose name starts with 's', needs no ffmpeg.
TEST(AnimationExport, ExceptionsWhileRenderingLeaveNothingAndStopFfmpeg) {
    ScratchDir dir;
    write_all(dir / "keep.gif", "old");
    AnimationOptions o;
    o.width = 32;
    o.height = 32;
    o.frames = 10;
    auto fails_at_4 = [&](int i) {
        if (i == 4) throw std::bad_alloc();
        return moving_square(o)(i);
    };
    const bool have_ffmpeg = have_program("ffmpeg");
    for (const char* name : {"keep.gif", "new.mp4", "seq/"}) {
        if (name[0] != 's' && !have_ffmpeg) continue;
        EXPECT_THROW(write_animation(dir.path().string() + "/" + name, o, fails_at_4), std::bad_alloc) << name;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.gif"});
    EXPECT_EQ(read_all(dir / "keep.gif"), "old");
    // Every encoder was waited for: no child of this process is left, running or not.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // waitpid with WNOHANG returns -1 with ECHILD only when the process has no child at all.
    EXPECT_EQ(errno, ECHILD);
}

TEST(AnimationExport, ASequenceFolderHoldsOneWholeRun) {
    ScratchDir dir;
    AnimationOptions o;
    o.width = 20;
    o.height = 20;
    const std::string folder = dir.path().string() + "/frames/";
    auto frames = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / "frames")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    o.frames = 12;
    ASSERT_EQ(write_animation(folder, o, moving_square(o)), std::nullopt);
    // Group read and execute are added so that the check after the next run can tell the
    // permissions were kept.
    std::filesystem::permissions(dir / "frames", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec);
    // A shorter run replaces the longer one whole, keeping the folder's permissions.
    o.frames = 5;
    ASSERT_EQ(write_animation(folder, o, moving_square(o)), std::nullopt);
    EXPECT_EQ(frames(), (std::vector<std::string>{"frame-0000.png", "frame-0001.png", "frame-0002.png",
                                                  "frame-0003.png", "frame-0004.png"}));
    EXPECT_EQ(std::filesystem::status(dir / "frames").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
    // A run that fails half-way leaves the earlier run as it was.
    o.frames = 9;
    auto fails_at_6 = [&](int i) {
        RgbaImage im = moving_square(o)(i);
        if (i == 6) im.width = 3;
        return im;
    };
    // Frame 6 of 9 fails, so none of that run reaches the folder: the five earlier frames stay,
    // and frame 4 is still 20 pixels wide.
    EXPECT_EQ(write_animation(folder, o, fails_at_6), "frame 6 is 3x20, not 20x20");
    EXPECT_EQ(frames().size(), 5u);
    EXPECT_EQ(load_png(dir / "frames" / "frame-0004.png").width, 20);
    // A folder that holds anything else is not replaced.
    write_all(dir / "frames" / "notes.txt", "mine");
    const std::optional<std::string> refused = write_animation(folder, o, moving_square(o));
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("'notes.txt'"), std::string::npos) << *refused;
    // Six entries: the five frames plus notes.txt, which the refused run left untouched.
    EXPECT_EQ(frames().size(), 6u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frames"}) << "no temporary folder is left beside it";
}

// 100 frames of 40 x 30; asked counts how often each index is rendered, and i % 10 reuses ten
// drawings.
TEST(AnimationExport, GifPaletteComesFromASampleSoMemoryDoesNotGrowWithLength) {
    if (!have_program("ffmpeg") || !have_program("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    AnimationOptions o;
    o.width = 40;
    o.height = 30;
    o.frames = 100;
    o.fps = 25;
    std::vector<int> asked(size_t(o.frames), 0);
    auto render = [&](int i) {
        ++asked[size_t(i)];
        return moving_square(o)(i % 10);
    };
    ASSERT_EQ(write_animation(dir / "a.gif", o, render), std::nullopt);
    EXPECT_EQ(probe(dir / "a.gif"), "40,30,100");
    // One streaming pass over all frames after a palette pass over 32 of them, spread evenly.
    int twice = 0;
    for (int n : asked) {
        // Every frame is rendered once for streaming and at most once more for the palette sample.
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 2);
        twice += n == 2;
    }
    EXPECT_EQ(twice, exporter::GIF_PALETTE_FRAMES);
    // The sample starts at frame 0 and reaches frame 96 of 0 to 99.
    EXPECT_EQ(asked[0], 2);
    EXPECT_EQ(asked[96], 2) << "the sample reaches the end";
}

// Each complete file must pass video_file_error, and cutting its last 40 bytes must make it report
// an error, whatever the format.
TEST(AnimationExport, TruncatedVideosAreRecognised) {
    if (!have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    AnimationOptions o;
    o.width = 64;
    o.height = 48;
    o.frames = 12;
    for (const char* name : {"a.mp4", "a.webm", "a.gif"}) {
        ASSERT_EQ(write_animation(dir / name, o, moving_square(o)), std::nullopt) << name;
        const auto format = *exporter::animation_format_for(dir / name);
        EXPECT_EQ(exporter::video_file_error(dir / name, format), std::nullopt) << name;
        const std::string whole = read_all(dir / name);
        write_all(dir / name, whole.substr(0, whole.size() - 40));
        EXPECT_TRUE(exporter::video_file_error(dir / name, format).has_value()) << name;
    }
}
