// Documents: the reader and writer of `.zorv` files (UTF-8 JSON), each holding a Model and its Views
// (model.h).
//
// Reading is all-or-nothing: the whole text is checked as JSON, then read into a Document before anything
// uses it, and an error names the key it is about (`plane2d.equations[2].text: expected a string`) or the
// line and column where the text stops being JSON. Only the keys of a Document are read: anything else is
// checked and passed over without being kept, so memory follows what the document holds, not the file's
// size. Ranges are not checked here: every load holds the document to them with clamp_to_ranges.
//
// [SECTION] Values
// [SECTION] Reading and writing
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "doc/model.h"
#include "draw/color.h"
#include "render3d/colormap.h"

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
inline constexpr std::array<const char*, DIMENSION_COUNT> MODE_NAMES = {"2d", "3d", "4d"};
inline constexpr std::array<const char*, THEME_COUNT> THEME_NAMES = {"dark", "blueprint", "light"};
inline constexpr std::array<const char*, plot2d::MARKER_STYLE_COUNT> MARKER_NAMES = {"filled", "open", "cross"};
inline constexpr std::array<const char*, REP4D_COUNT> REPRESENTATION_NAMES = {"polytope", "manifold", "complex",
                                                                              "slice"};
inline constexpr std::array<const char*, POLYTOPE_COUNT> POLYTOPE_NAMES = {"tesseract", "16-cell", "24-cell",
                                                                           "5-cell"};
inline constexpr std::array<const char*, render3d::COLORMAP_COUNT> COLORMAP_NAMES = {
    "cyan-violet", "plasma", "viridis", "solar-sunset", "turbo"};

//-----------------------------------------------------------------------------
// [SECTION] Reading and writing
//-----------------------------------------------------------------------------

// A document, or the one reason it was refused.
using ReadResult = std::variant<Document, std::string>;

// The ids of the built-in models of each dimension, in catalog order: a file names the active model of a
// dimension by its id (`plane2d.preset`), the Model holds its index.
using PresetIds = std::array<std::span<const std::string_view>, 3>;

// Reads a document's text over `base`: keys present replace base's values, absent keys keep them,
// unknown keys are ignored, and of a key given twice the last counts. Refuses text over MAX_FILE_BYTES,
// nesting deeper than MAX_DEPTH, anything that is not exactly one JSON value (invalid UTF-8, a NUL or
// bytes after it included), `format` or `version` given twice, another format, a newer version, a wrong
// type (a number too large for a double is a number: "expected a finite number" where a number belongs,
// "expected a string" where a text does), an unknown name or model id (ids are matched after trimming
// white space and folding ASCII case), and lists over MAX_EQUATIONS (MAX_DEFINITIONS for the
// definitions). Of the calculator's tape the newest MAX_TAPE_ENTRIES entries are read.
ReadResult read_document(std::string_view text, const Document& base, const PresetIds& ids);

// A recovery file: the unsaved work of a studio, and the document it belongs to (none when untitled).
struct Recovered {
    Document document;
    std::optional<std::string> document_path;
};

// As read_document, with RECOVERY_PATH_KEY read too.
std::variant<Recovered, std::string> read_recovery(std::string_view text, const Document& base,
                                                   const PresetIds& ids);

// The document as indented UTF-8 JSON with every key, ending in a line feed. Bytes of invalid UTF-8 in
// texts are written as U+FFFD.
std::string write_document(const Document& document, const PresetIds& ids);

// As write_document, with RECOVERY_PATH_KEY added when there is a path that is valid UTF-8 (a path that
// is not cannot be stored in JSON as it is; its work is then recovered as untitled).
std::string write_recovery(const Document& document, const PresetIds& ids,
                           const std::optional<std::string>& document_path);

// "#rrggbb" when opaque, else "#rrggbbaa".
std::string color_text(draw::Rgba color);

} // namespace doc
