// Files built into the program (embedded_assets.S): the application image and the DejaVu fonts.
#pragma once

#include <cstdint>
#include <span>

extern "C" {
extern const uint8_t zv_logo_png_begin[], zv_logo_png_end[];
extern const uint8_t zv_dejavu_sans_begin[], zv_dejavu_sans_end[];
extern const uint8_t zv_dejavu_sans_bold_begin[], zv_dejavu_sans_bold_end[];
extern const uint8_t zv_dejavu_sans_mono_begin[], zv_dejavu_sans_mono_end[];
extern const uint8_t zv_dejavu_sans_mono_bold_begin[], zv_dejavu_sans_mono_bold_end[];
}

namespace app {

// The 256 x 256 RGBA application image, PNG-encoded.
inline std::span<const uint8_t> embedded_logo_png() { return {zv_logo_png_begin, zv_logo_png_end}; }

// TrueType files: DejaVu Sans, Sans Bold, Sans Mono and Sans Mono Bold.
inline std::span<const uint8_t> embedded_font_sans() { return {zv_dejavu_sans_begin, zv_dejavu_sans_end}; }
inline std::span<const uint8_t> embedded_font_sans_bold() {
    return {zv_dejavu_sans_bold_begin, zv_dejavu_sans_bold_end};
}
inline std::span<const uint8_t> embedded_font_mono() {
    return {zv_dejavu_sans_mono_begin, zv_dejavu_sans_mono_end};
}
inline std::span<const uint8_t> embedded_font_mono_bold() {
    return {zv_dejavu_sans_mono_bold_begin, zv_dejavu_sans_mono_bold_end};
}

} // namespace app
