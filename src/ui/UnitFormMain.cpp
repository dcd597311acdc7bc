// SPDX-License-Identifier: MIT
#include "ui/UnitFormMain.h"

#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"
#include "ui/ErrorBox.h"
#include "ui/MarkedText.h"
#include "ui/StreamTableModel.h"
#include "ui/UnitFormAbout.h"
#include "ui/UnitFormHistory.h"
#include "window/FormMainDesign.h"
#include "window/FormMainRules.h"
#include "window/WindowLayout.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

// Builds the main window by hand from Qt widgets and leaves its decisions to a TFormMainRules
// object, which sees the window through the TFormMainView interface. Clicks, keys, the refresh
// timer and edits become calls on FRules, and the rules answer through the view methods in the
// second half, which set texts, action states, rows and log lines. The constructor's order
// matters: rules first, then actions, then the widgets that show those actions, then menus that
// need both. Host names, passwords and questions cross as bytes in the local encoding. On closing,
// the rules stop first and the layout is saved after that.
TFormMain* FormMain = nullptr;

namespace {

using namespace FormMainDesign;

// The length is passed on, so the view needs no terminating zero.
QString FromBytes(std::string_view bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The way back from FromBytes. A round trip holds just for characters the local encoding can
// express.
std::string ToBytes(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// "a b ..." for a window setting, and back; a value that does not read as count positive
// numbers reads as none.
// Every typed character of the password shows as "*", whatever the desktop style would draw.
class TPasswordStyle final : public QProxyStyle
{
public:
    // Just the one hint is answered here; the others go to the proxied style, so the field
    // otherwise looks like the rest of the desktop.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The parent owns the frame, so the caller keeps the returned pointer without deleting it.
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

TFormMain::TFormMain(QWidget* parent, const std::function<void(TFormMainRules& rules)>& addCommands)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QLatin1String(Caption));
    setFont(QFont(QLatin1String(FontName), FontPoints));
    FRules = std::make_unique<TFormMainRules>(static_cast<TFormMainView&>(*this),
        [] { return std::shared_ptr<TSettingsStore>(OpenUserSettings(SettingsApplicationKey)); });
    if (addCommands)
        addCommands(*FRules);

    CreateActions();
    CreateComponents();
    CreateMenus();
    resize(ClientWidth, ClientHeight + MainMenu1->sizeHint().height());
    // Laid out now, so the splitter knows its height and the log gets its design height.
    layout()->activate();
    SplitterMain->setSizes(
        { std::max(SplitterMain->height() - SplitterMain->handleWidth() - MemoHeight, 1),
            MemoHeight });

    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
        [this] {
            if (isVisible() && isEnabled())
                UpdateToolbarActions();
        });
    // What the operator types wins over the remembered password still on its way.
    connect(EditPassword, &QLineEdit::textEdited, this, [this] { FRules->PasswordEdited(); });
    connect(EditHost, &QLineEdit::textEdited, this,
        [this] { FRules->Guard([this] { FRules->HostEdited(); }); });

    FRules->Guard([this] {
        FRules->FormCreate([this](TSettingsStore& settings) { RestoreWindowState(settings); });
    });
    UpdateToolbarActions();
}

void TFormMain::ShowWhenStarted()
{
    QTimer::singleShot(
        StartReadWait, this, [this] { FRules->Guard([this] { FRules->StartReadWaitOver(); }); });
    FRules->Guard([this] { FRules->WhenStartReadEnds([this] { show(); }); });
}

TFormMain::~TFormMain()
{
    // The thread's calls reach this window; the rules end it before anything here goes.
    FRules.reset();
    // The global is cleared only while it still names this window, so destroying one window does
    // not lose the pointer to another.
    if (FormMain == this)
        FormMain = nullptr;
}

// Gives an action its two links to the rules: one to ask about its state, one to carry it out.
// Both know the action by its kind, which is also how ShowActionState finds it again.
// ActionListMain becomes the owner, so it has to exist before the first call.
TAction* TFormMain::CreateAction(const char* name, const char* caption, TMainAction kind)
{
    auto* action = new TAction(QLatin1String(name), tr(caption), ActionListMain);
    action->SetOnUpdate([this, kind](TAction&) { FRules->Update(kind); });
    action->SetOnExecute([this, kind] { FRules->Execute(kind); });
    return action;
}

void TFormMain::CreateActions()
{
    ActionListMain = new QObject(this);
    ActionListMain->setObjectName(QStringLiteral("ActionListMain"));
    ImageListMain = new TImageList(this);

    for (const TCommand& command : FRules->Commands()) {
        TAction* action = CreateAction(
            ("Action" + command.Name).c_str(), MenuEntryText(command).c_str(), command.Action);
        if (!command.Hint.empty())
            action->setToolTip(tr(command.Hint.c_str()));
        if (command.Picture >= 0)
            action->setIcon(ImageListMain->Picture(command.Picture));
        action->setCheckable(command.Checkable);
        if (command.FunctionKey > 0) {
            // The window's shortcut runs it; the menu entry only shows the key, after a tab.
            action->setShortcut(QKeySequence(Qt::Key_F1 + command.FunctionKey - 1));
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
        FActions.emplace_back(command.Action, action);
    }
    ActionConnect = ActionOf(TMainAction::Connect);
    ActionAvailable = ActionOf(TMainAction::Available);
    ActionDisconnect = ActionOf(TMainAction::Disconnect);
    ActionExit = ActionOf(TMainAction::Exit);
    ActionAbout = ActionOf(TMainAction::About);
    ActionRefresh = ActionOf(TMainAction::Refresh);
    ActionAutoRefresh = ActionOf(TMainAction::AutoRefresh);
    ActionSetShownAvailable = ActionOf(TMainAction::SetShownAvailable);
    ActionSetShownUnavailable = ActionOf(TMainAction::SetShownUnavailable);
    ActionCancelChanges = ActionOf(TMainAction::CancelChanges);
    ActionForgetHost = ActionOf(TMainAction::ForgetHost);
    ActionHistory = ActionOf(TMainAction::History);

    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setObjectName(QStringLiteral("TimerRefresh"));
    connect(FRefreshTimer, &QTimer::timeout, this,
        [this] { FRules->Guard([this] { FRules->RefreshTimerFired(); }); });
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
    EditHost->setToolTip(tr(HostHint));
    EditHost->setPlaceholderText(tr("Host"));
    EditHost->setAccessibleName(tr("Host"));
    EditHost->setAccessibleDescription(tr(HostHint));
    ToolBarMain->addWidget(EditHost);
    // The field's own arrow drops down the hosts connected to before, as a combo box's does,
    // and so do Alt+Down and F4 in the field; it shows only once there are some.
    PopupMenuHosts = new QMenu(EditHost);
    PopupMenuHosts->setObjectName(QStringLiteral("PopupMenuHosts"));
    ActionRecentHosts
        = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), tr(RecentHostsHint), EditHost);
    ActionRecentHosts->setObjectName(QStringLiteral("ActionRecentHosts"));
    ActionRecentHosts->setVisible(false);
    EditHost->addAction(ActionRecentHosts, QLineEdit::TrailingPosition);
    connect(ActionRecentHosts, &QAction::triggered, this, [this] { DropDownRecentHosts(); });

