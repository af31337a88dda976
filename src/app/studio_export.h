// Exports of the studio's work, chosen by the file's extension: the canvas as SVG, PDF or PNG; the scene's
// meshes as STL, OBJ or PLY; the 2D rows' samples as CSV; an animation over t as GIF, MP4, WebM or a PNG
// sequence (a path ending in '/'); the document itself as .zorv.
//
// An export works on its own studio made from a document, so it needs no window and can run on a
// background thread while the interface keeps drawing.
//
// What a picture shows does not depend on its size: it shows what a canvas of `canvas_width` by
// `canvas_height` shows (widened or heightened to the picture's shape), at `width / canvas_width` pixels per
// canvas unit (or `scale`). An export at k times the canvas is the same picture with k times the pixels:
// text, lines and overlays grow with it, and the 2D sampling grids become k times finer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/studio.h"
#include "common/cancel.h"

namespace app {

enum class ExportKind : uint8_t { Canvas, Mesh, Csv, Animation, Document };

// The kind of export a path asks for, or why none fits.
std::variant<ExportKind, std::string> export_kind_for(const std::string& path);

// Pixels per canvas unit of a request, and the canvas the picture shows.
struct ExportFraming {
    double ratio = 1;
    float canvas_width = 0, canvas_height = 0;
};
ExportFraming export_framing(const ExportRequest& request);

// How an export ended.
struct ExportOutcome {
    std::optional<std::string> error;  // why nothing was written (the path is not in it)
    bool cancelled = false;            // stopped on request; `error` says so
    std::string summary;               // what was written: "1600x1000 px", "120 frames, ..."
    std::vector<std::string> warnings; // what was left out or is worth knowing (skipped rows, a still animation)
};

// Frames (or steps) done and total; returning false cancels the export.
using ExportProgress = std::function<bool(int done, int total)>;

// Runs an export of `document`. No partial file is left behind, whatever happens: an exception (out of
// memory included) ends it with an error too.
ExportOutcome run_export(const doc::Document& document, const ExportRequest& request,
                         const ExportProgress& progress = {}, const cancel::Token* cancel = nullptr);

// Why a mesh export of the document's scene cannot have `resolution` cells per axis (the end of a
// sentence, "200 is above 160, the most for isosurfaces and w-slices"), or nothing.
std::optional<std::string> mesh_resolution_refusal(const doc::Document& document, std::optional<int> resolution);

// A running export of the studio, with what the progress bar shows.
struct ExportJob {
    ExportRequest request;
    std::atomic<int> done{0}, total{1};
    cancel::Token cancel;
    std::atomic<bool> finished{false};
    ExportOutcome outcome; // written by the worker before `finished`
    double started = 0;    // the frame clock when it started
    std::thread worker;
    ~ExportJob();
};

// Starts an export of the studio's current document on a background thread (one at a time). A finished
// export that was not reported yet is reported first.
void start_export(Studio& s, const ExportRequest& request, double now);
// Asks the running export to stop; it removes what it wrote.
void cancel_export(Studio& s);
// Called every frame: reports and forgets a finished export.
void poll_export(Studio& s);
// True while an export runs and nobody has asked it to stop.
bool export_running(const Studio& s);
// The answer to "An export is running" when the window is asked to close: stop it and go on closing (the
// unsaved-changes question may follow), or keep exporting.
void answer_close_during_export(Studio& s, bool stop_and_close);

} // namespace app
