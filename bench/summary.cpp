// The summariser registry and the figure printer.
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace bench {

namespace {

std::vector<std::pair<int, Summariser>>& registry() {
    // A function-local table: registrations run during static initialisation of other files.
    static std::vector<std::pair<int, Summariser>> table;
    return table;
}

// Built on first call, like registry(), so a register_probe call from another file's static
// initialiser finds the table constructed.
std::vector<std::pair<const char*, Probe>>& probes() {
    static std::vector<std::pair<const char*, Probe>> table;
    return table;
}

} // namespace

bool register_probe(const char* name, Probe probe) {
    probes().emplace_back(name, probe);
    return true;
}

// A linear search by strcmp; if a name was registered twice, the first registration is run.
int run_probe(const char* name) {
    for (const auto& [probe_name, probe] : probes())
        if (std::strcmp(probe_name, name) == 0) return probe();
    return 2;
}

bool register_summariser(int order, Summariser summariser) {
    registry().emplace_back(order, summariser);
    return true;
}

// Sorts a copy, so the registry keeps its registration order and summarise can run again.
// stable_sort keeps equal orders in registration order, which across files follows static
// initialisation order and is unspecified.
Figures summarise(const Runs& runs) {
    auto steps = registry();
    std::stable_sort(steps.begin(), steps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Figures figures;
    for (const auto& step : steps) step.second(runs, figures);
    return figures;
}

void print_figures(const Figures& figures) {
    for (const Figure& f : figures) {
        if (f.detail.empty())
            std::printf("%s %.4g %s\n", f.name.c_str(), f.value, f.unit.c_str());
        else
            std::printf("%s %.4g %s %s\n", f.name.c_str(), f.value, f.unit.c_str(), f.detail.c_str());
    }
    // Flushes so every figure line is written before returning, even when stdout is a fully
    // buffered file or pipe.
    std::fflush(stdout);
}

// Takes the values by copy because nth_element reorders them. For {4, 1, 3, 2}, mid is 2 and upper
// is 3; every element before mid is at most upper, so the largest of them, 2, is the lower middle,
// and the result is 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return 0.5 * (lower + upper);
}

} // namespace bench
