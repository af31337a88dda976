// DejaVu faces through FreeType, so exports use exactly the screen's font whatever fontconfig would pick.
#include "export/fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <string>

#ifndef ZV_FONT_DIR
#define ZV_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace exporter {

namespace {

struct FontFace {
    cairo_font_face_t* face = nullptr;
    // cairo sizes fonts by the em; the screen sizes them by ascent + descent. This converts.
    double em_per_pixel_height = 1.0;
};

// Loads one DejaVu file; without the file, cairo's own look-up of the family name stands in.
FontFace load_face(FT_Library library, const char* file, const char* family) {
    FontFace result;
    FT_Face ft = nullptr;
    const std::string path = std::string(ZV_FONT_DIR) + "/" + file;
    if (library && FT_New_Face(library, path.c_str(), 0, &ft) == 0) {
        // The face lives as long as the process: cairo keeps it for every surface that used it.
        result.face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        if (ft->ascender - ft->descender > 0)
            result.em_per_pixel_height = double(ft->units_per_EM) / double(ft->ascender - ft->descender);
    } else {
        result.face = cairo_toy_font_face_create(family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        result.em_per_pixel_height = 2048.0 / 2384.0; // DejaVu's units per em over ascent + descent
    }
    return result;
}

// Shared by every painter and thread; FreeType's library object is not thread-safe, so it is used only
// here, once.
const FontFace& face_for(draw::Font font) {
    static const std::array<FontFace, 2> FACES = [] {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
        return std::array<FontFace, 2>{load_face(library, "DejaVuSans.ttf", "DejaVu Sans"),
                                       load_face(library, "DejaVuSansMono.ttf", "DejaVu Sans Mono")};
    }();
    return FACES[font == draw::Font::Monospace ? 1 : 0];
}

} // namespace

const char* font_family(draw::Font font) {
    return font == draw::Font::Monospace ? "'DejaVu Sans Mono', 'Bitstream Vera Sans Mono', monospace"
                                         : "'DejaVu Sans', 'Bitstream Vera Sans', Verdana, sans-serif";
}

double em_size(draw::Font font, float size) { return size * face_for(font).em_per_pixel_height; }

void use_unhinted_text(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

double select_font(cairo_t* cr, draw::Font font, float size) {
    cairo_set_font_face(cr, face_for(font).face);
    cairo_set_font_size(cr, em_size(font, size));
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    return extents.ascent;
}

draw::Vec2f measure_text(cairo_t* cr, draw::Font font, float size, std::string_view text) {
    if (text.empty()) return {0, 0};
    select_font(cr, font, size);
    double width = 0;
    int lines = 0;
    std::string line;
    for (size_t start = 0; start <= text.size(); ++lines) {
        const size_t end = std::min(text.find('\n', start), text.size());
        line.assign(text.substr(start, end - start));
        cairo_text_extents_t extents;
        cairo_text_extents(cr, line.c_str(), &extents);
        width = std::max(width, extents.x_advance);
        start = end + 1;
    }
    return {static_cast<float>(width), static_cast<float>(lines) * size};
}

} // namespace exporter
