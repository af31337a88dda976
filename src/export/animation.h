// Animations: frames piped as raw RGBA to the ffmpeg program (GIF, MP4, WebM), or a numbered PNG
// sequence in a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/cancel.h"
#include "export/canvas.h"

namespace exporter {

enum class AnimationFormat : uint8_t { Gif, Mp4, Webm, PngSequence };

// By extension (any letter case); a path ending in '/' is a PNG sequence folder; empty otherwise.
std::optional<AnimationFormat> animation_format_for(const std::filesystem::path& path);

// Whether a format keeps transparent pixels (PNG frames fully, GIF as one transparent palette entry);
// H.264 and VP9 frames here are opaque.
bool keeps_transparency(AnimationFormat format);

struct AnimationOptions {
    int width = 1280, height = 720; // every frame's size; MP4 and WebM drop an odd last row or column
    double fps = 30;
    int frames = 120;
    const cancel::Token* cancel = nullptr; // requested: the export stops and removes what it wrote
};

// Renders frame `index` (0 .. frames-1) at the options' size. A GIF asks for some frames twice (its
// palette comes from a first pass over a sample of frames), so a frame must depend on its index only.
using RenderFrame = std::function<RgbaImage(int index)>;
// Told after each frame rendered; returning false cancels the export.
using FrameProgress = std::function<bool(int done, int total)>;

// How many frames a GIF's palette is built from (spread evenly over the animation).
inline constexpr int GIF_PALETTE_FRAMES = 32;

// Renders every frame and writes the animation to `path`: through a temporary beside it renamed when
// ffmpeg has finished cleanly and the file it wrote is whole; or as `frame-0000.png`, ... in a fresh
// folder beside `path` that then takes the place of `path` (created if missing; a folder that holds
// anything but an earlier sequence's frames is refused). A failed or cancelled export leaves no new file
// behind and the old ones as they were. Empty on success, else the reason ("ffmpeg not found: install the
// Debian package 'ffmpeg'", CANCELLED, ffmpeg's own message, an OS reason). Exceptions from `render`
// pass through after the temporaries are removed and ffmpeg is stopped.
std::optional<std::string> write_animation(const std::filesystem::path& path, const AnimationOptions& options,
                                           const RenderFrame& render, const FrameProgress& progress = {});

// The name of frame `index` in a sequence of `frames` frames: at least four digits, from 0.
std::string sequence_frame_name(int index, int frames);

// Why a finished video file is not whole (a truncated MP4 without its index, a WebM shorter than its
// header says, a GIF without its trailer); empty when it looks whole.
std::optional<std::string> video_file_error(const std::filesystem::path& path, AnimationFormat format);

} // namespace exporter
