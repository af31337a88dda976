// SvgPainter (see svg_painter.h).
//
// [SECTION] Writing     numbers, colours, escaped text, base64, the sink
// [SECTION] Shapes      lines joined by stroke, polylines, circles, rectangles
// [SECTION] Meshes      runs of triangles as paths, a 3D surface as an image or in one group
// [SECTION] Text        <text> runs and outlined runs
// [SECTION] Clipping and the document
#include "export/svg_painter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>

#include "export/fonts.h"
#include "export/raster.h"
#include "export/shapes.h"
#include "expr/text.h"

namespace exporter {

using draw::Rect;
using draw::Rgba;
using draw::Vec2f;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

// A coordinate to a thousandth of a canvas unit, without trailing zeros ("12", "0.5", "-3.125").
void num(std::string& out, double v) {
    // A NaN or infinite value is written as 0, so every attribute stays a number.
    if (!std::isfinite(v)) v = 0;
    // Rounding to thousandths first lets a value such as -0.0004 become zero; the ternary below
    // then turns that negative zero into plain 0 so "-0" is never written.
    const double rounded = std::round(v * 1000.0) / 1000.0;
    char buf[48];
    // "{:.3f}" always writes three decimals; trimming zeros then the point gives 12.5 -> "12.500"
    // -> "12.5" and 100 -> "100.000" -> "100.", then "100". The point stops the loop, so zeros
    // before it are kept.
    auto end = fmt::format_to_n(buf, sizeof buf - 1, "{:.3f}", rounded == 0 ? 0.0 : rounded).out;
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
    out.append(buf, end);
}

// Writes "x y", with the offset added in double precision before rounding.
void point(std::string& out, Vec2f p, Vec2f offset = {0, 0}) {
    num(out, double(p.x) + offset.x);
    out += ' ';
    num(out, double(p.y) + offset.y);
}

// ` fill="#rrggbb" fill-opacity="0.5"` (the opacity only when below 1); `what` is "fill" or "stroke".
void paint(std::string& out, const char* what, Rgba c) {
    fmt::format_to(std::back_inserter(out), " {}=\"#{:02x}{:02x}{:02x}\"", what, c.r, c.g, c.b);
    // Opacity is alpha over 255, so alpha 128 writes "0.502"; fully opaque colours get no opacity
    // attribute.
    if (c.a != 255) {
        fmt::format_to(std::back_inserter(out), " {}-opacity=\"", what);
        num(out, c.a / 255.0);
        out += '"';
    }
}

void stroke(std::string& out, Rgba c, double width) {
    paint(out, "stroke", c);
    out += " stroke-width=\"";
    num(out, width);
    out += '"';
}

// Text as XML character data: markup characters escaped, characters XML forbids left out.
void escaped(std::string& out, std::string_view text) {
    // decode_utf8 advances `i` past each decoded character, so the loop walks code points, not
    // bytes.
    for (size_t i = 0; i < text.size();) {
        const char32_t c = expr::decode_utf8(text, i);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Every code point below U+0020 is dropped, including tab and newline, as are U+FFFE
            // and U+FFFF; callers split lines before text reaches here.
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
            expr::append_utf8(out, c);
        }
    }
}

// Characters every desktop's sans-serif and monospace faces carry (Latin, Greek, common punctuation and
// the minus sign): these stay text. Anything else (arrows, most mathematical operators, sub- and
// superscript digits beyond ¹²³) becomes glyph outlines from the embedded face.
bool viewer_has(char32_t c) {
    // The ranges are printable ASCII, U+00A0 to U+017F, Greek capital alpha through small omega,
    // then single punctuation marks: dashes, curly quotes, bullet, ellipsis, prime and minus.
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x17F) || (c >= 0x391 && c <= 0x3C9) ||
           c == 0x2013 || c == 0x2014 || (c >= 0x2018 && c <= 0x201D) || c == 0x2022 || c == 0x2026 ||
           c == 0x2032 || c == 0x2212;
}

