// Data benchmarks (wall time, one thread):
//   data/fit_linear_100k           a straight line through 100,000 rows
//   data/fit_nonlinear             an exponential and two Gaussians, 250 points, 8 parameters, from a far
//                                  start with exact derivatives
//   data/fit_nonlinear_differenced the same with central differences
//   data/csv_import_100k           a 100,000-row, two-column CSV text (2.4 MB)
// and, measured once by the summariser in a fresh copy of this program, the time and the memory a 50 MB
// CSV (100,000 rows of 40 columns) takes to import over the text itself.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "data/csv.h"
#include "data/fit.h"
#include "summary.h"

namespace {

// Reproducible noise: a linear congruential generator, uniform in [-1, 1).
struct Noise {
    uint64_t state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Steps the 64-bit state, wrapping modulo 2^64, then keeps its top 53 bits. Scaled by
        // 2^-52 they lie in [0, 2), so subtracting 1 gives [-1, 1); a top part of 2^52, for
        // example, gives 1.0 - 1 = 0.
        return static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
    }
};

// A name check that ignores its argument and returns an empty string for every column name; both
// imports here pass it.
const data::NameCheck ANY_NAME = [](std::string_view) { return std::string(); };

//-----------------------------------------------------------------------------
// [SECTION] Fits
//-----------------------------------------------------------------------------

void fit_linear_100k(benchmark::State& state) {
    constexpr size_t N = 100'000;
    Noise noise{1};
    // The design matrix is stored column after column: the first N entries are the constant column
    // of ones and the next N hold x, one column for each of the names "a" and "b".
    std::vector<double> design(2 * N), y(N);
    for (size_t i = 0; i < N; ++i) {
        // x runs from 0 to 99.999 in steps of 0.001; for i = 2500, x = 2.5 and y is 2 + 7.5 = 9.5,
        // give or take 0.5.
        const double x = static_cast<double>(i) / 1000.0;
        design[i] = 1.0;
        design[N + i] = x;
        y[i] = 2.0 + 3.0 * x + 0.5 * noise.next();
    }
    const data::LinearProblem problem{design, y, {}, {"a", "b"}};
    for (auto _ : state) {
        data::FitResult fit = data::fit_linear(problem);
        // A fit that does not report Converged marks the benchmark as failed; the timing loop then
        // ends after this iteration.
        if (fit.status != data::FitStatus::Converged) state.SkipWithError("the fit failed");
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(fit_linear_100k)->Name("data/fit_linear_100k")->Unit(benchmark::kMillisecond)->UseRealTime();

// A decaying exponential plus two Gaussian bumps: b[0..1] are the exponential's scale and rate,
// and b[2..4] and b[5..7] are each a height, centre and width. With the true values at x = 107 the
// terms are about 30.5, 101 and 0.28, about 131.8 in all.
double gaussians(const double* b, double x) {
    return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) +
           b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7]));
}

