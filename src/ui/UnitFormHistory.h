// SPDX-License-Identifier: MIT
#pragma once

#include "window/HistoryRows.h"

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class THistoryModel;

// The History window: every availability change this user's programs asked for, newest first,
// from the change record, with the stream table's filter and an export to CSV.
class TFormHistory final : public QDialog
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

    const THistoryRows& Rows() const noexcept { return FRows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FilterEdited(const QString& text);
    void Export();
    void ShowCount();
    // The record has been read: its rows replace the empty ones shown meanwhile.
    void RecordRead(std::vector<TChangeEntry> entries, const std::string& failure);

    THistoryRows FRows { {} };
    THistoryModel* FModel = nullptr;
    TChooseFile FChooseFile;
    bool FRecordRead = false;
    std::unique_ptr<THistoryReader> FReader; // last: it ends first, before what it posts to
};
