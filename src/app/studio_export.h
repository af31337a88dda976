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

// The kind of export a path asks for, or why none fits.
std::variant<ExportKind, std::string> export_kind_for(const std::string& path);

// Frames done and total; returning false cancels the export.
using ExportProgress = std::function<bool(int done, int total)>;

// Runs an export of `document`. Empty on success, else the reason (no partial file is left behind).
std::optional<std::string> run_export(const doc::Document& document, const ExportRequest& request,
                                      const ExportProgress& progress = {});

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
