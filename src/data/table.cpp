/*
 * Reads cell texts into numbers or gaps, and edits a Table while keeping its columns equal in
 * length and within the row, column and cell limits. read_cell trims spaces and takes a sign. It
 * then sorts the words for missing and infinite values from numbers, and hands the rest to
 * from_chars; leading_exponent decides whether an out-of-range number overflowed or underflowed.
 * Each Table edit checks position, limits, name and values before it touches columns_, so a
 * refused edit returns its message with nothing changed. set_cell_text goes through read_cell and
 * then set_cell.
 */
#include "data/table.h"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "data/limits.h"
#include "data/naming.h"
#include "data/text.h"

namespace data {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only the ASCII letters of `text` are folded; `lower` is compared byte for byte, so it must
// already be lower case. Other bytes must match exactly.
bool equals_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Decimal exponent of the leading non-zero digit of a decimal number (digits, one point, an exponent),
// saturating; very negative for a number of zeros. Tells overflow from underflow after from_chars.
long long leading_exponent(std::string_view number) {
    constexpr long long LIMIT = 1'000'000'000'000LL;
    const size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        size_t i = e + 1;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        // Digits stop adding once the exponent reaches LIMIT, so an exponent written with very
        // many digits saturates instead of growing further.
        for (; i < number.size(); ++i)
            if (exponent < LIMIT) exponent = exponent * 10 + (number[i] - '0');
        if (negative) exponent = -exponent;
    }
    // Worked case "0.0012e5": int_digits is 1, the first non-zero digit '1' sits at position 3
    // (the point is not counted), so the result is 1 - 1 - 3 + 5 = 2, and 120 does lead at 10^2.
    const size_t point = mantissa.find('.');
    const auto int_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    long long position = 0;
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') return int_digits - 1 - position + exponent;
        ++position;
    }
    // A mantissa of only zeros gives -LIMIT, which read_cell takes as an underflow.
    return -LIMIT;
}

} // namespace

CellRead read_cell(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // A text of spaces only is an Empty cell, the same as no text.
    if (text.empty()) return {CellRead::Empty, GAP};

    bool negative = false;
    std::string_view body = text;
    // At most one sign is taken; a second one leaves a non-digit at the front and the text is Bad.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    } else if (body.substr(0, 3) == "\u2212") {
        negative = true;
        body.remove_prefix(3);
    }
    if (body.empty() || !(is_digit(body.front()) || body.front() == '.')) {
        // "nan" may follow a sign, but "na", "n/a" and "#n/a" count only when no sign was removed
        // (body is then as long as text), so "-na" is Bad while "-nan" is Missing.
        if (equals_lower(body, "nan") || (body.size() == text.size() && (equals_lower(body, "na") ||
                                                                         equals_lower(body, "n/a") ||
                                                                         equals_lower(body, "#n/a"))))
            return {CellRead::Missing, GAP};
        // A sign may come before the infinity words, so "-inf" is Infinite too; the value stays
        // GAP because an infinity is never stored.
        if (equals_lower(body, "inf") || equals_lower(body, "infinity") || body == "\u221E")
            return {CellRead::Infinite, GAP};
        return {CellRead::Bad, GAP};
    }
    // from_chars sees digits first, so it reads only a decimal number: digits, one point, an exponent.
    double value = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // The whole body must be read: "1.5x" stops at 'x' and "." alone is refused by from_chars, so
    // both are Bad.
    if (end != body.data() + body.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return {CellRead::Bad, GAP};
    // from_chars leaves `value` as it was on result_out_of_range, so leading_exponent decides the
    // side. Example: "1e400" leads at 400 > 0 and is Infinite; "1e-400" leads at -400 and reads as
    // 0.
    if (error == std::errc::result_out_of_range) {
        if (leading_exponent(body) > 0) return {CellRead::Infinite, GAP};
        value = 0.0;
    }
    // The sign is applied after parsing, so "-0" gives -0.0, which operator== tells apart from 0.
    return {CellRead::Number, negative ? -value : value};
}

// `name` is folded once; each column name is folded byte by byte in equals_lower, and the first
// match wins.
std::optional<size_t> Table::find(std::string_view name) const {
    const std::string lower = ascii_lower(name);
    for (size_t i = 0; i < columns_.size(); ++i)
        if (equals_lower(columns_[i].name, lower)) return i;
    return std::nullopt;
}

// Checked in this order: empty, refused by `check`, then taken. A match at `index` itself is
// allowed, so renaming column "X1" to "x1" passes.
std::string Table::name_error(std::string_view name, size_t index, const NameCheck& check) const {
    if (name.empty()) return "a column needs a name";
    if (std::string problem = check(name); !problem.empty()) return problem;
    if (const std::optional<size_t> other = find(name); other && *other != index)
        return quoted(name) + " is already a column name";
    return {};
}

std::string Table::default_name(size_t index, const NameCheck& check) const {
    // Each candidate is tested as a new column (index columns_.size()), so the name of every
    // existing column counts as taken.
    return detail::numbered_name(index, [&](const std::string& name) { return name_error(name, columns_.size(), check).empty(); });
}