    ToolButton1 = CreateSeparator("ToolButton1", ToolBarMain);
    ToolBarMain->addWidget(ToolButton1);

    EditPassword = new QLineEdit(ToolBarMain);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setFixedWidth(PasswordWidth);
    EditPassword->setToolTip(tr(PasswordHint));
    auto* passwordStyle = new TPasswordStyle;
    passwordStyle->setParent(EditPassword);
    EditPassword->setStyle(passwordStyle);
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setPlaceholderText(tr("Password"));
    EditPassword->setAccessibleName(tr("Password"));
    EditPassword->setAccessibleDescription(tr(PasswordHint));
    ToolBarMain->addWidget(EditPassword);

    ToolButton2 = CreateSeparator("ToolButton2", ToolBarMain);
    ToolBarMain->addWidget(ToolButton2);

    for (const TCommand& command : FRules->Commands()) {
        if (!command.OnToolBar)
            continue;
        auto* button = new QToolButton(ToolBarMain);
        button->setObjectName(QLatin1String(ControlName(*command.Button)));
        button->setDefaultAction(ActionOf(command.Action));
        button->setAutoRaise(true);
        button->setToolButtonStyle(
            command.PictureOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        // Reachable by Tab and pressed by Space, for operators on the keyboard alone.
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(tr(command.ButtonCaption.c_str()));
        button->setAccessibleDescription(tr(command.Hint.c_str()));
        button->setMinimumWidth(command.PictureOnly ? 0 : ButtonWidth);
        ToolBarMain->addWidget(button);
        ToolButtonOf(*this, *command.Button) = button;
    }
    clientLayout->addWidget(CoolBarMain);
    CreateFilterPanel(client);
    clientLayout->addWidget(PanelFilter);

    FStreamTable = new TStreamTableModel(FRules->Shown(), this);
    // A place asked for before its rows reached the view is taken when they do.
    connect(FStreamTable, &QAbstractItemModel::rowsInserted, this, [this] { ApplyPendingPlace(); });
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

    for (std::size_t i = 0; i + 1 < std::size(TabOrder); ++i)
        setTabOrder(ControlOf(TabOrder[i]), ControlOf(TabOrder[i + 1]));
    // The keys the edits take for themselves.
    for (const TEditKeyDesign& design : EditKeys)
        ControlOf(design.Edit)->installEventFilter(this);
}

QWidget* TFormMain::ControlOf(TControl control) const
{
    return ::ControlOf<QWidget*>(*this, control);
}

void TFormMain::CreateFilterPanel(QWidget* parent)
{
    PanelFilter = new QWidget(parent);
    PanelFilter->setObjectName(QStringLiteral("PanelFilter"));
    PanelFilter->setFixedHeight(FilterBarHeight);
    auto* layout = new QHBoxLayout(PanelFilter);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(6);

    LabelFilter = new QLabel(tr(FilterLabel), PanelFilter);
    LabelFilter->setObjectName(QStringLiteral("LabelFilter"));
    layout->addWidget(LabelFilter);
    EditFilter = new QLineEdit(PanelFilter);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setFixedWidth(FilterWidth);
    EditFilter->setPlaceholderText(tr(FilterHint));
    EditFilter->setAccessibleName(tr(FilterAccessibleName));
    LabelFilter->setBuddy(EditFilter);
    layout->addWidget(EditFilter);
    connect(EditFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        FRules->Guard([&] { FRules->FilterEdited(FoldedText(text)); });
    });
    // Ctrl+F from anywhere in the window; Esc in the edit clears it.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, EditFilter, [this] {
        EditFilter->setFocus(Qt::ShortcutFocusReason);
        EditFilter->selectAll();
    });

    LabelCount = new QLabel(PanelFilter);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    LabelCount->setAccessibleName(tr("Streams shown"));
    layout->addWidget(LabelCount);
    layout->addStretch(1);

    LabelProgress = new QLabel(PanelFilter);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->hide();
    layout->addWidget(LabelProgress);
    ButtonCancel = new QPushButton(tr(CancelChangesCaption), PanelFilter);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);
    ButtonCancel->hide();
    connect(ButtonCancel, &QPushButton::clicked, ActionCancelChanges,
        [this] { ActionCancelChanges->Run(); });
    connect(ActionCancelChanges, &QAction::changed, ButtonCancel,
        [this] { ButtonCancel->setEnabled(ActionCancelChanges->isEnabled()); });
    layout->addWidget(ButtonCancel);
}

