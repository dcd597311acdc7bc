// SPDX-License-Identifier: MIT
#include "window/HistoryRules.h"

#include "window/ErrorText.h"
#include "window/FormMainDesign.h"

THistoryRules::THistoryRules(THistoryView& view, std::filesystem::path folder, TFoldName fold)
    : FView(view)
    , FFold(std::move(fold))
    , FAlive(std::make_shared<THistoryRules*>(this))
{
    FView.RowsChanged(false);
    FView.ShowCount(FormMainDesign::HistoryReading);
    FView.EnableExport(false);
    FReader = std::make_unique<THistoryReader>(std::move(folder),
        [this, alive = std::weak_ptr<THistoryRules*>(FAlive)](
            std::vector<TChangeEntry> entries, std::string failure) {
            FView.Post([this, alive, entries = std::move(entries),
                           failure = std::move(failure)]() mutable {
                if (alive.lock())
                    RecordRead(std::move(entries), failure);
            });
        });
}

THistoryRules::~THistoryRules()
{
    FAlive.reset();
    FReader.reset();
}

void THistoryRules::RecordRead(std::vector<TChangeEntry> entries, const std::string& failure)
{
    if (!failure.empty()) {
        FView.ShowCount("");
        FView.ShowError(failure);
        return;
    }
    FRows = THistoryRows(std::move(entries));
    FRows.Filter(FFilter, FFold);
    FRecordRead = true;
    FView.RowsChanged(true);
    FView.ShowCount(FRows.CountText());
    FView.EnableExport(true);
}

void THistoryRules::FilterEdited(std::string foldedText)
{
    FFilter = std::move(foldedText);
    FRows.Filter(FFilter, FFold);
    FView.RowsChanged(false);
    // Until the record is read, the count says it is being read.
    if (FRecordRead)
        FView.ShowCount(FRows.CountText());
}

void THistoryRules::EscapePressed(bool inFilter)
{
    // As in the operator's window, Esc empties a filter with text; then it closes.
    if (inFilter && !FFilter.empty())
        FView.ClearFilter();
    else
        FView.CloseWindow();
}

void THistoryRules::FindPressed()
{
    FView.FocusFilter();
}

void THistoryRules::ExportPressed()
{
    if (!FRecordRead)
        return;
    const std::optional<std::filesystem::path> file = FView.ChooseExportFile();
    if (!file)
        return;
    try {
        FView.WriteExportFile(*file, FRows.Csv());
    } catch (...) {
        FView.ShowError(CurrentErrorMessage());
    }
}
