// SPDX-License-Identifier: MIT
#include "core/MemoryTuning.h"

#include <cstddef>
#include <cstdlib>
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

TEST(MemoryTuningTest, LargeBlocksAreMappedEvenAfterALargeOneWasFreed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator replaces glibc's, whose settings are under test";
#elif !defined(__GLIBC__)
    GTEST_SKIP() << "the mapping threshold is glibc's";
#else
    MapLargeBlocks();
    constexpr std::size_t Size = 8 << 20;
    // glibc's own moving threshold would rise to the first large block's size when it is freed
    // and serve the second from the heap; the fixed one maps both.
    for (const char* block : { "first", "second, after the first was freed" }) {
        SCOPED_TRACE(block);
        const struct mallinfo2 before = mallinfo2();
        // Volatile, so that the compiler cannot drop an allocation nobody reads.
        void* volatile large = std::malloc(Size);
        ASSERT_NE(large, nullptr);
        const struct mallinfo2 during = mallinfo2();
        std::free(large);
        EXPECT_EQ(during.hblks, before.hblks + 1) << "the block is not a mapping of its own";
        EXPECT_GE(during.hblkhd - before.hblkhd, Size);
        EXPECT_EQ(mallinfo2().hblkhd, before.hblkhd) << "the freed block was not unmapped";
    }
#endif
}

} // namespace
