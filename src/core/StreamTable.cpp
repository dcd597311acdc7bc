// SPDX-License-Identifier: MIT
#include "core/StreamTable.h"

// Keeps the received records unsplit beside one flip flag per record, so whatever replaces the
// records replaces the flags too. Reading a row splits its record on demand and applies the flag;
// the views it returns point into the table's own bytes and die when the rows are replaced or
// cleared.
void TStreamTable::Assign(const TStrings& records)
{
    FRecords = records;
    FFlipped.assign(FRecords.Count(), false);
}

void TStreamTable::Adopt(TStrings&& records)
{
    // Allocated before the swap, so a throw here leaves the old rows intact.
    std::vector<bool> flipped(records.Count(), false);
    FRecords.Swap(records);
    FFlipped.swap(flipped);
}

void TStreamTable::Clear() noexcept
{
    // Gives the memory back too: a table emptied after a large list should not keep it.
    TStrings().Swap(FRecords);
    std::vector<bool>().swap(FFlipped);
}

TStreamRow TStreamTable::Row(std::size_t index) const noexcept
{
    const TStreamRecord record = SplitStreamRecord(FRecords[index]);
    // A set flag inverts the received value: "1" with a flip gives true != true, so false.
    return TStreamRow { record.Name, record.Viewers, record.IsAvailable() != FFlipped[index] };
}

std::string_view TStreamTable::Name(std::size_t index) const noexcept
{
    const std::string_view record = FRecords[index];
    return record.substr(0, record.find('\t'));
}

void TStreamTable::FlipAvailable(std::size_t index)
{
    FFlipped[index] = !FFlipped[index];
}

TAvailableState AvailableUpdate(const TStreamTable& table, std::optional<std::size_t> selected)
{
    TAvailableState state;
    if (!selected || *selected >= table.Count())
        return state;
    state.Enabled = true;
    state.Checked = table.Row(*selected).Available;
    return state;
}
