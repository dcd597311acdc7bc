// SPDX-License-Identifier: MIT
#include "ui/UnitFormHistory.h"

#include "core/KivoError.h"
#include "ui/ErrorBox.h"
#include "ui/MarkedText.h"
#include "window/FormMainDesign.h"

#include <QAbstractTableModel>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

using namespace FormMainDesign;

// The rows as a view reads them; the cells' bytes become text here, as a stream name's do.
class THistoryModel final : public QAbstractTableModel
{
public:
    explicit THistoryModel(QObject* parent)
        : QAbstractTableModel(parent)
    { }

    // rows: none while the window's rules are being made.
    void Reset(const THistoryRows* rows)
    {
        // The pointer must change between the two calls: the views drop their indexes and
        // selection at the reset and then read the row count afresh.
        beginResetModel();
        FRows = rows;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A table has no rows below a cell, hence 0 for a valid parent; 0 without rows also keeps
        // data from reaching a null FRows.
        return parent.isValid() || !FRows ? 0 : int(FRows->Count());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : THistoryRows::ColumnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Also turns away indexes beyond the current rows. While FRows is null the row count is 0,
        // so no index passes and the line below never follows a null pointer.
        if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        return MarkedText(
            FRows->Cell(std::size_t(index.row()), THistoryRows::TColumn(index.column())));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
            || section >= THistoryRows::ColumnCount)
            return QAbstractTableModel::headerData(section, orientation, role);
        return QLatin1String(THistoryRows::ColumnNames[section]);
    }

private:
    // Not owned; it points at the rows held by the window's rules, or is null.
    const THistoryRows* FRows = nullptr;
};

