// Mesh runs for the vector painters (see mesh_runs.h).
#include "export/mesh_runs.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace exporter {

namespace {

using draw::MeshVertex;
using draw::Rgba;
using draw::Vec2f;

bool finite(Vec2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Indices 0 to 3 select red, green, blue and alpha; any other index also yields alpha.
double channel_of(Rgba c, int k) { return k == 0 ? c.r : k == 1 ? c.g : k == 2 ? c.b : c.a; }

// A shaded triangle's colour is an affine function of position, per channel c_k(p) = base_k + grad_k . p.
// When the four gradients are parallel the colour varies along one direction only.
struct AffineColor {
    // Per channel, the colour's change per pixel along x and y, and its value extrapolated to the
    // origin (0,0), all in byte units.
    double gx[4], gy[4], base[4];

    double at(int k, Vec2f p) const { return base[k] + gx[k] * p.x + gy[k] * p.y; }
};

// Solves the two edge equations d1 = g . e1 and d2 = g . e2 by Cramer's rule, then picks base so
// that at(k, v0) gives v0's channel. Example: v0 (0,0) red 0, v1 (10,0) red 100, v2 (0,10) red 0
// gives det 100, gx 10, gy 0.
AffineColor affine_color(const MeshVertex* const v[3]) {
    AffineColor f{};
    const Vec2f e1 = v[1]->pos - v[0]->pos, e2 = v[2]->pos - v[0]->pos;
    // The caller drops zero-cross triangles before this; its swap of two corners only flips the
    // sign, so det stays non-zero.
    const double det = double(e1.x) * e2.y - double(e1.y) * e2.x; // non-zero: degenerate triangles skipped
    for (int k = 0; k < 4; ++k) {
        const double d1 = channel_of(v[1]->color, k) - channel_of(v[0]->color, k);
        const double d2 = channel_of(v[2]->color, k) - channel_of(v[0]->color, k);
        f.gx[k] = (d1 * e2.y - d2 * e1.y) / det;
        f.gy[k] = (d2 * e1.x - d1 * e2.x) / det;
        f.base[k] = channel_of(v[0]->color, k) - f.gx[k] * v[0]->pos.x - f.gy[k] * v[0]->pos.y;
    }
    return f;
}

// The unit direction along which all channels vary, when there is one: every channel's gradient is
// parallel to it within a byte's rounding across `extent` pixels.
std::optional<Vec2f> ramp_direction(const AffineColor& f, double extent) {
    // The steepest channel's gradient sets the reference direction; on a tie the lower channel
    // index wins.
    int widest = 0;
    for (int k = 1; k < 4; ++k)
        if (std::hypot(f.gx[k], f.gy[k]) > std::hypot(f.gx[widest], f.gy[widest])) widest = k;
    const double norm = std::hypot(f.gx[widest], f.gy[widest]);
    if (norm == 0) return std::nullopt;
    const double ux = f.gx[widest] / norm, uy = f.gy[widest] / norm;
    for (int k = 0; k < 4; ++k) {
        // The part of channel k's gradient perpendicular to u. Times the longest edge it bounds
        // the colour change across the ramp. Example: u (1,0), gy 0.02, extent 100 gives 2 bytes,
        // which is more than 1, so this is no ramp.
        const double across = -f.gx[k] * uy + f.gy[k] * ux;
        if (std::fabs(across) * extent > 1.0) return std::nullopt;
    }
    return Vec2f{float(ux), float(uy)};
}

// The longest edge, which no width of the triangle can exceed.
double triangle_extent(const MeshVertex* const v[3]) {
    double e = 0;
    for (int i = 0; i < 3; ++i)
        e = std::max(e, double(std::hypot(v[i]->pos.x - v[(i + 1) % 3]->pos.x, v[i]->pos.y - v[(i + 1) % 3]->pos.y)));
    return e;
}

// Two affine colours that agree, so triangles of both may share one gradient fill.
bool same_affine(const AffineColor& a, const AffineColor& b, Vec2f at) {
    // Gradients must match within 1e-4 per pixel, and values within 0.05 at `at`, the new
    // triangle's first corner.
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(a.gx[k] - b.gx[k]) > 1e-4 || std::fabs(a.gy[k] - b.gy[k]) > 1e-4) return false;
        if (std::fabs(a.at(k, at) - b.at(k, at)) > 0.05) return false;
    }
    return true;
}

// Extrapolating to a run's ends can leave 0..255, so each channel is clamped before rounding to
// the nearest byte.
Rgba byte_color(const AffineColor& f, Vec2f p) {
    auto byte = [&](int k) { return static_cast<uint8_t>(std::lround(std::clamp(f.at(k, p), 0.0, 255.0))); };
    return {byte(0), byte(1), byte(2), byte(3)};
}

} // namespace

