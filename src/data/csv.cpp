// CSV reading: a record reader over the text (quotes, line breaks, positions), then cells into columns
// that grow with the records, then names for the columns.
#include "data/csv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "data/limits.h"
#include "data/naming.h"
#include "data/text.h"

namespace data {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Records
//-----------------------------------------------------------------------------

struct Field {
    // Offsets hold [begin, end); fields of scratch text stay valid only until the next call to
    // next, which clears the scratch.
    size_t begin = 0, end = 0; // in the text, or in the reader's scratch text when `unescaped`
    bool unescaped = false;    // a quoted field whose doubled quotes were made single
    bool quoted = false;
};

// Reads one record per next call, counting physical lines, including breaks inside quoted fields,
// so records and errors report the line they began on.
class RecordReader {
public:
    RecordReader(std::string_view text, char separator) : text_(text), separator_(separator) {}

    // The next record's fields; false at the end of the text, or with `error` set.
    bool next(std::vector<Field>& fields, std::optional<ImportError>& error) {
        fields.clear();
        scratch_.clear();
        if (pos_ >= text_.size()) return false;
        record_line_ = line_;
        for (;;) {
            // Leading spaces are skipped before looking for a quote, so a field written as ` "a"`
            // still reads as quoted.
            skip_spaces();
            Field field;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                if (!read_quoted(field, fields.size() + 1, error)) return false;
            } else {
                field.begin = pos_;
                // An unquoted field runs to the separator or a line break, then loses trailing
                // spaces.
                while (pos_ < text_.size() && text_[pos_] != separator_ && text_[pos_] != '\n' && text_[pos_] != '\r')
                    ++pos_;
                field.end = pos_;
                while (field.end > field.begin && is_space(text_[field.end - 1])) --field.end;
            }
            // The check comes before the push, so a record fails on its (MAX_COLUMNS + 1)th field.
            if (fields.size() == MAX_COLUMNS) {
                error = ImportError{record_line_, 0,
                                    fmt::format("line {}: more than {} fields; a table has at most {} columns",
                                                record_line_, count_text(MAX_COLUMNS), count_text(MAX_COLUMNS))};
                return false;
            }
            fields.push_back(field);
            // A separator always starts another field, so "a," reads as two fields, the second
            // empty.
            if (pos_ < text_.size() && text_[pos_] == separator_) {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size()) {
                // CR LF is consumed as one break; a lone CR or LF is one too. At the end of the
                // text without a break the line count stays.
                if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
                ++pos_;
                ++line_;
            }
            return true;
        }
    }

    std::string_view text(const Field& f) const {
        return f.unescaped ? std::string_view(scratch_).substr(f.begin, f.end - f.begin)
                           : text_.substr(f.begin, f.end - f.begin);
    }

    // The line the last record began on (1-based).
    size_t record_line() const { return record_line_; }

private:
    // A tab is padding only when the separator is not a tab, so empty tab-separated fields are not
    // swallowed.
    bool is_space(char c) const { return c == ' ' || (c == '\t' && separator_ != '\t'); }

