// Runs the real program (ZV_PROGRAM) as a child without any display: its exit status, what it printed,
// its peak resident size, and a deadline after which it is killed, so a hang fails a test instead of
// stopping the run. The program is started by tools/peak_rss (ZV_PEAK_RSS): a child forked from this
// test process would count the test's own memory into its peak.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int status = -1; // the exit status; -1 when killed or not started
    bool timed_out = false;
    long peak_rss_kib = 0; // the program's largest resident set
    std::string out, err;
};

inline ProgramRun run_program(const std::vector<std::string>& args,
                              std::chrono::seconds deadline = std::chrono::seconds(60)) {
    ProgramRun run;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) return run;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]), close(out_pipe[1]);
        return run;
    }
    char rss_file[] = "/tmp/zorvane-peak-rss-XXXXXX";
    const int rss_fd = mkstemp(rss_file);
    if (rss_fd >= 0) close(rss_fd);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // a group of its own, so the deadline ends the program too
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]), close(out_pipe[1]), close(err_pipe[0]), close(err_pipe[1]);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv{const_cast<char*>(ZV_PEAK_RSS), rss_file, const_cast<char*>(ZV_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZV_PEAK_RSS, argv.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid); // as the child does, whichever runs first
    close(out_pipe[1]);
    close(err_pipe[1]);
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open_pipes = 2;
    while (pid > 0 && open_pipes > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !run.timed_out)
        run.status = WEXITSTATUS(status);
    std::ifstream(rss_file) >> run.peak_rss_kib;
    unlink(rss_file);
    return run;
}

} // namespace testing_support
