// Tables: the language's rule for column names, and the operations a Table card performs.
#include <gtest/gtest.h>

#include <cmath>

#include "data/limits.h"
#include "data/table.h"

using data::Table;

namespace {

// The name rule passed to every insert and rename below.
const data::NameCheck& language = data::definition_name_error;

// Rows come first because a column inserted with values must match the row count: three empty rows
// make room for the three-value columns, and ydata's second cell is a gap.
Table two_columns() {
    Table t;
    EXPECT_EQ(t.insert_rows(0, 3), "");
    EXPECT_EQ(t.insert_column(0, "xdata", {1, 2, 3}, language), "");
    EXPECT_EQ(t.insert_column(1, "ydata", {4, data::GAP, 6}, language), "");
    return t;
}

} // namespace

// An empty message means the name is accepted. Names are checked regardless of case (T is reported
// as t), a tab is shown escaped in the message, and NaN and inf are refused because a cell would
// read them as values.
TEST(TableNames, TheLanguagesRule) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"xdata", ""},
        {"x1", ""},
        {"_t0", ""},
        {"Mass", ""},
        {"x", "'x' is a variable"},
        {"T", "'t' is a variable"},
        {"pi", "'pi' is a constant"},
        {"sin", "'sin' is a built-in function"},
        {"f", "'f' is reserved for equations"},
        {"abcdefghij", "'abcdefghij' is too long (at most 9 characters)"},
        {"2x", "'2x' is not a name: a name is a letter or '_', then letters, digits or '_'"},
        {"g(x)", "'g(x)' is not a name: a name is a letter or '_', then letters, digits or '_'"},
        {"a\tb", "'a\\x09b' is not a name: a name is a letter or '_', then letters, digits or '_'"},
        {"", "'' is not a name: a name is a letter or '_', then letters, digits or '_'"},
        {"NaN", "'NaN' reads as a cell value, not a name"},
        {"inf", "'inf' reads as a cell value, not a name"},
    };
    for (const Case& c : cases) EXPECT_EQ(data::definition_name_error(c.name), c.error) << c.name;
}

// Numbers must be read exactly, and every other kind reads as NaN. A Unicode minus counts, 1e-400
// underflows to the number 0 and 1e400 overflows to Infinite, while comma decimals, hex and spaced
// thousands are Bad.
TEST(TableCells, ReadingTheirText) {
    using K = data::CellRead;
    struct Case {
        const char* text;
        K::Kind kind;
        double value;
    };
    const Case cases[] = {
        {"1.5", K::Number, 1.5},          {" -2e3 ", K::Number, -2000},   {"+.5", K::Number, 0.5},
        {"5.", K::Number, 5},             {"\u22123", K::Number, -3},      {"1e-400", K::Number, 0},
        {"", K::Empty, NAN},              {"   ", K::Empty, NAN},          {"NaN", K::Missing, NAN},
        {"-nan", K::Missing, NAN},        {"N/A", K::Missing, NAN},       {"#n/a", K::Missing, NAN},
        {"inf", K::Infinite, NAN},        {"-Infinity", K::Infinite, NAN}, {"1e400", K::Infinite, NAN},
        {"1,5", K::Bad, NAN},             {"1.2.3", K::Bad, NAN},          {"0x10", K::Bad, NAN},
        {"1e", K::Bad, NAN},              {"--1", K::Bad, NAN},            {"1 000", K::Bad, NAN},
        {"-NA", K::Bad, NAN},             {"12%", K::Bad, NAN},            {"e5", K::Bad, NAN},
    };
    for (const Case& c : cases) {
        const data::CellRead read = data::read_cell(c.text);
        EXPECT_EQ(read.kind, c.kind) << c.text;
        if (c.kind == K::Number) {
            EXPECT_EQ(read.value, c.value) << c.text;
        } else {
            EXPECT_TRUE(std::isnan(read.value)) << c.text;
        }
    }
    // Reading -0 keeps the sign of zero.
    EXPECT_TRUE(std::signbit(data::read_cell("-0").value));
}

