// Tables: named numeric columns of equal length, the value a Table card edits, an import produces and
// a fit reads.
//
// A Table is a plain value (copy it to keep an undo step). A cell is a finite number or a gap (NaN);
// an infinity is never stored. Column names are definition names of the language, compared without
// regard to ASCII case as the language reads them; whether a text may name a column is asked of a
// NameCheck, so the caller decides what else a name must not be (the default, definition_name_error,
// is the language's own rule). Every operation returns an empty string when it did what it says, or a
// message and the table exactly as it was.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// Why `name` may not name a column (the message shown), or an empty string when it may.
using NameCheck = std::function<std::string(std::string_view name)>;

// The language's rule: an identifier (a letter or '_', then letters, digits and '_'; at most nine
// characters) that is none of its variables, constants, built-in functions or 'f'. Asks the language
// itself, so a built-in it gains is refused here too. Names that read as cell values ("nan", "inf",
// "na") are refused as well: in a CSV header they would read as data.
std::string definition_name_error(std::string_view name);

inline constexpr double GAP = std::numeric_limits<double>::quiet_NaN();
inline bool is_gap(double value) { return std::isnan(value); }

// What a cell's text holds (ASCII spaces around it ignored).
struct CellRead {
    enum Kind : unsigned char {
        Number,   // `value`, finite
        Empty,    // nothing: a gap
        Missing,  // NaN, NA, N/A, #N/A in any case: a gap
        Infinite, // inf, infinity, a number beyond the largest double: never stored
        Bad,      // not a number
    };
    Kind kind = Empty;
    double value = GAP;
};

// Numbers are decimal with '.' under every locale: an optional sign ('+', '-' or U+2212), digits with
// at most one point, an optional exponent. A number too small for a double reads as 0.
CellRead read_cell(std::string_view text);

struct Column {
    std::string name;
    std::vector<double> values; // one per row, NaN for a gap
};

class Table {
public:
    size_t rows() const { return rows_; }
    size_t columns() const { return columns_.size(); }
    const Column& column(size_t index) const { return columns_[index]; }
    double cell(size_t row, size_t column) const { return columns_[column].values[row]; }

    // The column named `name` (ASCII case ignored).
    std::optional<size_t> find(std::string_view name) const;

    // Why `name` may not name column `index` (columns() for a new column): empty, refused by `check`, or
    // the name of another column.
    std::string name_error(std::string_view name, size_t index, const NameCheck& check) const;

    // A free name for a new column at `index`, as a graphing table numbers its columns: x1 for the
    // first, y1, y2, ... for the others (the first that `check` accepts and no column has).
    std::string default_name(size_t index, const NameCheck& check) const;

    // `count` rows of gaps before row `at` (at == rows() appends).
    std::string insert_rows(size_t at, size_t count);
    std::string remove_rows(size_t at, size_t count);
    // A column of gaps, or of `values` (one per row), before column `at`.
    std::string insert_column(size_t at, std::string name, const NameCheck& check);
    std::string insert_column(size_t at, std::string name, std::vector<double> values, const NameCheck& check);
    std::string remove_column(size_t at);
    std::string rename_column(size_t at, std::string name, const NameCheck& check);
    // A finite number, or a gap (NaN); an infinity is refused.
    std::string set_cell(size_t row, size_t column, double value);
    // The cell from its text (read_cell): a number or a gap; anything else is refused with a message.
    std::string set_cell_text(size_t row, size_t column, std::string_view text);

    // Same names, same rows, same numbers (gaps equal gaps).
    friend bool operator==(const Table& a, const Table& b);

private:
    std::string check_cells(size_t rows, size_t columns) const;

    std::vector<Column> columns_;
    size_t rows_ = 0;
};

} // namespace data
