// SPDX-License-Identifier: MIT
// bare_window: the main window's widgets and nothing else, the yardstick of start_up. The same
// tree, font, sizes, menus and toolbar pictures as KivoAdmin's window shows at start, with no
// settings, rules, threads, keyring, record or About box behind them. Ends at the same mark
// (app/FirstPaint.h).
#include "app/FirstPaint.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Paints a 16 by 16 disc of the given color, so the toolbar needs no image files. Painting on a
// pixmap needs the QApplication to exist, which holds because the window's constructor is the
// caller.
QIcon Picture(const QColor& color)
{
    QPixmap pixmap(16, 16);
    // A new pixmap's contents are uninitialized. Filling it first gives the corners outside the
    // disc a defined, transparent value.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    // The outline runs from 1.5 to 14.5 on both axes. The default pen is one pixel wide and adds
    // half a pixel outside it, so the disc spans 1 to 15 and is not cut off at the edge.
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return QIcon(pixmap);
}

// The parent owns the frame, so callers place it in a layout or toolbar and never delete it.
QFrame* Separator(QWidget* parent)
{
    auto* separator = new QFrame(parent);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedWidth(8);
    return separator;
}

// The fixed width keeps layouts from stretching or shrinking the field. The placeholder is read as
// Latin-1, so UTF-8 text beyond ASCII would show wrongly.
QLineEdit* Edit(QWidget* parent, int width, const char* placeholder)
{
    auto* edit = new QLineEdit(parent);
    edit->setFixedWidth(width);
    edit->setPlaceholderText(QLatin1String(placeholder));
    return edit;
}