// 250 points of the model with noise of 2.5, fitted from a start about 10% off.
data::NonlinearProblem gaussian_problem(bool exact, std::vector<double>& y) {
    static const double TRUE[] = {99.0, 0.011, 101.0, 107.0, 23.5, 72.0, 153.0, 19.5};
    Noise noise{3};
    y.resize(250);
    // Each y[i] is the model at x = i + 1 plus uniform noise in [-4.3, 4.3), seeded with 3 so
    // every call gives the same data.
    for (size_t i = 0; i < 250; ++i) y[i] = gaussians(TRUE, static_cast<double>(i + 1)) + 4.3 * noise.next();
    data::NonlinearProblem p;
    p.y = y;
    p.names = {"b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"};
    p.start = {96.0, 0.009, 103.0, 106.0, 18.0, 72.0, 151.0, 18.0};
    p.model = [](std::span<const double> b, std::span<double> out) {
        // Evaluates the model at x = 1, 2, …, out.size(), the abscissas the data was generated at.
        for (size_t i = 0; i < out.size(); ++i) out[i] = gaussians(b.data(), static_cast<double>(i + 1));
        return true;
    };
    // Without `exact` no jacobian is set, and that is the only difference between the two
    // fit_nonlinear registrations.
    if (exact) {
        p.jacobian = [](std::span<const double> b, std::span<double> j) {
            // One column per parameter, each n = j.size() / 8 entries long, so the derivative of
            // point i by parameter p sits at j[p * n + i].
            const size_t n = j.size() / 8;
            for (size_t i = 0; i < n; ++i) {
                const double x = static_cast<double>(i + 1);
                const double e0 = std::exp(-b[1] * x);
                const double e1 = std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4]));
                const double e2 = std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7]));
                j[i] = e0;
                j[n + i] = -b[0] * x * e0;
                j[2 * n + i] = e1;
                // For a bump b2·e1 with e1 = exp(-(x-b3)²/b4²), the derivative by the centre is
                // b2·e1·2(x-b3)/b4² and by the width b2·e1·2(x-b3)²/b4³; the second bump repeats
                // this with b5, b6 and b7.
                j[3 * n + i] = b[2] * e1 * 2 * (x - b[3]) / (b[4] * b[4]);
                j[4 * n + i] = b[2] * e1 * 2 * (x - b[3]) * (x - b[3]) / (b[4] * b[4] * b[4]);
                j[5 * n + i] = e2;
                j[6 * n + i] = b[5] * e2 * 2 * (x - b[6]) / (b[7] * b[7]);
                j[7 * n + i] = b[5] * e2 * 2 * (x - b[6]) * (x - b[6]) / (b[7] * b[7] * b[7]);
            }
            return true;
        };
    }
    return p;
}

void fit_nonlinear(benchmark::State& state) {
    std::vector<double> y;
    // range(0) is the Arg of the registration: 1 selects exact derivatives and 0 leaves the
    // jacobian unset. `y` stays in scope for every timed fit.
    const data::NonlinearProblem problem = gaussian_problem(state.range(0) != 0, y);
    for (auto _ : state) {
        data::FitResult fit = data::fit_nonlinear(problem);
        if (fit.status != data::FitStatus::Converged) state.SkipWithError("the fit did not converge");
        // The counters are overwritten on every iteration, so they report the step and evaluation
        // counts of the last fit.
        state.counters["steps"] = static_cast<double>(fit.iterations);
        state.counters["evaluations"] = static_cast<double>(fit.evaluations);
        benchmark::DoNotOptimize(fit);
    }
}
// With Arg and UseRealTime the run names gain "/1/real_time" and "/0/real_time", which
// summarise_data looks up by exact name.
BENCHMARK(fit_nonlinear)->Name("data/fit_nonlinear")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fit_nonlinear)->Name("data/fit_nonlinear_differenced")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

//-----------------------------------------------------------------------------
// [SECTION] CSV import
//-----------------------------------------------------------------------------

std::string csv_text(size_t rows, size_t columns) {
    Noise noise{7};
    std::string text;
    text.reserve(12 * rows * columns + 8 * columns); // at most "-999.999999," a cell: grown once, no copies
    // The header row is c0,c1,…, with a comma before every name but the first.
    for (size_t c = 0; c < columns; ++c) text += fmt::format("{}c{}", c == 0 ? "" : ",", c);
    text += '\n';
    for (size_t r = 0; r < rows; ++r) {
        // Each cell is uniform in [-1000, 1000) and printed with six decimals, so it takes at most
        // 11 characters plus a comma.
        for (size_t c = 0; c < columns; ++c) text += fmt::format("{}{:.6f}", c == 0 ? "" : ",", 1000.0 * noise.next());
        text += '\n';
    }
    return text;
}

