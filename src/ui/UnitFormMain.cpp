// SPDX-License-Identifier: MIT
#include "ui/UnitFormMain.h"

#include "core/CallQueue.h"
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "core/SocketApi.h"
#include "core/UnitAdminThread.h"
#include "platform/UserSettings.h"
#include "ui/CallPump.h"
#include "ui/ErrorBox.h"
#include "ui/MarkedText.h"
#include "ui/StreamTableModel.h"
#include "ui/UnitFormAbout.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFormMain* FormMain = nullptr;

namespace {

// Design sizes of the window's parts, in pixels.
constexpr int ClientWidth = 592;
constexpr int ClientHeight = 363;
constexpr int BandMinHeight = 22;
constexpr int HostWidth = 236;
constexpr int PasswordWidth = 121;
constexpr int SeparatorWidth = 8;
constexpr int ButtonWidth = 79;
constexpr int MemoHeight = 89;
constexpr int NumberColumnWidth = 100;

QString FromBytes(const std::string& bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// "a b ..." for a window setting, and back; a value that does not read as count positive
// numbers reads as none.
std::string JoinNumbers(const QList<int>& numbers)
{
    QStringList parts;
    for (const int number : numbers)
        parts << QString::number(number);
    return parts.join(u' ').toStdString();
}

QList<int> SplitNumbers(const std::string& text, qsizetype count)
{
    QList<int> numbers;
    for (const QString& part : QString::fromStdString(text).split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok || number <= 0 || number > 100000)
            return {};
        numbers << number;
    }
    return numbers.size() == count ? numbers : QList<int>();
}

// Every typed character of the password shows as "*", whatever the desktop style would draw.
class TPasswordStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QFrame* CreateSeparator(const char* name, QWidget* parent)
{
    auto* separator = new QFrame(parent);
    separator->setObjectName(QLatin1String(name));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedWidth(SeparatorWidth);
    return separator;
}

} // namespace

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Kivo Admin"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    CreateActions();
    CreateComponents();
    CreateMenus();
    resize(ClientWidth, ClientHeight + MainMenu1->sizeHint().height());
    // Laid out now, so the splitter knows its height and the log gets its design height.
    layout()->activate();
    SplitterMain->setSizes(
        { std::max(SplitterMain->height() - SplitterMain->handleWidth() - MemoHeight, 1),
            MemoHeight });

    InstallCallPump(TCallQueue::Main(), [self = QPointer<TFormMain>(this)] {
        if (self)
            self->UpdateToolbarActions();
    });
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
        [this] {
            if (isVisible() && isEnabled())
                UpdateToolbarActions();
        });
    // What the operator types wins over the remembered password still on its way.
    connect(EditPassword, &QLineEdit::textEdited, this, [this] { FPasswordRead.reset(); });

    TErrorBox::Run([this] { FormCreate(); });
    UpdateToolbarActions();
}

TFormMain::~TFormMain()
{
    // The thread's calls reach this window; it must have ended before anything here goes.
    TErrorBox::Run([this] { EndAdminThread(); });
    InstallCallPump(TCallQueue::Main());
    FormDestroy();
    if (FormMain == this)
        FormMain = nullptr;
}

void TFormMain::CreateActions()
{
    ActionListMain = new QObject(this);
    ActionListMain->setObjectName(QStringLiteral("ActionListMain"));
    ImageListMain = new TImageList(this);

    ActionConnect = new TAction(QStringLiteral("ActionConnect"), tr("Connect"), ActionListMain);
    ActionConnect->setToolTip(tr("Connect to Kivo Server"));
    ActionConnect->setIcon(ImageListMain->Picture(0));
    ActionConnect->SetOnUpdate([this](TAction& action) { ActionConnectUpdate(action); });
    ActionConnect->SetOnExecute([this] { ActionConnectExecute(); });

    ActionAvailable
        = new TAction(QStringLiteral("ActionAvailable"), tr("Available"), ActionListMain);
    ActionAvailable->setCheckable(true);
    ActionAvailable->SetOnUpdate([this](TAction& action) { ActionAvailableUpdate(action); });
    ActionAvailable->SetOnExecute([this] { ActionAvailableExecute(); });

    ActionDisconnect
        = new TAction(QStringLiteral("ActionDisconnect"), tr("Disconnect"), ActionListMain);
    ActionDisconnect->setToolTip(tr("Disconnect from Kivo Server"));
    ActionDisconnect->setIcon(ImageListMain->Picture(1));
    ActionDisconnect->SetOnUpdate([this](TAction& action) { ActionDisconnectUpdate(action); });
    ActionDisconnect->SetOnExecute([this] { ActionDisconnectExecute(); });

    ActionExit = new TAction(QStringLiteral("ActionExit"), tr("E&xit"), ActionListMain);
    ActionExit->SetOnExecute([this] { ActionExitExecute(); });

    ActionAbout = new TAction(QStringLiteral("ActionAbout"), tr("&About"), ActionListMain);
    ActionAbout->SetOnExecute([this] { ActionAboutExecute(); });
}

