// Runs a command and writes its peak resident size, for tests that bound the memory of the program.
//
// Usage: peak_rss <out-file> <command> [args]...
// The command inherits the standard streams; when it ends, "<peak resident KiB>\n" goes to <out-file> and
// peak_rss exits with the command's status (128 + the signal when a signal ended it; 127 when it could
// not start).
//
// A child's peak as the kernel reports it (ru_maxrss) includes the memory of the process it was forked
// from: a test program that forks the command directly reports its own size. This program is small, so
// the figure it reports is the command's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_rss <out-file> <command> [args]...\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 127;
    if (std::FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
