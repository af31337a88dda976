// `zorvane --export` as a user runs it: what it prints, its exit status, and what it leaves in the folder
// when memory runs out or a signal stops it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "export/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program started in `work` (without a display), its output kept in files of `logs`.
class ProgramRun {
public:
    ProgramRun(const std::vector<std::string>& args, const std::string& work, const std::string& logs, rlim_t memory = 0)
        : out_(logs + "/out"), err_(logs + "/err") {
        pid_ = fork();
        if (pid_ != 0) return;
        const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(work.c_str()) != 0) _exit(126);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (memory) {
            const rlimit limit{memory, memory};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(ZV_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZV_PROGRAM, argv.data());
        _exit(127);
    }
    // The wait status.
    int wait() {
        int status = -1;
        waitpid(pid_, &status, 0);
        return status;
    }
    pid_t pid() const { return pid_; }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    std::string out_, err_;
};

bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

} // namespace

TEST(ExportProgram, ErrorsNameThePathAndSuccessIsOneLine) {
    ScratchDir work, logs;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } const CASES[] = {
        {{"-m", "2d", "--export", "out/a.png"}, 1, "", "Error: out/a.png: No such file or directory\n"},
        {{"-m", "2d", "--export", "a.pdf"}, 0, "Exported a.pdf (1600x1000 px, page 1200x750 pt)\n", ""},
        {{"-m", "2d", "--export", "a.png", "--size", "800x500"}, 0, "Exported a.png (800x500 px)\n", ""},
        {{"-m", "2d", "--export", "a.bmp"}, 1, "",
         "Error: a.bmp: unknown file type '.bmp' (use .svg, .pdf, .png, .stl, .obj, .ply, .csv, .gif, .mp4, .webm, "
         ".zorv, or a folder ending in /)\n"},
        // Each row with an error is named; with nothing left the export fails.
        {{"broken.zorv", "--export", "b.csv"}, 1, "",
         "Warning: skipped 2D row 1 \"y = sin(x\": expected ')' after 'sin' arguments\n"
         "Error: b.csv: nothing is left to export: every visible row has an error\n"},
    };
    std::ofstream(work / "broken.zorv") << R"({"format": "zorvane-document", "version": 1, "mode": "2d",
        "plane2d": {"equations": [{"text": "y = sin(x", "color": "#38bdf8"}]}})";
    for (const Case& c : CASES) {
        ProgramRun run(c.args, work.path().string(), logs.path().string());
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.args[2];
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args[2];
        EXPECT_EQ(run.out(), c.out);
        EXPECT_EQ(run.err(), c.err);
    }
    EXPECT_EQ(work.names(), (std::vector<std::string>{"a.pdf", "a.png", "broken.zorv"})) << "nothing else was written";
}

TEST(ExportProgram, RunningOutOfMemoryIsAnErrorThatLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
    // 8000 x 8000 is within the pixel limit, but a frame (256 MB, twice while it is converted) does not fit
    // in 500 MB of address space: the allocation fails inside the export.
    ScratchDir work, logs;
    ProgramRun run({"-m", "2d", "--export", "t.gif", "--size", "8000x8000", "--fps", "1", "--duration", "1"}, work.path(),
            logs.path(), 500u << 20);
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << run.err();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.err(), "Error: t.gif: out of memory (try a smaller size or resolution)\n");
    EXPECT_TRUE(work.names().empty());
#endif
}

TEST(ExportProgram, ASignalStopsTheExportAndRemovesWhatItWrote) {
    struct Case {
        const char* path;
        int signal;
        bool needs_ffmpeg;
    } const CASES[] = {{"long.mp4", SIGTERM, true}, {"frames/", SIGINT, false}, {"long.gif", SIGHUP, true}};
    for (const Case& c : CASES) {
        if (c.needs_ffmpeg && !have_ffmpeg()) continue;
        ScratchDir work, logs;
        ProgramRun run({"-p", "gyroid", "--export", c.path, "--size", "320x200", "--duration", "120"}, work.path(),
                logs.path());
        // Waits until the export has written something of its own.
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const std::string& name : work.names()) started |= name.find(".tmp-") != std::string::npos;
        }
        ASSERT_TRUE(started) << c.path << ": " << run.err();
        kill(run.pid(), c.signal);
        const int status = run.wait();
        // Ended by the signal it got, as a shell expects, after taking back every temporary.
        ASSERT_TRUE(WIFSIGNALED(status)) << c.path << " exited " << WEXITSTATUS(status) << ": " << run.err();
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.path;
        EXPECT_TRUE(work.names().empty()) << c.path << " left " << work.names().front();
        EXPECT_NE(run.err().find("Error: " + std::string(c.path) + ": stopped by SIG"), std::string::npos) << run.err();
    }
}
