// The heap trimmer the studio runs every few frames: freed room pinned under a live block goes back
// to the system, and only once more than the slack has built up again. And large blocks, which leave
// as soon as they are freed whatever was freed before them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/heap.h"

namespace {

constexpr size_t MIB = size_t{1} << 20;

[[maybe_unused]] size_t resident_bytes() { // unused where trimming is compiled out
    long total = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &total, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

TEST(HeapTrimmer, GivesBackFreedRoomPinnedUnderALiveBlock) {
#ifndef ZV_HEAP_TRIM
    GTEST_SKIP() << "trimming is for glibc's allocator outside AddressSanitizer";
#else
    heap::Trimmer trimmer(16 * MIB);
    trimmer.check(); // the first check trims and learns what cannot be given back

    // 96 MiB in blocks small enough for the heap (not mappings of their own), written so they are
    // resident, then one live block above them: freeing the rest cannot shrink the heap from its top.
    std::vector<void*> blocks;
    for (size_t i = 0; i < 96 * MIB / (64 << 10); ++i) {
        void* p = std::malloc(64 << 10);
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, 64 << 10);
        blocks.push_back(p);
    }
    void* pin = std::malloc(64 << 10);
    std::memset(pin, 1, 64 << 10);
    for (void* p : blocks) std::free(p);
    const size_t kept = resident_bytes();

    EXPECT_TRUE(trimmer.check());
    EXPECT_LT(resident_bytes() + 64 * MIB, kept) << "the freed room stayed resident";
    EXPECT_FALSE(trimmer.check()) << "nothing new to give back";
    std::free(pin);
#endif
}

TEST(HeapLargeBlocks, AFreedLargeBlockLeavesAtOnceAfterALargerOne) {
#ifndef ZV_HEAP_TRIM
    GTEST_SKIP() << "the threshold is for glibc's allocator outside AddressSanitizer";
#else
    heap::map_large_blocks(MIB);
    // Left to itself, glibc would now serve blocks up to 16 MiB from the heap, where a freed block's
    // room stays resident: a draw list freed after a larger one would stay until the next trim.
    void* larger = std::malloc(16 * MIB);
    ASSERT_NE(larger, nullptr);
    std::memset(larger, 1, 16 * MIB);
    std::free(larger);

    const size_t before = resident_bytes();
    void* block = std::malloc(8 * MIB);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 8 * MIB);
    EXPECT_GT(resident_bytes(), before + 6 * MIB);
    std::free(block);
    EXPECT_LT(resident_bytes(), before + 2 * MIB) << "the freed block stayed resident";
#endif
}
