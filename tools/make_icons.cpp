// Resamples the application image (assets/logo.png) into the square sizes a desktop icon theme wants.
//
// Usage: make_icons <logo.png> <out-dir> <size>...
// Writes <out-dir>/<size>.png for every size, RGBA, straight alpha.
//
// Work is done in premultiplied linear-light floats, so the transparent corners of the tile contribute no
// colour and dark edges do not thicken when averaged. Going down, each output pixel is the exact area
// average of the source pixels it covers (a box filter with fractional edge weights), which is what a
// 256 -> 48 or 256 -> 22 reduction needs to stay free of moire. Going up, a Mitchell-Netravali cubic
// (B = C = 1/3) interpolates: sharper than bilinear, with far less ringing than Lanczos around the
// tile's hard rim. Both are separable and run as two one-dimensional passes.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<float> px; // premultiplied linear RGBA
};

float srgb_to_linear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float v) {
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

bool read_png(const char* path, Image& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Whatever the file stores, expand to 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const int w = static_cast<int>(png_get_image_width(png, info));
    const int h = static_cast<int>(png_get_image_height(png, info));
    bytes.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = &bytes[static_cast<size_t>(y) * w * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);

    out.width = w;
    out.height = h;
    out.px.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const float a = bytes[i + 3] / 255.0f;
        for (int k = 0; k < 3; ++k) out.px[i + k] = srgb_to_linear(bytes[i + k] / 255.0f) * a;
        out.px[i + 3] = a;
    }
    return true;
}

bool write_png(const std::string& path, const Image& img) {
    std::vector<uint8_t> bytes(img.px.size());
    for (size_t i = 0; i < img.px.size(); i += 4) {
        const float a = std::clamp(img.px[i + 3], 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k) {
            // Clamp before the curve: the cubic may overshoot a little either way near hard edges.
            const float straight = a > 0 ? std::clamp(img.px[i + k] / a, 0.0f, 1.0f) : 0.0f;
            bytes[i + k] = static_cast<uint8_t>(std::lround(linear_to_srgb(straight) * 255.0f));
        }
        bytes[i + 3] = static_cast<uint8_t>(std::lround(a * 255.0f));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < img.height; ++y) png_write_row(png, &bytes[static_cast<size_t>(y) * img.width * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// One output sample of a 1-D pass: the source indices it reads and their weights (summing to 1).
struct Tap {
    int first = 0;
    std::vector<float> weights;
};

// Exact area coverage: output pixel i spans [i*s, (i+1)*s) in source pixels, s = src/dst >= 1.
std::vector<Tap> box_taps(int src, int dst) {
    const double s = static_cast<double>(src) / dst;
    std::vector<Tap> taps(static_cast<size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        const double lo = i * s, hi = (i + 1) * s;
        Tap& tap = taps[static_cast<size_t>(i)];
        tap.first = static_cast<int>(std::floor(lo));
        const int last = std::min(src - 1, static_cast<int>(std::ceil(hi)) - 1);
        for (int j = tap.first; j <= last; ++j) {
            const double overlap = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
            tap.weights.push_back(static_cast<float>(overlap / s));
        }
    }
    return taps;
}

// Mitchell-Netravali with B = C = 1/3, support [-2, 2].
double mitchell(double x) {
    constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
    x = std::abs(x);
    if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) /
               6;
    return 0;
}

// Interpolating taps for enlargement; samples beyond the border repeat the edge pixel.
std::vector<Tap> cubic_taps(int src, int dst) {
    const double s = static_cast<double>(src) / dst;
    std::vector<Tap> taps(static_cast<size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * s - 0.5; // in source pixel-centre coordinates
        const int j0 = static_cast<int>(std::floor(centre)) - 1;
        Tap& tap = taps[static_cast<size_t>(i)];
        tap.first = j0;
        double sum = 0;
        for (int j = j0; j < j0 + 4; ++j) {
            const double w = mitchell(centre - j);
            tap.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        for (float& w : tap.weights) w = static_cast<float>(w / sum);
    }
    return taps;
}

std::vector<Tap> taps_for(int src, int dst) { return dst <= src ? box_taps(src, dst) : cubic_taps(src, dst); }

// Resamples along x (horizontal = true) or y.
Image pass(const Image& in, int dst, bool horizontal) {
    const int src = horizontal ? in.width : in.height;
    const std::vector<Tap> taps = taps_for(src, dst);
    Image out;
    out.width = horizontal ? dst : in.width;
    out.height = horizontal ? in.height : dst;
    out.px.assign(static_cast<size_t>(out.width) * out.height * 4, 0.0f);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const Tap& tap = taps[static_cast<size_t>(horizontal ? x : y)];
            float* o = &out.px[(static_cast<size_t>(y) * out.width + x) * 4];
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const int j = std::clamp(tap.first + static_cast<int>(k), 0, src - 1);
                const int sx = horizontal ? j : x, sy = horizontal ? y : j;
                const float* p = &in.px[(static_cast<size_t>(sy) * in.width + sx) * 4];
                for (int c = 0; c < 4; ++c) o[c] += tap.weights[k] * p[c];
            }
        }
    return out;
}

Image resample(const Image& in, int size) { return pass(pass(in, size, true), size, false); }

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_icons <logo.png> <out-dir> <size>...\n");
        return 2;
    }
    Image logo;
    if (!read_png(argv[1], logo)) {
        std::fprintf(stderr, "make_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 1 || size > 4096) {
            std::fprintf(stderr, "make_icons: bad size '%s'\n", argv[i]);
            return 2;
        }
        const std::string path = std::string(argv[2]) + "/" + argv[i] + ".png";
        if (!write_png(path, resample(logo, static_cast<int>(size)))) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