// Standard base64 with '=' padding: each three bytes become four digits.
void base64(std::string& out, std::string_view bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += DIGITS[(v >> s) & 63];
    }
    // One leftover byte gives two digits and "==", two give three digits and "="; "M" (0x4D)
    // becomes "TQ==".
    if (const size_t rest = bytes.size() - i; rest > 0) {
        const uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += DIGITS[(v >> 18) & 63];
        out += DIGITS[(v >> 12) & 63];
        out += rest == 2 ? DIGITS[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// cairo's write callback: appends each chunk to the std::string passed as closure and never
// reports an error.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Once the pending output reaches this many bytes, drain(false) hands it to the sink.
constexpr size_t DRAIN_BYTES = 1 << 18;

} // namespace

namespace {

// Zero, negative, NaN or infinite ratios fall back to 1, so the divisions in the constructor never
// divide by zero.
double valid_ratio(double ratio) { return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0; }

} // namespace

SvgPainter::SvgPainter(const SvgOptions& options, Sink sink)
    : FilePainter(options.surface_as_image, valid_ratio(options.pixel_ratio), options.cancel), options_(options),
      sink_(std::move(sink)) {
    // The member keeps the same corrected ratio the base class was given, so canvas size and the
    // scale group agree.
    options_.pixel_ratio = valid_ratio(options_.pixel_ratio);
    // A 1x1 surface whose context is used only to measure text and to build glyph outlines, never
    // to draw output.
    scratch_surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    scratch_ = cairo_create(scratch_surface_);
    use_unhinted_text(scratch_);
    // The canvas in canvas units is the pixel size divided by the ratio: 1600 x 1200 at ratio 2 is
    // an 800 x 600 canvas.
    const Rect canvas{0, 0, float(options_.width / options_.pixel_ratio), float(options_.height / options_.pixel_ratio)};
    // width, height and viewBox use the same numbers, so one user unit is one CSS pixel and the
    // scale group below does the canvas-to-pixel mapping.
    fmt::format_to(std::back_inserter(out_),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                   "version=\"1.1\" width=\"{0}px\" height=\"{1}px\" viewBox=\"0 0 {0} {1}\">\n",
                   options_.width, options_.height);
    // One group maps canvas units to CSS pixels; the canvas itself clips what is drawn.
    out_ += "<g transform=\"scale(";
    num(out_, options_.pixel_ratio);
    out_ += ")\">\n";
    // The canvas is the bottom entry of the clip stack; pop_clip never removes it, and finish
    // closes the group it opens.
    clips_.push_back(canvas);
    open_clip(canvas);
}

SvgPainter::~SvgPainter() {
    cairo_destroy(scratch_);
    cairo_surface_destroy(scratch_surface_);
}

// With `all` false output waits until DRAIN_BYTES have built up; a sink returning false sets
// failed_, which stops further sink calls and makes finish return false.
void SvgPainter::drain(bool all) {
    if (failed_ || (!all && out_.size() < DRAIN_BYTES)) return;
    if (!sink_(out_)) failed_ = true;
    out_.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] Shapes
//-----------------------------------------------------------------------------

void SvgPainter::stroke_lines(const std::vector<std::vector<Vec2f>>& lines, float width, Rgba color) {
    // Each line becomes its own path, offset half a pixel like every straight line.
    for (const std::vector<Vec2f>& points : lines) {
        out_ += "<path d=\"M";
        for (size_t i = 0; i < points.size(); ++i) {
            out_ += i == 0 ? "" : " L";
            point(out_, points[i], LINE_OFFSET);
        }
        out_ += "\" fill=\"none\"";
        stroke(out_, color, width);
        // Round joins only matter where a corner exists, so two-point lines skip the attribute.
        out_ += points.size() > 2 ? " stroke-linejoin=\"round\"/>\n" : "/>\n";
    }
    drain(false);
}

void SvgPainter::line(Vec2f a, Vec2f b, float width, Rgba color) {
    // Nothing is written here; the segment goes to add_line.
    if (stopped() || color.a == 0 || !finite(a) || !finite(b)) return;
    add_line(a, b, width, color);
}

void SvgPainter::polyline(std::span<const Vec2f> points, float width, Rgba color) {
    if (stopped() || points.size() < 2 || color.a == 0) return;
    // Like every drawing method here, flush() runs before an element is appended, so anything held
    // back comes first.
    flush();
    std::string d;
    bool pen_down = false;
    for (Vec2f p : points) {
        // A non-finite point lifts the pen: (0,0), (NaN,1), (5,5), (6,6) gives "M0 0 M5 5 L6 6",
        // two subpaths in one path.
        if (!finite(p)) {
            pen_down = false;
            continue;
        }
        d += pen_down ? " L" : (d.empty() ? "M" : " M");
        point(d, p);
        pen_down = true;
    }
    // When no point was finite nothing is written.
    if (d.empty()) return;
    out_ += "<path d=\"";
    out_ += d;
    out_ += "\" fill=\"none\"";
    stroke(out_, color, width);
    out_ += " stroke-linejoin=\"round\"/>\n";
    drain(false);
}

namespace {

// Leaves the element open so callers append paint attributes and the closing "/>".
void circle_element(std::string& out, Vec2f center, double radius) {
    out += "<circle cx=\"";
    num(out, center.x);
    out += "\" cy=\"";
    num(out, center.y);
    out += "\" r=\"";
    num(out, radius);
    out += '"';
}

} // namespace

void SvgPainter::circle_filled(Vec2f center, float radius, Rgba color) {
    // `!(radius > 0)` also rejects a NaN radius.
    if (stopped() || color.a == 0 || !finite(center) || !(radius > 0)) return;
    flush();
    circle_element(out_, center, radius);
    paint(out_, "fill", color);
    out_ += "/>\n";
}

void SvgPainter::circle(Vec2f center, float radius, float width, Rgba color) {
    // The outline is stroked at radius minus CIRCLE_INSET, so radius 4 writes r="3.5" and radii of
    // 0.5 or less draw nothing.
    if (stopped() || color.a == 0 || !finite(center) || !(radius > CIRCLE_INSET)) return;
    flush();
    circle_element(out_, center, radius - CIRCLE_INSET);
    out_ += " fill=\"none\"";
    stroke(out_, color, width);
    out_ += "/>\n";
}

namespace {

void rect_element(std::string& out, Rect r, double rounding) {
    out += "<rect x=\"";
    num(out, r.min_x);
    out += "\" y=\"";
    num(out, r.min_y);
    out += "\" width=\"";
    num(out, r.width());
    out += "\" height=\"";
    num(out, r.height());
    out += '"';
    // Only rx is written; SVG then uses it for ry too.
    if (rounding > 0) {
        out += " rx=\"";
        num(out, rounding);
        out += '"';
    }
}

} // namespace

void SvgPainter::rect_filled(Rect r, float rounding, Rgba color) {
    if (stopped() || color.a == 0 || !(r.width() > 0 && r.height() > 0)) return;
    flush();
    // Rounding is limited by the filled rectangle itself.
    rect_element(out_, r, clamp_rounding(r, rounding));
    paint(out_, "fill", color);
    out_ += "/>\n";
}

void SvgPainter::rect(Rect r, float rounding, float width, Rgba color) {
    if (stopped() || color.a == 0) return;
    flush();
    // The outline is inset half a pixel while rounding is clamped against the outer rectangle:
    // (0,0)-(10,6) is drawn at (0.5,0.5)-(9.5,5.5), and rounding 5 is cut to min(10,6)/2 - 1 = 2.
    const Rect outline = outline_rect(r);
    // The outline needs a non-negative size, so the rectangle must be at least one unit wide and
    // high.
    if (!(outline.width() >= 0 && outline.height() >= 0)) return;
    rect_element(out_, outline, clamp_rounding(r, rounding));
    out_ += " fill=\"none\"";
    stroke(out_, color, width);
    out_ += "/>\n";
}

//-----------------------------------------------------------------------------
// [SECTION] Meshes
//-----------------------------------------------------------------------------

// The image as PNG data inside the file.
void SvgPainter::draw_image(const SurfaceLayer::Image& image) {
    std::string png;
    // The surface is encoded to PNG in memory first; if that fails, failed_ is set and no element
    // is written.
    if (cairo_surface_write_to_png_stream(image.surface, append_bytes, &png) != CAIRO_STATUS_SUCCESS) {
        failed_ = true;
        return;
    }
    out_ += "<image x=\"";
    num(out_, image.place.min_x);
    out_ += "\" y=\"";
    num(out_, image.place.min_y);
    out_ += "\" width=\"";
    num(out_, image.place.width());
    out_ += "\" height=\"";
    num(out_, image.place.height());
    // "none" stretches the image to exactly the placed rectangle, whatever its pixel size.
    out_ += "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
    base64(out_, png);
    out_ += "\"/>\n";
    drain(false);
}

// Opens a group that end_group must close; alpha 255 writes opacity "1".
void SvgPainter::begin_group(int alpha) {
    out_ += "<g opacity=\"";
    num(out_, alpha / 255.0);
    out_ += "\">\n";
}

void SvgPainter::end_group() { out_ += "</g>\n"; }

// Runs of one paint as one path each (mesh_runs.h); SVG has no gradient mesh, so triangles that are
// neither flat nor a ramp are filled with their mean colour. Opaque runs are stroked in their own paint.
void SvgPainter::fill_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
                           bool surface) {
    // With pixel ratio 2 a surface's seam is 0.5 canvas units, one output pixel; 2D content always
    // gets 0.5.
    const double seam = seam_stroke_width(surface, options_.pixel_ratio);
    for_each_mesh_run(vertices, indices, true, [&](const MeshRun& run) {
        if (stopped()) return;
        std::string fill_url;
        if (run.paint == MeshRun::Paint::Ramp) {
            // next_id_ is shared with clip paths, so no two ids repeat; the gradient is defined
            // just before the path that uses it.
            fill_url = fmt::format("url(#g{})", next_id_);
            fmt::format_to(std::back_inserter(out_), "<linearGradient id=\"g{}\" gradientUnits=\"userSpaceOnUse\"",
                           next_id_++);
            // The gradient runs between the run's two ramp ends in user space, with stop 0 at the
            // first colour and stop 1 at the second.
            const char* names[4] = {" x1=\"", "\" y1=\"", "\" x2=\"", "\" y2=\""};
            const double ends[4] = {run.ramp_ends[0].x, run.ramp_ends[0].y, run.ramp_ends[1].x, run.ramp_ends[1].y};
            for (int k = 0; k < 4; ++k) {
                out_ += names[k];
                num(out_, ends[k]);
            }
            out_ += "\">";
            for (int stop = 0; stop < 2; ++stop) {
                const Rgba c = run.ramp_colors[static_cast<size_t>(stop)];
                fmt::format_to(std::back_inserter(out_), "<stop offset=\"{}\" stop-color=\"#{:02x}{:02x}{:02x}\"", stop,
                               c.r, c.g, c.b);
                if (c.a != 255) {
                    out_ += " stop-opacity=\"";
                    num(out_, c.a / 255.0);
                    out_ += '"';
                }
                out_ += "/>";
            }
            out_ += "</linearGradient>\n";
        }
        out_ += "<path d=\"";
        // Every triangle of the run is one closed subpath of the same path element, so the run
        // costs one element.
        for (size_t i = 0; i < run.triangles.size(); ++i) {
            const auto& t = run.triangles[i];
            out_ += "M";
            point(out_, t[0].pos);
            out_ += " L";
            point(out_, t[1].pos);
            out_ += ' ';
            point(out_, t[2].pos);
            out_ += "Z";
        }
        out_ += '"';
        if (fill_url.empty()) {
            paint(out_, "fill", run.color);
        } else {
            out_ += " fill=\"" + fill_url + "\"";
        }
        // An opaque run is also stroked in its own paint, colour or gradient, at the seam width to
        // cover the gaps between neighbouring fills.
        if (run.opaque) {
            if (fill_url.empty()) paint(out_, "stroke", run.color);
            else out_ += " stroke=\"" + fill_url + "\"";
            out_ += " stroke-width=\"";
            num(out_, seam);
            out_ += "\" stroke-linejoin=\"round\"";
        }
        out_ += "/>\n";
        // Output is drained after each run, so a large mesh never accumulates whole in memory.
        drain(false);
    });
}

