// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The log pane keeps a bounded tail of the lines shown: once it holds more than kept plus
// droppedAtOnce, the oldest go, droppedAtOnce and more at a time so the pane drops its head
// once in a while rather than at every line, and a notice first in the pane says how many
// went.
class TLogTail final
{
public:
    TLogTail(std::size_t kept, std::size_t droppedAtOnce)
        : FKept(kept)
        , FDroppedAtOnce(droppedAtOnce)
    { }

    struct TDrop
    {
        std::size_t Lines; // from the head of the pane, the last notice included
        std::string Notice; // what goes first in their place
    };
    // A line has been shown: what to drop, if anything.
    std::optional<TDrop> Added();

private:
    std::size_t FKept;
    std::size_t FDroppedAtOnce;
    std::size_t FLines = 0; // shown and still in the pane, the notice not counted
    std::size_t FDropped = 0;
};
