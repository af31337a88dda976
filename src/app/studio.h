// Studio: the one application state object, its constructor and the frame function.
//
// Fields are read by the interface and the tests; they are changed through the edit layer (edits.h),
// which raises the rebuild flags, marks the document modified and records undo.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/types.h"
#include "doc/document.h"
#include "expr/definitions.h"
#include "expr/expr.h"
#include "plot2d/faithful.h"
#include "plot2d/plot.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"
#include "polytope4d/rotation.h"
#include "render3d/mesh.h"

namespace app {

// One row of an equation list.
struct Equation {
    std::string text;
    expr::Result<expr::EquationForm> form;
    Rgba color;
    bool visible = true;
    // The row's own θ or u range in the 2D plane; unset, the studio's [0, θ max] or [0, u max].
    std::optional<plot2d::ParameterRange> range;
};

// Builds a row with its text classified (with the studio's definitions: see parse_options).
Equation make_equation(std::string text, Rgba color, const expr::Definitions* definitions = nullptr);

// The slider of a definitions row: its range and play state. Every row has one, so a row typed into a
// parameter later finds its range again. A slider's value stays inside [min, max]; step 0 means any value.
struct DefinitionSlider {
    double min = -10, max = 10, step = 0.1;
    bool playing = false;
    bool bounce = false;    // at an end of the range: turn back, or (loop) start again from min
    double direction = 1.0; // bounce: +1 rising, -1 falling
};

struct TapeEntry {
    std::string expression;
    double value = 0;
};

// A texture uploaded to the GPU (ImTextureID as an integer) with its size.
struct Texture {
    uint64_t id = 0;
    int width = 0, height = 0;
};
// Uploads RGBA pixels as a named texture (linear filtering); empty when there is no GPU.
using TextureUploader = std::function<std::optional<Texture>(const char* name, int w, int h, const uint8_t* rgba)>;

// Undo and redo as snapshots of the document (views and time left out when restoring). A run of edits with
// the same merge key (one slider drag, one field's typing) is one step; `seal` ends the run.
struct History {
    struct Step {
        doc::Document document;
        uint64_t version = 0;
    };
    static constexpr size_t LIMIT = 500;
    std::vector<Step> undo, redo;
    uint64_t open_merge = 0;    // merge key of the step still open for merging; 0 when none
    uint64_t version = 0;       // identity of the current document state
    uint64_t next_version = 1;  // versions handed out so far
    uint64_t saved_version = 0; // the version last saved or opened
};

// Interface scratch owned by the studio (draw-list splitters of the cards); defined by the interface.
struct UiScratch;
using UiScratchPtr = std::unique_ptr<UiScratch, void (*)(UiScratch*)>;

// A running export (studio_export.h).
struct ExportJob;

// The Export window's choices.
struct ExportSettings {
    bool open = false;
    std::string path = "zorvane_export.svg";
    int width = 1600, height = 1000;
    bool transparent = false;
    int resolution = 96; // mesh grid per axis
    double t_from = 0, t_to = TAU, fps = 30, duration = 4;
};

// What waits for an answer to "Save / Discard / Cancel" about unsaved changes.
enum class PendingAction : uint8_t { None, Close, New, Open };

// One entry of the chooser's listing.
struct FolderEntry {
    std::string name;
    bool folder = false;
    int64_t modified = 0; // seconds since the epoch
};

// The studio's own file chooser (drawn by the interface): folders and `.zorv` files of one folder.
struct FileChooser {
    bool open = false;
    bool saving = false;      // Save As rather than Open
    std::string folder;       // the folder listed
    std::string path_field;   // the path typed or picked
    bool sort_by_date = false;
    std::string error;        // the last refusal, shown under the field
    // The listing of `listed_folder` sorted as `listed_by_date` says; read again when the folder changes
    // or the chooser opens, not every frame.
    std::vector<FolderEntry> entries;
    std::optional<std::string> listed_folder;
    bool listed_by_date = false;
};

class Studio {
public:
    explicit Studio(const StartupOptions& options);
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // One frame: image delivery, screenshot schedule, shortcuts, clock, animation, geometry, UI.
    void frame(FrameIO& io);

