// Documents: the plain value of a saved studio (`.zorv`, UTF-8 JSON) and its reader and writer.
//
// Reading is all-or-nothing: the whole text is checked as JSON, then read into a Document before anything
// uses it, and an error names the key it is about (`plane2d.equations[2].text: expected a string`) or the
// line and column where the text stops being JSON. Only the keys of a Document are read: anything else is
// checked and passed over without being kept, so memory follows what the document holds, not the file's
// size. Ranges are not checked here: the studio clamps each number as its slider would when it applies
// the value.
//
// [SECTION] Values
// [SECTION] Reading and writing
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "draw/color.h"

namespace doc {

//-----------------------------------------------------------------------------
// [SECTION] Values
//-----------------------------------------------------------------------------

inline constexpr std::string_view FORMAT = "zorvane-document";
inline constexpr int VERSION = 1;
inline constexpr size_t MAX_FILE_BYTES = 16u << 20; // larger files are refused unread
inline constexpr int MAX_DEPTH = 64;                // deeper JSON nesting is refused before parsing
inline constexpr size_t MAX_EQUATIONS = 1000;       // per equation list
inline constexpr size_t MAX_DEFINITIONS = 1000;     // rows of the definitions card
inline constexpr size_t MAX_TAPE_ENTRIES = 1000;    // the newest calculator tape entries read
// The key of a recovery file that names the document its unsaved work belongs to.
inline constexpr std::string_view RECOVERY_PATH_KEY = "document_path";

// Names the file uses for the enumerations, indexed by the value stored in a Document.
inline constexpr std::array<const char*, 3> MODE_NAMES = {"2d", "3d", "4d"};
inline constexpr std::array<const char*, 3> THEME_NAMES = {"dark", "blueprint", "light"};
inline constexpr std::array<const char*, 4> REPRESENTATION_NAMES = {"polytope", "manifold", "complex", "slice"};
inline constexpr std::array<const char*, 4> POLYTOPE_NAMES = {"tesseract", "16-cell", "24-cell", "5-cell"};
inline constexpr std::array<const char*, 5> COLORMAP_NAMES = {"cyan-violet", "plasma", "viridis", "solar-sunset",
                                                              "turbo"};

struct EquationRow {
    std::string text; // as typed, errors included
    draw::Rgba color;
    bool visible = true;
    // The row's own parameter range (θ of a polar row, u of a parametric one in the 2D plane): `from`
    // and `to` in the file, both or neither.
    std::optional<std::array<double, 2>> range;
    bool operator==(const EquationRow&) const = default;
};

// A row of the definitions card: its text (a parameter's value is in it) and its slider's range.
struct DefinitionRow {
    std::string text; // as typed, errors included
    double min = -10, max = 10, step = 0.1;
    bool operator==(const DefinitionRow&) const = default;
};

struct Camera {
    double yaw = 0, pitch = 0, distance = 10;
    std::array<double, 3> target{};
    bool operator==(const Camera&) const = default;
};

struct TapeEntry {
    std::string expression;
    double value = 0;
    bool operator==(const TapeEntry&) const = default;
};

// Everything that makes the studio's picture. Absent keys keep the values of the Document the reader
// starts from (a fresh start's); the studio fills one from its state and applies one back.
struct Document {
    uint8_t mode = 2;  // MODE_NAMES
    uint8_t theme = 0; // THEME_NAMES

    struct Caption {
        std::string title, formula, description;
        bool operator==(const Caption&) const = default;
    } caption;

    struct Parameters {
        double a = 1.5, b = 1.0, c = 0.0;
        bool operator==(const Parameters&) const = default;
    } parameters;

    std::vector<DefinitionRow> definitions; // user parameters and functions, read by every mode

    struct Time {
        double t = 0, speed = 1;
        bool playing = false;
        bool operator==(const Time&) const = default;
    } time;

