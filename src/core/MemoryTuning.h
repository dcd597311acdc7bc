// SPDX-License-Identifier: MIT
#pragma once

// Large blocks (a list of a million stream records, its table's copy, the view's rows) come
// straight from the system and go straight back to it. glibc would otherwise raise its mapping
// threshold after the first large block is freed and serve later ones from the heap, where
// growing a block copies it whole (a burst of fresh pages on the window thread) and a freed one
// keeps its pages. Call once, at program start, before any thread exists.
void MapLargeBlocks() noexcept;