// Gives a menu an entry of its own that mirrors the action, rather than the action itself. State
// flows from action to entry through follow; a choice flows back through Run, so it takes the same
// way to the rules as the toolbar button. The menu owns the entry.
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
    // The signal below reports later changes only, so the entry is filled once by hand.
    follow();
    connect(action, &QAction::changed, item, follow);
    connect(item, &QAction::triggered, action, [action] { action->Run(); });
    // Qt flips a checkable entry's own mark when it is chosen, while the action's rule may leave
    // its states as they were (a request still pending), so no change brings the mark back: the
    // entry takes the action's states afresh each time the menu opens.
    connect(menu, &QMenu::aboutToShow, action, [action, follow] {
        // The rule is asked first and the result copied afterwards; the other way round the entry
        // would open with the previous states.
        action->Update();
        follow();
    });
    menu->addAction(item);
    return item;
}

QMenu* TFormMain::MenuOf(TMenu menu)
{
    for (const auto& [kind, made] : FMenus)
        if (kind == menu)
            return made;
    const TMenuDesign& design = DesignOf(menu);
    QMenu* made = nullptr;
    if (menu == TMenu::Context)
        made = new QMenu(this);
    else if (design.Parent)
        made = MenuOf(*design.Parent)->addMenu(tr(design.Caption));
    else
        made = MainMenu1->addMenu(tr(design.Caption));
    made->setObjectName(QLatin1String(design.Name));
    FMenus.emplace_back(menu, made);
    if (design.Parent) {
        // A submenu's entry is enabled while one of its entries is, as its menu opens.
        connect(MenuOf(*design.Parent), &QMenu::aboutToShow, made,
            [this, menu, made] { made->setEnabled(FRules->UpdateMenu(menu)); });
    }
    return made;
}

