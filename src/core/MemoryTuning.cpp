// SPDX-License-Identifier: MIT
#include "core/MemoryTuning.h"

// Any C library header tells which C library this is; without one first, __GLIBC__ below is
// never defined and the setting silently compiles to nothing.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void MapLargeBlocks() noexcept
{
#if defined(__GLIBC__)
    // Fixed at 1 MiB: a delivery's few large blocks each cost a map and an unmap, nothing else
    // does, and setting it turns glibc's moving threshold off.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
