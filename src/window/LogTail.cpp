// SPDX-License-Identifier: MIT
#include "window/LogTail.h"

// Counts lines up to a limit, then sets the count back to the kept tail and returns what to take
// from the pane's head.
std::optional<TLogTail::TDrop> TLogTail::Added()
{
    if (++FLines <= FKept + FDroppedAtOnce)
        return std::nullopt;
    const std::size_t drop = FLines - FKept;
    // Read before FDropped grows: the first drop finds no notice in the pane, while a later one
    // has the previous notice to remove as well.
    const std::size_t notice = FDropped > 0 ? 1 : 0;
    FDropped += drop;
    FLines = FKept;
    return TDrop { drop + notice,
        "(" + std::to_string(FDropped) + " earlier lines are not shown: the log keeps the last "
            + std::to_string(FKept) + ", History every change)" };
}