void TFormMain::CreateMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    WalkMenus(
        FRules->Commands(), [this](TMenu menu) { MenuOf(menu); },
        [this](TMenu menu) { MenuOf(menu)->addSeparator(); },
        [this](TMenu menu, const TCommand& command) {
            LinkMenuItem(
                MenuOf(menu), ActionOf(command.Action), ("Menuitem" + command.Name).c_str());
        });
    const auto entry
        = [this](const char* name) { return findChild<QAction*>(QLatin1String(name)); };
    MenuitemFile = MenuOf(TMenu::File);
    MenuitemHelp = MenuOf(TMenu::Help);
    PopupMenuMain = MenuOf(TMenu::Context);
    MenuitemSetShown = MenuOf(TMenu::SetShown);
    MenuitemRefresh = entry("MenuitemRefresh");
    MenuitemAutoRefresh = entry("MenuitemAutoRefresh");
    MenuitemForgetHost = entry("MenuitemForgetHost");
    MenuitemExit = entry("MenuitemExit");
    MenuitemHistory = entry("MenuitemHistory");
    MenuitemAbout = entry("MenuitemAbout");
    MenuitemAvailable = entry("MenuitemAvailable");
    MenuitemSetShownAvailable = entry("MenuitemSetShownAvailable");
    MenuitemSetShownUnavailable = entry("MenuitemSetShownUnavailable");
    connect(ListViewMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuMain->popup(ListViewMain->viewport()->mapToGlobal(at));
    });
}

