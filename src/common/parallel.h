// Parallel loops for the meshers and samplers, on oneTBB's work-stealing pool.
//
// Every parallel producer in the studio follows one rule: work is cut into pieces whose output
// does not depend on which thread ran them or how the range was split (a grid row, a slab, a fixed
// chunk of points), and the pieces' outputs are assembled in piece order. Results are then the same
// bits for any number of threads, and one thread runs the plain serial loop.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

namespace par {

namespace detail {

// ZORVANE_THREADS when it is a positive number, else every hardware thread.
inline int threads_from_environment() {
    if (const char* text = std::getenv("ZORVANE_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n > 0) return static_cast<int>(std::min(n, 256L));
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

struct Pool {
    std::mutex lock;
    int threads = 0;
    // The global control lifts TBB's default cap (the core count), so a test can run 7 threads on
    // 2 cores; the arena keeps our loops to `threads` even if something else in the process uses TBB.
    std::unique_ptr<oneapi::tbb::global_control> control;
    std::unique_ptr<oneapi::tbb::task_arena> arena;

    void configure(int n) {
        arena.reset();
        control.reset();
        threads = n;
        if (n > 1) {
            control = std::make_unique<oneapi::tbb::global_control>(
                oneapi::tbb::global_control::max_allowed_parallelism, static_cast<size_t>(n));
            arena = std::make_unique<oneapi::tbb::task_arena>(n);
        }
    }
};

inline Pool& pool() {
    static Pool instance;
    static std::once_flag configured;
    std::call_once(configured, [] { instance.configure(threads_from_environment()); });
    return instance;
}

} // namespace detail

// The threads a parallel loop may use (1 = the serial path).
inline int max_threads() { return detail::pool().threads; }

// Sets the thread count for every later loop; 0 goes back to ZORVANE_THREADS or the hardware.
// For tests and benchmarks: call it while no parallel loop is running.
inline void set_max_threads(int n) {
    detail::Pool& p = detail::pool();
    std::lock_guard guard(p.lock);
    p.configure(n > 0 ? n : detail::threads_from_environment());
}

// Calls body(begin, end) on disjoint sub-ranges covering [0, count), each at least `grain` long
// unless the range is shorter; concurrently when more than one thread is allowed. The body must not
// depend on how the range is split: write each index's output to a place of its own.
template <class Body> void for_range(size_t count, size_t grain, const Body& body) {
    if (count == 0) return;
    grain = std::max<size_t>(grain, 1);
    detail::Pool& p = detail::pool();
    if (p.threads <= 1 || count <= grain) {
        body(size_t{0}, count);
        return;
    }
    p.arena->execute([&] {
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<size_t>(0, count, grain),
                                  [&](const oneapi::tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
    });
}

// Calls body(begin, end) for one contiguous part of [0, count) per thread, the parts carrying about
// equal shares of weight(i) (a non-negative estimate of index i's cost), concurrently when more than
// one thread is allowed. Part p runs on the same thread from call to call, so in a sweep whose loops
// hand data to each other index by index (rows sampled, then searched, then meshed), each row's data
// mostly stays in the cache of the core that made it; work stealing would scatter it. The parts
// depend on the thread count and the weights: as for for_range, the body must not depend on them.
template <class Weight, class Body> void for_parts(size_t count, const Weight& weight, const Body& body) {
    if (count == 0) return;
    detail::Pool& p = detail::pool();
    // At most 256 parts (the bounds live on the stack); more threads than that share them.
    constexpr size_t MAX_PARTS = 256;
    const size_t parts = std::min({count, static_cast<size_t>(p.threads), MAX_PARTS});
    if (parts <= 1) {
        body(size_t{0}, count);
        return;
    }
    double total = 0;
    for (size_t i = 0; i < count; ++i) total += static_cast<double>(weight(i));
    // Without any weight, every index counts the same.
    const bool even = !(total > 0);
    if (even) total = static_cast<double>(count);
    auto weight_of = [&](size_t i) { return even ? 1.0 : static_cast<double>(weight(i)); };
    // Part q ends at the first index whose running weight reaches q / parts of the total (and leaves
    // at least one index for each later part).
    std::array<size_t, MAX_PARTS + 1> bound{};
    bound[parts] = count;
    double running = 0;
    size_t i = 0;
    for (size_t q = 1; q < parts; ++q) {
        const double target = total * static_cast<double>(q) / static_cast<double>(parts);
        while (i < count - (parts - q) && (running < target || i <= bound[q - 1])) running += weight_of(i++);
        bound[q] = i;
    }
    p.arena->execute([&] {
        oneapi::tbb::parallel_for(
            oneapi::tbb::blocked_range<size_t>(0, parts, 1),
            [&](const oneapi::tbb::blocked_range<size_t>& r) {
                for (size_t q = r.begin(); q < r.end(); ++q) body(bound[q], bound[q + 1]);
            },
            oneapi::tbb::static_partitioner());
    });
}

// Scoped thread count for tests and benchmarks; restores the previous count on exit.
class ThreadLimit {
public:
    explicit ThreadLimit(int n) : previous_(max_threads()) { set_max_threads(n); }
    ~ThreadLimit() { set_max_threads(previous_); }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    int previous_;
};

// Calls body(start, count) for the chunks of `chunk` points that cover [0, total), in parallel; each chunk is
// one call, so a body may keep fixed-size scratch on its stack.
template <class Body> void for_chunks(size_t total, size_t chunk, const Body& body) {
    for_range((total + chunk - 1) / chunk, 1, [&](size_t first, size_t last) {
        for (size_t c = first; c < last; ++c) body(c * chunk, std::min(chunk, total - c * chunk));
    });
}

} // namespace par
