#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

TEST(AnimationExport, FolderGetsANumberedPngSequence) {
    ScratchDir dir;
    AnimationOptions o;
    o.width = 40;
    o.height = 30;
    o.frames = 7;
    ASSERT_EQ(write_animation(dir.path().string() + "/frames/", o, moving_square(o)), std::nullopt);
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) expected.push_back("frame-000" + std::to_string(i) + ".png");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "frames")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    // Frame 5's square spans x = 19 .. 31.
    const RgbaImage f5 = load_png(dir / "frames" / "frame-0005.png");
    ASSERT_EQ(f5.width, 40);
    EXPECT_TRUE(near(pixel(f5, 25, 12), {250, 200, 40, 255}, 0));
    EXPECT_TRUE(near(pixel(f5, 10, 12), {20, 30, 50, 255}, 0));
    EXPECT_EQ(exporter::sequence_frame_name(3, 12000), "frame-00003.png");
}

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

TEST(AnimationExport, MissingOrFailingFfmpegIsReported) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "empty-bin");
    // A stand-in that refuses at once: the frames then meet a closed pipe (SIGPIPE must not kill us).
    std::filesystem::create_directory(dir / "broken-bin");
    write_all(dir / "broken-bin" / "ffmpeg", "#!/bin/sh\necho \"Unknown encoder 'libx264'\" >&2\nexit 1\n");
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
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"broken-bin", "empty-bin"}));
}
