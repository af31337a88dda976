// Studio: the application state in five rooms, its constructor and the frame function.
//
//   model    the user's work (doc::Model): what a document holds and undo restores
//   views    how it is looked at (doc::Views): saved with the work, never an undo step
//   caches   what is built from the two: parsed texts, compiled definitions, meshes
//   session  the file, undo history, questions, recovery, screenshots and exports
//   ui       frame statistics, open windows, selection and scratch
//
// The interface and the tests read every room; the model and the views change only through the edit
// layer (edits.h), which keeps the caches in step, marks the document modified and records undo.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/caches.h"
#include "app/shell.h"
#include "app/view.h"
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

using doc::DefinitionRow;
using doc::Equation;
using doc::TapeEntry;

// How the slider of a definitions row plays (not saved). Every row has one, as every row keeps its slider
// range in the Model, so a row typed into a parameter later finds its range again.
struct SliderPlay {
    bool playing = false;
    bool bounce = false;    // at an end of the range: turn back, or (loop) start again from min
    double direction = 1.0; // bounce: +1 rising, -1 falling
    // Where the motion is between the values on the step grid it shows; NaN until it plays.
    double position = std::numeric_limits<double>::quiet_NaN();
};

// A texture uploaded to the GPU (ImTextureID as an integer) with its size.
struct Texture {
    uint64_t id = 0;
    int width = 0, height = 0;
};
// Uploads RGBA pixels as a named texture (linear filtering); empty when there is no GPU.
using TextureUploader = std::function<std::optional<Texture>(const char* name, int w, int h, const uint8_t* rgba)>;

// Undo and redo as copies of the Model (the mode tab and time are left as they are when restoring). A run
// of edits with the same merge key (one slider drag, one field's typing) is one step; `seal` ends the run.
struct History {
    struct Step {
        Model model;
        uint64_t version = 0;
    };
    static constexpr size_t LIMIT = 500;
    std::vector<Step> undo, redo;
    uint64_t open_merge = 0;    // merge key of the step still open for merging; 0 when none
    uint64_t version = 0;       // identity of the current document state
    uint64_t next_version = 1;  // versions handed out so far
    uint64_t saved_version = 0; // the version last saved or opened
    // Since the document was last saved or opened, the user changed something it saves that is no undo
    // step: a view, or the mode tab (with the caption it brings).
    bool changed_outside_undo = false;
};

// Interface scratch owned by the studio (draw-list splitters of the cards); defined by the interface.
struct UiScratch;
using UiScratchPtr = std::unique_ptr<UiScratch, void (*)(UiScratch*)>;

// A running export (studio_export.h).
struct ExportJob;

// The Export window's choices.
struct ExportSettings {
    bool open = false;
    ExportRequest request = [] {
        ExportRequest r;
        r.path = "zorvane_export.svg";
        return r;
    }();
    int resolution = 96; // mesh grid per axis, as the window's slider sets it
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
    std::string selected;     // the entry last clicked once (a folder opens on a double-click or Enter)
    // The listing of `listed_folder` sorted as `listed_by_date` says; read again when the folder changes
    // or the chooser opens, not every frame.
    std::vector<FolderEntry> entries;
    std::optional<std::string> listed_folder;
    bool listed_by_date = false;
};

// The running session around the document: the file, undo and the modified mark, the questions asked
// about them, recovery, screenshots and exports. Written by session.cpp, the edit layer's undo and the
// frame's screenshot and export steps.
struct Session {
    // Undo, redo and the document on disk
    History history;
    std::vector<SliderPlay> slider_play; // per definitions row
    // While a definition row is being typed into: which rows were sliders when the typing began. Ranges
    // are fitted to the settled values when the run is sealed, never to a keystroke's passing value.
    std::optional<std::vector<bool>> sliders_before_typing;
    std::optional<std::string> document_path;    // the file last opened or saved
    std::optional<std::string> document_message; // the last open/save outcome, shown in the bottom bar
    bool document_message_failed = false;
    // Questions: "Save / Discard / Cancel", the file chooser and the recovery offer
    PendingAction pending = PendingAction::None; // waiting for Save / Discard / Cancel
    std::string pending_path;                    // the file an Open waits to open ("" = ask with the chooser)
    bool close_confirmed = false;                // the window may close now
    // A save waiting for "Replace / Cancel": the file exists (Save As) or is read-only (Save).
    std::optional<std::string> replace_path;
    bool replace_read_only = false;
    FileChooser chooser;
    bool recovery_offer_open = false;
    std::string recovery_file; // the recovery file offered at start
    std::string recovery_time; // its modification time, as shown
    std::optional<std::string> recovery_document; // the document its work belongs to (none: untitled)
    double last_autosave = 0;
    bool uses_state_folder = true; // recent files and recovery; off in screenshot runs and tests
    // Screenshots
    std::optional<std::string> screenshot_path;
    std::optional<std::string> screenshot_exit_path;
    bool screenshot_taken = false; // the start-up screenshot was asked for
    std::optional<std::string> screenshot_message;
    bool screenshot_failed = false; // the message reports a failure
    // The running export
    std::shared_ptr<ExportJob> export_job;
    bool close_during_export = false; // the window was asked to close while an export runs: asking
};

