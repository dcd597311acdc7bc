// SPDX-License-Identifier: MIT
#include "window/StreamListRules.h"

#include "core/ClockText.h"

#include <algorithm>
#include <tuple>

namespace {

using TSteadyClock = std::chrono::steady_clock;

// The window thread works on a list for at most this long before it lets other events in.
constexpr auto ListSlice = std::chrono::milliseconds(4);
constexpr std::size_t RowsBetweenClockReads = 1024;
// A name may be 16 KiB and go through the face's fold: bytes read the clock too.
constexpr std::size_t BytesBetweenClockReads = 64 * 1024;

} // namespace

std::string CountText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " stream" : " streams");
}

// The rows of a list (the new one, or the table's for a new filter) worked out in slices.
struct TStreamListRules::TListJob
{
    TListJob(bool incoming, TNameFilter filter, bool filtering, bool compare)
        : Incoming(incoming)
        , Filter(std::move(filter))
        , Filtering(filtering)
        , Compare(compare)
    { }

    bool Incoming; // a new list in FIncoming, to take the table's place
    TNameFilter Filter;
    bool Filtering;
    bool Compare; // a Refresh: mark what differs from the operator's sets
    std::size_t Next = 0;
    std::vector<std::uint32_t> Shown;
    std::vector<std::uint32_t> Marks;
    std::vector<std::string> Contradictions; // the log's line for each mark
    // The requests no Refresh had checked, first found: name, value asked for, confirmed.
    std::map<std::string, bool, std::less<>> ToCheck;
    std::vector<std::tuple<std::string, bool, bool>> Checks;
    // The selected stream and the one at the top, found again by name in a new list, by row
    // in the same one; the selected row keeps its distance from the top.
    std::optional<std::string> SelectedName;
    std::optional<std::string> TopName;
    std::optional<std::size_t> SelectedRow;
    std::optional<std::size_t> TopRow;
    std::size_t SelectedOffset = 0;
};

TStreamListRules::TStreamListRules(TRulesCore& core, TLogRules& log, TChecked checked)
    : FCore(core)
    , FView(core.View())
    , FLog(log)
    , FChecked(std::move(checked))
{ }

TStreamListRules::~TStreamListRules()
{
    DropListJob();
}

void TStreamListRules::BeginRefresh()
{
    FRefreshing = FTable.Count() > 0;
    ShowCount();
}

void TStreamListRules::ForgetSets()
{
    FSetByOperator.clear();
    FToConfirm.clear();
}

void TStreamListRules::ListArrived(std::optional<TStrings> copy, const TStrings& streams)
{
    if (!FRefreshing && FFilter.empty()) {
        DropListJob();
        FView.RowsChanging();
        try {
            if (copy)
                FTable.Adopt(std::move(*copy));
            else
                FTable.Assign(streams);
        } catch (...) {
            FTable.Clear();
            FShown.ShowAll();
            FView.RowsChanged();
            throw;
        }
        FShown.ShowAll();
        FShown.SetMarks({});
        FView.RowsChanged();
        FListTime = std::chrono::system_clock::now();
        ShowCount();
        return;
    }
    if (copy)
        FIncoming.Adopt(std::move(*copy));
    else
        FIncoming.Assign(streams);
    FListTime = std::chrono::system_clock::now();
    StartListJob(true);
}

std::optional<std::size_t> TStreamListRules::SelectedTableRow() const
{
    const std::optional<std::size_t> shown = FView.SelectedRow();
    if (!shown || *shown >= FShown.Count())
        return std::nullopt;
    return FShown.TableIndex(*shown);
}

void TStreamListRules::RememberSet(std::size_t tableRow, bool available)
{
    FSetByOperator.insert_or_assign(std::string(FTable.Name(tableRow)), available);
    FToConfirm.insert_or_assign(std::string(FTable.Name(tableRow)), available);
    FShown.Unmark(tableRow);
}

void TStreamListRules::FilterEdited(std::string foldedText)
{
    if (foldedText == FFilter)
        return;
    FFilter = std::move(foldedText);
    // A new list still being worked out is worked out again with the new text.
    StartListJob(FListJob && FListJob->Incoming);
}

void TStreamListRules::ShowCount()
{
    std::string text = std::to_string(FShown.Count()) + " of " + CountText(FTable.Count());
    if (FRefreshing && FListTime)
        text += ", as of " + ClockText(*FListTime, "%H:%M:%S", false);
    FView.ShowCount(text);
}

