#pragma once

// Counts the heap blocks alive in this test program (operator new minus operator delete), so a
// test can see that repeating an operation leaves nothing behind.
long LiveHeapBlocks();
