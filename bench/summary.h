// End-of-run summary of the benchmark program: the figures printed after all benchmarks, one per
// line as `name value unit [detail]`.
//
// A benchmark file contributes figures by registering a summariser at namespace scope:
//
//     const bool registered = bench::register_summariser(20, [](const bench::Runs& runs,
//                                                                bench::Figures& out) { ... });
//
// After the benchmarks have run, main() calls every summariser in ascending `order` with the
// results of all runs (a summariser may also measure something itself, e.g. frame times or peak
// memory) and prints what they added. Orders in use: 10 evaluation (eval_bench.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

// One benchmark run as reported (aggregate runs of repetitions included, named as reported).
struct RunResult {
    std::string name;   // full benchmark name, e.g. "eval/scalar/wave-packet/0"
    double cpu_ns = 0;  // CPU time per iteration
    double real_ns = 0; // wall time per iteration
    std::map<std::string, double>
        counters; // user counters after Google Benchmark's finishing (rates applied)
};
using Runs = std::vector<RunResult>;

struct Figure {
    std::string name; // lower_case_with_underscores, stable: scripts read it
    double value = 0;
    std::string unit;   // "x" for ratios, "ms", "mb", "ns", ...
    std::string detail; // optional free text
};
using Figures = std::vector<Figure>;

using Summariser = void (*)(const Runs& runs, Figures& out);

// Adds a summariser; call at static initialisation. Returns true so it can initialise a constant.
bool register_summariser(int order, Summariser summariser);

// Runs every summariser in order and returns the figures they added.
Figures summarise(const Runs& runs);

// Prints the figures, one per line.
void print_figures(const Figures& figures);

// A measurement that needs a fresh process (peak memory, say): a benchmark file registers it by name at
// static initialisation, and its summariser starts `zorvane_bench --probe=<name>`, which main() hands to
// run_probe. A probe prints its figures and returns the exit status.
using Probe = int (*)();
bool register_probe(const char* name, Probe probe);

// Runs the probe registered as `name`; 2 when there is none.
int run_probe(const char* name);

// Median of the values (the mean of the two middle ones for an even count); NaN when empty.
double median(std::vector<double> values);

} // namespace bench
