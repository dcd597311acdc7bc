#pragma once

#include <cstddef>

// Counts this test program's heap allocations of at least a given size, so a test can see
// whether repeating an operation copies a large block each time.
void CountAllocationsFrom(std::size_t size); // restarts the count at zero
long CountedAllocations();
