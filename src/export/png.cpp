// The PNG writer (see png.h) over libpng.
#include "export/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export/canvas.h"
#include "fileio/atomic_file.h"

namespace exporter {

namespace {

// Shared by the libpng callbacks through the error and io pointers; `error` keeps the first
// failure message.
struct WriteState {
    FILE* file = nullptr;
    char error[256] = {};
};

void set_error(WriteState& state, const char* text) {
    // Only the first message is kept, so write_data's system reason survives the png_error it
    // raises; snprintf truncates to 255 characters.
    if (state.error[0] == '\0') std::snprintf(state.error, sizeof state.error, "%s", text);
}

// libpng's error handler must not return; png_longjmp jumps back to the setjmp in encode.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    set_error(*static_cast<WriteState*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

// Warnings are dropped.
void on_png_warning(png_structp, png_const_charp) {}

// Output through stdio, so write failures carry the system's description rather than libpng's generic one.
void write_data(png_structp png, png_bytep data, size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, state->file) != length) {
        char text[200];
        std::snprintf(text, sizeof text, "write failed: %s", std::strerror(errno));
        set_error(*state, text);
        // on_png_error receives this same text, and its set_error does nothing because the message
        // is already stored.
        png_error(png, state->error);
    }
}

void flush_data(png_structp png) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fflush(state->file) != 0) {
        char text[200];
        std::snprintf(text, sizeof text, "write failed: %s", std::strerror(errno));
        set_error(*state, text);
        png_error(png, state->error);
    }
}

// Runs the encoder; false with state.error set on failure. libpng reports errors by longjmp, so nothing
// with a destructor lives in this frame (the rows are filled into `row`, owned by the caller).
bool encode(WriteState& state, int width, int height, const PngRows& rows, uint8_t* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        set_error(state, "out of memory");
        return false;
    }
    // Returns non-zero when on_png_error jumps back here. The structs are freed and false is
    // returned, with the message already in state.error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &state, write_data, flush_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Adaptive row filtering with zlib's fastest level trades file size for encoding speed.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // The callback fills one row of width × 4 bytes: 8-bit RGBA.
        rows(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// The row buffer is allocated here, outside encode's setjmp frame, so a longjmp cannot skip its
// destructor.
std::optional<std::string> write_png(const std::filesystem::path& path, int width, int height, const PngRows& rows) {
    if (width < 1 || height < 1) return std::string("the image is empty");
    WriteState state;
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    const std::optional<std::string> error = fileio::write_atomically(path, [&](std::FILE* f) {
        state.file = f;
        return encode(state, width, height, rows, row.data());
    });
    if (!error) return std::nullopt;
    // On failure, the encoder's own message, when there is one, is returned instead of the one
    // from write_atomically.
    return std::string(state.error[0] ? state.error : error->c_str());
}

std::optional<std::string> write_png(const std::filesystem::path& path, const RgbaImage& image) {
    // The pixel count must be exactly width × height × 4 bytes; the product is computed in size_t.
    if (image.width < 1 || image.height < 1 || image.pixels.size() != size_t(image.width) * image.height * 4)
        return std::string("the image is empty or its pixels do not match its size");
    const size_t stride = static_cast<size_t>(image.width) * 4;
    return write_png(path, image.width, image.height, [&](int y, uint8_t* row) {
        // Row y starts stride × y bytes into the pixels.
        std::memcpy(row, image.pixels.data() + stride * static_cast<size_t>(y), stride);
    });
}

} // namespace exporter
