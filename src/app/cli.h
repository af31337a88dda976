// The command line: option parsing, the printed texts and the entry point that opens the window.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/types.h"

namespace app {

// "2d"/"2", "3d"/"3", "4d"/"4" after trimming Unicode white space and folding ASCII case; else nothing.
std::optional<Dimension> parse_dimension(std::string_view text);
// "dark"/"obsidian", "blue"/"blueprint", "light"/"paper"/"solar", trimmed and folded; else nothing.
std::optional<Theme> parse_theme(std::string_view text);

// Interface scales the studio accepts; beyond them the layout no longer fits any real screen.
constexpr double MIN_SCALE = 0.5, MAX_SCALE = 4.0;
// A decimal number from MIN_SCALE to MAX_SCALE after trimming Unicode white space; else nothing.
std::optional<float> parse_scale(std::string_view text);

// A run that ends before any window: the exit status and the texts for standard output and error.
struct CliExit {
    int status;
    std::string out;
    std::string err;
};

// Reads the arguments (program name excluded): the options to open the window with, or what to print and
// the status to exit with (0 for help, version and preset list; 2 for a usage error).
std::variant<StartupOptions, CliExit> parse_arguments(std::span<const std::string> args);

// Opens the studio window with the given options and returns the process exit status.
using WindowOpener = std::function<int(const StartupOptions&)>;
// Runs `--export` with the given options, without a window, and returns the process exit status.
using ExportRunner = std::function<int(const StartupOptions&)>;

// Parses the arguments, then either prints and returns the status, or returns what run_export returns
// when --export is given and what open_window returns otherwise. Without --scale, a non-empty
// ZORVANE_SCALE gives the scale of the window; a bad value is a usage error.
int run(std::span<const std::string> args, const WindowOpener& open_window, const ExportRunner& run_export,
        std::ostream& out, std::ostream& err);

// `zorvane --export PATH`: exports the start-up document (the document argument, or the model and mode of
// -p and -m) with the command line's settings. Prints progress on standard error when it is a terminal,
// warnings as "Warning: <what>", "Error: <path>: <what>" on failure and "Exported <path> (<what>)" on
// success; returns the exit status (0 or 1). SIGINT, SIGTERM and SIGHUP cancel the export, remove what it
// wrote and end the process by the same signal. Defined with the exports.
int run_command_line_export(const StartupOptions& options);

// The --help text.
std::string help_text();
// The --list-presets text: three dimension groups of "  id [category]  title" lines.
std::string preset_list_text();

} // namespace app
