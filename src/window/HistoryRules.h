// SPDX-License-Identifier: MIT
#pragma once

#include "window/HistoryRows.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the History window's rules need of a face. Window thread only, except Post.
class THistoryView
{
public:
    // The rows (THistoryRules::Rows) have changed whole: the list shows them again, no
    // selection carried over. recordRead: they are the record's, just read; the columns may fit
    // them now.
    virtual void RowsChanged(bool recordRead) = 0;
    virtual void ShowCount(const std::string& text) = 0;
    virtual void EnableExport(bool enabled) = 0;
    // Empties the filter's edit (which then reports the edit).
    virtual void ClearFilter() = 0;
    // The focus to the filter's edit, its text selected.
    virtual void FocusFilter() = 0;
    virtual void CloseWindow() = 0;
    // Asks the operator where the export goes; none when they think better of it.
    virtual std::optional<std::filesystem::path> ChooseExportFile() = 0;
    // Writes bytes to file whole or not at all; throws the error box's text when it cannot.
    virtual void WriteExportFile(const std::filesystem::path& file, const std::string& bytes) = 0;
    virtual void ShowError(const std::string& message) = 0;
    // Runs call on the window thread later, from its event loop. Called from any thread; a
    // call that arrives after the window has gone is dropped.
    virtual void Post(std::function<void()> call) = 0;

protected:
    ~THistoryView() = default;
};

// The History window's rules: the change record read once, off the window thread, as the
// window opens ("Reading the record..." and no export until then); the filter and the count;
// Esc that empties a filter with text and otherwise closes; Ctrl+F; the export of the rows
// shown. Window thread only.
class THistoryRules final
{
public:
    // folder holds the record; fold folds a cell as the face shows it (TFoldName).
    THistoryRules(THistoryView& view, std::filesystem::path folder, TFoldName fold);
    // Waits for the read, which only ever reads local files of a few MiB.
    ~THistoryRules();
    THistoryRules(const THistoryRules&) = delete;
    THistoryRules& operator=(const THistoryRules&) = delete;

    const THistoryRows& Rows() const noexcept { return FRows; }

    // The filter's text has changed (folded as fold folds a cell).
    void FilterEdited(std::string foldedText);
    // Esc; inFilter: the filter's edit has the focus.
    void EscapePressed(bool inFilter);
    // Ctrl+F.
    void FindPressed();
    void ExportPressed();

private:
    void RecordRead(std::vector<TChangeEntry> entries, const std::string& failure);

    THistoryView& FView;
    TFoldName FFold;
    THistoryRows FRows { {} };
    std::string FFilter;
    bool FRecordRead = false;
    // What the reading thread's posted call finds: nothing once the rules have gone.
    std::shared_ptr<THistoryRules*> FAlive;
    std::unique_ptr<THistoryReader> FReader; // last: it ends first
};
