// Every kind of file the studio writes, told by the extension of its name: the one table the command
// line, the Export window, the session and each writer read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "expr/text.h"

namespace exporter {

enum class FileType : uint8_t { Svg, Pdf, Png, Stl, Obj, Ply, Csv, Gif, Mp4, Webm, Zorv };

struct FileTypeName {
    FileType type;
    std::string_view extension; // with its dot, lower-case
};

inline constexpr std::array<FileTypeName, 11> FILE_TYPES{{
    {FileType::Svg, ".svg"},
    {FileType::Pdf, ".pdf"},
    {FileType::Png, ".png"},
    {FileType::Stl, ".stl"},
    {FileType::Obj, ".obj"},
    {FileType::Ply, ".ply"},
    {FileType::Csv, ".csv"},
    {FileType::Gif, ".gif"},
    {FileType::Mp4, ".mp4"},
    {FileType::Webm, ".webm"},
    {FileType::Zorv, ".zorv"},
}};

// The type a file name's extension names, in any letter case; nothing for any other name (a name that
// starts with its only dot, like ".png", has no extension).
inline std::optional<FileType> file_type_for(const std::filesystem::path& path) {
    const std::string ext = expr::ascii_lower(path.extension().string());
    for (const FileTypeName& t : FILE_TYPES)
        if (ext == t.extension) return t.type;
    return std::nullopt;
}

inline std::string_view extension_of(FileType type) {
    for (const FileTypeName& t : FILE_TYPES)
        if (t.type == type) return t.extension;
    return {};
}

} // namespace exporter