// The whole tree is built in the constructor and no pointers are kept: Qt's parent links own every
// widget, action and model. No signal is connected here, so the controls appear but run no code of
// this class.
class TBareWindow final : public QMainWindow
{
public:
    TBareWindow()
    {
        setWindowTitle(QStringLiteral("Kivo Admin"));
        // Children inherit the window's font, so it also decides the size hints, among them the
        // menu bar height used at the end.
        setFont(QFont(QStringLiteral("Tahoma"), 8));

        auto* connect = new QAction(Picture(Qt::darkGreen), QStringLiteral("Connect"), this);
        auto* disconnect = new QAction(Picture(Qt::darkRed), QStringLiteral("Disconnect"), this);
        auto* refresh = new QAction(Picture(Qt::darkBlue), QStringLiteral("&Refresh"), this);
        refresh->setShortcut(QKeySequence(Qt::Key_F5));
        // Adding the action to the window itself ties F5 to the window, apart from the button and
        // menu entry that share the action.
        addAction(refresh);

        auto* client = new QWidget(this);
        auto* clientLayout = new QVBoxLayout(client);
        clientLayout->setContentsMargins(0, 0, 0, 0);
        clientLayout->setSpacing(0);
        setCentralWidget(client);

        auto* band = new QFrame(client);
        band->setFrameShape(QFrame::StyledPanel);
        // With a fixed vertical policy the band keeps its hinted height, and spare height goes to
        // the splitter below.
        band->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        band->setMinimumHeight(22);
        auto* bandLayout = new QHBoxLayout(band);
        bandLayout->setContentsMargins(2, 1, 2, 1);
        bandLayout->setSpacing(0);
        auto* toolBar = new QToolBar(band);
        toolBar->setMovable(false);
        toolBar->setFloatable(false);
        toolBar->setIconSize(QSize(16, 16));
        toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bandLayout->addWidget(toolBar);
        QLineEdit* host = Edit(toolBar, 236, "Host");
        auto* hosts = new QAction(
            style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Hosts"), host);
        // The action is still attached to the field, but its trailing button stays out of sight
        // while it is invisible.
        hosts->setVisible(false);
        host->addAction(hosts, QLineEdit::TrailingPosition);
        toolBar->addWidget(host);
        toolBar->addWidget(Separator(toolBar));
        QLineEdit* password = Edit(toolBar, 121, "Password");
        password->setEchoMode(QLineEdit::Password);
        toolBar->addWidget(password);
        toolBar->addWidget(Separator(toolBar));
        for (QAction* action : { connect, disconnect, refresh }) {
            auto* button = new QToolButton(toolBar);
            button->setDefaultAction(action);
            button->setAutoRaise(true);
            button->setToolButtonStyle(
                action == refresh ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
            button->setFocusPolicy(Qt::StrongFocus);
            // Refresh shows only its icon and may be as narrow as that needs. The two buttons with
            // text get at least 79 pixels.
            button->setMinimumWidth(action == refresh ? 0 : 79);
            toolBar->addWidget(button);
        }
        clientLayout->addWidget(band);

        auto* filter = new QWidget(client);
        filter->setFixedHeight(25);
        auto* filterLayout = new QHBoxLayout(filter);
        filterLayout->setContentsMargins(4, 1, 4, 1);
        filterLayout->setSpacing(6);
        auto* label = new QLabel(QStringLiteral("&Filter:"), filter);
        QLineEdit* filterEdit = Edit(filter, 236, "Part of a stream's name");
        label->setBuddy(filterEdit);
        filterLayout->addWidget(label);
        filterLayout->addWidget(filterEdit);
        filterLayout->addWidget(new QLabel(QStringLiteral("0 streams"), filter));
        // The stretch takes the spare width, so whatever is added after it sits at the right end
        // of the row.
        filterLayout->addStretch(1);
        auto* progress = new QLabel(filter);
        // An explicit hide survives the window's show, and a hidden widget takes no room in the
        // layout.
        progress->hide();
        filterLayout->addWidget(progress);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), filter);
        cancel->hide();
        filterLayout->addWidget(cancel);
        clientLayout->addWidget(filter);

        // The view does not take ownership of its model, so the window is made the model's parent.
        auto* model = new QStandardItemModel(0, 3, this);
        model->setHorizontalHeaderLabels(
            { QStringLiteral("Stream"), QStringLiteral("Viewers"), QStringLiteral("Available") });
        auto* table = new QTableView(client);
        table->setModel(model);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setShowGrid(false);
        table->setWordWrap(false);
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Per-column settings must follow setModel, because the header has no sections until the
        // model supplies its three columns. The first column takes what the two 100-pixel ones
        // leave.
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table->horizontalHeader()->resizeSection(1, 100);
        table->horizontalHeader()->resizeSection(2, 100);

        auto* log = new QPlainTextEdit(client);
        log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        log->setUndoRedoEnabled(false);

        auto* splitter = new QSplitter(Qt::Vertical, client);
        splitter->setChildrenCollapsible(false);
        splitter->addWidget(table);
        splitter->addWidget(log);
        // Only the table has a stretch factor, so when the window grows the log keeps its height
        // and the table gains the difference.
        splitter->setStretchFactor(0, 1);
        clientLayout->addWidget(splitter, 1);

        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(refresh);
        file->addAction(QStringLiteral("Refresh every &30 seconds"))->setCheckable(true);
        file->addSeparator();
        file->addAction(QStringLiteral("&Forget This Host..."));
        file->addSeparator();
        file->addAction(QStringLiteral("E&xit"));
        QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
        help->addAction(QStringLiteral("&History..."));
        help->addSeparator();
        help->addAction(QStringLiteral("&About"));
        auto* context = new QMenu(this);
        context->addAction(QStringLiteral("Available"))->setCheckable(true);
        QMenu* shown = context->addMenu(QStringLiteral("Set availability of the shown streams"));
        shown->addAction(QStringLiteral("Yes..."));
        shown->addAction(QStringLiteral("No..."));

        // The menu bar lies inside the window's height, so its hint is added to leave 363 pixels
        // for the rest. A 22-pixel bar gives a height of 385.
        resize(592, 363 + menuBar()->sizeHint().height());
        // Lays the window out now instead of at show, because the next line reads the splitter's
        // height.
        layout()->activate();
        // The log gets 89 pixels and the table the rest, less the handle: a height of 300 with a
        // 5-pixel handle gives 206 and 89. The lower bound of 1 keeps the table's size positive
        // when the splitter is very short.
        splitter->setSizes({ std::max(splitter->height() - splitter->handleWidth() - 89, 1), 89 });
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Declared after the application, so it is destroyed first; widgets must not outlive the
    // QApplication.
    TBareWindow window;
    // Comes before show, so that it is in place before the window can paint for the first time.
    EndAtFirstPaintIfAsked(window);
    window.show();
    return application.exec();
}