// Every operation either does what it says or leaves the table exactly as it was.
TEST(TableOperations, EditsAndRefusals) {
    Table t = two_columns();
    // Inserting two empty rows at index 1 moves the old row 1 to row 3, and the new rows are gaps
    // in every column.
    EXPECT_EQ(t.insert_rows(1, 2), "");
    EXPECT_EQ(t.rows(), 5u);
    EXPECT_EQ(t.cell(0, 0), 1.0);
    EXPECT_TRUE(std::isnan(t.cell(1, 0)) && std::isnan(t.cell(2, 1)));
    EXPECT_EQ(t.cell(3, 0), 2.0);
    // Removing the same two rows restores the table two_columns builds.
    EXPECT_EQ(t.remove_rows(1, 2), "");
    EXPECT_TRUE(t == two_columns());

    // A column given without values is inserted at index 1, which pushes ydata to index 2.
    EXPECT_EQ(t.insert_column(1, "mass", language), "");
    EXPECT_EQ(t.column(1).name, "mass");
    EXPECT_EQ(t.column(2).name, "ydata");
    EXPECT_EQ(t.rename_column(1, "Mass2", language), "");
    // find matches regardless of case and returns the column's index.
    EXPECT_EQ(t.find("MASS2"), 1u);
    // Surrounding spaces are trimmed before the text is read.
    EXPECT_EQ(t.set_cell_text(2, 1, " 7.25 "), "");
    EXPECT_EQ(t.cell(2, 1), 7.25);
    EXPECT_EQ(t.remove_column(1), "");
    EXPECT_TRUE(t == two_columns());

    // Each refusal runs on this same table and must leave it equal to before. Messages count from
    // 1, so index 3 on a two-column table is column 4, and remove_rows(1, 3) names rows 2 to 4.
    const Table before = t;
    struct Refusal {
        std::string (*edit)(Table&);
        const char* message;
    };
    const Refusal refusals[] = {
        {[](Table& u) { return u.insert_column(2, "YDATA", language); }, "'YDATA' is already a column name"},
        {[](Table& u) { return u.insert_column(2, "sin", language); }, "'sin' is a built-in function"},
        {[](Table& u) { return u.insert_column(2, "", language); }, "a column needs a name"},
        {[](Table& u) { return u.insert_column(3, "z1", language); }, "there is no column 4"},
        {[](Table& u) { return u.insert_column(0, "z1", {1, 2}, language); }, "a column of this table has 3 rows"},
        {[](Table& u) { return u.insert_column(0, "z1", {1, INFINITY, 2}, language); },
         "a cell holds a number or nothing, not an infinity"},
        {[](Table& u) { return u.rename_column(0, "ydata", language); }, "'ydata' is already a column name"},
        {[](Table& u) { return u.rename_column(0, "x", language); }, "'x' is a variable"},
        {[](Table& u) { return u.rename_column(2, "z1", language); }, "there is no column 3"},
        {[](Table& u) { return u.remove_column(2); }, "there is no column 3"},
        {[](Table& u) { return u.insert_rows(4, 1); }, "there is no row 5"},
        {[](Table& u) { return u.remove_rows(3, 1); }, "there is no row 4"},
        {[](Table& u) { return u.remove_rows(1, 3); }, "there are no rows 2 to 4"},
        {[](Table& u) { return u.set_cell(0, 0, -INFINITY); }, "a cell holds a number or nothing, not an infinity"},
        {[](Table& u) { return u.set_cell(3, 0, 1.0); }, "there is no row 4"},
        {[](Table& u) { return u.set_cell_text(0, 0, "abc"); }, "'abc' is not a number"},
        {[](Table& u) { return u.set_cell_text(0, 0, "1e999"); }, "'1e999' is too large: a cell holds a finite number"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.edit(t), r.message);
        EXPECT_TRUE(t == before) << r.message;
    }
    // Renaming a column to its own name (in another case) is no clash.
    EXPECT_EQ(t.rename_column(0, "XData", language), "");
    // A gap is a cell's other value.
    EXPECT_EQ(t.set_cell_text(0, 1, ""), "");
    EXPECT_TRUE(std::isnan(t.cell(0, 1)));
}

// Worked: 10,000,000 cells over 100,000 rows allow 100 columns. xdata plus the loop's columns 1 to
// 99 reach that limit, so any further column is refused.
TEST(TableOperations, SizeLimits) {
    Table t;
    EXPECT_EQ(t.insert_column(0, "xdata", language), "");
    EXPECT_EQ(t.insert_rows(0, data::MAX_ROWS), "");
    EXPECT_EQ(t.insert_rows(0, 1), "a table has at most 100,000 rows");
    EXPECT_EQ(t.rows(), data::MAX_ROWS);
    for (size_t c = 1; c < data::MAX_CELLS / data::MAX_ROWS; ++c)
        ASSERT_EQ(t.insert_column(c, "c" + std::to_string(c), language), "");
    EXPECT_EQ(t.insert_column(0, "one_more", language), "a table has at most 10,000,000 cells");
    EXPECT_EQ(t.columns(), data::MAX_CELLS / data::MAX_ROWS);
}

// New columns are numbered as a graphing table numbers them, past names taken or refused.
TEST(TableOperations, DefaultNames) {
    // The first column defaults to x1 and later ones to y1, y2 and so on; a number is skipped when
    // its name is taken in any case (Y1) or refused by the name check.
    Table t;
    EXPECT_EQ(t.default_name(0, language), "x1");
    EXPECT_EQ(t.insert_column(0, "x1", language), "");
    EXPECT_EQ(t.default_name(1, language), "y1");
    EXPECT_EQ(t.insert_column(1, "Y1", language), "");
    EXPECT_EQ(t.default_name(2, language), "y2");
    // This check also refuses y2, so the next number, y3, is offered.
    const data::NameCheck no_y2 = [](std::string_view name) {
        return name == "y2" ? std::string("'y2' is a definition") : data::definition_name_error(name);
    };
    EXPECT_EQ(t.default_name(2, no_y2), "y3");
}
