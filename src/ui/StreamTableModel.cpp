// SPDX-License-Identifier: MIT
#include "ui/StreamTableModel.h"

#include "ui/MarkedText.h"
#include "window/FormMainDesign.h"

#include <QTimerEvent>
#include <algorithm>
#include <climits>

// Feeds a table view from a row store that it refers to but does not own, so the store must
// outlive the model. RowsChanging opens a model reset and RowsChanged closes it through
// StartShowing, so the two are called as a pair, in that order, around a change of the whole
// store. Timer events then announce the remaining rows until FShownRows equals TableRows. Cell
// text is read from the store at each request.
TStreamTableModel::TStreamTableModel(const TShownStreams& shown, QObject* parent)
    : QAbstractTableModel(parent)
    , FShown(shown)
{ }

// The timer stops here because a batch inserted in the middle of a reset would break the model's
// protocol. With the count at zero, AvailableChanged ignores every row until the first batch is
// set.
void TStreamTableModel::RowsChanging()
{
    beginResetModel();
    FMoreRows.stop();
    FShownRows = 0;
}

void TStreamTableModel::RowsChanged()
{
    StartShowing();
}

void TStreamTableModel::AvailableChanged(std::size_t row)
{
    // A row not shown yet is shown with its current cell when its batch comes.
    if (row >= static_cast<std::size_t>(FShownRows))
        return;
    const QModelIndex cell = index(static_cast<int>(row), ColumnAvailable);
    emit dataChanged(cell, cell, { Qt::DisplayRole });
}

bool TStreamTableModel::AllRowsShown() const noexcept
{
    return FShownRows == TableRows();
}

int TStreamTableModel::TableRows() const noexcept
{
    // The server's count is a 32-bit signed integer, so this never clips in practice.
    return static_cast<int>(std::min<std::size_t>(FShown.Count(), INT_MAX));
}

// Ends the reset begun by a delivery with the first batch; the rest follow from the timer.
void TStreamTableModel::StartShowing()
{
    // The count is set before the reset ends, since views ask for rowCount as it ends. With the
    // default batch, 150000 rows are announced as 65536 now, then 131072, then 150000.
    FShownRows = std::min(TableRows(), FBatchRows);
    endResetModel();
    if (!AllRowsShown())
        FMoreRows.start(0, this);
}

void TStreamTableModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FMoreRows.timerId()) {
        QAbstractTableModel::timerEvent(event);
        return;
    }
    // Capping the step at INT_MAX - FShownRows keeps the sum from overflowing when the batch size
    // is very large.
    const int last = std::min(TableRows(), FShownRows + std::min(FBatchRows, INT_MAX - FShownRows));
    if (last > FShownRows) {
        // The last index is inclusive: going from 65536 to 131072 rows announces 65536 to 131071.
        beginInsertRows({}, FShownRows, last - 1);
        FShownRows = last;
        endInsertRows();
    }
    if (AllRowsShown())
        FMoreRows.stop();
}

int TStreamTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FShownRows;
}

int TStreamTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TStreamTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto shown = static_cast<std::size_t>(index.row());
    const TStreamRow row = FShown.Row(shown);
    switch (index.column()) {
    case ColumnStream:
        return MarkedText(row.Name);
    case ColumnViewers:
        return MarkedText(row.Viewers);
    case ColumnAvailable:
        return MarkedText(FShown.AvailableText(shown));
    default:
        return {};
    }
}

QVariant TStreamTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColumnStream:
        return QLatin1String(FormMainDesign::StreamColumn);
    case ColumnViewers:
        return QLatin1String(FormMainDesign::ViewersColumn);
    case ColumnAvailable:
        return QLatin1String(FormMainDesign::AvailableColumn);
    default:
        return {};
    }
}

Qt::ItemFlags TStreamTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