    // Frame bookkeeping
    std::optional<double> last_frame_time;
    uint64_t frame_count = 0;
    double fps = 60.0;

    // Mode, theme and windows
    Dimension dimension = Dimension::Hyper4D;
    Theme theme = Theme::ObsidianDark;
    std::optional<Theme> applied_theme; // the theme installed into the toolkit's style
    bool library_open = false;
    Dimension library_tab = Dimension::Hyper4D;
    std::string library_filter;
    bool reference_open = false;

    // Captions and logo
    std::optional<Texture> logo;
    std::string model_title, model_formula, model_description;

    // Time, parameters and calculator
    double t = 0.0;
    double speed = 1.0;
    bool playing = false;
    double a = 1.5, b = 1.0, c = 0.0;
    double ans = 2.2802517;
    std::string calc_input = "sin(pi/3) + sqrt(2)";
    expr::Result<expr::Expr> calc_parsed;
    std::vector<TapeEntry> calc_tape;

    // User definitions (the Definitions card): one table that every text of every mode is parsed with,
    // and the slider of each of its rows.
    expr::Definitions definitions;
    std::vector<DefinitionSlider> definition_sliders;

    // 2D Plane
    std::vector<Equation> eqs2d;
    size_t selected_eq2d = 0;
    plot2d::View2D view2d{0, 0, 72};
    double theta_max = TAU;
    double u_max_2d = TAU;
    double integral_a = -2.0, integral_b = 2.0;
    bool show_roots_extrema = true, show_intersections = false, show_integral = false;
    int active_preset_2d = 0;
    // Faithful mode (plot2d/faithful.h) and its pictures, refined a little every frame on screen.
    bool faithful_2d = false;
    plot2d::FaithfulCache faithful_cache;

    // 3D Space
    std::vector<Equation> eqs3d;
    render3d::Mesh3D mesh3d;
    bool remesh3d = true;
    render3d::Camera3D camera3d = render3d::CAMERA3D_DEFAULT;
    double extent3d = 4.8;
    int surface_grid = 60;
    int voxel_grid = 24;
    double u_max_3d = TAU, v_max_3d = TAU;
    int active_preset_3d = 0;

    // 4D Hyperspace
    Rep4D rep4d = Rep4D::Polytope;
    uint8_t polytope = 0;
    poly4d::Polytope4D polytope_geometry;
    double radius_a = 1.3, explode = 0.0;
    bool crystal_faces = true, vertex_spheres = true;
    std::array<std::string, 4> manifold_texts{"1.55*cos(u)", "1.55*sin(u)", "1.55*cos(v)", "1.55*sin(v)"};
    std::array<expr::Result<expr::Expr>, 4> manifold_exprs;
    double u_max_4d = TAU, v_max_4d = TAU;
    int mesh_grid4d = 60;
    poly4d::ManifoldGrid manifold_grid;
    std::array<std::string, 2> complex_texts{"0.32 * (x^2 - y^2)", "0.64 * x * y"};
    std::array<expr::Result<expr::Expr>, 2> complex_exprs;
    std::string slice_text = "x^2 + y^2 + z^2 + w^2 = 6.25";
    expr::Result<expr::EquationForm> slice_form;
    render3d::Mesh3D slice_mesh;
    double w_slice = 0.8, w_slice_range = 2.6;
    double sweep_dir = 1.0;
    bool auto_sweep = false;
    int voxel_grid4d = 22;
    double extent4d = 2.6;
    render3d::Camera3D camera4d = render3d::CAMERA4D_DEFAULT;
    poly4d::Rotation4D rotation4d = poly4d::ROTATION4D_DEFAULT;
    bool auto_rotate = true;
    bool remesh4d = true;
    int active_preset_4d = 0;

    // Optics
    float face_opacity = 0.34f;
    bool wireframe = false;
    bool show_axes = true, show_box = true, show_grid = true;
    bool tesseract_cage = false;
    uint8_t colormap = 0;

