// Giving freed heap memory back to the system.
//
// glibc's allocator keeps what the program frees for later reuse. A heap (one per thread that
// allocates: the oneTBB workers get arenas of their own) shrinks only from its top, and large blocks
// stop going to their own mappings once a freed one has raised the allocator's mmap threshold, so after
// a big scene is replaced by a smaller one its room stays resident, scattered between live blocks,
// until a scene of the same shape reuses it. A long session then climbs from one high-water mark to the
// next. malloc_trim hands the free whole pages of every arena back (they stay mapped and fault in again
// as zero pages when reused).
#pragma once

#include <cstddef>
#include <cstdio>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <unistd.h>
#define ZV_HEAP_TRIM 1
#endif

namespace heap {

// glibc gives a block of at least M_MMAP_THRESHOLD bytes a mapping of its own, which free() hands back
// to the system at once. By default that threshold follows the largest such block freed so far (up to
// 32 MiB): once a big draw list or mesh has been freed, buffers up to its size come from the heap and
// their room stays resident after they are freed, until a trim. A fixed threshold turns that off, so
// every block of at least `bytes` leaves as soon as it is freed. Process-wide; call before the large
// allocations it is meant for.
inline void map_large_blocks(size_t bytes) {
#ifdef ZV_HEAP_TRIM
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

namespace detail {

// Bytes resident (pages in memory) and bytes the program holds on the heap.
inline bool usage(size_t& resident, size_t& live) {
#ifdef ZV_HEAP_TRIM
    long pages_total = 0, pages_resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return false;
    const bool read = std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) == 2;
    std::fclose(f);
    if (!read) return false;
    resident = static_cast<size_t>(pages_resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const struct mallinfo2 m = mallinfo2();
    live = m.uordblks + m.hblkhd;
    return true;
#else
    (void)resident;
    (void)live;
    return false;
#endif
}

} // namespace detail

// Resident memory beyond the live heap: code, stacks, driver mappings and what the allocator keeps.
// Tracks the part that trimming cannot give back, so a trim happens only when the kept free memory
// has grown by `slack` bytes since the last one, not on every call while the driver's share is large.
class Trimmer {
public:
    explicit Trimmer(size_t slack) : slack_(slack) {}

    // Trims when the resident size has run more than `slack` past the live heap plus the overhead left
    // after the last trim. True when it trimmed. Reads /proc and walks the allocator's free lists: call
    // it every so many frames, not for every allocation.
    bool check() {
        size_t resident = 0, live = 0;
        if (!detail::usage(resident, live)) return false;
        const size_t overhead = resident > live ? resident - live : 0;
        if (settled_ != NONE && overhead <= settled_ + slack_) return false;
#ifdef ZV_HEAP_TRIM
        malloc_trim(0);
#endif
        if (detail::usage(resident, live)) settled_ = resident > live ? resident - live : 0;
        return true;
    }

private:
    static constexpr size_t NONE = ~size_t{0};
    size_t slack_;
    size_t settled_ = NONE;
};

} // namespace heap
