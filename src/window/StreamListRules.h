// SPDX-License-Identifier: MIT
#pragma once

#include "core/StreamTable.h"
#include "core/TStrings.h"
#include "window/LogRules.h"
#include "window/RulesCore.h"
#include "window/ShownStreams.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// "1 stream", "3 streams".
std::string CountText(std::size_t count);

// The stream table and the rows of it shown: a new list taken in at once, or, under a filter
// or at a Refresh, worked out in slices of the window thread's time and then shown at once,
// with the operator's place (selected row, top row) kept; the filter's text; the count; and the
// values the operator asked for since Connect, which a Refresh compares the new list with
// (marking and logging what differs, and telling checked what it confirmed or not).
class TStreamListRules final
{
public:
    // A request no Refresh had checked, found in a Refresh's list: its value asked for, and
    // whether the list confirms it.
    using TChecked = std::function<void(const std::string& name, bool available, bool confirmed)>;

    TStreamListRules(TRulesCore& core, TLogRules& log, TChecked checked);
    ~TStreamListRules();
    TStreamListRules(const TStreamListRules&) = delete;
    TStreamListRules& operator=(const TStreamListRules&) = delete;

    const TStreamTable& Table() const noexcept { return FTable; }
    TStreamTable& Table() noexcept { return FTable; }
    const TShownStreams& Shown() const noexcept { return FShown; }
    TShownStreams& Shown() noexcept { return FShown; }
    // The selected row's place in the table.
    std::optional<std::size_t> SelectedTableRow() const;

    // A list from the server (copy: the admin thread's copy of it made for the table, if any).
    void ListArrived(std::optional<TStrings> copy, const TStrings& streams);
    // The operator has changed the filter's text (folded as the face folds a name).
    void FilterEdited(std::string foldedText);
    // A list is being worked out.
    bool Working() const noexcept { return FListJob != nullptr; }

    // A Refresh has begun: the rows stay, marked with their time, until its list comes.
    void BeginRefresh();
    bool Refreshing() const noexcept { return FRefreshing; }
    // The operator asked for a row's value: a Refresh compares with it.
    void RememberSet(std::size_t tableRow, bool available);
    // A Connect: nothing asked for yet.
    void ForgetSets();

    void ShowCount();
    // The conversation has ended: no rows, no list on its way.
    void ClearTable();
    void DropListJob() noexcept;

private:
    struct TListJob;
    void StartListJob(bool incoming);
    void RunListJob(std::uint64_t generation);
    void FinishListJob();
    // The list job's next slice, after whatever the window has waiting.
    void PostNextSlice(std::uint64_t generation);

    TRulesCore& FCore;
    TFormMainView& FView;
    TLogRules& FLog;
    TChecked FChecked;
    TStreamTable FTable;
    TShownStreams FShown { FTable };
    std::string FFilter;
    // The time the rows shown were received.
    std::optional<std::chrono::system_clock::time_point> FListTime;
    bool FRefreshing = false;
    // The value the operator last asked for, by stream name, since Connect; and those no
    // Refresh has checked yet.
    std::map<std::string, bool, std::less<>> FSetByOperator;
    std::map<std::string, bool, std::less<>> FToConfirm;
    // A new list waiting for its rows to be worked out, and the work.
    TStreamTable FIncoming;
    std::unique_ptr<TListJob> FListJob;
    std::uint64_t FListJobGeneration = 0;
};