void TFormMain::CreateComponents()
{
    auto* client = new QWidget(this);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    setCentralWidget(client);

    CoolBarMain = new QFrame(client);
    CoolBarMain->setObjectName(QStringLiteral("CoolBarMain"));
    CoolBarMain->setFrameShape(QFrame::StyledPanel);
    CoolBarMain->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    CoolBarMain->setMinimumHeight(BandMinHeight);
    auto* bandLayout = new QHBoxLayout(CoolBarMain);
    bandLayout->setContentsMargins(2, 1, 2, 1);
    bandLayout->setSpacing(0);

    ToolBarMain = new QToolBar(CoolBarMain);
    ToolBarMain->setObjectName(QStringLiteral("ToolBarMain"));
    ToolBarMain->setMovable(false);
    ToolBarMain->setFloatable(false);
    ToolBarMain->setIconSize(QSize(16, 16));
    ToolBarMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bandLayout->addWidget(ToolBarMain);

    EditHost = new QLineEdit(ToolBarMain);
    EditHost->setObjectName(QStringLiteral("EditHost"));
    EditHost->setFixedWidth(HostWidth);
    EditHost->setToolTip(tr("Enter Host IP"));
    EditHost->setPlaceholderText(tr("Host"));
    EditHost->setAccessibleName(tr("Host"));
    EditHost->setAccessibleDescription(tr("Enter Host IP"));
    ToolBarMain->addWidget(EditHost);

    ToolButton1 = CreateSeparator("ToolButton1", ToolBarMain);
    ToolBarMain->addWidget(ToolButton1);

    EditPassword = new QLineEdit(ToolBarMain);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setFixedWidth(PasswordWidth);
    EditPassword->setToolTip(tr("Enter Password"));
    auto* passwordStyle = new TPasswordStyle;
    passwordStyle->setParent(EditPassword);
    EditPassword->setStyle(passwordStyle);
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setPlaceholderText(tr("Password"));
    EditPassword->setAccessibleName(tr("Password"));
    EditPassword->setAccessibleDescription(tr("Enter Password"));
    ToolBarMain->addWidget(EditPassword);
    // Return in either field connects, through the action, so its rule holds.
    for (QLineEdit* edit : { EditHost, EditPassword })
        connect(edit, &QLineEdit::returnPressed, ActionConnect, [this] { ActionConnect->Run(); });

    ToolButton2 = CreateSeparator("ToolButton2", ToolBarMain);
    ToolBarMain->addWidget(ToolButton2);

    const auto addButton = [this](const char* name, TAction* action) {
        auto* button = new QToolButton(ToolBarMain);
        button->setObjectName(QLatin1String(name));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Reachable by Tab and pressed by Space, for operators on the keyboard alone.
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(action->text());
        button->setAccessibleDescription(action->toolTip());
        button->setMinimumWidth(ButtonWidth);
        ToolBarMain->addWidget(button);
        return button;
    };
    ToolButtonConnect = addButton("ToolButtonConnect", ActionConnect);
    ToolButton3 = addButton("ToolButton3", ActionDisconnect);
    clientLayout->addWidget(CoolBarMain);

    FStreamTable = new TStreamTableModel(this);
    ListViewMain = new QTableView(client);
    ListViewMain->setObjectName(QStringLiteral("ListViewMain"));
    ListViewMain->setModel(FStreamTable);
    ListViewMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewMain->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewMain->setSortingEnabled(false);
    ListViewMain->setShowGrid(false);
    ListViewMain->setWordWrap(false);
    ListViewMain->setTabKeyNavigation(false);
    ListViewMain->verticalHeader()->hide();
    // Fixed row heights keep a delivery of a million rows from measuring each one.
    ListViewMain->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListViewMain->verticalHeader()->setDefaultSectionSize(ListViewMain->fontMetrics().height() + 4);
    QHeaderView* header = ListViewMain->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(TStreamTableModel::ColumnStream, QHeaderView::Stretch);
    header->resizeSection(TStreamTableModel::ColumnViewers, NumberColumnWidth);
    header->resizeSection(TStreamTableModel::ColumnAvailable, NumberColumnWidth);
    ListViewMain->setContextMenuPolicy(Qt::CustomContextMenu);
    ListViewMain->setAccessibleName(tr("Streams"));
    ListViewMain->setAccessibleDescription(
        tr("The server's streams: name, viewers and whether each is available"));

    MemoInfo = new QPlainTextEdit(client);
    MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
    MemoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoInfo->setTabChangesFocus(true);
    // Lines are only ever appended; an undo history of them would cost more than the lines
    // themselves over a long run (three steps per line) and undo nothing anyone wants.
    MemoInfo->setUndoRedoEnabled(false);
    MemoInfo->setAccessibleName(tr("Log"));
    MemoInfo->setAccessibleDescription(tr("Every status message of the connection"));

    // The log starts at its design height; the operator may give either part more room, and a
    // bigger window goes to the table.
    SplitterMain = new QSplitter(Qt::Vertical, client);
    SplitterMain->setObjectName(QStringLiteral("SplitterMain"));
    SplitterMain->setChildrenCollapsible(false);
    SplitterMain->addWidget(ListViewMain);
    SplitterMain->addWidget(MemoInfo);
    SplitterMain->setStretchFactor(0, 1);
    SplitterMain->setStretchFactor(1, 0);
    clientLayout->addWidget(SplitterMain, 1);

    setTabOrder(ListViewMain, EditHost);
    setTabOrder(EditHost, EditPassword);
    setTabOrder(EditPassword, ToolButtonConnect);
    setTabOrder(ToolButtonConnect, ToolButton3);
    setTabOrder(ToolButton3, MemoInfo);
}

