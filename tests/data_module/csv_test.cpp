// CSV and pasted text into tables: the reading rules, refusals with their place, notes, and hostile
// inputs (huge, wide, non-finite, ragged, badly named).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/csv.h"
#include "data/limits.h"

using data::ImportError;
using data::Imported;

namespace {

const data::NameCheck& language = data::definition_name_error;

Imported imported(const data::ImportResult& read) {
    if (const auto* error = std::get_if<ImportError>(&read)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<Imported>(read);
}

// The table as this module writes it: a compact picture of names and cells.
std::string picture(const data::ImportResult& read) { return data::csv_text(imported(read).table); }

std::vector<std::string> notes(const data::ImportResult& read) { return imported(read).notes; }

} // namespace

TEST(CsvImport, ReadsQuotesSeparatorsAndLineEnds) {
    struct Case {
        const char* text;
        const char* table;
    };
    const Case cases[] = {
        {"xdata,ydata\n1,2\n3,4\n", "xdata,ydata\n1,2\n3,4\n"},
        // CR LF and CR line ends, no final line end, spaces around fields, a byte-order mark
        {"\xEF\xBB\xBFxdata, ydata\r\n 1 ,2\r3,\t4", "xdata,ydata\n1,2\n3,4\n"},
        // quoted fields: separators, doubled quotes and line breaks inside, spaces outside
        {"\"xdata\",\"y,data\"\n\"1.5\" , \"2\"\n", "xdata,ydata\n1.5,2\n"},
        {"xdata,\"say \"\"hi\"\"\"\n1,2\n", "xdata,sayhi\n1,2\n"},
        // a tab in the first record makes tab the separator (a spreadsheet's copy)
        {"xdata\tydata\n1\t2\n3\t\n", "xdata,ydata\n1,2\n3,\n"},
        // no header: a graphing table's names; blank lines are passed over; empty cells are gaps
        {"1,2\n\n3,\n,\n", "x1,y1\n1,2\n3,\n,\n"},
        // a header with an empty field names that column x1/y1 too
        {",ydata\n1,2\n", "x1,ydata\n1,2\n"},
        // a first record of numbers and missing values is data
        {"NaN,1\n2,3\n", "x1,y1\n,1\n2,3\n"},
        // a trailing separator on every line makes a column with neither a name nor a number: dropped
        {"xdata,ydata,\n1,2,\n3,4,\n", "xdata,ydata\n1,2\n3,4\n"},
        // a header alone: named columns without rows
        {"xdata,ydata\n", "xdata,ydata\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(picture(data::import_csv(c.text, language)), c.table) << c.text;
    EXPECT_EQ(imported(data::import_clipboard("a1\tb1\n1\t2\n", language)).separator, '\t');
    EXPECT_FALSE(imported(data::import_csv("1,2\n", language)).header);
}

TEST(CsvImport, RefusesABadCellWithItsLineAndColumn) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        size_t line, column;
        const char* message;
    };
    const Case cases[] = {
        {"xdata,ydata\n1,2\n3,abc\n", 3, 2, "line 3, column 2: 'abc' is not a number"},
        // '.' is the decimal point: a comma decimal in a tab-separated file is refused, not misread
        {"xdata\tydata\n1,5\t2\n", 2, 1, "line 2, column 1: '1,5' is not a number"},
        {"xdata\n\"2,5\"\n", 2, 1, "line 2, column 1: '2,5' is not a number"},
        // lines are counted in the file, quoted line breaks included
        {"\"two\nlines\",ydata\n1,2\n3,#\n", 4, 2, "line 4, column 2: '#' is not a number"},
        {"xdata\r\n1\r\n2\r3\rx\n", 5, 1, "line 5, column 1: 'x' is not a number"},
        {"xdata\n\"12\n", 2, 1, "line 2, column 1: a quoted field is not closed"},
        {"xdata,ydata\n1,\"2\"x\n", 2, 2, "line 2, column 2: 'x' after a closing quote"},
        {"xdata\n1\0\n"s, 2, 1, "line 2, column 1: '1\\x00' is not a number"},
        {"xdata\n\xFF\n", 2, 1, "line 2, column 1: '\\xFF' is not a number"},
    };
    for (const Case& c : cases) {
        const data::ImportResult read = data::import_csv(c.text, language);
        ASSERT_TRUE(std::holds_alternative<ImportError>(read)) << c.text;
        const ImportError& error = std::get<ImportError>(read);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.line, c.line) << c.message;
        EXPECT_EQ(error.column, c.column) << c.message;
    }
}