//-----------------------------------------------------------------------------
// [SECTION] Text
//-----------------------------------------------------------------------------

Vec2f SvgPainter::measure_text(draw::Font font, float size, std::string_view text) {
    return exporter::measure_text(scratch_, font, size, text);
}

// One line at `baseline`. A line a viewer can show is one <text>, anchored by the box's column so that a
// substituted face still centres or right-aligns it; otherwise each run of characters it may lack is
// filled as outlines of the embedded face, between <text> runs placed by the face's advances.
void SvgPainter::text_line(double x, double baseline, int column, draw::Font font, float size, Rgba color,
                           std::string_view line) {
    // The line is split into maximal runs of characters that either stay text or become outlines:
    // "a→b" gives text "a", outline "→", text "b".
    struct Run {
        size_t begin, end;
        bool text;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < line.size();) {
        const size_t begin = i;
        const bool ok = viewer_has(expr::decode_utf8(line, i));
        if (!runs.empty() && runs.back().text == ok) runs.back().end = i;
        else runs.push_back({begin, i, ok});
    }
    const double em = em_size(font, size);
    auto open_text = [&](double at, const char* anchor) {
        out_ += "<text x=\"";
        num(out_, at);
        out_ += "\" y=\"";
        num(out_, baseline);
        fmt::format_to(std::back_inserter(out_), "\" font-family=\"{}\" font-size=\"", font_family(font));
        num(out_, em);
        out_ += '"';
        if (anchor) fmt::format_to(std::back_inserter(out_), " text-anchor=\"{}\"", anchor);
        paint(out_, "fill", color);
        out_ += " xml:space=\"preserve\">";
    };
    // A line that is all text is one element anchored by column: 0 writes no anchor, 1 places
    // "middle" at x + width/2, 2 places "end" at x + width; width 40 and column 2 anchor at x +
    // 40.
    if (runs.size() == 1 && runs[0].text) {
        const double width = measure_text(font, size, line).x;
        static constexpr const char* ANCHORS[3] = {nullptr, "middle", "end"};
        open_text(x + width * 0.5 * column, ANCHORS[column]);
        escaped(out_, line);
        out_ += "</text>\n";
        return;
    }
    // Mixed lines are laid out left to right from x using the face's own advances, so these runs
    // carry no anchor.
    select_font(scratch_, font, size);
    std::string piece;
    double at = x;
    for (const Run& run : runs) {
        piece.assign(line.substr(run.begin, run.end - run.begin));
        cairo_text_extents_t extents;
        cairo_text_extents(scratch_, piece.c_str(), &extents);
        if (run.text) {
            open_text(at, nullptr);
            escaped(out_, piece);
            out_ += "</text>\n";
        } else {
            cairo_new_path(scratch_);
            cairo_move_to(scratch_, at, baseline);
            cairo_text_path(scratch_, piece.c_str());
            cairo_path_t* path = cairo_copy_path(scratch_);
            out_ += "<path d=\"";
            // Each path entry is a header followed by its points, and header.length steps over
            // both; points sit at indices 1 to 3.
            for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
                const cairo_path_data_t* d = &path->data[i];
                auto p = [&](int k) { return Vec2f{float(d[k].point.x), float(d[k].point.y)}; };
                switch (d->header.type) {
                case CAIRO_PATH_MOVE_TO: out_ += "M"; point(out_, p(1)); break;
                case CAIRO_PATH_LINE_TO: out_ += "L"; point(out_, p(1)); break;
                case CAIRO_PATH_CURVE_TO:
                    out_ += "C";
                    point(out_, p(1));
                    out_ += ' ';
                    point(out_, p(2));
                    out_ += ' ';
                    point(out_, p(3));
                    break;
                case CAIRO_PATH_CLOSE_PATH: out_ += "Z"; break;
                }
            }
            cairo_path_destroy(path);
            // The outline path is cleared so the scratch context holds no path for the next
            // measurement.
            cairo_new_path(scratch_);
            out_ += '"';
            paint(out_, "fill", color);
            out_ += "/>\n";
        }
        at += extents.x_advance;
    }
}