// The default file chooser returns an empty string when the user cancels, which ChooseExportFile
// relies on. The rules are made last, once the widgets that the view methods touch exist.
TFormHistory::TFormHistory(QWidget* parent, const std::filesystem::path& recordFolder)
    : QDialog(parent)
    , FChooseFile([](QWidget* owner) {
        return QFileDialog::getSaveFileName(
            owner, QString(), QLatin1String(ExportFileName), QStringLiteral("CSV files (*.csv)"));
    })
{
    setObjectName(QStringLiteral("FormHistory"));
    setWindowTitle(QLatin1String(HistoryCaption));
    resize(HistoryWidth, HistoryHeight);
    auto* layout = new QVBoxLayout(this);

    auto* filterRow = new QHBoxLayout;
    auto* label = new QLabel(QLatin1String(FilterLabel), this);
    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setFixedWidth(FilterWidth);
    EditFilter->setPlaceholderText(QLatin1String(FilterHint));
    EditFilter->setAccessibleName(QLatin1String(FilterAccessibleName));
    label->setBuddy(EditFilter);
    LabelCount = new QLabel(this);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    filterRow->addWidget(label);
    filterRow->addWidget(EditFilter);
    filterRow->addWidget(LabelCount);
    filterRow->addStretch(1);
    layout->addLayout(filterRow);

    FModel = new THistoryModel(this);
    ListViewHistory = new QTableView(this);
    ListViewHistory->setObjectName(QStringLiteral("ListViewHistory"));
    ListViewHistory->setModel(FModel);
    ListViewHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewHistory->setShowGrid(false);
    ListViewHistory->setWordWrap(false);
    ListViewHistory->verticalHeader()->hide();
    ListViewHistory->horizontalHeader()->setStretchLastSection(true);
    ListViewHistory->setAccessibleName(QLatin1String(HistoryCaption));
    layout->addWidget(ListViewHistory, 1);

    auto* buttons = new QHBoxLayout;
    ButtonExport = new QPushButton(QLatin1String(ExportCaption), this);
    ButtonExport->setObjectName(QStringLiteral("ButtonExport"));
    ButtonClose = new QPushButton(QLatin1String(CloseCaption), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    buttons->addWidget(ButtonExport);
    buttons->addStretch(1);
    buttons->addWidget(ButtonClose);
    layout->addLayout(buttons);

    // The typed text is folded by the same rule as the names, through the FoldedName passed to the
    // rules below, so "News" finds "news". The handlers look FRules up when a signal fires, so
    // they can be connected before it exists, but nothing in between may change the filter's text
    // or press a button.
    connect(EditFilter, &QLineEdit::textChanged, this,
        [this](const QString& text) { FRules->FilterEdited(FoldedText(text)); });
    connect(ButtonExport, &QPushButton::clicked, this, [this] { FRules->ExportPressed(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    EditFilter->installEventFilter(this);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { FRules->FindPressed(); });
    // While this constructor runs, FRules is still null, so a RowsChanged call made from inside it
    // gives the model no rows.
    FRules = std::make_unique<THistoryRules>(
        static_cast<THistoryView&>(*this), recordFolder, &FoldedName);
}

TFormHistory::~TFormHistory()
{
    // Ends the rules while the widgets and the model still exist and calls to the view still reach
    // this class. Left to the base class destructors, the children would go with the view's
    // overrides already out of reach.
    FRules.reset();
}

bool TFormHistory::eventFilter(QObject* watched, QEvent* event)
{
    // Esc in the filter goes to the rules, which may only empty it; elsewhere the dialog's own
    // Esc closes, as the rules would.
    if (watched == EditFilter && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        FRules->EscapePressed(true);
        // Stops the key here; otherwise it would travel on to the dialog, which would close even
        // when the rules only emptied the filter.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormHistory::RowsChanged(bool recordRead)
{
    // Must come before the columns are measured, as measuring reads the cells through the model.
    // When recordRead is false the widths stay as they are, so columns the user has dragged keep
    // their size.
    FModel->Reset(FRules ? &FRules->Rows() : nullptr);
    // Each column as wide as its caption or the widest cell of the rows in sight (a table view
    // measures only those), the time whole.
    if (recordRead)
        ListViewHistory->resizeColumnsToContents();
}

void TFormHistory::ShowCount(const std::string& text)
{
    LabelCount->setText(QString::fromStdString(text));
}

void TFormHistory::EnableExport(bool enabled)
{
    ButtonExport->setEnabled(enabled);
}

void TFormHistory::ClearFilter()
{
    // Emits textChanged if there was text, so the rules get FilterEdited with an empty string
    // before this call returns; an already empty filter emits nothing.
    EditFilter->clear();
}

void TFormHistory::FocusFilter()
{
    EditFilter->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next key typed replaces it.
    EditFilter->selectAll();
}

void TFormHistory::CloseWindow()
{
    // Hides the dialog with the result Rejected, while the Close button gives Accepted.
    reject();
}

std::optional<std::filesystem::path> TFormHistory::ChooseExportFile()
{
    // Returns only when the user has chosen or cancelled.
    const QString path = FChooseFile(this);
    if (path.isEmpty())
        return std::nullopt;
    // Encodes the name as the file system's bytes; WriteExportFile decodes it by the matching
    // call, so the name comes back unchanged.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

void TFormHistory::WriteExportFile(const std::filesystem::path& file, const std::string& bytes)
{
    // Whole or not at all: a failed export leaves no half file behind.
    QSaveFile saved(QFile::decodeName(file.c_str()));
    // The bytes go to a temporary file that takes the target's name only at commit. If 600 of 1000
    // bytes can be written, the counts differ, commit is never reached and a file already there
    // keeps its content. An empty export passes, as 0 equals 0.
    if (!saved.open(QIODevice::WriteOnly)
        || saved.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
        || !saved.commit())
        throw EKivoError(saved.errorString().toLocal8Bit().toStdString());
}

void TFormHistory::ShowError(const std::string& message)
{
    // Expects the locale's encoding, the one WriteExportFile uses for the message it throws.
    TErrorBox::Show(QString::fromLocal8Bit(message.data(), qsizetype(message.size())));
}

void TFormHistory::Post(std::function<void()> call)
{
    // Queued to this window, which waits for the read before it goes.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}
