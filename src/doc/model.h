// The user's work as a value: the Model (what the studio shows and edits, and what undo restores) and the
// Views it is looked at with (pan and zoom, cameras, the 4D rotation). A `.zorv` document is one of each
// (document.h reads and writes them); the studio holds one of each; undo keeps copies of the Model;
// exports take them as they are.
//
// Every number a control sets has its range here, once: the setting table gives the sliders their
// ranges, the edit layer clamps into them, and every load (a document, a model of the catalog, a
// recovered file) is held to them by clamp_to_ranges.
//
// [SECTION] Enumerations
// [SECTION] Model
// [SECTION] Views
// [SECTION] Ranges
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "draw/color.h"
#include "expr/numbers.h"
#include "plot2d/plot.h"
#include "polytope4d/polytope.h"
#include "polytope4d/rotation.h"
#include "render3d/mesh.h"

namespace doc {

//-----------------------------------------------------------------------------
// [SECTION] Enumerations
//-----------------------------------------------------------------------------

enum class Dimension : uint8_t { Plane2D = 0, Space3D = 1, Hyper4D = 2 };
enum class Theme : uint8_t { ObsidianDark = 0, Blueprint = 1, SolarPaper = 2 };
// The four ways the 4D view shows something, in the order of the representation selector.
enum class Rep4D : uint8_t { Polytope = 0, Manifold = 1, Complex = 2, Slice = 3 };

inline constexpr int DIMENSION_COUNT = 3, THEME_COUNT = 3, REP4D_COUNT = 4;
inline constexpr size_t CALC_TAPE_LIMIT = 16; // calculator tape entries kept, oldest dropped first
inline constexpr int POLYTOPE_COUNT = static_cast<int>(std::size(poly4d::POLYTOPES));

//-----------------------------------------------------------------------------
// [SECTION] Model
//-----------------------------------------------------------------------------

// One row of an equation list.
struct Equation {
    std::string text; // as typed, errors included
    draw::Rgba color;
    bool visible = true;
    // The row's own θ or u range in the 2D plane (`from` and `to` in the file); unset, the plane's
    // [0, θ max] or [0, u max].
    std::optional<plot2d::ParameterRange> range;
    // How a point row is drawn (`marker`, `marker_size`, `label` in the file).
    plot2d::PointStyle point;
    bool operator==(const Equation&) const = default;
};

// A row of the definitions card: its text (a parameter's value is in it) and the range of the slider a
// parameter row shows. Step 0 means any value.
struct DefinitionRow {
    std::string text; // as typed, errors included
    double min = -10, max = 10, step = 0.1;
    bool operator==(const DefinitionRow&) const = default;
};

struct TapeEntry {
    std::string expression;
    double value = 0;
    bool operator==(const TapeEntry&) const = default;
};

// Everything that makes the studio's picture besides how it is looked at. Fresh, it holds the defaults of
// every field; a fresh start then applies the first model of each dimension over it.
struct Model {
    // Mode and theme
    Dimension dimension = Dimension::Hyper4D; // the mode tab shown
    Theme theme = Theme::ObsidianDark;

    // Caption: the active model's title and formula on the canvas, its description under the preset card
    std::string model_title, model_formula, model_description;

    // Time, parameters and calculator
    double t = 0.0;
    double speed = 1.0;
    bool playing = false;
    double a = 1.5, b = 1.0, c = 0.0;
    double ans = 2.2802517;
    std::string calc_input = "sin(pi/3) + sqrt(2)";
    std::vector<TapeEntry> calc_tape{{"gamma(5)", 24.0}, {"hypot(3, 4, 12)", 13.0}};

    // User definitions (the Definitions card), read by every text of every mode
    std::vector<DefinitionRow> definitions;

    // 2D Plane
    std::vector<Equation> eqs2d;
    double theta_max = expr::TAU;
    double u_max_2d = expr::TAU;
    double integral_a = -2.0, integral_b = 2.0;
    bool show_roots_extrema = true, show_intersections = false, show_integral = false;
    int active_preset_2d = 0;
    bool faithful_2d = false; // relations plotted pixel by pixel with interval arithmetic (plot2d/faithful.h)

    // 3D Space
    std::vector<Equation> eqs3d;
    double extent3d = 4.8;
    int surface_grid = 60;
    int voxel_grid = 24;
    double u_max_3d = expr::TAU, v_max_3d = expr::TAU;
    int active_preset_3d = 0;

