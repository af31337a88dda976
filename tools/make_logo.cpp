// Draws the application image (assets/logo.png): a rounded navy tile with a wire tesseract over a faint
// grid, crossed by a rainbow sine curve.
//
// Usage: make_logo <out.png>
//
// Everything is drawn at 4x resolution with soft-edged distance-field shapes into a premultiplied float
// canvas, then box-filtered down to 256 x 256, so edges are anti-aliased without a rasteriser library.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIZE = 256;
constexpr int SS = 4; // supersampling factor per axis
constexpr int HI = SIZE * SS;
constexpr double PI = 3.141592653589793;

struct Color {
    double r, g, b, a = 1.0; // straight, 0..1
};

Color rgb8(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
Color mix(Color p, Color q, double t) {
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

struct P2 {
    double x, y;
};

// Premultiplied RGBA canvas at the supersampled resolution; coordinates passed in are logo pixels.
class Canvas {
public:
    Canvas() : px_(static_cast<size_t>(HI) * HI * 4, 0.0), mask_(static_cast<size_t>(HI) * HI, 1.0) {}

    // Source-over blend of a straight colour at the given coverage, limited by the tile mask.
    void blend(int x, int y, Color c, double coverage) {
        double a = c.a * coverage * mask_[static_cast<size_t>(y) * HI + x];
        if (a <= 0) return;
        double* p = &px_[(static_cast<size_t>(y) * HI + x) * 4];
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    }

    // Visits every hi-res pixel centre inside the logo-space box, passing its logo-space position.
    template <class F> void each(double x0, double y0, double x1, double y1, F&& f) {
        int ix0 = std::max(0, static_cast<int>(std::floor(x0 * SS)));
        int iy0 = std::max(0, static_cast<int>(std::floor(y0 * SS)));
        int ix1 = std::min(HI - 1, static_cast<int>(std::ceil(x1 * SS)));
        int iy1 = std::min(HI - 1, static_cast<int>(std::ceil(y1 * SS)));
        for (int y = iy0; y <= iy1; ++y)
            for (int x = ix0; x <= ix1; ++x) f(x, y, P2{(x + 0.5) / SS, (y + 0.5) / SS});
    }

    void set_mask(int x, int y, double m) { mask_[static_cast<size_t>(y) * HI + x] = m; }

    // Box-filters down to 256 x 256 straight-alpha RGBA bytes.
    std::vector<uint8_t> resolve() const {
        std::vector<uint8_t> out(static_cast<size_t>(SIZE) * SIZE * 4);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                double sum[4] = {0, 0, 0, 0};
                for (int sy = 0; sy < SS; ++sy)
                    for (int sx = 0; sx < SS; ++sx) {
                        const double* p = &px_[((static_cast<size_t>(y) * SS + sy) * HI + x * SS + sx) * 4];
                        for (int k = 0; k < 4; ++k) sum[k] += p[k];
                    }
                double a = sum[3] / (SS * SS);
                uint8_t* o = &out[(static_cast<size_t>(y) * SIZE + x) * 4];
                for (int k = 0; k < 3; ++k) {
                    double v = a > 0 ? sum[k] / (SS * SS) / a : 0.0;
                    o[k] = static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
                }
                o[3] = static_cast<uint8_t>(std::clamp(std::lround(a * 255.0), 0L, 255L));
            }
        return out;
    }

private:
    std::vector<double> px_;
    std::vector<double> mask_;
};

// Coverage of a shape edge at signed distance d (logo pixels, negative inside), softened over one hi-res
// pixel so the supersampling sees a smooth ramp.
double edge(double d) { return std::clamp(0.5 - d * SS, 0.0, 1.0); }

double rounded_box_distance(P2 p, double x0, double y0, double x1, double y1, double r) {
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    double qx = std::abs(p.x - cx) - hx, qy = std::abs(p.y - cy) - hy;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// Distance from p to segment ab and the parameter of the closest point.
double segment_distance(P2 p, P2 a, P2 b, double* t_out = nullptr) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    if (t_out) *t_out = t;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

void line(Canvas& c, P2 a, P2 b, double width, Color ca, Color cb) {
    double pad = width / 2 + 1;
    c.each(std::min(a.x, b.x) - pad, std::min(a.y, b.y) - pad, std::max(a.x, b.x) + pad,
           std::max(a.y, b.y) + pad, [&](int x, int y, P2 p) {
               double t = 0;
               double d = segment_distance(p, a, b, &t);
               c.blend(x, y, mix(ca, cb, t), edge(d - width / 2));
           });
}

void disc(Canvas& c, P2 center, double radius, Color color) {
    c.each(center.x - radius - 1, center.y - radius - 1, center.x + radius + 1, center.y + radius + 1,
           [&](int x, int y, P2 p) {
               c.blend(x, y, color, edge(std::hypot(p.x - center.x, p.y - center.y) - radius));
           });
}

// Soft halo: alpha falls off linearly to zero at `radius`.
void glow(Canvas& c, P2 center, double radius, Color color) {
    c.each(center.x - radius, center.y - radius, center.x + radius, center.y + radius,
           [&](int x, int y, P2 p) {
               double k = 1.0 - std::hypot(p.x - center.x, p.y - center.y) / radius;
               if (k > 0) c.blend(x, y, color, k * k);
           });
}

Color hue(double h) { // h in [0, 1): red → yellow → green → cyan → blue → violet
    double r = std::clamp(std::abs(h * 6 - 3) - 1, 0.0, 1.0);
    double g = std::clamp(2 - std::abs(h * 6 - 2), 0.0, 1.0);
    double b = std::clamp(2 - std::abs(h * 6 - 4), 0.0, 1.0);
    return {0.25 + 0.75 * r, 0.25 + 0.75 * g, 0.25 + 0.75 * b, 1.0};
}

// The tile: rounded navy square with a vertical gradient and a thin light rim; it also becomes the mask
// that keeps everything drawn later inside the rounded corners.
constexpr double TILE0 = 8, TILE1 = 248, TILE_R = 46;

void draw_tile(Canvas& c) {
    Color top = rgb8(24, 36, 70), bottom = rgb8(8, 12, 28);
    c.each(0, 0, SIZE, SIZE, [&](int x, int y, P2 p) {
        double d = rounded_box_distance(p, TILE0, TILE0, TILE1, TILE1, TILE_R);
        double t = std::clamp((p.y - TILE0) / (TILE1 - TILE0), 0.0, 1.0);
        c.blend(x, y, mix(top, bottom, t), edge(d));
        c.set_mask(x, y, edge(d));
        // Rim: a 1.5-pixel band just inside the edge.
        double rim = std::abs(d + 1.5) - 0.75;
        c.blend(x, y, rgb8(56, 189, 248, 0.35 * (1 - t) + 0.12), edge(rim));
    });
}

void draw_grid(Canvas& c) {
    Color faint = rgb8(56, 189, 248, 0.085);
    for (double v = 32; v < SIZE; v += 24) {
        line(c, {v, TILE0}, {v, TILE1}, 0.9, faint, faint);
        line(c, {TILE0, v}, {TILE1, v}, 0.9, faint, faint);
    }
}

// Orthographic view of a cube of half-size s, turned so that all three face directions show.
P2 project(std::array<double, 3> v, double s) {
    const double yaw = 0.62, pitch = 0.42;
    double x = v[0] * std::cos(yaw) - v[1] * std::sin(yaw);
    double y = v[0] * std::sin(yaw) + v[1] * std::cos(yaw);
    double z = v[2];
    double up = z * std::cos(pitch) - y * std::sin(pitch);
    return {126 + x * s, 122 - up * s};
}

void draw_tesseract(Canvas& c) {
    const Color cyan = rgb8(56, 189, 248), violet = rgb8(192, 132, 252);
    std::array<P2, 8> outer{}, inner{};
    for (int i = 0; i < 8; ++i) {
        std::array<double, 3> v{(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : -1.0};
        outer[i] = project(v, 56);
        inner[i] = project(v, 26);
    }
    auto cube_edges = [](auto&& f) {
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 3; ++k) {
                int j = i ^ (1 << k);
                if (j > i) f(i, j);
            }
    };
    // Halos first so every line sits on its own glow.
    auto halo = [](Color col) { return Color{col.r, col.g, col.b, 0.16}; };
    cube_edges([&](int i, int j) { line(c, outer[i], outer[j], 7, halo(cyan), halo(cyan)); });
    for (int i = 0; i < 8; ++i) line(c, outer[i], inner[i], 6, halo(cyan), halo(violet));
    cube_edges([&](int i, int j) { line(c, inner[i], inner[j], 6, halo(violet), halo(violet)); });

    for (int i = 0; i < 8; ++i) line(c, outer[i], inner[i], 2.0, mix(cyan, violet, 0.1), violet);
    cube_edges([&](int i, int j) { line(c, inner[i], inner[j], 2.2, violet, violet); });
    cube_edges([&](int i, int j) { line(c, outer[i], outer[j], 2.6, cyan, cyan); });

    const Color white = rgb8(255, 255, 255);
    for (int i = 0; i < 8; ++i) {
        glow(c, outer[i], 9, rgb8(186, 230, 253, 0.55));
        disc(c, outer[i], 4.2, white);
        glow(c, inner[i], 7, rgb8(233, 213, 255, 0.5));
        disc(c, inner[i], 3.2, white);
    }
}

// One sine period and a quarter across the tile; colour follows x through the rainbow. Drawn as a single
// distance field over the polyline so overlapping segment halos do not stack.
void draw_sine(Canvas& c) {
    constexpr int N = 160;
    std::vector<P2> pts(N + 1);
    for (int i = 0; i <= N; ++i) {
        double x = TILE0 + 4 + (TILE1 - TILE0 - 8) * i / N;
        pts[i] = {x, 160 - 32 * std::sin((x - TILE0) / (TILE1 - TILE0) * 2.5 * PI + 0.25)};
    }
    c.each(TILE0, 112, TILE1, 208, [&](int x, int y, P2 p) {
        double best = 1e9, best_x = p.x;
        for (int i = 0; i < N; ++i) {
            double t = 0;
            double d = segment_distance(p, pts[i], pts[i + 1], &t);
            if (d < best) {
                best = d;
                best_x = pts[i].x + t * (pts[i + 1].x - pts[i].x);
            }
        }
        Color col = hue(0.82 * (best_x - TILE0) / (TILE1 - TILE0));
        double halo = std::clamp(1.0 - best / 9.0, 0.0, 1.0);
        c.blend(x, y, Color{col.r, col.g, col.b, 0.30}, halo * halo);
        c.blend(x, y, col, edge(best - 2.4));
    });
}

bool write_png(const char* path, const std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, SIZE, SIZE, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < SIZE; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * SIZE * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo <out.png>\n");
        return 2;
    }
    Canvas canvas;
    draw_tile(canvas);
    draw_grid(canvas);
    draw_tesseract(canvas);
    draw_sine(canvas);
    if (!write_png(argv[1], canvas.resolve())) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
