// Statistics of a list of numbers (a table column or a list of the language), and lists made from a
// range.
//
// Gaps (NaN) are not numbers: length counts every member, while total, mean, median, stdev, minimum
// and maximum use the members that are numbers (an infinity among them gives what IEEE arithmetic
// gives). With no numbers, total is 0 and the others are NaN. Sums are compensated (Neumaier), so a
// total or mean is the correctly rounded result unless the numbers cancel to far below their size.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "expr/definitions.h"

namespace data {

size_t length(std::span<const double> list);
double total(std::span<const double> list);
double mean(std::span<const double> list);
// The middle number in order, or the midpoint of the two middle ones.
double median(std::span<const double> list);
// The sample standard deviation: the sum of squared deviations from the mean divided by n - 1 (two
// passes, so a large common offset costs no digits); NaN for fewer than two numbers.
double stdev(std::span<const double> list);
double minimum(std::span<const double> list);
double maximum(std::span<const double> list);
// Ascending, -0 before +0, gaps last.
std::vector<double> sorted(std::span<const double> list);

// The list first, first + step, ... up to `last` (by 1 or -1 toward `last` without `next`, else by
// next - first), ending exactly at `last` when a member comes within rounding of it; the members are
// first + k (last - first) / m then, so [0, 0.1 ... 1] holds 0.3, not 0.30000000000000004. Refused
// (the message) for a non-finite bound, a zero step, a step away from `last`, or more than
// MAX_LIST_MEMBERS members.
std::variant<std::vector<double>, std::string> list_range(double first, std::optional<double> next, double last);

// What the language's lists use: the functions above and MAX_LIST_MEMBERS.
const expr::ListLibrary& list_library();

} // namespace data