TEST(CsvImport, NonFiniteCellsBecomeGapsWithANote) {
    const data::ImportResult read =
        data::import_csv("xdata,ydata\n1,NaN\ninf,2\n-Infinity,NA\n1e400,1e-400\n#N/A,-0\n", language);
    EXPECT_EQ(picture(read), "xdata,ydata\n1,\n,2\n,\n,0\n,-0\n");
    EXPECT_EQ(notes(read), (std::vector<std::string>{
                               "3 cells held NaN or NA and were left empty (the first at line 2, column 2)",
                               "3 cells held an infinity or a number beyond the largest and were left empty (the "
                               "first at line 3, column 1)"}));
}

TEST(CsvImport, RaggedRows) {
    // Short rows leave gaps; a longer row adds a column, which earlier rows leave empty.
    const data::ImportResult read = data::import_csv("xdata,ydata\n1,2\n3\n4,5,6\n7\n", language);
    EXPECT_EQ(picture(read), "xdata,ydata,y2\n1,2,\n3,,\n4,5,6\n7,,\n");
    EXPECT_EQ(notes(read),
              (std::vector<std::string>{"3 lines had fewer than 3 fields and their missing cells left empty (the "
                                        "first at line 2)",
                                        "line 4 has more fields than the first line: 1 column was added"}));
}

// A header the language may not use as a name still names its column as closely as it can, and says so:
// nothing of the data is lost and every name can be used in a row.
TEST(CsvImport, HeaderNamesTheLanguageRefuses) {
    const data::ImportResult read =
        data::import_csv("x,sin,pi,temperature,Temp (C),2nd,mass,MASS,f,nan,y1\n1,2,3,4,5,6,7,8,9,10,11\n", language);
    EXPECT_EQ(picture(read),
              "x1,sin1,pi1,temperatu,TempC,y5,mass,MASS1,f1,nan1,y1\n1,2,3,4,5,6,7,8,9,10,11\n");
    EXPECT_EQ(notes(read), (std::vector<std::string>{
                               "column 1: 'x' is a variable; named 'x1'",
                               "column 2: 'sin' is a built-in function; named 'sin1'",
                               "column 3: 'pi' is a constant; named 'pi1'",
                               "column 4: 'temperature' is too long (at most 9 characters); named 'temperatu'",
                               "column 5: 'Temp (C)' is not a name: a name is a letter or '_', then letters, digits or "
                               "'_'; named 'TempC'",
                               "column 6: '2nd' is not a name: a name is a letter or '_', then letters, digits or "
                               "'_'; named 'y5'",
                               "column 8: 'MASS' is already a column name; named 'MASS1'",
                               "column 9: 'f' is reserved for equations; named 'f1'",
                               "column 10: 'nan' reads as a cell value, not a name; named 'nan1'",
                           }));
}