// What only the interface needs: frame statistics, open windows and their inputs, the selected row, the
// installed theme and the toolkit's scratch. Written by the frame and the widgets; nothing in it is saved.
struct UI {
    UI() : scratch(nullptr, [](UiScratch*) {}) {}
    // Frame bookkeeping
    std::optional<double> last_frame_time;
    uint64_t frame_count = 0;
    double fps = 60.0;
    // Windows
    std::optional<Theme> applied_theme; // the theme installed into the toolkit's style
    bool library_open = false;
    Dimension library_tab = Dimension::Hyper4D;
    std::string library_filter;
    bool reference_open = false;
    ExportSettings export_settings;
    std::optional<Texture> logo;
    size_t selected_eq2d = 0; // the 2D row the insert buttons type into
    // Per-frame scratch kept here so two studios never share it.
    PaintScratch paint;
    UiScratchPtr scratch;
};

class Studio {
public:
    // The start-up state: the first model of each dimension, then the document and model the options
    // name, counted as saved. A frame of it is run by the interface (ui/frame.h).
    explicit Studio(const StartupOptions& options);
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    Model model;
    Views views;
    Caches caches;
    Session session;
    UI ui;
};

// The caches' helpers on the studio's own Model and Caches (caches.h).
inline expr::EvalVars base_vars(const Studio& s) { return base_vars(s.model, s.caches); }
inline expr::ParseOptions parse_options(const Studio& s) { return parse_options(s.caches); }
inline void remesh_readers(Studio& s, int var) { remesh_readers(s.model, s.caches, var); }
inline void remesh_param_readers(Studio& s, int p) { remesh_param_readers(s.model, s.caches, p); }
inline void rebuild_3d(Studio& s) { rebuild_3d(s.model, s.caches); }
inline void rebuild_4d(Studio& s) { rebuild_4d(s.model, s.caches); }

// Catalog application without recording an edit (they do not change `dimension`); the edit layer's
// load_preset wraps them. A model of the representation it brings holds the settings whose ranges follow
// that representation.
void apply_preset_2d(Studio& s, int index);
void apply_preset_3d(Studio& s, int index);
void apply_preset_4d(Studio& s, int index);
// Copies the active preset's caption texts of the current dimension into the model_* fields.
void refresh_model_caption(Model& m);

// Makes each slider's range hold its row's value (one slider per row, added or dropped to the table's
// size). A range that is empty or has a negative step becomes the default one (of every row, slider or
// not). A value outside the range:
// a row that was no slider before (was_slider[row] false) gets the default range around it, a row that was
// one (or is past the end of was_slider) keeps its range, widened to the value. Rows that are no
// slider stop playing.
// With `hold_values` false only the table's size, empty ranges and playing are seen to: a value may stay
// outside its range (while a row is typed into).
void fit_definition_sliders(Studio& s, const std::vector<bool>& was_slider, bool hold_values = true);
// The slider range a parameter of that value gets at first: -10 .. 10 step 0.1, or ±10^n step 10^n/100
// for the smallest n that holds the value (the row's text is left empty).
DefinitionRow default_definition_slider(double value);
// `value` on the step's grid from 0, then rounded to the step's decimals so that 3 steps of 0.1 read 0.3
// (the value itself for step 0).
double snap_to_step(double value, double step);
// Moves slider `row` to `value` (a value the slider allows): the compiled table and the row's text in the
// Model both, and the scenes that read the parameter are flagged.
void set_slider_value(Studio& s, size_t row, double value);
// Everything in the caches built again from the Model: the definitions compiled (sliders keep their
// parameter indices) and their slider ranges fitted, every text parsed, both scenes flagged.
void rebuild_caches(Studio& s);

// The state half of a frame, after the frame image is delivered and before the interface is laid out:
// screenshot schedule, shortcut keys, clock, animation and geometry.
void step_frame(Studio& s, FrameIO& io);

// Screenshots: the name F12 and the PNG button save to, and asking the shell for this frame's image.
std::string screenshot_name(const Studio& s);
void request_screenshot(Studio& s, FrameIO& io, std::string path);

} // namespace app