void SvgPainter::text(Vec2f pos, draw::Anchor anchor, draw::Font font, float size, Rgba color,
                      std::string_view text) {
    // `!(size > 0)` also rejects a NaN size.
    if (stopped() || text.empty() || color.a == 0 || !finite(pos) || !(size > 0)) return;
    flush();
    const Vec2f box = measure_text(font, size, text);
    const Vec2f top_left = pos + anchor_offset(anchor, box);
    // select_font returns the ascent; the first baseline sits that far below the box top, each
    // further line `size` lower: top 100, ascent 11 and size 14 give baselines 111 and 125.
    const double ascent = select_font(scratch_, font, size);
    // Lines of a multi-line text start at the box's left edge, as on screen.
    const bool single = text.find('\n') == std::string_view::npos;
    // Only single-line text keeps the anchor's column; multi-line text is always left-aligned.
    const int column = single ? static_cast<int>(anchor) % 3 : 0;
    double baseline = top_left.y + ascent;
    // `start <= size` visits the final line; empty lines only move the baseline, and a trailing
    // newline ends the loop once start passes the end.
    for (size_t start = 0; start <= text.size(); baseline += size) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) text_line(top_left.x, baseline, column, font, size, color, text.substr(start, end - start));
        start = end + 1;
    }
    drain(false);
}