// Walks the triangles in order with at most one open run; each triangle either joins it or flushes
// it and opens a new one, so the paint order is kept.
void for_each_mesh_run(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices, bool flatten,
                       plot2d::FunctionRef<void(const MeshRun&)> emit) {
    // Trailing indices that do not make a whole triangle are ignored.
    const size_t index_count = indices.size() - indices.size() % 3;
    const size_t n = vertices.size();
    MeshRun run;
    bool open = false;
    // Ramp state: the affine colour and direction of the run's first triangle, its first corner as
    // origin, and the range of corner projections along the direction.
    AffineColor run_affine{};
    Vec2f ramp_dir{}, ramp_origin{};
    double ramp_lo = 0, ramp_hi = 0;

    // Does nothing when no run is open. After emit, only the triangles are cleared; the other
    // fields are overwritten when the next run opens.
    auto flush = [&] {
        if (!open) return;
        if (run.paint == MeshRun::Paint::Ramp) {
            // Stops at the ends of the run's extent along the ramp, colours evaluated there.
            for (int end = 0; end < 2; ++end) {
                const double w = end == 0 ? ramp_lo : ramp_hi;
                // Example: origin (10,0), direction (1,0), lo -5 and hi 20 give ends (5,0) and
                // (30,0).
                const Vec2f p{ramp_origin.x + ramp_dir.x * float(w), ramp_origin.y + ramp_dir.y * float(w)};
                run.ramp_ends[static_cast<size_t>(end)] = p;
                run.ramp_colors[static_cast<size_t>(end)] = byte_color(run_affine, p);
            }
        }
        emit(run);
        run.triangles.clear();
        open = false;
    };

    for (size_t i = 0; i < index_count; i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // This also skips UINT32_MAX, which SurfaceMeshes::append writes for indices past their
        // mesh.
        if (a >= n || b >= n || c >= n) continue;
        const MeshVertex* v[3] = {&vertices[a], &vertices[b], &vertices[c]};
        if (!finite(v[0]->pos) || !finite(v[1]->pos) || !finite(v[2]->pos)) continue;
        const double cross = double(v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                             double(v[1]->pos.y - v[0]->pos.y) * (v[2]->pos.x - v[0]->pos.x);
        if (cross == 0) continue; // no area, nothing to paint
        // Makes every cross product positive, so all sub-paths wind counter-clockwise as MeshRun
        // promises; the affine colour does not depend on corner order.
        if (cross < 0) std::swap(v[1], v[2]);
        if (v[0]->color.a == 0 && v[1]->color.a == 0 && v[2]->color.a == 0) continue;
        const bool opaque = v[0]->color.a == 255 && v[1]->color.a == 255 && v[2]->color.a == 255;

        Rgba color = v[0]->color;
        // Needs all four channels equal, so alpha is part of the comparison.
        bool flat = v[0]->color == v[1]->color && v[1]->color == v[2]->color;
        AffineColor affine{};
        std::optional<Vec2f> dir;
        if (!flat) {
            affine = affine_color(v);
            dir = ramp_direction(affine, triangle_extent(v));
            // Only triangles that are no ramp are flattened. The mean rounds half up: 10, 11, 11
            // gives 32/3 + 0.5, so 11.
            if (!dir && flatten) {
                auto mean = [&](int k) {
                    return static_cast<uint8_t>(
                        (channel_of(v[0]->color, k) + channel_of(v[1]->color, k) + channel_of(v[2]->color, k)) / 3 + 0.5);
                };
                color = {mean(0), mean(1), mean(2), mean(3)};
                flat = true;
            }
        }

        if (flat) {
            // The colour includes alpha, so every triangle in a flat run has the opacity recorded
            // here.
            if (!open || run.paint != MeshRun::Paint::Flat || !(color == run.color)) {
                flush();
                run.paint = MeshRun::Paint::Flat;
                run.color = color;
                run.opaque = opaque;
            }
        } else if (dir) {
            // The direction may point either way (fabs); cos above 0.999999 counts as parallel.
            const bool extends = open && run.paint == MeshRun::Paint::Ramp &&
                                 same_affine(run_affine, affine, v[0]->pos) &&
                                 std::fabs(dir->x * ramp_dir.x + dir->y * ramp_dir.y) > 0.999999;
            if (!extends) {
                flush();
                run.paint = MeshRun::Paint::Ramp;
                run.opaque = opaque;
                run_affine = affine;
                ramp_dir = *dir;
                ramp_origin = v[0]->pos;
                // The origin corner projects to 0, so the range starts there and only widens as
                // corners are added.
                ramp_lo = ramp_hi = 0;
            }
            for (const MeshVertex* corner : v) {
                const double w = (corner->pos.x - ramp_origin.x) * ramp_dir.x + (corner->pos.y - ramp_origin.y) * ramp_dir.y;
                ramp_lo = std::min(ramp_lo, w);
                ramp_hi = std::max(ramp_hi, w);
            }
            // A ramp run is opaque only while every triangle joined to it is.
            run.opaque = run.opaque && opaque;
        } else {
            // Translucent patches would replace, not blend over, the patches beneath them in one pattern.
            if (!open || run.paint != MeshRun::Paint::Patches || !opaque || !run.opaque) {
                flush();
                run.paint = MeshRun::Paint::Patches;
                run.opaque = opaque;
            }
        }
        open = true;
        run.triangles.push_back({*v[0], *v[1], *v[2]});
    }
    // Emits the last open run, if any.
    flush();
}

} // namespace exporter

namespace exporter {

void SurfaceMeshes::append(std::span<const draw::MeshVertex> more_vertices, std::span<const uint32_t> more_indices) {
    // The offset of the new vertices, added to each new index.
    const auto base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), more_vertices.begin(), more_vertices.end());
    const size_t whole = more_indices.size() - more_indices.size() % 3;
    indices.reserve(indices.size() + whole);
    for (size_t i = 0; i < whole; ++i)
        // An index past this mesh's vertices must stay out of range after the shift.
        indices.push_back(more_indices[i] < more_vertices.size() ? base + more_indices[i] : UINT32_MAX);
}

void SurfaceMeshes::clear() {
    vertices.clear();
    indices.clear();
}

// Checks every stored vertex, including any that no index uses.
int SurfaceMeshes::uniform_alpha() const {
    if (vertices.empty()) return -1;
    const uint8_t a = vertices.front().color.a;
    for (const draw::MeshVertex& v : vertices)
        if (v.color.a != a) return -1;
    return a;
}

} // namespace exporter
