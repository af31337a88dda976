// Tables from CSV files and pasted text, and tables as CSV text.
//
// Reading (RFC 4180 with the leniency spreadsheets need): fields are separated by commas, or by tabs
// when the first record has a tab outside quotes (text copied from a spreadsheet); records end at LF,
// CR LF or CR. A field in double quotes may hold separators, line breaks and doubled quotes; spaces
// around a field are ignored. A UTF-8 byte-order mark is passed over, and lines with nothing on them
// are skipped.
//
// The first record is a header when one of its fields is neither empty nor a cell value (read_cell).
// Header texts become column names through the NameCheck; a text that may not name a column is turned
// into one that may (cut to nine characters, its characters outside names dropped, a number added; or
// x1, y1, y2, ... as for a column without a header) and a note says what was refused and the name
// used. Cells are numbers with a '.' decimal point under every locale; empty cells are gaps. NaN, NA,
// N/A and infinities become gaps with a note, a record shorter than the widest leaves gaps, a longer one
// adds columns (noted), and a column with neither a header nor a number is dropped (a trailing comma on
// every line). Any other cell refuses the whole text, with its line and column.
//
// Limits (limits.h): MAX_IMPORT_BYTES of text, MAX_ROWS rows, MAX_COLUMNS columns and MAX_CELLS cells;
// beyond them the text is refused as soon as the limit is passed, so no import holds more than a table
// of the largest size.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/table.h"

namespace data {

struct Imported {
    Table table;
    std::vector<std::string> notes; // what was changed on the way in, one sentence each
    bool header = false;            // the first record named the columns
    char separator = ',';
};

// A refused text: where (1-based; 0 when the refusal is about the whole text) and the message shown,
// which names the line and column itself ("line 4, column 2: 'abc' is not a number").
struct ImportError {
    size_t line = 0;
    size_t column = 0;
    std::string message;
};

using ImportResult = std::variant<Imported, ImportError>;

// The text of a CSV file (read by the caller with at most MAX_IMPORT_BYTES).
ImportResult import_csv(std::string_view text, const NameCheck& check);
// Text from the clipboard: the same reading, with messages about "pasted text" rather than a file.
ImportResult import_clipboard(std::string_view text, const NameCheck& check);

// The table as CSV: a header of the column names, then one line per row with numbers in their shortest
// form that reads back to the same double ('.' under every locale) and gaps empty; LF line ends. Reading
// it back gives the same table.
std::string csv_text(const Table& table);

} // namespace data