    void skip_spaces() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }

    // Counts the line breaks in [from, to): LF, CR LF and a lone CR.
    void count_lines(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line_;
    }

    bool read_quoted(Field& field, size_t column, std::optional<ImportError>& error) {
        const size_t open_line = line_;
        const size_t start = ++pos_;
        bool doubled = false;
        size_t close = 0;
        for (;;) {
            // memchr jumps from quote to quote; the line breaks between them are counted so
            // multi-line fields keep later line numbers right.
            const void* hit = std::memchr(text_.data() + pos_, '"', text_.size() - pos_);
            if (hit == nullptr) {
                // The error names the line the quote opened on, not the end of the text.
                error = ImportError{open_line, column,
                                    fmt::format("line {}, column {}: a quoted field is not closed", open_line, column)};
                return false;
            }
            const size_t q = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
            count_lines(pos_, q);
            // Two quotes in a row are one literal quote and do not close the field.
            if (q + 1 < text_.size() && text_[q + 1] == '"') {
                doubled = true;
                pos_ = q + 2;
                continue;
            }
            close = q;
            pos_ = q + 1;
            break;
        }
        field.quoted = true;
        // Only a field with doubled quotes is copied: `"a""b"` puts `a"b` in the scratch; other
        // quoted fields point straight into the text.
        if (doubled) {
            field.unescaped = true;
            field.begin = scratch_.size();
            for (size_t i = start; i < close; ++i) {
                scratch_ += text_[i];
                if (text_[i] == '"') ++i; // the second of a doubled quote
            }
            field.end = scratch_.size();
        } else {
            field.begin = start;
            field.end = close;
        }
        skip_spaces();
        // After the closing quote only spaces may come before a separator, a break or the end;
        // `"a"x` is refused.
        if (pos_ < text_.size() && text_[pos_] != separator_ && text_[pos_] != '\n' && text_[pos_] != '\r') {
            error = ImportError{line_, column,
                                fmt::format("line {}, column {}: {} after a closing quote", line_, column,
                                            quoted(text_.substr(pos_, 1)))};
            return false;
        }
        return true;
    }

    std::string_view text_;
    char separator_;
    size_t pos_ = 0;
    size_t line_ = 1;
    size_t record_line_ = 1;
    std::string scratch_;
};

// Tab when the first record has a tab outside quotes, else comma.
char detect_separator(std::string_view text) {
    bool in_quotes = false;
    for (char c : text) {
        if (c == '"') in_quotes = !in_quotes;
        if (in_quotes) continue;
        if (c == '\t') return '\t';
        if (c == '\n' || c == '\r') break;
    }
    return ',';
}

//-----------------------------------------------------------------------------
// [SECTION] Notes
//-----------------------------------------------------------------------------

// Cells of one kind met on the way in: how many, and where the first was.
struct Tally {
    size_t count = 0, line = 0, column = 0;

    void add(size_t at_line, size_t at_column) {
        // Only the first cell of a kind keeps its position.
        if (count++ == 0) line = at_line, column = at_column;
    }
};

// Builds the note about one kind of cell, in singular or plural wording by the tally's count.
std::string cells_note(const Tally& t, const char* held) {
    return fmt::format("{} {} {} and {} left empty (the first at line {}, column {})", count_text(t.count),
                       t.count == 1 ? "cell" : "cells", held, t.count == 1 ? "was" : "were", t.line, t.column);
}

//-----------------------------------------------------------------------------
// [SECTION] Import
//-----------------------------------------------------------------------------

enum class Source { File, Clipboard };