void csv_import_100k(benchmark::State& state) {
    const std::string text = csv_text(100'000, 2);
    for (auto _ : state) {
        data::ImportResult read = data::import_csv(text, ANY_NAME);
        if (!std::holds_alternative<data::Imported>(read)) state.SkipWithError("the import failed");
        benchmark::DoNotOptimize(read);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(csv_import_100k)->Name("data/csv_import_100k")->Unit(benchmark::kMillisecond)->UseRealTime();

// The peak resident set of this process so far, in MiB (VmHWM).
double peak_mib() {
    // The line reads like "VmHWM:   12345 kB". std::stod skips the spaces after the 6-character
    // prefix and stops at " kB", so 12345 kB gives about 12.06 MiB; -1 comes back when no such
    // line is found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// In a fresh copy of this program: builds a 50 MB CSV, then imports it; prints the import's milliseconds
// and the peak memory it added to the text's.
int csv_import_50mb_probe() {
    // The text is built before the first reading, so its own memory is already in `before` and the
    // difference counts only what the import adds.
    const std::string text = csv_text(100'000, 40);
    const double before = peak_mib();
    const auto start = std::chrono::steady_clock::now();
    const data::ImportResult read = data::import_csv(text, ANY_NAME);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    // Both numbers go to standard output, which import_50mb reads from its pipe; the exit status
    // tells whether the import succeeded.
    std::printf("%.3f %.2f\n", ms.count(), peak_mib() - before);
    return std::holds_alternative<data::Imported>(read) ? 0 : 1;
}

// Registered under the name that import_50mb passes after --probe= to the child it starts.
const bool probe_registered = bench::register_probe("csv_import_50mb", csv_import_50mb_probe);

// Runs the probe; {milliseconds, MiB}, negative on failure.
std::pair<double, double> import_50mb() {
    int fds[2];
    // The pipe carries the child's standard output back; a failing pipe or fork gives the {-1, -1}
    // failure pair.
    if (pipe(fds) != 0) return {-1, -1};
    const pid_t child = fork();
    if (child < 0) return {-1, -1};
    if (child == 0) {
        // In the child, standard output is redirected into the pipe's write end, and the running
        // executable is started again in probe mode, so the memory reading starts from a fresh
        // process.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        execl("/proc/self/exe", "zorvane_bench", "--probe=csv_import_50mb", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running exit handlers, and the
        // nonzero code makes the parent report failure.
        _exit(127);
    }
    // The parent closes its write end so the read below can see end of file once the child is
    // done.
    close(fds[1]);
    char text[128] = {};
    // A single read of at most 127 bytes leaves the zeroed last byte in place, so sscanf always
    // sees a terminated string.
    const ssize_t got = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double ms = -1, mib = -1;
    // Nothing read, an abnormal or nonzero exit, or a line that is not two numbers all give {-1,
    // -1}.
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text, "%lf %lf", &ms, &mib) != 2)
        return {-1, -1};
    return {ms, mib};
}

//-----------------------------------------------------------------------------
// [SECTION] Summary
//-----------------------------------------------------------------------------

double ms_of(const bench::Runs& runs, const std::string& name) {
    // Linear search by full run name; real_ns is converted to milliseconds, and -1 is returned
    // when no run has that name.
    for (const bench::RunResult& run : runs)
        if (run.name == name) return run.real_ns / 1e6;
    return -1;
}

void summarise_data(const bench::Runs& runs, bench::Figures& out) {
    out.push_back({"fit_linear_100k_ms", ms_of(runs, "data/fit_linear_100k/real_time"), "ms",
                   "straight line, 100,000 rows; goal <= 20"});
    out.push_back({"fit_nonlinear_ms", ms_of(runs, "data/fit_nonlinear/1/real_time"), "ms",
                   "exponential + 2 Gaussians, 250 points, 8 parameters, exact derivatives; goal <= 50"});
    out.push_back({"fit_nonlinear_differenced_ms", ms_of(runs, "data/fit_nonlinear_differenced/0/real_time"), "ms",
                   "the same with central differences"});
    out.push_back({"csv_import_100k_ms", ms_of(runs, "data/csv_import_100k/real_time"), "ms",
                   "100,000 rows x 2 columns, 2.4 MB"});
    // The child process is started here, once per summary, rather than as a registered benchmark.
    const auto [ms, mib] = import_50mb();
    out.push_back({"csv_import_50mb_ms", ms, "ms", "100,000 rows x 40 columns"});
    // 100,000 rows × 40 columns × 8 bytes is 32,000,000 bytes, which is the 30.5 MiB in the label
    // if each cell is held as a double.
    out.push_back({"csv_import_50mb_peak_mb", mib, "mb", "peak memory over the text's; the table is 30.5 MiB"});
}

const bool summary_registered = bench::register_summariser(60, summarise_data);

} // namespace
