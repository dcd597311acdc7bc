#pragma once

#include "core/StreamTable.h"

#include <QAbstractTableModel>

// Shows a TStreamTable to a view: columns Stream, Viewers and Available, read-only, in the
// order received. Bytes become text only here, for display; the rows keep the raw bytes.
class TStreamTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn { ColumnStream, ColumnViewers, ColumnAvailable, ColumnCount };

    explicit TStreamTableModel(QObject* parent = nullptr);

    TStreamTable& Table() noexcept { return FTable; }
    const TStreamTable& Table() const noexcept { return FTable; }

    // Replaces every row in one reset: with a copy of records, or with records taken over.
    void ShowStreamList(const TStrings& records);
    void ShowStreamList(TStrings&& records);
    void Clear();
    // Tells the view that a row's Available cell has changed in the table.
    void AvailableChanged(std::size_t row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TStreamTable FTable;
};
