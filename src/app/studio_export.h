// Exports of the studio's work, chosen by the file's extension: the canvas as SVG, PDF or PNG; the scene's
// meshes as STL, OBJ or PLY; the 2D rows' samples as CSV; an animation over t as GIF, MP4, WebM or a PNG
// sequence (a path ending in '/'); the document itself as .zorv.
//
// An export works on its own studio made from a document, so it needs no window and can run on a
// background thread while the interface keeps drawing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "app/studio.h"

namespace app {

enum class ExportKind : uint8_t { Canvas, Mesh, Csv, Animation, Document };

struct ExportRequest {
    std::string path;
    int width = 1600, height = 1000;
    bool transparent = false;
    std::optional<int> resolution;      // mesh grid per axis; the studio's grids when absent
    std::optional<double> tube;         // radius of a curve's tube in a mesh; the canvas stroke's when absent
    double t_from = 0, t_to = TAU;      // animation range of t
    double fps = 30, duration = 4;      // animation frames per second and seconds
};

// The kind of export a path asks for, or why none fits.
std::variant<ExportKind, std::string> export_kind_for(const std::string& path);

// Frames done and total; returning false cancels the export.
using ExportProgress = std::function<bool(int done, int total)>;

// Runs an export of `document`. Empty on success, else the reason (no partial file is left behind). A mesh
// export also says in `summary` what it wrote: "path: N triangles, closed, volume V" (or how it is open).
std::optional<std::string> run_export(const doc::Document& document, const ExportRequest& request,
                                      const ExportProgress& progress = {}, std::string* summary = nullptr);

// Why a mesh export of the studio's scene cannot have `resolution` cells per axis (the end of a sentence,
// "200 is above 160, the most for isosurfaces and w-slices"), or nothing.
std::optional<std::string> mesh_resolution_refusal(const Studio& s, std::optional<int> resolution);

// `zorvane --export PATH`: exports the start-up document (the document argument, or the model and mode of
// -p and -m) with the command line's settings. Prints progress on standard error when it is a terminal
// and "Error: <what>" on failure, and one line on standard output saying what a mesh export wrote; returns
// the exit status (0, 1, or 2 for a mesh resolution the scene cannot have).
int run_command_line_export(const StartupOptions& options);

// A running export of the studio, with what the progress bar shows.
struct ExportJob {
    ExportRequest request;
    std::atomic<int> done{0}, total{1};
    std::atomic<bool> cancel{false}, finished{false};
    std::optional<std::string> error; // written by the worker before `finished`
    double started = 0;               // the frame clock when it started
    std::thread worker;
    ~ExportJob();
};

// Starts an export of the studio's current document on a background thread (one at a time).
void start_export(Studio& s, const ExportRequest& request, double now);
// Asks the running export to stop; it removes what it wrote.
void cancel_export(Studio& s);
// Called every frame: reports and forgets a finished export.
void poll_export(Studio& s);

} // namespace app
