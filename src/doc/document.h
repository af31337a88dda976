// Documents: the reader and writer of `.zorv` files (UTF-8 JSON), each holding a Model and its Views
// (model.h).
//
// Reading is all-or-nothing: the whole text is parsed and checked into a Document before anything uses it,
// and an error names the key it is about (`plane2d.equations[2].text: expected a string`). Ranges are not
// checked here: every load holds the document to them with clamp_to_ranges.
//
// [SECTION] Values
// [SECTION] Reading and writing
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// Names the file uses for the enumerations, indexed by the value stored in a Document.
inline constexpr std::array<const char*, DIMENSION_COUNT> MODE_NAMES = {"2d", "3d", "4d"};
inline constexpr std::array<const char*, THEME_COUNT> THEME_NAMES = {"dark", "blueprint", "light"};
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
// unknown keys are ignored. Refuses text over MAX_FILE_BYTES, nesting deeper than MAX_DEPTH, invalid JSON
// (invalid UTF-8 included), another format, a newer version, a wrong type, a number that is not finite,
// an unknown name or model id (ids are matched after trimming white space and folding ASCII case), and
// lists over MAX_EQUATIONS (MAX_DEFINITIONS for the definitions).
ReadResult read_document(std::string_view text, const Document& base, const PresetIds& ids);

// The document as indented UTF-8 JSON with every key, ending in a line feed. Bytes of invalid UTF-8 in
// texts are written as U+FFFD.
std::string write_document(const Document& document, const PresetIds& ids);

// "#rrggbb" when opaque, else "#rrggbbaa".
std::string color_text(draw::Rgba color);

} // namespace doc
