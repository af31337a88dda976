/*
 * Statistics of number lists for the expression language, and the lists it builds from ranges.
 * Every statistic except length skips NaN entries. Sums go through Neumaier's compensated Sum, so
 * rounding lost from a running total is added back at the end. list_stat maps each ListStat to its
 * function, and list_library bundles it with sorted, list_range and the member cap.
 */
#include "data/stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "data/limits.h"
#include "data/text.h"

namespace data {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Neumaier's compensated sum: the running sum and the low-order parts it lost.
struct Sum {
    double sum = 0.0, lost = 0.0;

    void add(double v) {
        const double t = sum + v;
        // The smaller operand loses digits in t, and this recovers them: with sum 1e16 and v 1, t
        // rounds to 1e16 and lost gains 1.
        lost += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    // An infinite or NaN running sum is its own answer (the correction would be NaN).
    double value() const { return std::isfinite(sum) ? sum + lost : sum; }
};

struct Count {
    Sum sum;
    size_t n = 0;
};

Count sum_numbers(std::span<const double> list) {
    Count c;
    for (double v : list)
        if (!std::isnan(v)) c.sum.add(v), ++c.n;
    return c;
}

} // namespace

size_t length(std::span<const double> list) { return list.size(); }

double total(std::span<const double> list) { return sum_numbers(list).sum.value(); }

double mean(std::span<const double> list) {
    const Count c = sum_numbers(list);
    if (c.n == 0) return NaN;
    const double n = static_cast<double>(c.n);
    const double sum = c.sum.value();
    // Divides directly when the sum is finite, or when an infinite entry made it infinite or NaN.
    // Otherwise finite entries overflowed: two entries of 1e308 sum to infinity, but adding 5e307
    // twice gives the mean 1e308.
    if (std::isfinite(sum) || std::any_of(list.begin(), list.end(), [](double v) { return std::isinf(v); }))
        return sum / n;
    // The sum overflowed while the mean may not: add the numbers divided by their count instead.
    Sum scaled;
    for (double v : list)
        if (!std::isnan(v)) scaled.add(v / n);
    return scaled.value();
}

double median(std::span<const double> list) {
    std::vector<double> numbers;
    numbers.reserve(list.size());
    for (double v : list)
        if (!std::isnan(v)) numbers.push_back(v);
    if (numbers.empty()) return NaN;
    // nth_element puts the element of rank half at index half, with nothing larger before it. So
    // for an even count the lower middle is the largest of the first half: for four numbers, the
    // second and third smallest are averaged, and std::midpoint does this without overflow.
    const size_t half = numbers.size() / 2;
    std::nth_element(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(half), numbers.end());
    const double upper = numbers[half];
    if (numbers.size() % 2 == 1) return upper;
    const double lower = *std::max_element(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(half));
    return std::midpoint(lower, upper);
}

double stdev(std::span<const double> list) {
    const Count c = sum_numbers(list);
    if (c.n < 2) return NaN;
    const double m = mean(list);
    // Corrected two-pass: the deviations' own sum (zero in exact arithmetic) removes the mean's error.
    Sum squares, deviations;
    for (double v : list) {
        if (std::isnan(v)) continue;
        const double d = v - m;
        squares.add(d * d);
        deviations.add(d);
    }
    const double n = static_cast<double>(c.n);
    const double d = deviations.value();
    // Rounding can leave a tiny negative variance, for example when all the numbers are equal.
    const double variance = (squares.value() - d * d / n) / (n - 1.0);
    return std::sqrt(variance < 0.0 ? 0.0 : variance); // NaN stays NaN
}

double minimum(std::span<const double> list) {
    double best = NaN;
    for (double v : list)
        if (!std::isnan(v) && (std::isnan(best) || v < best || (v == best && std::signbit(v)))) best = v;
    return best;
}

double maximum(std::span<const double> list) {
    double best = NaN;
    for (double v : list)
        if (!std::isnan(v) && (std::isnan(best) || v > best || (v == best && !std::signbit(v)))) best = v;
    return best;
}

std::vector<double> sorted(std::span<const double> list) {
    std::vector<double> out(list.begin(), list.end());
    // NaN entries keep their order at the end, and the numbers sort ascending with -0 ahead of 0.
    const auto gaps = std::stable_partition(out.begin(), out.end(), [](double v) { return !std::isnan(v); });
    std::sort(out.begin(), gaps, [](double a, double b) { return a < b || (a == b && std::signbit(a) && !std::signbit(b)); });
    return out;
}

std::variant<std::vector<double>, std::string> list_range(double first, std::optional<double> next, double last) {
    if (!std::isfinite(first) || !std::isfinite(last) || (next && !std::isfinite(*next)))
        return std::string("the ends of a list must be finite numbers");
    // Without a second member the step is 1 towards last, or -1 when last is below first.
    const double step = next ? *next - first : (last >= first ? 1.0 : -1.0);
    if (step == 0.0) return std::string("the step of a list cannot be 0");
    if (!std::isfinite(step)) return std::string("the step of a list is too large");
    const double span = last - first;
    // A zero span passes with any step and gives the one-member list {first}.
    if (span != 0.0 && (span > 0.0) != (step > 0.0))
        return fmt::format("the list never reaches {} from {} by steps of {}", last, first, step);
    // Members up to `last`, allowing for the rounding of a decimal step such as 0.1.
    const double steps = span / step;
    const double tolerance = 1e-9 * std::max(1.0, steps);
    // For 0.1, next 0.2, last 0.3, the span is 0.19999999999999998 and steps just under 2, so the
    // tolerance lifts whole to 2 and 0.3 is a member.
    const double whole = std::floor(steps + tolerance);
    // Negated so that an infinite count, from a span that overflows, is refused too.
    if (!(whole + 1.0 <= static_cast<double>(MAX_LIST_MEMBERS)))
        return fmt::format("a list has at most {} members", count_text(MAX_LIST_MEMBERS));
    const auto m = static_cast<size_t>(whole);
    const bool hits_last = std::fabs(steps - whole) <= tolerance;
    std::vector<double> out(m + 1);
    for (size_t k = 0; k <= m; ++k) {
        const double kd = static_cast<double>(k);
        // When last is reached, members split the span evenly over m steps so rounding does not
        // build up. Otherwise they are multiples of step that stop short of last.
        out[k] = hits_last && m > 0 ? first + kd * span / static_cast<double>(m) : first + kd * step;
    }
    if (hits_last) out[m] = last;
    return out;
}

namespace {

double list_stat(expr::ListStat stat, std::span<const double> list) {
    switch (stat) {
    case expr::ListStat::Length:
        return static_cast<double>(length(list));
    case expr::ListStat::Total:
        return total(list);
    case expr::ListStat::Mean:
        return mean(list);
    case expr::ListStat::Median:
        return median(list);
    case expr::ListStat::Stdev:
        return stdev(list);
    case expr::ListStat::Min:
        return minimum(list);
    case expr::ListStat::Max:
        return maximum(list);
    }
    return NaN;
}

} // namespace

const expr::ListLibrary& list_library() {
    // Built once, on the first call.
    static const expr::ListLibrary library{list_stat, sorted, list_range, MAX_LIST_MEMBERS};
    return library;
}

} // namespace data
