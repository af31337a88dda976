// Fuzzes the CSV importer: the first byte chooses a file or pasted text, the rest is the text.
//
// Checked besides the sanitizers: a refusal is one non-empty message of valid UTF-8 without control
// characters, at a line the text has; an accepted table holds at least one column, at most the rows,
// columns and cells a table may hold, columns of equal length, numbers or gaps (never an infinity), and
// distinct names the language accepts; its notes are valid UTF-8 without control characters; and written
// back as CSV it reads as the same table with nothing to note.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <variant>

#include "data/csv.h"
#include "data/limits.h"
#include "data/text.h"
#include "fuzz_support.h"

namespace {

bool has_control(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

void check_text(std::string_view s, const char* what) {
    fuzz::check(fuzz::is_valid_utf8(s), what, s);
    fuzz::check(!has_control(s), what, s);
}

// Lines of the text: its line breaks (LF, CR LF, CR) plus one.
size_t lines_of(std::string_view text) {
    size_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz::ByteReader in(bytes, size);
    const bool clipboard = (in.byte() & 1) != 0;
    const std::string_view text = in.rest();
    const data::NameCheck check = data::definition_name_error;
    const data::ImportResult read = clipboard ? data::import_clipboard(text, check) : data::import_csv(text, check);

    if (const auto* error = std::get_if<data::ImportError>(&read)) {
        fuzz::check(!error->message.empty(), "refusal without a message");
        check_text(error->message, "refusal message is not printable UTF-8");
        fuzz::check(error->line <= lines_of(text), "refusal at a line the text does not have", error->message);
        fuzz::check(error->column <= data::MAX_COLUMNS + 1, "refusal at a column past the limit", error->message);
        return 0;
    }
    const data::Imported& imported = std::get<data::Imported>(read);
    const data::Table& table = imported.table;
    fuzz::check(table.columns() >= 1, "a table without columns");
    fuzz::check(table.rows() <= data::MAX_ROWS && table.columns() <= data::MAX_COLUMNS &&
                    table.rows() * table.columns() <= data::MAX_CELLS,
                "a table past the limits");
    for (size_t c = 0; c < table.columns(); ++c) {
        const data::Column& column = table.column(c);
        fuzz::check(column.values.size() == table.rows(), "columns of different lengths", column.name);
        fuzz::check(data::definition_name_error(column.name).empty(), "a name the language refuses", column.name);
        fuzz::check(table.find(column.name) == c, "a name given twice", column.name);
        for (double v : column.values) fuzz::check(!std::isinf(v), "an infinity in a cell", column.name);
    }
    for (const std::string& note : imported.notes) check_text(note, "a note is not printable UTF-8");

    const data::ImportResult again = data::import_csv(data::csv_text(table), check);
    fuzz::check(std::holds_alternative<data::Imported>(again), "a written table was refused",
                std::holds_alternative<data::ImportError>(again) ? std::get<data::ImportError>(again).message
                                                                  : std::string_view{});
    fuzz::check(std::get<data::Imported>(again).table == table, "a table changed on writing and reading back");
    fuzz::check(std::get<data::Imported>(again).notes.empty(), "a written table has something to note",
                std::get<data::Imported>(again).notes.empty() ? std::string_view{}
                                                               : std::get<data::Imported>(again).notes.front());
    return 0;
}
