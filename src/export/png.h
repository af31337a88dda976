// The one PNG writer of the studio: screenshots, canvas exports and animation frames are all encoded
// here. 8-bit RGBA with straight alpha, not interlaced, every row filtered with the best of the five
// filters, fast deflate; written beside the target and renamed over it when complete (a failed write
// leaves no partial file and an older file of that name intact), one row in memory at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace exporter {

struct RgbaImage;

// Fills row `y` (top row first) with `width` straight-alpha RGBA pixels.
using PngRows = std::function<void(int y, uint8_t* row)>;

// Encodes a width x height image whose rows `rows` supplies. Empty on success, else the reason: the
// system's description of a failed write, or the encoder's.
std::optional<std::string> write_png(const std::filesystem::path& path, int width, int height, const PngRows& rows);

// Writes `image` (straight alpha) as above; an empty image or one whose pixels do not match its size is
// refused.
std::optional<std::string> write_png(const std::filesystem::path& path, const RgbaImage& image);

} // namespace exporter