QAction* TFormMain::LinkMenuItem(QMenu* menu, TAction* action, const char* name)
{
    auto* item = new QAction(menu);
    item->setObjectName(QLatin1String(name));
    const auto follow = [item, action] {
        item->setText(action->text());
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
        item->setCheckable(action->isCheckable());
        item->setChecked(action->isChecked());
    };
    follow();
    connect(action, &QAction::changed, item, follow);
    connect(item, &QAction::triggered, action, [action] { action->Run(); });
    // Qt flips a checkable entry's own mark when it is chosen, while the action's rule may leave
    // its states as they were (a request still pending), so no change brings the mark back: the
    // entry takes the action's states afresh each time the menu opens.
    connect(menu, &QMenu::aboutToShow, action, [action, follow] {
        action->Update();
        follow();
    });
    menu->addAction(item);
    return item;
}

void TFormMain::CreateMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MenuitemFile = MainMenu1->addMenu(tr("&File"));
    MenuitemFile->setObjectName(QStringLiteral("MenuitemFile"));
    MenuitemExit = LinkMenuItem(MenuitemFile, ActionExit, "MenuitemExit");
    MenuitemHelp = MainMenu1->addMenu(tr("&Help"));
    MenuitemHelp->setObjectName(QStringLiteral("MenuitemHelp"));
    MenuitemAbout = LinkMenuItem(MenuitemHelp, ActionAbout, "MenuitemAbout");

    PopupMenuMain = new QMenu(this);
    PopupMenuMain->setObjectName(QStringLiteral("PopupMenuMain"));
    MenuitemAvailable = LinkMenuItem(PopupMenuMain, ActionAvailable, "MenuitemAvailable");
    connect(ListViewMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuMain->popup(ListViewMain->viewport()->mapToGlobal(at));
    });
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FCentred || event->spontaneous())
        return;
    FCentred = true;
    if (const QScreen* target = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(target->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFormMain::RestoreWindowState()
{
    try {
        const QList<int> size = SplitNumbers(FSettings->ReadString(WindowSection, "Size", ""), 2);
        if (!size.isEmpty()) {
            QSize wanted(size[0], size[1]);
            if (const QScreen* target = screen())
                wanted = wanted.boundedTo(target->availableGeometry().size());
            resize(wanted.expandedTo(minimumSizeHint()));
        }
        const QList<int> split
            = SplitNumbers(FSettings->ReadString(WindowSection, "Splitter", ""), 2);
        if (!split.isEmpty())
            SplitterMain->setSizes(split);
        const QList<int> columns
            = SplitNumbers(FSettings->ReadString(WindowSection, "Columns", ""), 2);
        if (!columns.isEmpty()) {
            ListViewMain->horizontalHeader()->resizeSection(
                TStreamTableModel::ColumnViewers, columns[0]);
            ListViewMain->horizontalHeader()->resizeSection(
                TStreamTableModel::ColumnAvailable, columns[1]);
        }
    } catch (const ESettingsError&) {
        // A layout typed wrong by hand: the design layout stands.
    }
}

void TFormMain::SaveWindowState()
{
    const QHeaderView* header = ListViewMain->horizontalHeader();
    try {
        // A store of its own: the connection's store may still be in use on the keyring thread.
        const std::unique_ptr<TSettingsStore> settings = OpenUserSettings(SettingsApplicationKey);
        settings->WriteStrings(WindowSection,
            { { "Size", JoinNumbers({ width(), height() }) },
                { "Splitter", JoinNumbers(SplitterMain->sizes()) },
                { "Columns",
                    JoinNumbers({ header->sectionSize(TStreamTableModel::ColumnViewers),
                        header->sectionSize(TStreamTableModel::ColumnAvailable) }) } });
    } catch (const ESettingsError&) {
        // The window is closing: its layout is not worth an error box.
    }
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // A read or store still waiting for the keyring is given up: it delivers nothing, and a
    // Connect still storing starts no thread.
    FPasswordRead.reset();
    FConnectStore.reset();
    // No call of the thread may reach the window once it is gone.
    TErrorBox::Run([this] { EndAdminThread(); });
    SaveWindowState();
    QMainWindow::closeEvent(event);
}

void TFormMain::FormCreate()
{
    FSettings = OpenUserSettings(SettingsApplicationKey);
    const std::string host = FSettings->ReadLoginHost();
    EditHost->setText(FromBytes(host));
    RestoreWindowState();
    // The password may have to come from the keyring, which can take any time (an unlock
    // prompt, a service that hangs): the window opens and answers meanwhile. It is the one
    // kept with this host, never another's.
    auto password = std::make_shared<std::string>();
    FPasswordRead = StartSettingsTask(
        [host, password](
            TSettingsStore& settings) { *password = settings.ReadLoginPassword(host); },
        [this, password](std::exception_ptr failure) {
            FPasswordRead.reset();
            try {
                if (failure)
                    std::rethrow_exception(failure);
            } catch (const EProtectorUnavailable& missing) {
                // A desktop without a keyring is no error: the operator types the password.
                AddInfo("The remembered password cannot be read: " + missing.Reason());
                return;
            }
            EditPassword->setText(FromBytes(*password));
        });
}

void TFormMain::FormDestroy()
{
    FPasswordRead.reset();
    FConnectStore.reset();
    FSettings.reset();
}

std::unique_ptr<TSettingsTask> TFormMain::StartSettingsTask(
    TSettingsTask::TWork work, TSettingsTask::TDone done)
{
    // A store that was given up on is spent; the next use opens the same settings afresh.
    if (!FSettings || FSettings->Cancelled())
        FSettings = OpenUserSettings(SettingsApplicationKey);
    return std::make_unique<TSettingsTask>(this, FSettings, std::move(work), std::move(done));
}

void TFormMain::UpdateToolbarActions()
{
    ActionConnect->Update();
    ActionDisconnect->Update();
}

void TFormMain::ActionConnectUpdate(TAction& action)
{
    // Not while the remembered password is on its way, or a click would store an empty one
    // over it; not while a Connect is storing, which Disconnect gives up instead.
    action.setEnabled(
        !FPasswordRead && !FConnectStore && !(FAdminThread && FAdminThread->GetConnected()));
}

void TFormMain::ActionConnectExecute()
{
    EndAdminThread();
    const std::string host = ToBytes(EditHost->text());
    const std::string password = ToBytes(EditPassword->text());
    // The thread is made only once both are stored, as one pair, from the texts as they were
    // at the click. Without any keyring on the desktop the host is kept alone, and Connect goes
    // on: a missing keyring is how such a desktop is, not a fault of the operator's.
    auto unremembered = std::make_shared<std::optional<std::string>>();
    FConnectStore = StartSettingsTask(
        [host, password, unremembered](
            TSettingsStore& settings) { *unremembered = settings.WriteLogin(host, password); },
        [this, host, password, unremembered](std::exception_ptr failure) {
            FConnectStore.reset();
            if (failure)
                std::rethrow_exception(failure);
            if (*unremembered)
                AddInfo("The password is not remembered: " + **unremembered);
            StartAdminThread(host, password);
        });
}

void TFormMain::StartAdminThread(const std::string& host, const std::string& password)
{
    FAdminThread = std::make_unique<TAdminThread>(host, password);
    FAdminThread->SetOnStreamList([this](const TStrings& streams) { ShowStreamList(streams); });
    FAdminThread->SetPrepareListCopy(true);
    FAdminThread->SetOnStatus([this](const std::string& text, TStatusKind) { AddInfo(text); });
    FAdminThread->Start();
}

void TFormMain::ActionDisconnectUpdate(TAction& action)
{
    action.setEnabled(FConnectStore || (FAdminThread && FAdminThread->GetConnected()));
}

void TFormMain::ActionDisconnectExecute()
{
    // A Connect still waiting for the keyring ends here: the password's write fails and rolls
    // back as a failed one does, and no thread is made.
    FConnectStore.reset();
    EndAdminThread();
}

void TFormMain::ActionAvailableUpdate(TAction& action)
{
    const TAvailableState state = AvailableUpdate(FStreamTable->Table(), SelectedRow());
    action.setEnabled(state.Enabled);
    action.setChecked(state.Checked);
}

void TFormMain::ActionAvailableExecute()
{
    const std::optional<std::size_t> row = SelectedRow();
    if (AvailableExecute(FStreamTable->Table(), row, FAdminThread.get()))
        FStreamTable->AvailableChanged(*row);
}

void TFormMain::ActionExitExecute()
{
    close();
}

void TFormMain::ActionAboutExecute()
{
    // Modal; the result is of no interest.
    if (FormAbout)
        FormAbout->exec();
}

void TFormMain::ShowStreamList(const TStrings& streams)
{
    // The thread has made the table's copy already; the window thread only swaps it in.
    if (std::optional<TStrings> copy = FAdminThread->TakeListCopy())
        FStreamTable->ShowStreamList(std::move(*copy));
    else
        FStreamTable->ShowStreamList(streams);
}

void TFormMain::AddInfo(const std::string& text)
{
    // A socket error's own CR LF shows as the two lines it reads as. Any other line break or
    // control character may be the server's (a stream's name is) and shows as its mark, so a
    // status is always one line and cannot pass for another.
    if (const auto socketError = SocketApi::SplitSocketErrorText(text))
        MemoInfo->appendPlainText(
            MarkedText(socketError->first) + u'\n' + MarkedText(socketError->second));
    else
        MemoInfo->appendPlainText(MarkedText(text));
}

void TFormMain::EndAdminThread()
{
    if (!FAdminThread)
        return;
    FAdminThread->Terminate();
    FAdminThread->WaitFor();
    FAdminThread.reset();
    FStreamTable->Clear();
}

std::optional<std::size_t> TFormMain::SelectedRow() const
{
    const QModelIndexList rows = ListViewMain->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return static_cast<std::size_t>(rows.first().row());
}
