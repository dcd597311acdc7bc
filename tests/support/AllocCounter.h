// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Counts the heap blocks alive in this test program (operator new minus operator delete), so a
// test can see that repeating an operation leaves nothing behind.
long LiveHeapBlocks();

// Counts this test program's heap allocations of at least a given size, so a test can see
// whether repeating an operation copies a large block each time.
void CountAllocationsFrom(std::size_t size); // restarts the count at zero
long CountedAllocations();
