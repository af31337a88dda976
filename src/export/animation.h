// Animations: frames piped as raw RGBA to the ffmpeg program (GIF, MP4, WebM), or a numbered PNG
// sequence in a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "export/canvas.h"

namespace exporter {

enum class AnimationFormat : uint8_t { Gif, Mp4, Webm, PngSequence };

// By extension (any letter case); a path ending in '/' is a PNG sequence folder; empty otherwise.
std::optional<AnimationFormat> animation_format_for(const std::filesystem::path& path);

struct AnimationOptions {
    int width = 1280, height = 720; // every frame's size; MP4 and WebM drop an odd last row or column
    double fps = 30;
    int frames = 120;
};

// Renders frame `index` (0 .. frames-1) at the options' size.
using RenderFrame = std::function<RgbaImage(int index)>;
// Told after each frame; returning false cancels the export.
using FrameProgress = std::function<bool(int done, int total)>;

// The message of a cancelled export.
inline constexpr const char* ANIMATION_CANCELLED = "the export was cancelled";

// Renders every frame and writes the animation to `path`: through a temporary beside it renamed when
// ffmpeg has finished, or as `frame-0000.png`, ... in the folder `path` (created if missing). A failed or
// cancelled export leaves no new file behind. Empty on success, else the reason ("ffmpeg not found:
// install the Debian package 'ffmpeg'", ANIMATION_CANCELLED, ffmpeg's own message, an OS reason).
std::optional<std::string> write_animation(const std::filesystem::path& path, const AnimationOptions& options,
                                           const RenderFrame& render, const FrameProgress& progress = {});

// The name of frame `index` in a sequence of `frames` frames: at least four digits, from 0.
std::string sequence_frame_name(int index, int frames);

} // namespace exporter
