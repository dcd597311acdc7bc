// SPDX-License-Identifier: MIT
#pragma once

#include "window/ShownStreams.h"

#include <QAbstractTableModel>
#include <QBasicTimer>

// Shows the window's shown streams to a view: columns Stream, Viewers and Available, read-only,
// in the order received. The rows are the window rules'; they say when they change. Bytes become
// text only here, for display, with control characters as marks; the rows keep the raw bytes.
//
// A delivery goes into the table at once, but a view learns of its rows in batches, one per
// pass of the event loop: a view keeps a few bytes of its own per row (the vertical header's
// sections), and for a million rows writing them in one go would hold the window for tens of
// milliseconds.
class TStreamTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn { ColumnStream, ColumnViewers, ColumnAvailable, ColumnCount };

    explicit TStreamTableModel(const TShownStreams& shown, QObject* parent = nullptr);

    const TShownStreams& Shown() const noexcept { return FShown; }

    // The table is about to change whole, and has changed: one reset of the views.
    void RowsChanging();
    void RowsChanged();
    // Tells the view that a row's Available cell has changed.
    void AvailableChanged(std::size_t row);

    // Rows a view is told of in one pass; the first batch comes with the reset.
    static constexpr int DefaultBatchRows = 65536;
    void SetBatchRows(int rows) noexcept { FBatchRows = rows > 0 ? rows : 1; }
    // Whether the views know of every row.
    bool AllRowsShown() const noexcept;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    const TShownStreams& FShown;
    int FShownRows = 0; // rows the views know of: a prefix of the rows shown
    int FBatchRows = DefaultBatchRows;
    QBasicTimer FMoreRows;

    int TableRows() const noexcept;
    void StartShowing();
};