ImportResult import_text(std::string_view text, Source source, const NameCheck& check) {
    const char* whole = source == Source::File ? "the file" : "the pasted text";
    // The size limit is checked before any parsing, and the message reports it in megabytes
    // (shifted right by 20).
    if (text.size() > MAX_IMPORT_BYTES)
        return ImportError{0, 0, fmt::format("{} is larger than {} MB", whole, MAX_IMPORT_BYTES >> 20)};
    // A leading UTF-8 byte order mark is dropped so it does not join the first header or cell.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    Imported out;
    out.separator = detect_separator(text);
    RecordReader reader(text, out.separator);
    std::vector<Field> fields;
    std::optional<ImportError> error;

    // Line breaks bound the records; the columns reserve that many rows while it costs no more than a
    // full table.
    const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) +
                          static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
    const size_t expected_rows = std::min(breaks + 1, MAX_ROWS);

    std::vector<std::string> headers;
    std::vector<std::vector<double>> columns;
    std::vector<uint32_t> row_fields, row_lines; // per row: its number of fields and its line
    Tally missing, infinite;
    size_t first_width = 0, first_added_line = 0; // fields of the first record, and where a record first had more
    size_t rows = 0;
    bool first = true;

    // New columns are backfilled with GAP for the rows already read, and reserve the expected rows
    // only while that total stays within MAX_CELLS.
    const auto add_columns = [&](size_t count) {
        for (size_t k = 0; k < count; ++k) {
            std::vector<double>& c = columns.emplace_back();
            if (expected_rows * columns.size() <= MAX_CELLS) c.reserve(expected_rows);
            c.assign(rows, GAP);
        }
    };

    while (reader.next(fields, error)) {
        const size_t line = reader.record_line();
        // A blank line is one unquoted empty field; a line holding "" is quoted and is kept as a
        // row.
        if (fields.size() == 1 && !fields[0].quoted && fields[0].begin == fields[0].end) continue; // blank line
        if (first) {
            first = false;
            first_width = fields.size();
            // The first record is a header when any field fails to read as a cell: "x,1" is a
            // header, "1,2" is data.
            const bool header = std::any_of(fields.begin(), fields.end(), [&](const Field& f) {
                return read_cell(reader.text(f)).kind == CellRead::Bad;
            });
            if (header) {
                out.header = true;
                for (const Field& f : fields) headers.emplace_back(reader.text(f));
                add_columns(fields.size());
                continue;
            }
        }
        if (rows == MAX_ROWS)
            return ImportError{line, 0,
                               fmt::format("line {}: more than {} rows; a table has at most {}", line,
                                           count_text(MAX_ROWS), count_text(MAX_ROWS))};
        // Remembers the first line wider than the first record, for the note at the end.
        if (fields.size() > first_width && first_added_line == 0) first_added_line = line;
        if (fields.size() > columns.size()) {
            // Widening happens only if the cell limit allows; otherwise the check below fails with
            // too-many-cells.
            if ((rows + 1) * fields.size() <= MAX_CELLS) add_columns(fields.size() - columns.size());
        }
        if ((rows + 1) * columns.size() > MAX_CELLS || fields.size() > columns.size())
            return ImportError{line, 0,
                               fmt::format("line {}: more than {} cells; a table has at most {}", line,
                                           count_text(MAX_CELLS), count_text(MAX_CELLS))};
        for (size_t c = 0; c < columns.size(); ++c) {
            // A short record leaves GAP in its missing columns.
            if (c >= fields.size()) {
                columns[c].push_back(GAP);
                continue;
            }
            const std::string_view cell = reader.text(fields[c]);
            const CellRead read = read_cell(cell);
            switch (read.kind) {
            case CellRead::Number:
            case CellRead::Empty:
                break;
            case CellRead::Missing:
                missing.add(line, c + 1);
                break;
            case CellRead::Infinite:
                infinite.add(line, c + 1);
                break;
            case CellRead::Bad:
                return ImportError{line, c + 1,
                                   fmt::format("line {}, column {}: {} is not a number", line, c + 1, quoted(cell))};
            }
            // Missing and infinite cells are tallied, then stored with the value read_cell gave
            // them.
            columns[c].push_back(read.value);
        }
        row_fields.push_back(static_cast<uint32_t>(fields.size()));
        row_lines.push_back(static_cast<uint32_t>(line));
        ++rows;
    }
    // A reader error stops the loop like the end of the text, so it is reported here.
    if (error) return *error;

    // A column with neither a header nor a number holds nothing (a separator at the end of every line).
    std::vector<size_t> kept;
    for (size_t c = 0; c < columns.size(); ++c) {
        const bool named = c < headers.size() && !headers[c].empty();
        // A column is kept when it has a header name or any non-gap cell; a separator ending every
        // line gives a column that is dropped.
        if (named || std::any_of(columns[c].begin(), columns[c].end(), [](double v) { return !is_gap(v); }))
            kept.push_back(c);
    }
    if (kept.empty()) return ImportError{0, 0, fmt::format("{} holds no table", whole)};

    // Names: header texts that may name a column first, then made-up names for the others.
    std::vector<std::string> names(kept.size());
    std::vector<std::string> taken; // lower-cased
    const auto is_taken = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), ascii_lower(name)) != taken.end();
    };
    std::vector<std::string> refusals(kept.size());
    // Header names are placed first so a made-up name can never take a header's name; duplicates
    // are found case-insensitively through lower-cased copies.
    for (size_t k = 0; k < kept.size(); ++k) {
        const size_t c = kept[k];
        if (c >= headers.size() || headers[c].empty()) continue;
        refusals[k] = check(headers[c]);
        if (refusals[k].empty() && is_taken(headers[c])) refusals[k] = quoted(headers[c]) + " is already a column name";
        if (!refusals[k].empty()) continue;
        names[k] = headers[c];
        taken.push_back(ascii_lower(names[k]));
    }
    const detail::NameFree is_free = [&](const std::string& name) { return !is_taken(name) && check(name).empty(); };
    for (size_t k = 0; k < kept.size(); ++k) {
        if (!names[k].empty()) continue;
        const size_t c = kept[k];
        const bool has_text = c < headers.size() && !headers[c].empty();
        names[k] = has_text ? detail::name_from_text(headers[c], k, is_free) : detail::numbered_name(k, is_free);
        taken.push_back(ascii_lower(names[k]));
        // Only a refused header gets a note; columns with no header text are named silently.
        if (has_text) out.notes.push_back(fmt::format("column {}: {}; named {}", c + 1, refusals[k], quoted(names[k])));
    }

    Table& table = out.table;
    // Rows are made first, so each inserted column must hold exactly `rows` values.
    table.insert_rows(0, rows);
    for (size_t k = 0; k < kept.size(); ++k) {
        const std::string problem = table.insert_column(k, names[k], std::move(columns[kept[k]]), check);
        if (!problem.empty()) return ImportError{0, kept[k] + 1, fmt::format("column {}: {}", kept[k] + 1, problem)};
    }

    if (missing.count > 0) out.notes.push_back(cells_note(missing, "held NaN or NA"));
    if (infinite.count > 0) out.notes.push_back(cells_note(infinite, "held an infinity or a number beyond the largest"));
    // Width counts up to the last kept column, so a row is short only if it lacks a field for a
    // kept column.
    const size_t width = kept.back() + 1;
    size_t short_rows = 0, first_short = 0;
    for (size_t r = 0; r < rows; ++r) {
        if (row_fields[r] >= width) continue;
        if (short_rows++ == 0) first_short = row_lines[r];
    }
    if (short_rows > 0)
        out.notes.push_back(fmt::format("{} {} fewer than {} fields and {} missing cells left empty (the first at "
                                        "line {})",
                                        count_text(short_rows), short_rows == 1 ? "line had" : "lines had", width,
                                        short_rows == 1 ? "its" : "their", first_short));
    // Counts kept columns that lie beyond the first record's width.
    const auto added = static_cast<size_t>(
        std::count_if(kept.begin(), kept.end(), [&](size_t c) { return c >= first_width; }));
    if (added > 0)
        out.notes.push_back(fmt::format("line {} has more fields than the first line: {} {} added", first_added_line,
                                        added, added == 1 ? "column was" : "columns were"));
    return out;
}

} // namespace

ImportResult import_csv(std::string_view text, const NameCheck& check) { return import_text(text, Source::File, check); }

ImportResult import_clipboard(std::string_view text, const NameCheck& check) {
    return import_text(text, Source::Clipboard, check);
}

// Writes a header line of column names, then one line per row, with gaps as empty cells and
// numbers formatted by fmt's "{}".
std::string csv_text(const Table& table) {
    std::string out;
    const size_t n = table.columns();
    // A table with no columns gives empty text, with no header line.
    if (n == 0) return out;
    for (size_t c = 0; c < n; ++c) {
        if (c > 0) out += ',';
        out += table.column(c).name;
    }
    out += '\n';
    for (size_t r = 0; r < table.rows(); ++r) {
        for (size_t c = 0; c < n; ++c) {
            if (c > 0) out += ',';
            const double v = table.cell(r, c);
            if (!is_gap(v)) fmt::format_to(std::back_inserter(out), "{}", v);
        }
        // A line with nothing on it is passed over when read; a one-column gap is written as "".
        if (n == 1 && is_gap(table.cell(r, 0))) out += "\"\"";
        out += '\n';
    }
    return out;
}

} // namespace data