    struct Calculator {
        std::string input;
        double ans = 0;
        std::vector<TapeEntry> tape;
        bool operator==(const Calculator&) const = default;
    } calculator;

    struct Plane2D {
        std::string preset;
        std::vector<EquationRow> equations;
        std::array<double, 2> center{};
        double scale = 72;
        double theta_max = 0, u_max = 0;
        bool roots_extrema = true, intersections = false, integral = false;
        double integral_lower = -2, integral_upper = 2;
        bool faithful = false; // faithful mode (written only when on)
        bool operator==(const Plane2D&) const = default;
    } plane2d;

    struct Space3D {
        std::string preset;
        std::vector<EquationRow> equations;
        double bounds = 4.8;
        int surface_grid = 60, voxel_grid = 24;
        double u_max = 0, v_max = 0;
        Camera camera;
        bool operator==(const Space3D&) const = default;
    } space3d;

    struct Hyper4D {
        std::string preset;
        uint8_t representation = 0; // REPRESENTATION_NAMES
        uint8_t polytope = 0;       // POLYTOPE_NAMES
        double radius = 1.3, explode = 0;
        bool crystal_faces = true, vertex_spheres = true;
        std::array<std::string, 4> manifold;
        double u_max = 0, v_max = 0;
        int mesh_grid = 60;
        std::array<std::string, 2> complex;
        double bounds = 2.6;
        struct Slice {
            std::string text;
            double w = 0.8, range = 2.6, direction = 1;
            bool auto_sweep = false;
            int voxel_grid = 22;
            bool operator==(const Slice&) const = default;
        } slice;
        Camera camera;
        std::array<double, 7> rotation{}; // xw, yw, zw, xy, xz, yz, distance
        bool auto_rotate = true;
        bool operator==(const Hyper4D&) const = default;
    } hyper4d;

    struct Optics {
        uint8_t colormap = 0; // COLORMAP_NAMES
        double face_opacity = 0.34;
        bool wireframe = false, axes = true, box = true, grid = true, tesseract_cage = false;
        bool operator==(const Optics&) const = default;
    } optics;

    bool operator==(const Document&) const = default;
};

//-----------------------------------------------------------------------------
// [SECTION] Reading and writing
//-----------------------------------------------------------------------------

// A document, or the one reason it was refused.
using ReadResult = std::variant<Document, std::string>;

// Reads a document's text over `base`: keys present replace base's values, absent keys keep them,
// unknown keys are ignored, and of a key given twice the last counts. Refuses text over MAX_FILE_BYTES,
// nesting deeper than MAX_DEPTH, anything that is not exactly one JSON value (invalid UTF-8, a NUL or
// bytes after it included), `format` or `version` given twice, another format, a newer version, a wrong
// type (a number too large for a double is a number: "expected a finite number" where a number belongs,
// "expected a string" where a text does), an unknown name, and lists over MAX_EQUATIONS (MAX_DEFINITIONS
// for the definitions). Of the calculator's tape the newest MAX_TAPE_ENTRIES entries are read.
ReadResult read_document(std::string_view text, const Document& base);

// A recovery file: the unsaved work of a studio, and the document it belongs to (none when untitled).
struct Recovered {
    Document document;
    std::optional<std::string> document_path;
};
// As read_document, with RECOVERY_PATH_KEY read too.
std::variant<Recovered, std::string> read_recovery(std::string_view text, const Document& base);
// As write_document, with RECOVERY_PATH_KEY added when there is a path that is valid UTF-8 (a path that
// is not cannot be stored in JSON as it is; its work is then recovered as untitled).
std::string write_recovery(const Document& document, const std::optional<std::string>& document_path);

// The document as indented UTF-8 JSON with every key, ending in a line feed. Bytes of invalid UTF-8 in
// texts are written as U+FFFD.
std::string write_document(const Document& document);

// "#rrggbb" when opaque, else "#rrggbbaa".
std::string color_text(draw::Rgba color);

} // namespace doc