namespace {

std::optional<TEditKey> EditKeyOf(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier)
        return TEditKey::Return;
    if (key.key() == Qt::Key_Down && modifiers == Qt::AltModifier)
        return TEditKey::AltDown;
    if (key.key() == Qt::Key_F4 && modifiers == Qt::NoModifier)
        return TEditKey::F4;
    if (key.key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        return TEditKey::Escape;
    return std::nullopt;
}

} // namespace

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const std::optional<TControl> edit = EditOf<QWidget*>(*this, qobject_cast<QWidget*>(watched));
    const std::optional<TEditKey> key = EditKeyOf(*static_cast<QKeyEvent*>(event));
    const std::optional<TEditKeyUse> use
        = edit && key ? EditKeyUse(*edit, *key) : std::optional<TEditKeyUse>();
    if (!use)
        return QMainWindow::eventFilter(watched, event);
    switch (*use) {
    case TEditKeyUse::Connect:
        ActionConnect->Run();
        break;
    case TEditKeyUse::DropDownRecentHosts:
        DropDownRecentHosts();
        break;
    case TEditKeyUse::Clear:
        static_cast<QLineEdit*>(watched)->clear();
        break;
    }
    return true;
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Centres on the first show alone. Spontaneous events come from the window system, for
    // instance when a minimised window returns, and must not move a window the operator has
    // placed.
    if (FCentred || event->spontaneous())
        return;
    FCentred = true;
    if (const QScreen* target = screen()) {
        // The frame includes the title bar, and move() takes the frame's corner, so the two fit. A
        // frame of 640 by 520 on a free area of 1920 by 1040 starting at 0, 0 goes to 640, 260.
        QRect frame = frameGeometry();
        frame.moveCenter(target->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFormMain::RestoreWindowState(TSettingsStore& settings)
{
    const TWindowLayout layout = ReadWindowLayout(settings);
    if (layout.Size || layout.Position) {
        const QSize least = minimumSizeHint();
        const QSize size = layout.Size ? QSize((*layout.Size)[0], (*layout.Size)[1]) : this->size();
        QRect work(0, 0, size.width(), size.height());
        if (const QScreen* target = screen())
            work = target->availableGeometry();
        // The frame's room comes off the screen's, as the inside is what the size measures.
        const QSize frame = frameGeometry().size() - geometry().size();
        const TWindowLayout::TBounds placed
            = PlaceInWorkArea(layout.Position, { size.width(), size.height() },
                { work.left(), work.top(), work.width() - frame.width(),
                    work.height() - frame.height() },
                { least.width(), least.height() });
        resize(placed.Width, placed.Height);
        if (layout.Position) {
            move(placed.Left, placed.Top);
            FCentred = true; // where it was left, not centred as at a first start
        }
    }
    if (layout.Split)
        SplitterMain->setSizes({ (*layout.Split)[0], (*layout.Split)[1] });
    if (layout.Columns) {
        QHeaderView* header = ListViewMain->horizontalHeader();
        header->resizeSection(TStreamTableModel::ColumnViewers, (*layout.Columns)[0]);
        header->resizeSection(TStreamTableModel::ColumnAvailable, (*layout.Columns)[1]);
    }
}

void TFormMain::SaveWindowState()
{
    const QHeaderView* header = ListViewMain->horizontalHeader();
    const QList<int> split = SplitterMain->sizes();
    // As the window is when neither maximised nor minimised, as it will open.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // The frame's corner, where move puts it: the normal inside's, less the frame's edge.
    const QPoint corner = normal.topLeft() - (geometry().topLeft() - pos());
    try {
        // A store of its own: the rules' may still be in use on the keyring thread.
        const std::unique_ptr<TSettingsStore> settings = OpenUserSettings(SettingsApplicationKey);
        WriteWindowLayout(*settings,
            { .Position = std::array { corner.x(), corner.y() },
                .Size = std::array { normal.width(), normal.height() },
                .Split = std::array { split.value(0), split.value(1) },
                .Columns = std::array { header->sectionSize(TStreamTableModel::ColumnViewers),
                    header->sectionSize(TStreamTableModel::ColumnAvailable) } });
    } catch (const ESettingsError&) {
        // The window is closing: its layout is not worth an error box.
    }
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // No call of the thread may reach the window once it is gone.
    FRules->FormClose();
    SaveWindowState();
    QMainWindow::closeEvent(event);
}

TCallQueue& TFormMain::CallQueue() const noexcept
{
    return FRules->CallQueue();
}

void TFormMain::UpdateToolbarActions()
{
    FRules->UpdateToolbarActions();
}

// The rules work with bytes in the local encoding, so the text is converted on every read and
// nothing is cached.
std::string TFormMain::HostText() const
{
    return ToBytes(EditHost->text());
}

std::string TFormMain::PasswordText() const
{
    return ToBytes(EditPassword->text());
}

void TFormMain::SetHostText(const std::string& text)
{
    EditHost->setText(FromBytes(text));
}

// setText does not raise textEdited, so a password put in by the rules is not mistaken for one the
// operator typed.
void TFormMain::SetPasswordText(const std::string& text)
{
    EditPassword->setText(FromBytes(text));
}

// Rebuilds the whole drop-down from the list; an empty list leaves an empty menu and hides the
// arrow.
void TFormMain::ShowRecentHosts(const std::vector<std::string>& hosts)
{
    PopupMenuHosts->clear();
    for (const std::string& host : hosts) {
        // "&" would mark an access key in a menu; a host's own one shows as it is.
        QAction* item = PopupMenuHosts->addAction(
            FromBytes(host).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The host is captured by value, since the list is gone when the entry is chosen, and in
        // its plain form: "a&b" reads "a&&b" in the menu source but goes into the field as "a&b".
        // The field is filled before the rules are told, so HostText already gives the new host.
        connect(item, &QAction::triggered, this, [this, host] {
            SetHostText(host);
            FRules->Guard([this] { FRules->RecentHostChosen(); });
        });
    }
    ActionRecentHosts->setVisible(!hosts.empty());
}

void TFormMain::DropDownRecentHosts()
{
    // Nothing to offer, so no empty menu pops up.
    if (PopupMenuHosts->isEmpty())
        return;
    // At least as wide as the field and opened at its lower left corner, like a combo box's list.
    PopupMenuHosts->setMinimumWidth(EditHost->width());
    PopupMenuHosts->popup(EditHost->mapToGlobal(QPoint(0, EditHost->height())));
}

TAction* TFormMain::ActionOf(TMainAction kind) const
{
    for (const auto& [action, made] : FActions)
        if (action == kind)
            return made;
    return nullptr;
}

// Brings a rule's result to the screen. Changing the action is enough: toolbar buttons, linked
// menu entries and the cancel button follow its changed signal.
void TFormMain::ShowActionState(TMainAction action, TActionState state)
{
    if (TAction* target = ActionOf(action)) {
        target->setEnabled(state.Enabled);
        if (target->isCheckable())
            target->setChecked(state.Checked);
    }
}

// The table's model was built on the rules' own rows, so the rules announce a change to them and
// the window just passes the word to the model. RowsChanged is the closing half.
void TFormMain::RowsChanging()
{
    FStreamTable->RowsChanging();
}

void TFormMain::RowsChanged()
{
    FStreamTable->RowsChanged();
}

// Reports a single row, for a change that leaves the set of rows as it was.
void TFormMain::AvailableChanged(std::size_t row)
{
    FStreamTable->AvailableChanged(row);
}

// The table allows one selected row, so the first is the whole answer. The number is a place among
// the shown rows, not a lasting identity of a stream.
std::optional<std::size_t> TFormMain::SelectedRow() const
{
    const QModelIndexList rows = ListViewMain->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return static_cast<std::size_t>(rows.first().row());
}

void TFormMain::SelectRow(std::optional<std::size_t> row)
{
    // A newer request replaces one still waiting, including a request for no selection at all.
    FPendingSelection.reset();
    if (!row) {
        ListViewMain->clearSelection();
        return;
    }
    // The model may not have announced this row yet. With 1000 rows in the view, row 5000 is
    // remembered, and ApplyPendingPlace tries again whenever rows are inserted.
    if (*row >= static_cast<std::size_t>(FStreamTable->rowCount())) {
        FPendingSelection = row;
        return;
    }
    const QModelIndex cell = FStreamTable->index(static_cast<int>(*row), 0);
    // Sets the current cell along with the selection, so the arrow keys go on from this row.
    ListViewMain->selectionModel()->setCurrentIndex(
        cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::size_t TFormMain::TopRow() const
{
    // rowAt gives -1 when no row lies at the top edge, as in an empty table; that counts as row 0.
    const int row = ListViewMain->rowAt(0);
    return row < 0 ? 0 : static_cast<std::size_t>(row);
}

void TFormMain::SetTopRow(std::size_t row)
{
    FPendingTop.reset();
    // In an empty table even row 0 is out of reach and waits, so a place taken from TopRow can be
    // asked for before the first rows arrive.
    if (row >= static_cast<std::size_t>(FStreamTable->rowCount())) {
        FPendingTop = row;
        return;
    }
    ListViewMain->scrollTo(
        FStreamTable->index(static_cast<int>(row), 0), QAbstractItemView::PositionAtTop);
}

void TFormMain::ApplyPendingPlace()
{
    // SelectRow takes its argument by value, so it may reset FPendingSelection at its start
    // without losing the row. If the row is still missing, it stores the request again for the
    // next insertion.
    if (FPendingSelection)
        SelectRow(FPendingSelection);
    // After the selection, because making a cell current can scroll the table to it; the wanted
    // top row must have the last word.
    if (FPendingTop)
        SetTopRow(*FPendingTop);
}

std::string TFormMain::FoldName(std::string_view name) const
{
    return FoldedName(name);
}

// Read as UTF-8, unlike hosts, questions and errors, which come in the local encoding.
void TFormMain::ShowCount(const std::string& text)
{
    LabelCount->setText(QString::fromStdString(text));
}

// The text doubles as the switch: an empty one hides both the label and the cancel button.
void TFormMain::ShowProgress(const std::string& text)
{
    LabelProgress->setText(QString::fromStdString(text));
    LabelProgress->setVisible(!text.empty());
    ButtonCancel->setVisible(!text.empty());
}

// Waits for the answer while events go on being handled, so queued calls and the refresh timer can
// run in the meantime. Closing the box with Esc counts as No.
bool TFormMain::Confirm(const std::string& question)
{
    return QMessageBox::question(this, QLatin1String(ApplicationTitle),
               QString::fromLocal8Bit(question.data(), qsizetype(question.size())))
        == QMessageBox::Yes;
}

// Zero turns the automatic refresh off. Any other interval starts the timer anew, so the count
// begins again even if it was already running.
void TFormMain::SetRefreshTimer(std::chrono::seconds interval)
{
    if (interval.count() == 0)
        FRefreshTimer->stop();
    else
        FRefreshTimer->start(interval);
}

void TFormMain::ShowHistory()
{
    TErrorBox::Run([this] {
        // Window-modal and not waited for: the log and the connection go on meanwhile.
        auto* history = new TFormHistory(this);
        // Each call makes a new dialog; without this, closed ones would pile up as children of the
        // window until it goes.
        history->setAttribute(Qt::WA_DeleteOnClose);
        history->open();
    });
}

// Adds the text as a new block at the end. DropLogHead counts in blocks, so its line numbers agree
// with the calls here as long as a text holds no line break.
void TFormMain::AddLogLine(std::string_view text)
{
    MemoInfo->appendPlainText(MarkedText(text));
}

// Cuts the oldest lines and puts a notice in their place. With 3 lines dropped from A, B, C, D the
// selection runs from the start of A to the start of D, and the log then reads notice, D: two
// lines shorter, not three.
void TFormMain::DropLogHead(std::size_t lines, const std::string& notice)
{
    QTextCursor cursor(MemoInfo->document());
    // Groups the removal and the insertion into one change, so the log is not laid out between
    // them. The cursor is a separate one, so the one the operator sees is not used for the cut.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(lines));
    cursor.removeSelectedText();
    cursor.insertText(QString::fromLatin1(notice) + QLatin1Char('\n'));
    cursor.endEditBlock();
}

void TFormMain::ShowError(const std::string& message)
{
    TErrorBox::Show(QString::fromLocal8Bit(message.data(), qsizetype(message.size())));
}

void TFormMain::ShowAbout()
{
    // Modal; the result is of no interest.
    if (FormAbout)
        FormAbout->exec();
}

// Goes through close(), so closeEvent stops the rules and saves the layout just as when the
// operator closes the window.
void TFormMain::CloseWindow()
{
    close();
}

// The call runs later, in the thread of this window, even when Post is called from that same
// thread. Callers must not expect it to have run on return, and what it captures has to live until
// then.
void TFormMain::Post(std::function<void()> call)
{
    // Queued to this window: dropped with it.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TFormMain::PostWhenIdle(std::function<void()> call)
{
    FIdleCalls.push_back(std::move(call));
    if (!FIdleTimer.isActive())
        FIdleTimer.start(0, this);
}

void TFormMain::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FIdleTimer.timerId()) {
        QMainWindow::timerEvent(event);
        return;
    }
    // One call a time out: what fell due meanwhile runs before the next.
    std::function<void()> call = std::move(FIdleCalls.front());
    FIdleCalls.pop_front();
    if (FIdleCalls.empty())
        FIdleTimer.stop();
    call();
}
