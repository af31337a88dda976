// Entry point of the benchmark program: runs the registered Google Benchmark cases with the console
// reporter, keeps every run, then prints the summary figures (summary.h).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "summary.h"

namespace {

// The console output as usual, plus a copy of every run for the summarisers.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    explicit CollectingReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.error_occurred || run.iterations == 0) continue;
            bench::RunResult result;
            result.name = run.benchmark_name();
            const double per_iteration = 1e9 / static_cast<double>(run.iterations);
            result.cpu_ns = run.cpu_accumulated_time * per_iteration;
            result.real_ns = run.real_accumulated_time * per_iteration;
            for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
            runs_.push_back(std::move(result));
        }
        ConsoleReporter::ReportRuns(reports);
    }

    const bench::Runs& runs() const { return runs_; }

private:
    bench::Runs runs_;
};

} // namespace

int main(int argc, char** argv) {
    // Every measurement is single-threaded. muparser's bulk mode uses OpenMP, and libgomp reads
    // OMP_NUM_THREADS when it is loaded, before main: so set it and start the program again.
    const char* threads = std::getenv("OMP_NUM_THREADS");
    if (threads == nullptr || std::strcmp(threads, "1") != 0) {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
        // Only reached if the restart failed: muparser's bulk figures may then use several threads.
    }

    // A fresh copy of the program measuring one thing alone (peak memory, say) for a summariser.
    if (argc == 2 && std::strncmp(argv[1], "--probe=", 8) == 0) return bench::run_probe(argv[1] + 8);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colours only on a terminal: the output is often kept in a file.
    CollectingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::print_figures(bench::summarise(reporter.runs()));
    return 0;
}
