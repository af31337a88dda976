// Lists in definitions: members, ranges, statistics, L[k], and the members a row reading a list draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/limits.h"
#include "data/stats.h"
#include "expr/definitions.h"
#include "expr/expr.h"

namespace {

// Compiles the rows with no earlier table to keep slots from (the nullptr) and with the data
// module's list library, which lets list rows and functions such as sort or mean compile; the
// refusal test shows the same row failing without it.
expr::Definitions table(std::vector<std::string> texts) {
    return expr::Definitions::compile(std::move(texts), nullptr, &data::list_library());
}

// The value of `text` parsed against `defs` (which must have no error for it).
double value(const expr::Definitions& defs, const std::string& text) {
    // Parses against the table so its names resolve, then evaluates with the table's computed
    // values as parameters; a parse error is recorded as a test failure and yields NaN.
    expr::ParseOptions options;
    options.definitions = &defs;
    const auto program = expr::parse(text, options);
    EXPECT_TRUE(expr::is_ok(program)) << text << ": " << expr::error_of(program);
    if (!expr::is_ok(program)) return NAN;
    expr::EvalVars vars;
    vars.params = defs.values();
    return expr::eval(expr::value_of(program), vars);
}

// Returns the parse error, or the text (no error) when parsing succeeds, so a mismatch prints
// readably against the expected message.
std::string error(const expr::Definitions& defs, const std::string& text) {
    expr::ParseOptions options;
    options.definitions = &defs;
    const auto program = expr::parse(text, options);
    return expr::is_ok(program) ? std::string("(no error)") : expr::error_of(program);
}

} // namespace

// Each case compiles one row and compares its members exactly, so a range must land on the written
// decimals: [0, 0.25 ... 1] takes its step 0.25 from the first two members and gives five members
// ending at 1.
TEST(ListDefinitions, MembersOfEachForm) {
    const struct {
        const char* text;
        std::vector<double> members;
    } cases[] = {
        {"l = [1, 2, 3]", {1, 2, 3}},
        {"l = []", {}},
        {"l = [2^3, sqrt(4), -pi]", {8, 2, -M_PI}},
        {"l = [1...5]", {1, 2, 3, 4, 5}},
        {"l = [3 ... 1]", {3, 2, 1}},
        {"l = [0, 0.25 ... 1]", {0, 0.25, 0.5, 0.75, 1}},
        // Decimal steps end exactly at the last member, and hold 0.3 itself.
        {"l = [0, 0.1 ... 1]", {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
        {"l = [1\u20263]", {1, 2, 3}},
        {"l = [1, 0/0]", {1, NAN}},
    };
    for (const auto& c : cases) {
        const expr::Definitions defs = table({c.text});
        const expr::Definition& row = defs.row(0);
        ASSERT_TRUE(row.ok()) << c.text << ": " << row.error;
        ASSERT_EQ(row.kind, expr::Definition::Kind::List) << c.text;
        ASSERT_EQ(row.members.size(), c.members.size()) << c.text;
        for (size_t k = 0; k < c.members.size(); ++k) {
            // NaN never equals itself, so a NaN member is checked with isnan instead.
            if (std::isnan(c.members[k])) EXPECT_TRUE(std::isnan(row.members[k])) << c.text;
            else EXPECT_EQ(row.members[k], c.members[k]) << c.text << " member " << k;
        }
    }
}

// Rows may come in any order, and row_of finds l wherever it is. In {k = 2, l = [k, 1]} even a
// defined constant is refused as a member, and [1 ... 10001] is one member past the limit.
TEST(ListDefinitions, RefusedWithTheirMessages) {
    const struct {
        std::vector<std::string> texts;
        const char* message;
    } cases[] = {
        {{"l = [1, 2"}, "expected ']' at the end of the list"},
        {{"l = [1, x]"}, "the members of a list must be numbers"},
        {{"l = [1, a]"}, "the members of a list must be numbers"},
        {{"k = 2", "l = [k, 1]"}, "the members of a list must be numbers"},
        {{"l = [1, 2, 3 ... 9]"}, "a range is written [a ... b] or [a, b ... c]"},
        {{"l = [1 ... 4, 5]"}, "a range is written [a ... b] or [a, b ... c]"},
        {{"l = [1, 1 ... 3]"}, "the step of a list cannot be 0"},
        {{"l = [1 ... 10001]"}, "a list has at most 10,000 members"},
        {{"l = [1, 2 ... 0]"}, "the list never reaches 0 from 1 by steps of 1"},
        {{"l = sort(k)", "k = 1"}, "'sort' takes a list"},
    };
    for (const auto& c : cases) {
        const expr::Definitions defs = table(c.texts);
        const size_t list_row = static_cast<size_t>(defs.row_of("l"));
        EXPECT_EQ(defs.row(list_row).error, c.message) << c.texts[list_row];
    }
    // Without the data module's functions a table has no lists.
    EXPECT_EQ(expr::Definitions::compile({"l = [1, 2]"}).row(0).error, "lists are not available here");
}

// Worked from l = [4, 1, 3, 2, 10]: the total is 20 and the mean 4, and the median of 1, 2, 3, 4,
// 10 is 3. The deviations 0, -3, -1, -2, 6 square to 50, and 50 / (5 - 1) = 12.5 gives stdev
// sqrt(12.5); k = 4 + l[5] = 14, and m[1] + n[5] = 1 + 5 = 6.
TEST(ListDefinitions, StatisticsIndexAndSort) {
    // In any order: m is sorted from l, n counts to l's length.
    const expr::Definitions defs =
        table({"m = sort(l)", "n = [1 ... length(l)]", "l = [4, 1, 3, 2, 10]", "k = mean(l) + l[5]"});
    for (size_t i = 0; i < defs.size(); ++i) ASSERT_TRUE(defs.row(i).ok()) << defs.text(i) << ": " << defs.row(i).error;
    EXPECT_EQ(defs.find("m")->members, (std::vector<double>{1, 2, 3, 4, 10}));
    EXPECT_EQ(defs.find("n")->members.size(), 5u);
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"length(l)", 5}, {"total(l)", 20},      {"mean(l)", 4},    {"median(l)", 3},
        {"stdev(l)", std::sqrt(12.5)}, {"min(l)", 1}, {"max(l)", 10}, {"l[1]", 4},
        {"l[2 + 3]", 10}, {"m[1] + n[5]", 6},  {"k", 14},          {"l + 1", NAN}, // a list outside a row's members
        {"min(2, 3)", 2},
    };
    for (const auto& c : cases) {
        const double v = value(defs, c.text);
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(v)) << c.text << " = " << v;
        else EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
    }
    // Indexes count from 1 and must be whole constants; sort yields a list, so it can only be a
    // row of its own, not part of an expression.
    const struct {
        const char* text;
        const char* message;
    } errors[] = {
        {"l[0]", "'l' has members 1 to 5; there is no member 0"},
        {"l[6]", "'l' has members 1 to 5; there is no member 6"},
        {"l[1.5]", "'l' has members 1 to 5; there is no member 1.5"},
        {"l[x]", "the index of 'l' must be a constant"},
        {"l[1", "expected ']' after the index of 'l'"},
        {"sort(l)", "'sort' gives a list: define one, as 'm = sort(l)'"},
        // Not lists: the messages these always had.
        {"mean(x)", "unknown identifier 'mean'"},
        {"min(x)", "'min' expects at least 2 arguments"},
    };
    for (const auto& c : errors) EXPECT_EQ(error(defs, c.text), c.message) << c.text;
}