TEST(CsvImport, WholeTextRefusals) {
    struct Case {
        std::string text;
        bool clipboard;
        const char* message;
    };
    const Case cases[] = {
        {"", false, "the file holds no table"},
        {"\n\r\n\n", true, "the pasted text holds no table"},
        {",,\n,\n", false, "the file holds no table"},
        {std::string(data::MAX_IMPORT_BYTES + 1, '1'), false, "the file is larger than 64 MB"},
        {std::string(data::MAX_IMPORT_BYTES + 1, '1'), true, "the pasted text is larger than 64 MB"},
    };
    for (const Case& c : cases) {
        const data::ImportResult read = c.clipboard ? data::import_clipboard(c.text, language)
                                                    : data::import_csv(c.text, language);
        ASSERT_TRUE(std::holds_alternative<ImportError>(read)) << c.message;
        EXPECT_EQ(std::get<ImportError>(read).message, c.message);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Hostile sizes
//-----------------------------------------------------------------------------

namespace {

std::string rows_of(const std::string& header, const std::string& row, size_t count) {
    std::string text = header;
    text.reserve(header.size() + row.size() * count);
    for (size_t i = 0; i < count; ++i) text += row;
    return text;
}

} // namespace

TEST(CsvHostile, RowLimit) {
    const Imported full = imported(data::import_csv(rows_of("xdata,ydata\n", "1.5,2\n", data::MAX_ROWS), language));
    EXPECT_EQ(full.table.rows(), data::MAX_ROWS);
    // One row more, and a 50 MB file of short rows: refused at the first row past the limit.
    for (size_t rows : {data::MAX_ROWS + 1, size_t{50'000'000} / 6}) {
        const data::ImportResult read = data::import_csv(rows_of("xdata,ydata\n", "1.5,2\n", rows), language);
        ASSERT_TRUE(std::holds_alternative<ImportError>(read)) << rows;
        EXPECT_EQ(std::get<ImportError>(read).message, "line 100002: more than 100,000 rows; a table has at most 100,000");
    }
}

TEST(CsvHostile, ColumnAndCellLimits) {
    std::string wide;
    for (size_t c = 0; c <= data::MAX_COLUMNS; ++c) wide += c == 0 ? "1" : ",1";
    const data::ImportResult too_wide = data::import_csv(wide + "\n", language);
    ASSERT_TRUE(std::holds_alternative<ImportError>(too_wide));
    EXPECT_EQ(std::get<ImportError>(too_wide).message, "line 1: more than 1,000 fields; a table has at most 1,000 columns");

    // 1,000 columns of 10,001 rows: past the cells a table may hold, refused at the row that passes it.
    wide.resize(wide.size() - 2);
    const std::string rows = rows_of("", wide + "\n", data::MAX_CELLS / data::MAX_COLUMNS + 1);
    const data::ImportResult too_many = data::import_csv(rows, language);
    ASSERT_TRUE(std::holds_alternative<ImportError>(too_many));
    EXPECT_EQ(std::get<ImportError>(too_many).message, "line 10001: more than 10,000,000 cells; a table has at most 10,000,000");
}

// 50 MB of 100,000 rows of 40 columns is within every limit: imported whole.
TEST(CsvHostile, FiftyMegabytesOfWideRows) {
    std::string row;
    for (int c = 0; c < 40; ++c) row += c == 0 ? "-123.4567890" : ",-123.4567890";
    row += '\n';
    const std::string text = rows_of("", row, data::MAX_ROWS);
    ASSERT_GT(text.size(), size_t{50'000'000});
    const Imported read = imported(data::import_csv(text, language));
    EXPECT_EQ(read.table.rows(), data::MAX_ROWS);
    EXPECT_EQ(read.table.columns(), 40u);
    EXPECT_EQ(read.table.cell(data::MAX_ROWS - 1, 39), -123.456789);
}

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

// Written and read back, a table is the same: shortest round-trip numbers, gaps, -0, and a one-column
// gap (which would otherwise be a blank line, passed over).
TEST(CsvText, RoundTrips) {
    data::Table t;
    ASSERT_EQ(t.insert_rows(0, 5), "");
    ASSERT_EQ(t.insert_column(0, "xdata", {0.1, -0.0, 1e-300, 123456789012345678.0, 2.0 / 3.0}, language), "");
    ASSERT_EQ(t.insert_column(1, "ydata", {data::GAP, 5e-324, -1.7976931348623157e308, 1.0, data::GAP}, language), "");
    const std::string text = data::csv_text(t);
    EXPECT_EQ(text, "xdata,ydata\n0.1,\n-0,5e-324\n1e-300,-1.7976931348623157e+308\n1.2345678901234568e+17,1\n"
                    "0.6666666666666666,\n");
    EXPECT_TRUE(imported(data::import_csv(text, language)).table == t);

    data::Table one;
    ASSERT_EQ(one.insert_rows(0, 3), "");
    ASSERT_EQ(one.insert_column(0, "xdata", {1.0, data::GAP, 3.0}, language), "");
    EXPECT_EQ(data::csv_text(one), "xdata\n1\n\"\"\n3\n");
    EXPECT_TRUE(imported(data::import_csv(data::csv_text(one), language)).table == one);
}
