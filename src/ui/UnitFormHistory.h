// SPDX-License-Identifier: MIT
#pragma once

#include "window/HistoryRules.h"

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class THistoryModel;

// The History window: every availability change this user's programs asked for, newest first,
// from the change record, with the stream table's filter and an export to CSV. Its behaviour is
// the History rules'; this class shows them.
class TFormHistory final : public QDialog, private THistoryView
{
    Q_OBJECT

public:
    // Asks where to save the export; an empty path saves nothing.
    using TChooseFile = std::function<QString(QWidget* parent)>;

    explicit TFormHistory(QWidget* parent,
        const std::filesystem::path& recordFolder = TChangeRecord::DefaultFolder());
    ~TFormHistory() override;

    void SetChooseFile(TChooseFile choose) { FChooseFile = std::move(choose); }

    QLineEdit* EditFilter;
    QLabel* LabelCount;
    QTableView* ListViewHistory;
    QPushButton* ButtonExport;
    QPushButton* ButtonClose;

    const THistoryRows& Rows() const noexcept { return FRules->Rows(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The view of the rules.
    void RowsChanged(bool recordRead) override;
    void ShowCount(const std::string& text) override;
    void EnableExport(bool enabled) override;
    void ClearFilter() override;
    void FocusFilter() override;
    void CloseWindow() override;
    std::optional<std::filesystem::path> ChooseExportFile() override;
    void WriteExportFile(const std::filesystem::path& file, const std::string& bytes) override;
    void ShowError(const std::string& message) override;
    void Post(std::function<void()> call) override;

    THistoryModel* FModel = nullptr;
    TChooseFile FChooseFile;
    std::unique_ptr<THistoryRules> FRules; // last: it ends first, before what it posts to
};
