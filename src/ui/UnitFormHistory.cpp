// SPDX-License-Identifier: MIT
#include "ui/UnitFormHistory.h"

#include "ui/ErrorBox.h"
#include "ui/MarkedText.h"
#include "window/FormMainDesign.h"

#include <QAbstractTableModel>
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
    // Keeps a reference to the rows, not a copy, so whoever changes them must call Reset
    // afterwards, or the view goes on with the old row count.
    THistoryModel(const THistoryRows& rows, QObject* parent)
        : QAbstractTableModel(parent)
        , FRows(rows)
    { }

    void Reset()
    {
        // The rows have already changed when this runs. The empty pair makes the view drop its
        // selection and indexes and ask for everything again.
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(FRows.Count());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : THistoryRows::ColumnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // checkIndex rejects a row or column out of range, so the casts below get only values that
        // fit the rows.
        if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        return MarkedText(
            FRows.Cell(std::size_t(index.row()), THistoryRows::TColumn(index.column())));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The section test comes before the lookup because ColumnNames is a plain indexed table;
        // other sections get Qt's default header.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
            || section >= THistoryRows::ColumnCount)
            return QAbstractTableModel::headerData(section, orientation, role);
        return QLatin1String(THistoryRows::ColumnNames[section]);
    }

private:
    const THistoryRows& FRows;
};

TFormHistory::TFormHistory(QWidget* parent, const std::filesystem::path& recordFolder)
    : QDialog(parent)
    , FChooseFile([](QWidget* owner) {
        // A cancelled dialog returns an empty string, which Export takes as nothing to do.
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

    FModel = new THistoryModel(FRows, this);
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

    connect(EditFilter, &QLineEdit::textChanged, this, &TFormHistory::FilterEdited);
    connect(ButtonExport, &QPushButton::clicked, this, &TFormHistory::Export);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    // Esc clears a filter that has text, as in the main window; with none it closes.
    EditFilter->installEventFilter(this);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, EditFilter, [this] {
        // Selecting the old text lets the next key typed replace it.
        EditFilter->setFocus(Qt::ShortcutFocusReason);
        EditFilter->selectAll();
    });
    // Read once as the window opens, off the window thread; the window answers meanwhile.
    LabelCount->setText(QLatin1String(HistoryReading));
    // Enabled again only when RecordRead succeeds, so that an unread record cannot be exported as
    // an empty one.
    ButtonExport->setEnabled(false);
    // Started last, when the controls that RecordRead uses exist. The callback only posts: the
    // queued call runs from the window thread's event loop, so the widgets are not touched from
    // the reader's thread.
    FReader = std::make_unique<THistoryReader>(
        recordFolder, [this](std::vector<TChangeEntry> entries, std::string failure) {
            // Queued to this window, which waits for the read before it goes.
            QMetaObject::invokeMethod(
                this,
                [this, entries = std::move(entries), failure = std::move(failure)]() mutable {
                    // The inner lambda is mutable so that the entries can be moved on; in a const
                    // lambda std::move would end in a copy of the whole record.
                    RecordRead(std::move(entries), failure);
                },
                Qt::QueuedConnection);
        });
}

TFormHistory::~TFormHistory()
{
    // The reader goes while the window is still whole, because its callback posts to this object.
    // A call still in the queue after that is discarded by Qt together with the window.
    FReader.reset();
}

void TFormHistory::RecordRead(std::vector<TChangeEntry> entries, const std::string& failure)
{
    // After a failure FRecordRead stays false and the export button stays disabled, so later edits
    // of the filter leave the count empty.
    if (!failure.empty()) {
        LabelCount->clear();
        TErrorBox::Show(QString::fromLocal8Bit(failure.data(), qsizetype(failure.size())));
        return;
    }
    // Assigns into the same object, so the reference the model holds stays valid.
    FRows = THistoryRows(std::move(entries));
    // The new rows have not seen the filter yet, and the user may have typed one while the record
    // was being read.
    FRows.Filter(FoldedText(EditFilter->text()), FoldedName);
    FModel->Reset();
    // Each column as wide as its caption or the widest cell of the rows in sight (a table view
    // measures only those), the time whole.
    ListViewHistory->resizeColumnsToContents();
    FRecordRead = true;
    ShowCount();
    ButtonExport->setEnabled(true);
}

bool TFormHistory::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true uses up the key; passed on, Esc would reach the dialog and close it. Clearing
    // the box emits textChanged, so FilterEdited shows all rows again without a call here.
    if (watched == EditFilter && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && !EditFilter->text().isEmpty()) {
        EditFilter->clear();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormHistory::FilterEdited(const QString& text)
{
    // Before the record is read this works on empty rows; RecordRead then applies the text found
    // in the box.
    FRows.Filter(FoldedText(text), FoldedName);
    FModel->Reset();
    if (FRecordRead) // until then the count says the record is being read
        ShowCount();
}

void TFormHistory::ShowCount()
{
    LabelCount->setText(QString::fromStdString(FRows.CountText()));
}

void TFormHistory::Export()
{
    const QString path = FChooseFile(this);
    if (path.isEmpty())
        return;
    // Whole or not at all: a failed export leaves no half file behind.
    QSaveFile file(path);
    const std::string csv = FRows.Csv();
    // Each step runs only if the one before succeeded. QSaveFile writes to a temporary file and
    // commit puts it in place of the target, so after a failed open or a short write an existing
    // file keeps its content. A write error returns -1, which the length comparison catches too.
    // The file is opened without text mode, so line ends are written just as Csv gives them.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(csv.data(), qint64(csv.size())) != qint64(csv.size()) || !file.commit())
        TErrorBox::Show(file.errorString());
}