void TStreamListRules::StartListJob(bool incoming)
{
    auto job = std::make_unique<TListJob>(incoming,
        TNameFilter(FFilter, [this](std::string_view name) { return FView.FoldName(name); }),
        !FFilter.empty(), incoming && FRefreshing && !FSetByOperator.empty());
    // Where the operator is: the selected row and the top one.
    const std::optional<std::size_t> selected = FView.SelectedRow();
    const std::size_t top = FView.TopRow();
    if (selected && *selected < FShown.Count()) {
        job->SelectedOffset = *selected >= top ? *selected - top : 0;
        job->SelectedRow = FShown.TableIndex(*selected);
    }
    if (top < FShown.Count())
        job->TopRow = FShown.TableIndex(top);
    if (incoming) {
        // Only a Refresh keeps the place: after Connect the table started empty.
        if (FRefreshing && job->SelectedRow)
            job->SelectedName = std::string(FTable.Row(*job->SelectedRow).Name);
        if (FRefreshing && job->TopRow)
            job->TopName = std::string(FTable.Row(*job->TopRow).Name);
        job->SelectedRow.reset();
        job->TopRow.reset();
    }
    if (job->Compare)
        job->ToCheck = FToConfirm;
    FListJob = std::move(job);
    // A new list has taken the window thread already (its delivery): its first slice comes after
    // what waits meanwhile.
    if (incoming)
        PostNextSlice(++FListJobGeneration);
    else
        RunListJob(++FListJobGeneration);
}

void TStreamListRules::RunListJob(std::uint64_t generation)
{
    if (!FListJob || generation != FListJobGeneration)
        return;
    TListJob& job = *FListJob;
    const TStreamTable& source = job.Incoming ? FIncoming : FTable;
    const auto sliceEnd = TSteadyClock::now() + ListSlice;
    const std::size_t count = source.Count();
    const std::size_t first = job.Next;
    std::size_t bytes = 0;
    while (job.Next < count) {
        const std::size_t row = job.Next++;
        const std::string_view name = source.Name(row);
        bytes += name.size();
        if (job.Filtering && job.Filter.Matches(name))
            job.Shown.push_back(std::uint32_t(row));
        if (job.Compare && !job.ToCheck.empty()) {
            if (const auto check = job.ToCheck.find(name); check != job.ToCheck.end()) {
                job.Checks.emplace_back(
                    check->first, check->second, check->second == source.Row(row).Available);
                job.ToCheck.erase(check);
            }
        }
        if (job.Compare) {
            const auto set = FSetByOperator.find(name);
            if (set != FSetByOperator.end() && set->second != source.Row(row).Available) {
                const bool available = !set->second;
                job.Marks.push_back(std::uint32_t(row));
                job.Contradictions.push_back(std::string(name) + " availability is "
                    + std::string(TStreamTable::AvailableText(available))
                    + " after the refresh, not "
                    + std::string(TStreamTable::AvailableText(set->second)) + " as set");
            }
        }
        if (job.SelectedName && !job.SelectedRow && name == *job.SelectedName)
            job.SelectedRow = row;
        if (job.TopName && !job.TopRow && name == *job.TopName)
            job.TopRow = row;
        if (job.Next % RowsBetweenClockReads == 0 || bytes >= BytesBetweenClockReads) {
            bytes = 0;
            if (TSteadyClock::now() >= sliceEnd) {
                PostNextSlice(generation);
                return;
            }
        }
    }
    // The view's reset takes its own time: after a later slice that has used half of its own, the
    // rows change in a call of their own. A job done in its first slice shows its rows at once.
    if (first > 0 && job.Next > first && TSteadyClock::now() >= sliceEnd - ListSlice / 2) {
        PostNextSlice(generation);
        return;
    }
    FinishListJob();
}

void TStreamListRules::FinishListJob()
{
    std::unique_ptr<TListJob> job = std::move(FListJob);
    FView.RowsChanging();
    if (job->Incoming) {
        FTable = std::move(FIncoming);
        FIncoming.Clear();
        FShown.SetMarks(std::move(job->Marks));
        FRefreshing = false;
    }
    if (job->Filtering)
        FShown.Show(std::move(job->Shown));
    else
        FShown.ShowAll();
    FView.RowsChanged();

    std::optional<std::size_t> selected;
    if (job->SelectedRow)
        selected = FShown.ShownIndex(*job->SelectedRow);
    FView.SelectRow(selected);
    if (selected)
        FView.SetTopRow(*selected - std::min(job->SelectedOffset, *selected));
    else if (job->TopRow)
        if (const auto top = FShown.ShownIndex(*job->TopRow))
            FView.SetTopRow(*top);
    ShowCount();
    for (const std::string& line : job->Contradictions)
        FLog.AddInfo(line);
    for (const auto& [name, available, confirmed] : job->Checks) {
        FToConfirm.erase(name);
        FChecked(name, available, confirmed);
    }
}

void TStreamListRules::DropListJob() noexcept
{
    FListJob.reset();
    ++FListJobGeneration;
    FIncoming.Clear();
}

void TStreamListRules::ClearTable()
{
    DropListJob();
    FRefreshing = false;
    FListTime.reset();
    if (FTable.Count() != 0) {
        FView.RowsChanging();
        FTable.Clear();
        FShown.ShowAll();
        FShown.SetMarks({});
        FView.RowsChanged();
    }
    ShowCount();
}

void TStreamListRules::PostNextSlice(std::uint64_t generation)
{
    FCore.PostWhenIdleHere([this, generation] { FCore.Guard([&] { RunListJob(generation); }); });
}
