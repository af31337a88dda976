// Benchmarks of the language's calculus:
//   lang/derivative/<k>, lang/written/<k>  a derivative compiled by diff(), and the same derivative typed
//                                          by hand, each batched over the same 1024 points of x
//   lang/int_gauss                         plotting y = int(exp(-u^2), u, 0, x) over a 1600 x 900 view
//                                          (x from -11.1 to 11.1), wall time
// Summary: eval_derivative_over_written_out (median over the pairs of the per-point ratio, target <= 1.1)
// and int_gauss_ms (target <= 30 on 2 cores).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expr/batch.h"
#include "expr/expr.h"
#include "plot2d/curves.h"
#include "plot2d/grid.h"
#include "summary.h"

namespace {

// Number of sample points in each batched evaluation, and the count that each per-point rate is
// divided by.
constexpr size_t POINTS = 1024;

// A function, and its derivative as a person would type it.
struct Pair {
    const char* function;
    const char* written;
};

// Index k names the benchmarks lang/derivative/k and lang/written/k, and the summary pairs them
// back up by that index.
const Pair PAIRS[] = {
    {"x^3 - 2x^2 + 5x - 1", "3x^2 - 4x + 5"},
    {"sin(x^2)", "2x cos(x^2)"},
    {"x^2 sin(x)", "2x sin(x) + x^2 cos(x)"},
    {"exp(-x^2/2) cos(3x)", "-x exp(-x^2/2) cos(3x) - 3 exp(-x^2/2) sin(3x)"},
    {"ln(1 + x^2)", "2x/(1 + x^2)"},
    {"sqrt(1 + x^2)", "x/sqrt(1 + x^2)"},
    {"atan(x/2)", "2/(4 + x^2)"},
    {"x/(1 + x^2)", "(1 - x^2)/(1 + x^2)^2"},
    {"tanh(x) x", "x/cosh(x)^2 + tanh(x)"},
    {"sin(x)^3", "3 sin(x)^2 cos(x)"},
    {"exp(sin(x))", "cos(x) exp(sin(x))"},
    {"1/(1 + exp(-x))", "exp(-x)/(1 + exp(-x))^2"},
};

// Built once on first use: v[i] = -3 + 6i/1024, so i = 0 gives -3, i = 512 gives 0 and i = 1023
// gives about 2.994; 3 itself is never sampled.
const std::vector<double>& xs() {
    static const std::vector<double> values = [] {
        std::vector<double> v(POINTS);
        for (size_t i = 0; i < POINTS; ++i) v[i] = -3.0 + 6.0 * static_cast<double>(i) / POINTS;
        return v;
    }();
    return values;
}

// Parsing happens once outside the loop, so only eval_over's pass over all POINTS values of x is
// timed; DoNotOptimize keeps the results from being discarded.
void batched(benchmark::State& state, const std::string& text) {
    const expr::Expr e = expr::value_of(expr::parse(text));
    std::vector<double> out(POINTS);
    for (auto _ : state) {
        expr::eval_over(e, expr::EvalVars{}, expr::VAR_X, xs().data(), POINTS, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // An iteration-invariant rate counts POINTS per iteration against elapsed time, and kInvert
    // turns that into time per point, so a smaller per_point means faster.
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(POINTS), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void int_gauss(benchmark::State& state) {
    const expr::Result<expr::EquationForm> form = expr::classify("y = int(exp(-u^2), u, 0, x)");
    const plot2d::Plane plane = plot2d::make_plane(draw::Rect{0, 0, 1600, 900}, plot2d::View2D{0, 0, 72});
    const plot2d::CalcSettings calc;
    // Scratch buffer created once outside the loop and handed to sample_curve on every pass.
    std::vector<draw::Vec2f> pending;
    size_t points = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter is the number of points in one plot, summed over the
        // pieces the callback receives.
        points = 0;
        plot2d::sample_curve(expr::value_of(form), expr::EvalVars{}, plane, calc, pending,
                             [&](std::span<const draw::Vec2f> piece) { points += piece.size(); });
    }
    state.counters["points"] = static_cast<double>(points);
}

bool register_benchmarks() {
    for (size_t k = 0; k < std::size(PAIRS); ++k) {
        // For example, pair 1 becomes "diff(sin(x^2), x)", which is compiled by the language and
        // compared with "2x cos(x^2)".
        const std::string derivative = std::string("diff(") + PAIRS[k].function + ", x)";
        benchmark::RegisterBenchmark(("lang/derivative/" + std::to_string(k)).c_str(), batched, derivative)
            ->MinTime(0.05);
        benchmark::RegisterBenchmark(("lang/written/" + std::to_string(k)).c_str(), batched,
                                     std::string(PAIRS[k].written))
            ->MinTime(0.05);
    }
    benchmark::RegisterBenchmark("lang/int_gauss", int_gauss)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    return true;
}

const bool benchmarks_registered = register_benchmarks();

void summarise_language(const bench::Runs& runs, bench::Figures& out) {
    std::vector<double> ratios;
    double gauss_ms = -1;
    for (size_t k = 0; k < std::size(PAIRS); ++k) {
        double d = 0, w = 0;
        for (const bench::RunResult& run : runs) {
            const auto per_point = run.counters.find("per_point");
            if (per_point == run.counters.end()) continue;
            // The prefix ends in "/" so that pair 1 does not also match runs 10 and 11; a ratio is
            // taken only when both runs have a per_point counter, e.g. 12 ns against 10 ns gives
            // 1.2, above the 1.1 target.
            if (run.name.rfind("lang/derivative/" + std::to_string(k) + "/", 0) == 0) d = per_point->second;
            if (run.name.rfind("lang/written/" + std::to_string(k) + "/", 0) == 0) w = per_point->second;
        }
        if (d > 0 && w > 0) ratios.push_back(d / w);
    }
    for (const bench::RunResult& run : runs)
        if (run.name.rfind("lang/int_gauss", 0) == 0) gauss_ms = run.real_ns * 1e-6;
    // Taking the median over pairs keeps one unusually slow or fast pair from moving the figure.
    if (!ratios.empty())
        out.push_back({"eval_derivative_over_written_out", bench::median(ratios), "x",
                       "median over " + std::to_string(ratios.size()) +
                           " derivatives by diff() against the same typed by hand, batched, target <= 1.1"});
    if (gauss_ms >= 0)
        out.push_back({"int_gauss_ms", gauss_ms, "ms",
                       "plotting y = int(exp(-u^2), u, 0, x) over a 1600-px view, target <= 30"});
}

const bool summary_registered = bench::register_summariser(15, summarise_language);

} // namespace
