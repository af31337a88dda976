// Export figures of files people open elsewhere, measured once each by the summariser: the gyroid's PDF
// and SVG at the default 1600 x 1000 (size, and the PDF's time, best of three), and the peak memory of a
// 20-second GIF at 800 x 500 and 30 frames per second, exported by the real program (its own process and
// ffmpeg's together, read from /proc while it runs, so earlier benchmarks' memory does not count).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/edits.h"
#include "app/studio_export.h"
#include "summary.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

doc::Document model(const char* id) {
    app::StartupOptions options;
    options.preset_id = id;
    return app::document_of(app::Studio(options));
}

// `key` (VmRSS, VmHWM) of `pid` and of every process below it: their sum, and the largest alone.
std::pair<long, long> tree_kb(pid_t pid, const char* key) {
    long own = 0;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) own = std::atol(line.c_str() + std::strlen(key));
    long sum = own, largest = own;
    std::ifstream children(fmt::format("/proc/{}/task/{}/children", pid, pid));
    for (pid_t child; children >> child;) {
        const auto [child_sum, child_largest] = tree_kb(child, key);
        sum += child_sum;
        largest = std::max(largest, child_largest);
    }
    return {sum, largest};
}

// Runs the program with `args`; the peak of its and its children's resident memory taken together
// (sampled every 5 ms), and the largest peak of one process (its VmHWM, also sampled). The kernel's
// ru_maxrss is no use here: a child started by posix_spawn shares this process's memory until it runs
// the program, and that high-water mark stays with it. Negative on failure.
std::pair<double, double> peak_memory_mb(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(ZV_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, ZV_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {-1, -1};
    long together = 0, alone = 0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return {-1, -1};
        together = std::max(together, tree_kb(pid, "VmRSS:").first);
        alone = std::max(alone, tree_kb(pid, "VmHWM:").second);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
    return {static_cast<double>(std::max(together, alone)) / 1024.0, static_cast<double>(alone) / 1024.0};
}

void summarise_export_figures(const bench::Runs&, bench::Figures& out) {
    char pattern[] = "/tmp/zorvane-bench-figures-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const fs::path dir = pattern;
    const doc::Document gyroid = model("gyroid");
    for (const char* ext : {"pdf", "svg"}) {
        app::ExportRequest r;
        r.path = (dir / fmt::format("gyroid.{}", ext)).string();
        double best_ms = 1e300;
        for (int k = 0; k < 3; ++k) {
            const Clock::time_point start = Clock::now();
            if (app::run_export(gyroid, r).error) return;
            best_ms = std::min(best_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::error_code ec;
        const double mb = double(fs::file_size(r.path, ec)) / (1024.0 * 1024.0);
        out.push_back({fmt::format("export_{}_gyroid_mb", ext), mb, "mb", "1600x1000, the surface as an image"});
        if (ext == std::string("pdf")) out.push_back({"export_pdf_gyroid_ms", best_ms, "ms", "1600x1000, best of 3"});
    }
    if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
        const auto [sum, largest] = peak_memory_mb({"-p", "wave-packet", "--export", (dir / "wave.gif").string(),
                                                    "--size", "800x500", "--fps", "30", "--duration", "20"});
        if (sum > 0)
            out.push_back({"export_gif_20s_peak_rss_mb", sum, "mb",
                           fmt::format("wave-packet 800x500, 600 frames; program and ffmpeg together (largest "
                                       "process alone {:.0f} MB)",
                                       largest)});
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

const bool summary_registered = bench::register_summariser(41, summarise_export_figures);

} // namespace
