// List statistics and lists from ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/stats.h"

namespace {

// One case: a list and its expected statistics, with NaN where a statistic has no value.
struct Expected {
    std::vector<double> list;
    double total, mean, median, stdev, min, max;
};

// There is no tolerance: each statistic must equal the expected double exactly, and an expected
// NaN is matched with isnan.
void expect_same(double value, double expected, const char* what, size_t row) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value)) << what << " of case " << row << " is " << value;
    } else {
        EXPECT_EQ(value, expected) << what << " of case " << row;
    }
}

} // namespace

// Worked: {4, 1, 3, 2} has mean 2.5 and squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5; divided
// by n - 1 = 3, that gives stdev sqrt(5/3). A single member leaves n - 1 = 0, so its stdev is NaN,
// and {1e308, 1e308} shows the mean is not taken as the overflowed total divided by 2.
TEST(ListStatistics, Values) {
    const double inf = INFINITY;
    const Expected cases[] = {
        {{3, 1, 2}, 6, 2, 2, 1, 1, 3},
        {{4, 1, 3, 2}, 10, 2.5, 2.5, std::sqrt(5.0 / 3.0), 1, 4},
        // Gaps are not numbers: skipped by all but length.
        {{NAN, 5, NAN, 7}, 12, 6, 6, std::sqrt(2.0), 5, 7},
        {{42}, 42, 42, 42, NAN, 42, 42},
        {{}, 0, NAN, NAN, NAN, NAN, NAN},
        {{NAN, NAN}, 0, NAN, NAN, NAN, NAN, NAN},
        // Compensated sums: the naive sum of these is 0, and 3 for the mean's.
        {{1e16, 1, -1e16}, 1, 1.0 / 3.0, 1, 1e16, -1e16, 1e16},
        // A common offset of 1e9 costs the two-pass deviation nothing.
        {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 3e9 + 6, 1e9 + 2, 1e9 + 2, 1, 1e9 + 1, 1e9 + 3},
        // A sum beyond the largest double, a mean within it.
        {{1e308, 1e308}, inf, 1e308, 1e308, 0, 1e308, 1e308},
        {{1, inf}, inf, inf, inf, NAN, 1, inf},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const Expected& c = cases[row];
        // length counts every member, gaps included, unlike the other statistics.
        EXPECT_EQ(data::length(c.list), c.list.size());
        expect_same(data::total(c.list), c.total, "total", row);
        expect_same(data::mean(c.list), c.mean, "mean", row);
        expect_same(data::median(c.list), c.median, "median", row);
        expect_same(data::minimum(c.list), c.min, "minimum", row);
        expect_same(data::maximum(c.list), c.max, "maximum", row);
        expect_same(data::stdev(c.list), c.stdev, "stdev", row);
    }
    // -0 counts as below +0, whichever comes first.
    EXPECT_TRUE(std::signbit(data::minimum(std::vector<double>{0.0, -0.0})));
    EXPECT_FALSE(std::signbit(data::maximum(std::vector<double>{-0.0, 0.0})));
}

// Sorting keeps all seven members: ascending order, -0 before +0, and both NaNs at the end.
TEST(ListStatistics, SortPutsGapsLast) {
    const std::vector<double> sorted = data::sorted(std::vector<double>{3, NAN, -1, 0.0, -0.0, 2, NAN});
    ASSERT_EQ(sorted.size(), 7u);
    EXPECT_EQ(sorted[0], -1);
    EXPECT_TRUE(std::signbit(sorted[1]) && sorted[1] == 0.0);
    EXPECT_TRUE(!std::signbit(sorted[2]) && sorted[2] == 0.0);
    EXPECT_EQ(sorted[3], 2);
    EXPECT_EQ(sorted[4], 3);
    EXPECT_TRUE(std::isnan(sorted[5]) && std::isnan(sorted[6]));
}

TEST(ListRange, Members) {
    using Members = std::vector<double>;
    // list_range yields either the members or a message; on a message the test fails showing it,
    // and the lambda returns an empty list.
    const auto members = [](double first, std::optional<double> next, double last) {
        auto made = data::list_range(first, next, last);
        EXPECT_TRUE(std::holds_alternative<Members>(made)) << std::get<std::string>(made);
        return std::holds_alternative<Members>(made) ? std::get<Members>(made) : Members{};
    };
    // With no second member the step is 1 toward the last member, stopping before passing it, so
    // 1.5 to 4 ends at 3.5.
    EXPECT_EQ(members(1, {}, 5), (Members{1, 2, 3, 4, 5}));
    EXPECT_EQ(members(5, {}, 1), (Members{5, 4, 3, 2, 1}));
    EXPECT_EQ(members(1.5, {}, 4), (Members{1.5, 2.5, 3.5}));
    EXPECT_EQ(members(2, {}, 2), (Members{2}));
    // A decimal step ends exactly at the end and keeps its members decimal.
    EXPECT_EQ(members(0, 0.1, 1), (Members{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}));
    EXPECT_EQ(members(0, 0.25, 2).back(), 2.0);
    // The range 0, 0.3, 0.6, 0.9 stops there because the next step would pass 1, and 10, 7 ... 0
    // steps by -3 down to 1.
    EXPECT_EQ(members(0, 0.3, 1).size(), 4u);
    EXPECT_EQ(members(10, 7, 0), (Members{10, 7, 4, 1}));
    EXPECT_EQ(members(1, {}, 10000).size(), 10000u);
}

// Worked: going from 0 to 1 by steps of 1e-9 would need about 1e9 members, and 1, 2 ... 0 steps
// away from 0. From -1e308 the step to 1e308 is 2e308, which is beyond the largest double.
TEST(ListRange, Refusals) {
    struct Case {
        double first;
        std::optional<double> next;
        double last;
        const char* message;
    };
    const Case cases[] = {
        {1, {}, 10001, "a list has at most 10,000 members"},
        {0, 1e-9, 1, "a list has at most 10,000 members"},
        {1, 1, 5, "the step of a list cannot be 0"},
        {1, 2, 0, "the list never reaches 0 from 1 by steps of 1"},
        {0, {}, INFINITY, "the ends of a list must be finite numbers"},
        {NAN, {}, 1, "the ends of a list must be finite numbers"},
        {-1e308, 1e308, 1e308, "the step of a list is too large"},
    };
    for (const Case& c : cases) {
        const auto made = data::list_range(c.first, c.next, c.last);
        ASSERT_TRUE(std::holds_alternative<std::string>(made)) << c.message;
        EXPECT_EQ(std::get<std::string>(made), c.message);
    }
}