    // 4D Hyperspace
    Rep4D rep4d = Rep4D::Polytope;
    uint8_t polytope = 0;
    double radius_a = 1.3, explode = 0.0;
    bool crystal_faces = true, vertex_spheres = true;
    std::array<std::string, 4> manifold_texts{"1.55*cos(u)", "1.55*sin(u)", "1.55*cos(v)", "1.55*sin(v)"};
    double u_max_4d = expr::TAU, v_max_4d = expr::TAU;
    int mesh_grid4d = 60;
    std::array<std::string, 2> complex_texts{"0.32 * (x^2 - y^2)", "0.64 * x * y"};
    std::string slice_text = "x^2 + y^2 + z^2 + w^2 = 6.25";
    double w_slice = 0.8, w_slice_range = 2.6;
    bool auto_sweep = false;
    int voxel_grid4d = 22;
    double extent4d = 2.6;
    int active_preset_4d = 0;

    // Optics (one set serves the 3D and the 4D view)
    float face_opacity = 0.34f;
    bool wireframe = false;
    bool show_axes = true, show_box = true, show_grid = true;
    bool tesseract_cage = false;
    uint8_t colormap = 0;

    bool operator==(const Model&) const = default;
};

//-----------------------------------------------------------------------------
// [SECTION] Views
//-----------------------------------------------------------------------------

// How the work is looked at: saved with it, but never an undo step.
struct Views {
    plot2d::View2D view2d{0, 0, 72};
    render3d::Camera3D camera3d = render3d::CAMERA3D_DEFAULT;
    render3d::Camera3D camera4d = render3d::CAMERA4D_DEFAULT;
    poly4d::Rotation4D rotation4d = poly4d::ROTATION4D_DEFAULT;
    bool auto_rotate = true; // turn XW and ZW while the 4D view shows a rotated object
    double sweep_dir = 1.0;  // direction of the slice's auto-sweep, +1 or -1

    bool operator==(const Views& other) const;
};

// A `.zorv` document.
struct Document {
    Model model;
    Views views;
    bool operator==(const Document&) const = default;
};

//-----------------------------------------------------------------------------
// [SECTION] Ranges
//-----------------------------------------------------------------------------

struct Range {
    double lo = 0, hi = 0;
};

// Every numeric control, each with the range of its slider.
enum class Setting : uint8_t {
    T, A, B, C, Speed,
    ThetaMax, UMax2D, IntegralLower, IntegralUpper,
    Bounds3D, SurfaceGrid, VoxelGrid, UMax3D, VMax3D,
    Radius, Explode, UMax4D, VMax4D, MeshGrid4D, WSlice, Bounds4D, VoxelGrid4D,
    RotXW, RotYW, RotZW, RotXY, RotXZ, RotYZ, Depth4D,
    FaceOpacity,
    Count
};

// The slider's range now (a few depend on the 4D representation or the slice's range).
Range setting_range(const Model& m, Setting setting);
// True for the grid sliders, whose values are whole numbers.
bool setting_is_integer(Setting setting);
// False for the settings that are no undo step: t, and the 4D rotation (a view).
bool setting_is_undo_step(Setting setting);
double get_setting(const Model& m, const Views& v, Setting setting);
// Stores `value` as it is (rounded for the integer settings); clamping is the caller's.
void put_setting(Model& m, Views& v, Setting setting, double value);
// `value` held to the setting's range now: NaN gives the low end, integer settings are rounded.
double clamp_setting(const Model& m, Setting setting, double value);

// Holds the settings whose ranges follow the 4D representation or the slice's range (the mesh grid, the
// 4D bounds, w) to those ranges, after either changed.
void clamp_dependent_settings(Model& m);

// Limits of the views, as the canvas's pointer controls keep them.
inline constexpr Range VIEW2D_SCALE{4.0, 6000.0};           // pixels per unit
inline constexpr double VIEW2D_CENTER_LIMIT = 1e9;           // |centre x|, |centre y|
inline constexpr double CAMERA_TARGET_LIMIT = 1000.0;        // |target x|, |y|, |z|, scene units
inline constexpr Range W_SLICE_RANGE{0.1, 100.0};            // the slice's half-range, as the catalog uses it

// A view held to those limits and the camera's own (render3d::PITCH_LIMIT, MIN_DISTANCE, MAX_DISTANCE);
// a coordinate that is not finite goes to the default view's.
plot2d::View2D clamp_view2d(plot2d::View2D view);
render3d::Camera3D clamp_camera(render3d::Camera3D camera, const render3d::Camera3D& fallback);

// Holds every number of a document to the range its control allows (the ranges that depend on the 4D
// representation and the slice's range after those are held), whole numbers for the grids, names to
// their lists, the calculator's tape to its newest CALC_TAPE_LIMIT entries and the views to their
// limits. A document that is in range stays as it is.
void clamp_to_ranges(Document& d);

} // namespace doc
