// Prints a PNG's header and chosen pixels, for the end-to-end test.
//
// Usage: png_probe <file.png> [x y]...
//        png_probe <file.png> --region x0 y0 x1 y1
//        png_probe <file.png> --mean-diff <other.png> x0 y0
// First line: "W H bitdepth colortype" as stored in the file (colour type 6 is RGBA). Then one line
// "x y R G B A" per requested coordinate, with the pixels expanded to 8-bit RGBA whatever the file holds;
// or, with --region, one line with a 64-bit FNV-1a digest (hex) of the RGBA bytes of the rectangle
// [x0, x1) x [y0, y1), so images can be compared on a part of them; or, with --mean-diff, the mean absolute
// difference per RGB channel (0 to 255) between the other image and the part of this one of the other's
// size at (x0, y0).
// Exit status 1 when the file is not a readable PNG, 2 on a usage error or a coordinate outside the image.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

struct Png {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    std::vector<unsigned char> rgba; // 8-bit RGBA after expansion
};

bool read_png(const char* path, Png& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    // Normalise every layout to 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    rows.resize(out.height);
    for (png_uint_32 y = 0; y < out.height; ++y) rows[y] = &out.rgba[static_cast<size_t>(y) * out.width * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string_view(argv[2]) == "--region") {
        Png image;
        if (!read_png(argv[1], image)) {
            std::fprintf(stderr, "png_probe: %s is not a readable PNG\n", argv[1]);
            return 1;
        }
        const long x0 = std::strtol(argv[3], nullptr, 10), y0 = std::strtol(argv[4], nullptr, 10);
        const long x1 = std::strtol(argv[5], nullptr, 10), y1 = std::strtol(argv[6], nullptr, 10);
        if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || x1 > static_cast<long>(image.width) ||
            y1 > static_cast<long>(image.height)) {
            std::fprintf(stderr, "png_probe: the region is not inside the image\n");
            return 2;
        }
        unsigned long long hash = 1469598103934665603ull;
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c) {
                    hash ^= image.rgba[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4 + c];
                    hash *= 1099511628211ull;
                }
        std::printf("%u %u %d %d\n%016llx\n", image.width, image.height, image.bit_depth, image.color_type, hash);
        return 0;
    }
    if (argc == 6 && std::string_view(argv[2]) == "--mean-diff") {
        Png a, b;
        if (!read_png(argv[1], a) || !read_png(argv[3], b)) {
            std::fprintf(stderr, "png_probe: not a readable PNG\n");
            return 1;
        }
        const long x0 = std::strtol(argv[4], nullptr, 10), y0 = std::strtol(argv[5], nullptr, 10);
        if (x0 < 0 || y0 < 0 || x0 + static_cast<long>(b.width) > static_cast<long>(a.width) ||
            y0 + static_cast<long>(b.height) > static_cast<long>(a.height)) {
            std::fprintf(stderr, "png_probe: the other image does not fit at that place\n");
            return 2;
        }
        double sum = 0;
        for (png_uint_32 y = 0; y < b.height; ++y)
            for (png_uint_32 x = 0; x < b.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int pa = a.rgba[((static_cast<size_t>(y) + y0) * a.width + x + x0) * 4 + c];
                    const int pb = b.rgba[(static_cast<size_t>(y) * b.width + x) * 4 + c];
                    sum += pa > pb ? pa - pb : pb - pa;
                }
        std::printf("%.3f\n", sum / (3.0 * b.width * b.height));
        return 0;
    }
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: png_probe <file.png> [x y]...\n");
        return 2;
    }
    Png image;
    if (!read_png(argv[1], image)) {
        std::fprintf(stderr, "png_probe: %s is not a readable PNG\n", argv[1]);
        return 1;
    }
    std::printf("%u %u %d %d\n", image.width, image.height, image.bit_depth, image.color_type);
    for (int i = 2; i + 1 < argc; i += 2) {
        long x = std::strtol(argv[i], nullptr, 10), y = std::strtol(argv[i + 1], nullptr, 10);
        if (x < 0 || y < 0 || x >= static_cast<long>(image.width) || y >= static_cast<long>(image.height)) {
            std::fprintf(stderr, "png_probe: (%ld, %ld) is outside the image\n", x, y);
            return 2;
        }
        const unsigned char* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        std::printf("%ld %ld %d %d %d %d\n", x, y, p[0], p[1], p[2], p[3]);
    }
    return 0;
}
