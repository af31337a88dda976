// `zorvane --export`: the start-up document exported from the command line (see studio_export.h).
//
// Signals: SIGINT, SIGTERM and SIGHUP are blocked before any thread starts (threads inherit the mask) and
// taken by a watcher thread with sigtimedwait, so no code runs in a signal handler. The first signal
// cancels the export through its token, and the export unwinds as a cancelled one does: ffmpeg is stopped,
// temporaries and half-written frame folders are removed. Should it not have ended within a few seconds,
// or should a second signal come, the watcher kills the encoders, removes the registered temporaries and
// exits. Either way the process then ends by the signal it got, as a shell expects of an interrupted
// program.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "app/cli.h"
#include "app/edits.h"
#include "app/session.h"
#include "app/studio_export.h"
#include "export/files.h"
#include "expr/text.h"
#include "fileio/printable_path.h"

namespace app {

namespace {

// How long a cancelled export may take to unwind before the watcher gives up waiting for it.
constexpr auto UNWIND_LIMIT = std::chrono::seconds(5);

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// Ends the process by `sig` with its default action (the exit status a shell reports as 128 + sig).
[[noreturn]] void die_by(int sig) {
    std::fflush(nullptr);
    ::signal(sig, SIG_DFL);
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

class SignalWatcher {
public:
    explicit SignalWatcher(cancel::Token& token) : token_(token) {
        const sigset_t set = stop_signals();
        pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
        thread_ = std::thread([this] { watch(); });
    }
    ~SignalWatcher() {
        done_ = true;
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The signal that stopped the export, or 0.
    int signal() const { return signal_; }

private:
    void watch() {
        const sigset_t set = stop_signals();
        std::chrono::steady_clock::time_point deadline{};
        while (!done_) {
            const timespec tick{0, 50'000'000};
            const int sig = sigtimedwait(&set, nullptr, &tick);
            if (sig > 0) {
                if (signal_ != 0) abandon(signal_); // asked twice: no more waiting
                signal_ = sig;
                token_.request();
                deadline = std::chrono::steady_clock::now() + UNWIND_LIMIT;
            } else if (signal_ != 0 && std::chrono::steady_clock::now() > deadline) {
                abandon(signal_);
            }
        }
    }

    [[noreturn]] static void abandon(int sig) {
        exporter::abandon_all();
        die_by(sig);
    }

    cancel::Token& token_;
    sigset_t old_mask_{};
    std::atomic<bool> done_{false};
    std::atomic<int> signal_{0};
    std::thread thread_;
};

} // namespace

int run_command_line_export(const StartupOptions& startup) {
    cancel::Token token;
    SignalWatcher watcher(token); // before any thread of the export starts
    // A document named on the command line is read and checked first.
    StartupOptions options = startup;
    if (std::optional<std::string> error = load_startup_document(options)) {
        std::fprintf(stderr, "%s\n", expr::sanitize_utf8(*error).c_str());
        return 1;
    }
    ExportRequest r = options.export_request;
    r.path = *options.export_path;
    if (options.scale) r.scale = *options.scale;
    const std::string shown_path = expr::sanitize_utf8(fileio::printable_path(r.path));

    StartupOptions start = options;
    start.screenshot_exit_path.reset();
    ExportOutcome outcome;
    try {
        const Studio source(start);
        // A mesh grid the scene cannot have is a wrong argument, refused before anything is written.
        const auto kind = export_kind_for(r.path);
        if (std::holds_alternative<ExportKind>(kind) && std::get<ExportKind>(kind) == ExportKind::Mesh) {
            if (auto refusal = mesh_resolution_refusal(document_of(source), r.resolution)) {
                std::fprintf(stderr, "error: --resolution %s\n", refusal->c_str());
                return 2;
            }
        }
        const bool terminal = isatty(STDERR_FILENO) != 0;
        int shown = -1;
        auto progress = [&](int done, int total) {
            if (terminal && total > 1 && done != shown) {
                std::fprintf(stderr, "\rExporting frame %d of %d", done, total);
                shown = done;
            }
            return true;
        };
        outcome = run_export(document_of(source), r, progress, &token);
        if (terminal && shown >= 0) std::fprintf(stderr, "\n");
    } catch (const std::bad_alloc&) {
        outcome.error = "out of memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    for (const std::string& warning : outcome.warnings)
        std::fprintf(stderr, "Warning: %s\n", expr::sanitize_utf8(warning).c_str());
    if (const int sig = watcher.signal()) {
        std::fprintf(stderr, "Error: %s: stopped by %s; nothing was written\n", shown_path.c_str(),
                     sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        die_by(sig);
    }
    if (outcome.error) {
        std::fprintf(stderr, "Error: %s: %s\n", shown_path.c_str(), expr::sanitize_utf8(*outcome.error).c_str());
        return 1;
    }
    std::printf("Exported %s (%s)\n", shown_path.c_str(), outcome.summary.c_str());
    return 0;
}

} // namespace app
