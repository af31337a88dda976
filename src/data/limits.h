// The sizes the data module accepts, each written once: tables, imported text, lists and fits.
#pragma once

#include <cstddef>

namespace data {

// Rows of a table (and observations of a fit).
inline constexpr size_t MAX_ROWS = 100'000;
// Columns of a table.
inline constexpr size_t MAX_COLUMNS = 1'000;
// Cells of a table (rows times columns): 80 MB of numbers at most.
inline constexpr size_t MAX_CELLS = 10'000'000;
// Bytes of text an import reads (a file larger than this is refused before it is read).
inline constexpr size_t MAX_IMPORT_BYTES = 64u << 20;
// Members of a list (a row drawing one member per element draws at most this many).
inline constexpr size_t MAX_LIST_MEMBERS = 10'000;
// Parameters of one fit.
inline constexpr size_t MAX_FIT_PARAMETERS = 32;

} // namespace data