//-----------------------------------------------------------------------------
// [SECTION] Clipping and the document
//-----------------------------------------------------------------------------

void SvgPainter::open_clip(Rect r) {
    // Opens a clipped group that must be closed by one "</g>": pop_clip writes it, or finish for
    // any still open.
    const int id = next_id_++;
    fmt::format_to(std::back_inserter(out_), "<clipPath id=\"c{}\">", id);
    rect_element(out_, r, 0);
    fmt::format_to(std::back_inserter(out_), "/></clipPath><g clip-path=\"url(#c{})\">\n", id);
}

void SvgPainter::push_clip(Rect r) {
    flush();
    // Each clip is intersected with the one below, so nested clips only shrink and clip() reports
    // the current one.
    clips_.push_back(clips_.back().intersect(r));
    open_clip(clips_.back());
}

void SvgPainter::pop_clip() {
    // Debug builds stop on an unmatched pop; release builds ignore it so the canvas group stays
    // open.
    assert(clips_.size() > 1 && "pop_clip without a matching push_clip");
    if (clips_.size() <= 1) return;
    flush();
    clips_.pop_back();
    out_ += "</g>\n";
}

Rect SvgPainter::clip() const { return clips_.back(); }

bool SvgPainter::finish() {
    // A second finish writes nothing and repeats the first result.
    if (finished_) return !failed_;
    flush();
    // One "</g>" per stack entry, canvas included, then the scale group and the document close;
    // one unmatched push_clip still yields well-formed XML.
    for (size_t open = clips_.size(); open > 0; --open) out_ += "</g>\n";
    out_ += "</g>\n</svg>\n";
    finished_ = true;
    // Everything left is handed to the sink regardless of size.
    drain(true);
    return !failed_;
}

} // namespace exporter
