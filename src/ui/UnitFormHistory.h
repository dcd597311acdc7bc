// SPDX-License-Identifier: MIT
#pragma once

#include "window/HistoryRows.h"

#include <QDialog>
#include <filesystem>
#include <functional>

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

    THistoryRows FRows;
    THistoryModel* FModel = nullptr;
    TChooseFile FChooseFile;
};