TEST(ListDefinitions, BracketsStayUnexpectedWithoutLists) {
    // The message of a text with '[' is the one it always was until a list is defined.
    const expr::Definitions none = table({"k = 2"});
    expr::ParseOptions options;
    options.definitions = &none;
    const auto with_table = expr::parse("k[1]", options);
    // The second parse has no definitions at all and gives the reference message.
    const auto without = expr::parse("k[1]");
    ASSERT_FALSE(expr::is_ok(with_table));
    EXPECT_EQ(expr::error_of(with_table), expr::error_of(without));
}

// Evaluates l x + m + s once per member, with member_values filling params for member k. With x =
// 4, member 0 gives 1*4 + 10 + 5 = 19 and member 1 gives 2*4 + 20 + 5 = 33, while l's third member
// has no partner in m.
TEST(ListDefinitions, RowMembersReadOneElementEach) {
    const expr::Definitions defs = table({"l = [1, 2, 3]", "m = [10, 20]", "s = 5"});
    expr::ParseOptions options;
    options.definitions = &defs;
    const auto program = expr::parse("l x + m + s", options);
    ASSERT_TRUE(expr::is_ok(program));
    const expr::Expr& e = expr::value_of(program);
    ASSERT_TRUE(defs.reads_list(e.params_used));
    // The shorter list decides: two members.
    ASSERT_EQ(defs.members(e.params_used), 2u);
    // Sized MAX_PARAMS so that any slot member_values fills fits.
    double params[expr::MAX_PARAMS];
    const double expected[] = {1 * 4 + 10 + 5, 2 * 4 + 20 + 5};
    for (size_t k = 0; k < 2; ++k) {
        defs.member_values(e.params_used, k, params);
        expr::EvalVars vars;
        vars.x = 4;
        vars.params = params;
        EXPECT_EQ(expr::eval(e, vars), expected[k]) << "member " << k;
    }
    // A text reading no list has no members; the statistics are constants, not lists.
    const auto plain = expr::parse("mean(l) x + s", options);
    ASSERT_TRUE(expr::is_ok(plain));
    EXPECT_FALSE(defs.reads_list(expr::value_of(plain).params_used));
}

// Compiling with the first table as the earlier one keeps each name's slot, although l moved from
// row 0 to row 2; the new name q takes a slot that l does not hold.
TEST(ListDefinitions, SlotsStayWhenTheTableIsRecompiled) {
    const expr::Definitions first = table({"l = [1, 2]", "s = 3"});
    const expr::Definitions second =
        expr::Definitions::compile({"q = 1", "s = 3", "l = [1, 2, 5]"}, &first, &data::list_library());
    EXPECT_EQ(second.find("l")->slot, first.find("l")->slot);
    EXPECT_EQ(second.find("s")->slot, first.find("s")->slot);
    EXPECT_NE(second.find("q")->slot, second.find("l")->slot);
}