std::string Table::check_cells(size_t rows, size_t columns) const {
    // Rows, then columns, then cells are checked, so the first limit exceeded is the one named.
    if (rows > MAX_ROWS) return "a table has at most " + count_text(MAX_ROWS) + " rows";
    if (columns > MAX_COLUMNS) return "a table has at most " + count_text(MAX_COLUMNS) + " columns";
    if (rows * columns > MAX_CELLS) return "a table has at most " + count_text(MAX_CELLS) + " cells";
    return {};
}

std::string Table::insert_rows(size_t at, size_t count) {
    if (at > rows_) return fmt::format("there is no row {}", at + 1);
    // A count above MAX_ROWS gets the row message at once, so rows_ + count below is only formed
    // with a count within MAX_ROWS.
    if (count > MAX_ROWS) return check_cells(count, columns_.size());
    if (std::string problem = check_cells(rows_ + count, columns_.size()); !problem.empty()) return problem;
    // Each column grows by `count` gaps before `at`. With no columns only rows_ changes, and a
    // later insert_column must then bring that many values.
    for (Column& c : columns_) c.values.insert(c.values.begin() + static_cast<std::ptrdiff_t>(at), count, GAP);
    rows_ += count;
    return {};
}

std::string Table::remove_rows(size_t at, size_t count) {
    // Written as count > rows_ - at rather than at + count > rows_: at < rows_ is known by then,
    // so the subtraction cannot wrap, and a huge count cannot wrap a sum. Row numbers in messages
    // are 1-based.
    if (at >= rows_ || count > rows_ - at)
        return count == 1 ? fmt::format("there is no row {}", at + 1)
                          : fmt::format("there are no rows {} to {}", at + 1, at + count);
    const auto first = static_cast<std::ptrdiff_t>(at);
    const auto last = static_cast<std::ptrdiff_t>(at + count);
    for (Column& c : columns_) c.values.erase(c.values.begin() + first, c.values.begin() + last);
    rows_ -= count;
    return {};
}

std::string Table::insert_column(size_t at, std::string name, const NameCheck& check) {
    return insert_column(at, std::move(name), std::vector<double>(rows_, GAP), check);
}

std::string Table::insert_column(size_t at, std::string name, std::vector<double> values, const NameCheck& check) {
    // All checks come before columns_.insert, so a refused column leaves the table unchanged.
    if (at > columns_.size()) return fmt::format("there is no column {}", at + 1);
    // The new column must match rows_ even when the table has no columns yet.
    if (values.size() != rows_) return fmt::format("a column of this table has {} rows", count_text(rows_));
    if (std::string problem = check_cells(rows_, columns_.size() + 1); !problem.empty()) return problem;
    if (std::string problem = name_error(name, columns_.size(), check); !problem.empty()) return problem;
    for (double v : values)
        if (std::isinf(v)) return "a cell holds a number or nothing, not an infinity";
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), Column{std::move(name), std::move(values)});
    return {};
}

std::string Table::remove_column(size_t at) {
    if (at >= columns_.size()) return fmt::format("there is no column {}", at + 1);
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(at));
    return {};
}

std::string Table::rename_column(size_t at, std::string name, const NameCheck& check) {
    if (at >= columns_.size()) return fmt::format("there is no column {}", at + 1);
    if (std::string problem = name_error(name, at, check); !problem.empty()) return problem;
    columns_[at].name = std::move(name);
    return {};
}

std::string Table::set_cell(size_t row, size_t column, double value) {
    if (column >= columns_.size()) return fmt::format("there is no column {}", column + 1);
    if (row >= rows_) return fmt::format("there is no row {}", row + 1);
    if (std::isinf(value)) return "a cell holds a number or nothing, not an infinity";
    // Every NaN, whatever its sign or payload, is stored as the one GAP value.
    columns_[column].values[row] = std::isnan(value) ? GAP : value;
    return {};
}

std::string Table::set_cell_text(size_t row, size_t column, std::string_view text) {
    const CellRead read = read_cell(text);
    // The text is judged first, so an infinite or unreadable text is refused before its row and
    // column are checked; readable texts are checked in set_cell.
    switch (read.kind) {
    case CellRead::Number:
    case CellRead::Empty:
    case CellRead::Missing:
        return set_cell(row, column, read.value);
    // "-inf" and "1e400" both land here.
    case CellRead::Infinite:
        return quoted(text) + " is too large: a cell holds a finite number";
    case CellRead::Bad:
        break;
    }
    return quoted(text) + " is not a number";
}

bool operator==(const Table& a, const Table& b) {
    // Row counts are compared as well, so two tables without columns but with different rows()
    // differ.
    if (a.rows_ != b.rows_ || a.columns_.size() != b.columns_.size()) return false;
    for (size_t c = 0; c < a.columns_.size(); ++c) {
        // Names are compared exactly here, although find ignores ASCII case.
        if (a.columns_[c].name != b.columns_[c].name) return false;
        const std::vector<double>& u = a.columns_[c].values;
        const std::vector<double>& v = b.columns_[c].values;
        for (size_t r = 0; r < a.rows_; ++r) {
            // Any two NaNs count as equal gaps. signbit separates -0 from +0, since -0 == 0 is
            // true.
            const bool gaps = std::isnan(u[r]) && std::isnan(v[r]);
            if (!gaps && !(u[r] == v[r] && std::signbit(u[r]) == std::signbit(v[r]))) return false;
        }
    }
    return true;
}

} // namespace data
