// SPDX-License-Identifier: MIT
#pragma once

#include "core/StreamRecord.h"
#include "core/TStrings.h"
#include "core/UnitAdminThread.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One row as shown: the name and viewers exactly as received, and whether it reads "Yes".
struct TStreamRow
{
    std::string_view Name;
    std::string_view Viewers;
    bool Available = false;
};

// The rows of the stream table on plain data, in the order received. A delivery is copied
// whole and split only when a row is read, so a list of a million streams costs two block
// copies; the operator's flips are kept apart from the received records.
class TStreamTable final
{
public:
    // Replaces every row with a copy of records; nothing of records is kept.
    void Assign(const TStrings& records);
    // Replaces every row with records, taken over without a copy.
    void Adopt(TStrings&& records);
    void Clear() noexcept;

    std::size_t Count() const noexcept { return FRecords.Count(); }
    TStreamRow Row(std::size_t index) const noexcept;
    // The row's name alone, without splitting the rest of its record.
    std::string_view Name(std::size_t index) const noexcept;
    // "Yes" becomes "No" and "No" becomes "Yes".
    void FlipAvailable(std::size_t index);

    static std::string_view AvailableText(bool available) noexcept
    {
        return available ? std::string_view("Yes") : std::string_view("No");
    }

private:
    TStrings FRecords;
    std::vector<bool> FFlipped;
};

struct TAvailableState
{
    bool Enabled = false;
    bool Checked = false;
};

// The "Available" action's rule: enabled while a row is selected, checked when it shows "Yes".
TAvailableState AvailableUpdate(const TStreamTable& table, std::optional<std::size_t> selected);

// Records an availability request for the selected row in the admin thread's request fields
// (RaiseToggleRequest keeps their order) and flips the row's cell. Does nothing without a
// thread, while a request is pending, or without a selection. Returns whether it did.
template <class TRequestFields>
bool AvailableExecute(
    TStreamTable& table, std::optional<std::size_t> selected, TRequestFields* thread)
{
    if (thread == nullptr || !selected || *selected >= table.Count())
        return false;
    const TStreamRow row = table.Row(*selected);
    if (!RaiseToggleRequest(*thread, std::string(row.Name), !row.Available))
        return false;
    table.FlipAvailable(*selected);
    return true;
}