    // Screenshots
    std::optional<std::string> screenshot_path;
    std::optional<std::string> screenshot_exit_path;
    bool screenshot_taken = false; // the start-up screenshot was asked for
    std::optional<std::string> screenshot_message;
    bool screenshot_failed = false; // the message reports a failure

    // Undo, redo and the document on disk
    History history;
    std::optional<std::string> document_path; // the file last opened or saved
    std::optional<std::string> document_message; // the last open/save outcome, shown in the bottom bar
    bool document_message_failed = false;
    PendingAction pending = PendingAction::None; // waiting for Save / Discard / Cancel
    std::string pending_path;                    // the file an Open waits to open ("" = ask with the chooser)
    bool close_confirmed = false;                // the window may close now
    FileChooser chooser;
    bool recovery_offer_open = false;
    std::string recovery_file; // the recovery file offered at start
    std::string recovery_time; // its modification time, as shown
    std::optional<std::string> recovery_document; // the document its work belongs to (none: untitled)
    double last_autosave = 0;
    bool uses_state_folder = true; // recent files and recovery; off in screenshot runs and tests

    // Export
    ExportSettings export_settings;
    std::shared_ptr<ExportJob> export_job;

    // Per-frame scratch kept here so two studios never share it.
    std::vector<plot2d::Row> rows_scratch;
    render3d::Mesh3D frame_mesh_scratch;
    UiScratchPtr ui_scratch;
};

// Base evaluation values of every view: t, a, b, c, ans from the studio, w = w_slice, the user
// parameters' values, the rest 0.
expr::EvalVars base_vars(const Studio& s);
// How every text of the studio is parsed: the default options with the studio's definitions.
expr::ParseOptions parse_options(const Studio& s);

// Catalog application without recording an edit (they do not change `dimension`); the edit layer's
// load_preset wraps them.
void apply_preset_2d(Studio& s, int index);
void apply_preset_3d(Studio& s, int index);
void apply_preset_4d(Studio& s, int index);
// Copies the active preset's caption texts of the current dimension into the model_* fields.
void refresh_model_caption(Studio& s);

// True when a cached scene of that dimension evaluates an expression that reads `var`
// (3D: visible, error-free rows; 4D: the current representation's expressions).
bool scene_3d_reads(const Studio& s, int var);
bool scene_4d_reads(const Studio& s, int var);
// Raises the remesh flag of every cached scene that reads `var` (after its value changed).
void remesh_readers(Studio& s, int var);
// The same for user parameter p (a slider of the definitions, read directly or through definitions).
bool scene_3d_reads_param(const Studio& s, int p);
bool scene_4d_reads_param(const Studio& s, int p);
void remesh_param_readers(Studio& s, int p);

// Parses every text of every mode again with the current definitions (after they were compiled again):
// equation rows, manifold, complex and slice texts, the calculator. A scene's remesh flag is raised only
// when a text it is built from now gives another program or message.
void reparse_with_definitions(Studio& s);
// Makes each slider's range hold its row's value (one slider per row, added or dropped to the table's
// size). A range that is empty or has a negative step becomes the default one (of every row, slider or
// not). A value outside the range:
// a row that was no slider before (was_slider[row] false) gets the default range around it, a row that was
// one (or is past the end of was_slider) keeps its range, widened to the value. Rows that are no
// slider stop playing.
void fit_definition_sliders(Studio& s, const std::vector<bool>& was_slider);
// The slider range a parameter of that value gets at first: -10 .. 10 step 0.1, or ±10^n step 10^n/100
// for the smallest n that holds the value.
DefinitionSlider default_definition_slider(double value);

// Geometry steps; each works only when its remesh flag is set, and clears it.
void rebuild_3d(Studio& s);
void rebuild_4d(Studio& s);

// The state half of a frame, after the frame image is delivered and before the interface is laid out:
// screenshot schedule, shortcut keys, clock, animation and geometry.
void step_frame(Studio& s, FrameIO& io);

// Screenshots: the name F12 and the PNG button save to, and asking the shell for this frame's image.
std::string screenshot_name(const Studio& s);
void request_screenshot(Studio& s, FrameIO& io, std::string path);

} // namespace app
