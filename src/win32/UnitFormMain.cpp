// SPDX-License-Identifier: MIT
#include "win32/UnitFormMain.h"

#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"
#include "win32/FormParts.h"
#include "win32/ImageListMain.h"
#include "win32/UnitFormHistory.h"
#include "win32/WideText.h"
#include "window/FormMainDesign.h"
#include "window/WindowLayout.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <windowsx.h>

namespace {

using namespace FormMainDesign;

const wchar_t ToolBarClass[] = L"KivoAdminToolBarMain";
constexpr UINT WM_FIT_STREAM_COLUMN = WM_APP + 2;
// The first of the calls posted for when idle may be due.
constexpr UINT WM_IDLE_CALL = WM_APP + 3;
constexpr UINT_PTR IdleTimer = 1;
constexpr UINT_PTR RefreshTimer = 2;
constexpr UINT_PTR IdleCallTimer = 3;
constexpr UINT_PTR StartShowTimer = 4;
// Ctrl+F's character, which the list would search for and an edit beep at.
constexpr WPARAM CtrlFCharacter = 0x06;
// Often enough that a button follows the connection at once to the eye, rarely enough to cost
// nothing: the rules' update reads two flags.
constexpr UINT IdleMilliseconds = 100;
// The bar between table and log that drags the split, and the least either keeps; the least
// window a remembered size gives.
constexpr int SplitterBar = 4;
constexpr int SplitterLeast = 24;
constexpr int LeastWidth = 200;
constexpr int LeastHeight = 150;

} // namespace

void TFormMain::DescribeClass(WNDCLASSEXW& windowClass)
{
    const HINSTANCE instance = windowClass.hInstance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    // The band's child, which has no object of its own: it only passes its controls' notices on.
    WNDCLASSEXW toolBar = windowClass;
    toolBar.lpfnWndProc = &ToolBarProc;
    toolBar.hIcon = toolBar.hIconSm = nullptr;
    toolBar.lpszClassName = ToolBarClass;
    RegisterClassExW(&toolBar);
}

TFormMain::TFormMain(TFormMainRules::TOpenSettings openSettings,
    const std::function<void(TFormMainRules& rules)>& addCommands, HWND owner)
{
    FDpi = ScreenDpi();
    FFont = CreateDesignFont(FDpi);
    if (!openSettings)
        openSettings = [] {
            return std::shared_ptr<TSettingsStore>(OpenUserSettings(SettingsApplicationKey));
        };
    FOpenSettings = openSettings;
    FRules = std::make_unique<TFormMainRules>(static_cast<TFormMainView&>(*this), openSettings);
    if (addCommands)
        addCommands(*FRules);

    CreateMenus();
    // Centred on the work area, at the design's outer size.
    RECT work {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = Scaled(OuterWidth), height = Scaled(OuterHeight);
    CreateHandle("The main window", 0, WideFromAnsi(Caption), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
        work.left + (work.right - work.left - width) / 2,
        work.top + (work.bottom - work.top - height) / 2, width, height, owner, MainMenu1);
    CreateComponents();
    Layout();
    SetTimer(Handle(), IdleTimer, IdleMilliseconds, nullptr);

    FRules->Guard([this] {
        FRules->FormCreate([this](TSettingsStore& settings) { RestoreWindowLayout(settings); });
    });
    FRules->Guard([this] { FRules->UpdateToolbarActions(); });
}

TFormMain::~TFormMain()
{
    // The thread's calls reach this window; the rules end it before anything here goes, while
    // the window can still show the table emptied.
    if (Handle())
        FRules->FormClose();
    FRules.reset();
    DestroyHandle();
    if (PopupMenuMain)
        DestroyMenu(PopupMenuMain);
    for (HIMAGELIST pictures : { ImageListMain, FGreyedPictures }) {
        if (pictures)
            ImageList_Destroy(pictures);
    }
    if (FFont)
        DeleteObject(FFont);
}

int TFormMain::Scaled(int designPixels) const
{
    return ScaledPixels(designPixels, FDpi);
}

HMENU TFormMain::MenuOf(TMenu menu)
{
    for (const auto& [kind, made] : FMenus)
        if (kind == menu)
            return made;
    const TMenuDesign& design = DesignOf(menu);
    const HMENU made = CreatePopupMenu();
    FMenus.emplace_back(menu, made);
    if (design.Parent)
        AppendMenuW(MenuOf(*design.Parent), MF_POPUP, reinterpret_cast<UINT_PTR>(made),
            WideFromAnsi(design.Caption).c_str());
    else if (menu != TMenu::Context)
        AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(made),
            WideFromAnsi(design.Caption).c_str());
    return made;
}

void TFormMain::CreateMenus()
{
    MainMenu1 = CreateMenu();
    WalkMenus(
        FRules->Commands(), [this](TMenu menu) { MenuOf(menu); },
        [this](TMenu menu) { AppendMenuW(MenuOf(menu), MF_SEPARATOR, 0, nullptr); },
        [this](TMenu menu, const TCommand& command) {
            AppendMenuW(MenuOf(menu), MF_STRING, static_cast<UINT_PTR>(IdOf(command.Action)),
                WideFromAnsi(MenuEntryText(command)).c_str());
        });
    MenuitemFile = MenuOf(TMenu::File);
    MenuitemHelp = MenuOf(TMenu::Help);
    PopupMenuMain = MenuOf(TMenu::Context);
    MenuitemSetShown = MenuOf(TMenu::SetShown);
}

void TFormMain::CreateComponents()
{
    // Created in the order Tab visits them, for readers of the tree; FocusNext keeps the order.
    ListViewMain = CreateChild(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS
            | LVS_NOSORTHEADER,
        Handle(), IdListView);
    ListView_SetExtendedListViewStyle(ListViewMain, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const auto addColumn = [this](int index, const char* caption, int width) {
        const std::wstring text = WideFromAnsi(caption);
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.cx = width;
        column.pszText = const_cast<wchar_t*>(text.c_str());
        SendMessageW(ListViewMain, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
    };
    addColumn(0, StreamColumn, Scaled(ClientWidth - 2 * NumberColumnWidth));
    addColumn(1, ViewersColumn, Scaled(NumberColumnWidth));
    addColumn(2, AvailableColumn, Scaled(NumberColumnWidth));

    CreateBand();
    CreateFilterBar();

    MemoInfo = CreateChild(WS_EX_CLIENTEDGE, L"EDIT", L"",
        WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, Handle(), IdMemo);
    // The log has no limit of its own: the edit's default would stop it at 32K characters.
    SendMessageW(MemoInfo, EM_SETLIMITTEXT, 0, 0);

    for (HWND control : { ListViewMain, EditHost, ToolButton1, EditPassword, ToolButton2,
             ToolButtonConnect, ToolButton3, ToolButtonRefresh, LabelFilter, EditFilter, LabelCount,
             LabelProgress, ButtonCancel, MemoInfo })
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    for (HWND control : { ListViewMain, EditHost, EditPassword, ToolButtonConnect, ToolButton3,
             ToolButtonRefresh, EditFilter, ButtonCancel, MemoInfo })
        SetWindowSubclass(control, &ControlProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TFormMain::CreateBand()
{
    CoolBarMain = CreateChild(0, REBARCLASSNAMEW, L"",
        WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT | RBS_BANDBORDERS | CCS_NODIVIDER
            | CCS_TOP,
        Handle(), 0);
    ToolBarMain = CreateChild(0, ToolBarClass, L"", WS_CLIPCHILDREN, CoolBarMain, 0);

    EditHost = CreateChild(
        WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, ToolBarMain, IdHost);
    // Not a Tab stop, as a combo box's arrow is not: Alt+Down in the field opens it as well.
    ButtonRecentHosts
        = CreateChild(0, L"BUTTON", L"", BS_OWNERDRAW | WS_DISABLED, ToolBarMain, IdRecentHosts);
    ToolButton1 = CreateChild(0, L"STATIC", L"", SS_ETCHEDVERT, ToolBarMain, 0);
    EditPassword = CreateChild(WS_EX_CLIENTEDGE, L"EDIT", L"",
        WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, ToolBarMain, IdPassword);
    // Common controls 6 would show a dot; the design shows "*".
    SendMessageW(EditPassword, EM_SETPASSWORDCHAR, L'*', 0);
    ToolButton2 = CreateChild(0, L"STATIC", L"", SS_ETCHEDVERT, ToolBarMain, 0);

    ImageListMain = CreateImageListMain(Scaled(PictureSize));
    FGreyedPictures = CreateImageListMain(Scaled(PictureSize), true);

    const int x1 = Scaled(HostWidth), x2 = x1 + Scaled(SeparatorWidth);
    const int x3 = x2 + Scaled(PasswordWidth), x4 = x3 + Scaled(SeparatorWidth);
    const int height = Scaled(BandMinHeight), edit = Scaled(EditHeight);
    // Buttons that take the focus, so that Tab reaches them and Space presses them (a toolbar's
    // own buttons cannot), drawn flat with picture and caption as a list-style toolbar's; the
    // rules' enable them as they go idle.
    int x7 = x4;
    for (const TCommand& command : FRules->Commands()) {
        if (!command.OnToolBar)
            continue;
        const int width
            = Scaled(command.PictureOnly ? PictureGap + PictureSize + PictureGap : ButtonWidth);
        HWND& button = ToolButtonOf(*this, *command.Button);
        button = CreateChild(0, L"BUTTON", WideFromAnsi(command.ButtonCaption),
            WS_TABSTOP | BS_OWNERDRAW | WS_DISABLED, ToolBarMain, IdOf(command.Action));
        MoveWindow(button, x7, 0, width, height, FALSE);
        x7 += width;
    }
    const int editTop = (height - edit) / 2;
    // The arrow takes the field's right end, so the two keep the design's width.
    const int arrow = GetSystemMetrics(SM_CXVSCROLL);
    MoveWindow(EditHost, 0, editTop, x1 - arrow, edit, FALSE);
    MoveWindow(ButtonRecentHosts, x1 - arrow, editTop, arrow, edit, FALSE);
    MoveWindow(ToolButton1, x1 + (x2 - x1) / 2 - 1, 1, 2, height - 2, FALSE);
    MoveWindow(EditPassword, x2, editTop, x3 - x2, edit, FALSE);
    MoveWindow(ToolButton2, x3 + (x4 - x3) / 2 - 1, 1, 2, height - 2, FALSE);
    MoveWindow(ToolBarMain, 0, 0, x7, height, FALSE);

    REBARBANDINFOW band {};
    band.cbSize = REBARBANDINFOW_V6_SIZE;
    band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_IDEALSIZE;
    // The buttons that do not fit a window made narrower than the design wait behind a
    // chevron; the edits always show.
    band.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER | RBBS_USECHEVRON;
    band.hwndChild = ToolBarMain;
    band.cxMinChild = x4;
    band.cxIdeal = x7;
    band.cyMinChild = height;
    band.cx = Scaled(ClientWidth);
    SendMessageW(
        CoolBarMain, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band));

    ToolTipMain = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
        CW_USEDEFAULT, Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    AddHint(EditHost, HostHint);
    AddHint(ButtonRecentHosts, RecentHostsHint);
    AddHint(EditPassword, PasswordHint);
    for (const TCommand& command : FRules->Commands())
        if (command.OnToolBar)
            AddHint(ControlOf(*command.Button), command.Hint.c_str());
}

void TFormMain::CreateFilterBar()
{
    // The label right before the edit in z-order is the edit's name to accessibility tools.
    LabelFilter = CreateChild(0, L"STATIC", WideFromAnsi(FilterLabel),
        SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, Handle(), 0);
    EditFilter = CreateChild(
        WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, Handle(), IdFilter);
    // The hint stays while the edit has the focus, as Ctrl+F leaves it there.
    SendMessageW(EditFilter, EM_SETCUEBANNER, TRUE,
        reinterpret_cast<LPARAM>(WideFromAnsi(FilterHint).c_str()));
    LabelCount = CreateChild(
        0, L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, Handle(), 0);
    LabelProgress
        = CreateChild(0, L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, Handle(), 0);
    ButtonCancel = CreateChild(0, L"BUTTON", WideFromAnsi(CancelChangesCaption),
        WS_TABSTOP | BS_PUSHBUTTON, Handle(), IdOf(TMainAction::CancelChanges));
    // Only while many streams change.
    ShowWindow(LabelProgress, SW_HIDE);
    ShowWindow(ButtonCancel, SW_HIDE);
}

void TFormMain::AddHint(HWND control, const char* hint)
{
    std::wstring* text = &FHints.emplace_back(WideFromAnsi(hint));
    TTTOOLINFOW tool {};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text->data();
    SendMessageW(ToolTipMain, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TFormMain::Layout()
{
    if (!CoolBarMain)
        return;
    RECT client {};
    GetClientRect(Handle(), &client);
    // The rebar sizes itself along the top, the filter's row follows; the log keeps its height,
    // the table gets the rest.
    SendMessageW(CoolBarMain, WM_SIZE, 0, 0);
    FitBandButtons();
    LayoutFilterBar();
    RECT band {};
    GetWindowRect(CoolBarMain, &band);
    const int top = band.bottom - band.top + Scaled(FilterBarHeight);
    // The splitter's bar between them; the log keeps the height it was dragged to as far as
    // the window has room.
    const int bar = Scaled(SplitterBar);
    const int room = std::max<int>(client.bottom - top - bar, 0);
    const int memo = std::min(FLogHeight > 0 ? FLogHeight : Scaled(MemoHeight), room);
    MoveWindow(ListViewMain, 0, top, client.right, room - memo, TRUE);
    FSplitterBar = { 0, top + room - memo, client.right, top + room - memo + bar };
    MoveWindow(MemoInfo, 0, client.bottom - memo, client.right, memo, TRUE);
}

void TFormMain::DragSplitter(int barTop)
{
    // Neither side goes below its least: the table keeps its header and a row, the log a line.
    RECT client {}, list {};
    GetClientRect(Handle(), &client);
    GetWindowRect(ListViewMain, &list);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&list), 2);
    const int bar = FSplitterBar.bottom - FSplitterBar.top;
    const int least = Scaled(SplitterLeast);
    const int top
        = std::max<int>(std::min<int>(barTop, client.bottom - bar - least), list.top + least);
    FLogHeight = std::max<int>(client.bottom - bar - top, 1);
    Layout();
}

void TFormMain::RestoreWindowLayout(TSettingsStore& settings)
{
    const TWindowLayout layout = ReadWindowLayout(settings);
    if (layout.Size || layout.Position) {
        RECT now {};
        GetWindowRect(Handle(), &now);
        const std::array<int, 2> size = layout.Size.value_or(std::array<int, 2> {
            static_cast<int>(now.right - now.left), static_cast<int>(now.bottom - now.top) });
        // The work area of the screen it was left on, or the nearest one there is now.
        const POINT corner = layout.Position
            ? POINT { (*layout.Position)[0], (*layout.Position)[1] }
            : POINT { now.left, now.top };
        MONITORINFO monitor {};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        const TWindowLayout::TBounds placed = PlaceInWorkArea(layout.Position, size,
            { work.left, work.top, work.right - work.left, work.bottom - work.top },
            { Scaled(LeastWidth), Scaled(LeastHeight) });
        SetWindowPos(Handle(), nullptr, placed.Left, placed.Top, placed.Width, placed.Height,
            SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (layout.Split)
        FLogHeight = (*layout.Split)[1];
    if (layout.Columns) {
        ListView_SetColumnWidth(ListViewMain, 1, (*layout.Columns)[0]);
        ListView_SetColumnWidth(ListViewMain, 2, (*layout.Columns)[1]);
    }
    Layout();
}

void TFormMain::SaveWindowLayout()
{
    // As it will open: the place it has when neither maximised nor minimised.
    WINDOWPLACEMENT placement {};
    placement.length = sizeof(placement);
    GetWindowPlacement(Handle(), &placement);
    const RECT& normal = placement.rcNormalPosition;
    RECT list {}, memo {};
    GetWindowRect(ListViewMain, &list);
    GetWindowRect(MemoInfo, &memo);
    try {
        // A store of its own: the rules' may still be in use on the keyring thread.
        WriteWindowLayout(*FOpenSettings(),
            { .Position = std::array<int, 2> { normal.left, normal.top },
                .Size
                = std::array<int, 2> { normal.right - normal.left, normal.bottom - normal.top },
                .Split = std::array<int, 2> { std::max<int>(list.bottom - list.top, 1),
                    std::max<int>(memo.bottom - memo.top, 1) },
                .Columns = std::array { ListView_GetColumnWidth(ListViewMain, 1),
                    ListView_GetColumnWidth(ListViewMain, 2) } });
    } catch (const ESettingsError&) {
        // The window is closing: its layout is not worth an error box.
    }
}

void TFormMain::FitBandButtons()
{
    // The rebar has given the band's child what room there is.
    RECT room {};
    GetClientRect(ToolBarMain, &room);
    for (const TCommand& command : FRules->Commands()) {
        if (!command.OnToolBar)
            continue;
        const HWND button = ControlOf(*command.Button);
        RECT place {};
        GetWindowRect(button, &place);
        MapWindowPoints(nullptr, ToolBarMain, reinterpret_cast<POINT*>(&place), 2);
        const bool fits = place.right <= room.right;
        if (!fits && GetFocus() == button)
            FocusNext(button, false);
        ShowWindow(button, fits ? SW_SHOWNA : SW_HIDE);
    }
}

void TFormMain::ChevronPushed(const NMREBARCHEVRON& chevron)
{
    // The buttons left out, as a menu below the chevron, each as enabled as its button.
    const HMENU menu = CreatePopupMenu();
    for (const TCommand& command : FRules->Commands()) {
        const HWND button = command.OnToolBar ? ControlOf(*command.Button) : nullptr;
        if (!button || (GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE))
            continue;
        AppendMenuW(menu, MF_STRING | (IsWindowEnabled(button) ? MF_ENABLED : MF_GRAYED),
            static_cast<UINT_PTR>(GetDlgCtrlID(button)), WindowText(button).c_str());
    }
    POINT at { chevron.rc.left, chevron.rc.bottom };
    ClientToScreen(CoolBarMain, &at);
    const UINT chosen = TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, Handle(), nullptr);
    DestroyMenu(menu);
    if (chosen != 0)
        CommandReceived(static_cast<int>(chosen), BN_CLICKED);
}

void TFormMain::LayoutFilterBar()
{
    RECT client {}, band {};
    GetClientRect(Handle(), &client);
    GetWindowRect(CoolBarMain, &band);
    const int top = band.bottom - band.top;
    const int height = Scaled(FilterBarHeight), edit = Scaled(EditHeight);
    const int editTop = top + (height - edit) / 2;
    // The band's gap between controls, here too.
    const int gap = Scaled(SeparatorWidth);
    int x = gap;
    const int label = TextWidth(LabelFilter, FFont);
    MoveWindow(LabelFilter, x, top, label, height, TRUE);
    x += label + gap;
    MoveWindow(EditFilter, x, editTop, Scaled(FilterWidth), edit, TRUE);
    x += Scaled(FilterWidth) + gap;
    // Progress and Cancel at the right; the count takes the room between, or all of it.
    const int right = client.right - gap, button = Scaled(ButtonWidth);
    const int progress = TextWidth(LabelProgress, FFont);
    const int progressLeft = right - button - gap - progress;
    MoveWindow(ButtonCancel, right - button, editTop, button, edit, TRUE);
    MoveWindow(LabelProgress, progressLeft, top, progress, height, TRUE);
    const int countRight = progress > 0 ? progressLeft - gap : right;
    MoveWindow(LabelCount, x, top, std::max(countRight - x, 0), height, TRUE);
}

void TFormMain::FitStreamColumn()
{
    RECT client {};
    GetClientRect(ListViewMain, &client);
    const int rest = client.right - ListView_GetColumnWidth(ListViewMain, 1)
        - ListView_GetColumnWidth(ListViewMain, 2);
    if (rest > 0 && rest != ListView_GetColumnWidth(ListViewMain, 0))
        ListView_SetColumnWidth(ListViewMain, 0, rest);
}

void TFormMain::Show(int showCommand)
{
    ShowWindow(Handle(), showCommand);
    UpdateWindow(Handle());
}

void TFormMain::ShowWhenStarted(std::function<void()> show)
{
    SetTimer(Handle(), StartShowTimer, static_cast<UINT>(StartReadWait.count()), nullptr);
    FRules->Guard([this, &show] {
        FRules->WhenStartReadEnds([this, show = std::move(show)] {
            KillTimer(Handle(), StartShowTimer);
            show();
        });
    });
}

void TFormMain::FocusNext(HWND from, bool backwards)
{
    HWND order[std::size(TabOrder)] = {};
    std::transform(std::begin(TabOrder), std::end(TabOrder), order,
        [this](TControl control) { return ControlOf(control); });
    constexpr int count = static_cast<int>(std::size(order));
    int at = static_cast<int>(std::find(std::begin(order), std::end(order), from) - order);
    if (at == count)
        at = backwards ? 0 : count - 1;
    for (int step = 1; step <= count; ++step) {
        const HWND next = order[(at + (backwards ? count - step : step)) % count];
        if (IsWindowEnabled(next) && IsWindowVisible(next)) {
            SetFocus(next);
            // As a dialog does: Tab into an edit selects its text.
            if (next == EditHost || next == EditPassword || next == EditFilter)
                SendMessageW(next, EM_SETSEL, 0, -1);
            return;
        }
    }
}

LRESULT CALLBACK TFormMain::ToolBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The band's child passes its controls' notices on to the window.
    switch (message) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_NOTIFY:
        return SendMessageW(GetAncestor(window, GA_ROOT), message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK TFormMain::ControlProc(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    auto* form = reinterpret_cast<TFormMain*>(self);
    if (form->ControlKey(window, message, wParam))
        return 0;
    switch (message) {
    case WM_SETFOCUS:
        form->FLastFocus = window;
        break;
    case WM_MOUSEMOVE:
        // Only the toolbar's command buttons light up under the mouse.
        if (window == form->FHotButton || GetParent(window) != form->ToolBarMain
            || GetDlgCtrlID(window) < IdCommands)
            break;
        if (form->FHotButton)
            InvalidateRect(form->FHotButton, nullptr, FALSE);
        form->FHotButton = window;
        {
            TRACKMOUSEEVENT track { sizeof(track), TME_LEAVE, window, 0 };
            TrackMouseEvent(&track);
        }
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_MOUSELEAVE:
        if (window == form->FHotButton) {
            form->FHotButton = nullptr;
            InvalidateRect(window, nullptr, FALSE);
        }
        break;
    case WM_NOTIFY: {
        // A column's width has changed (the operator dragged or double-clicked an edge): the
        // names take what is left, once the header is done.
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (window == form->ListViewMain
            && (header.code == HDN_ITEMCHANGEDW || header.code == HDN_ITEMCHANGEDA))
            PostMessageW(form->Handle(), WM_FIT_STREAM_COLUMN, 0, 0);
        break;
    }
    case WM_SIZE:
        if (window == form->ListViewMain) {
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            form->FitStreamColumn();
            return result;
        }
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

bool TFormMain::ControlKey(HWND control, UINT message, WPARAM wParam)
{
    if (WindowKey(message, wParam))
        return true;
    if (message == WM_KEYDOWN && wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
        FocusNext(control, GetKeyState(VK_SHIFT) < 0);
        return true;
    }
    const std::optional<TControl> edit = EditOf<HWND>(*this, control);
    if (!edit)
        return message == WM_CHAR && wParam == L'\t';
    std::optional<TEditKey> key;
    if (message == WM_KEYDOWN && wParam == VK_RETURN)
        key = TEditKey::Return;
    else if (message == WM_SYSKEYDOWN && wParam == VK_DOWN)
        key = TEditKey::AltDown;
    else if (message == WM_KEYDOWN && wParam == VK_F4)
        key = TEditKey::F4;
    else if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
        key = TEditKey::Escape;
    if (const std::optional<TEditKeyUse> use = key ? EditKeyUse(*edit, *key) : std::nullopt) {
        switch (*use) {
        case TEditKeyUse::Connect:
            RunAction(TMainAction::Connect);
            break;
        case TEditKeyUse::DropDownRecentHosts:
            DropDownRecentHosts();
            break;
        case TEditKeyUse::Clear:
            SetWindowTextW(control, L"");
            break;
        }
        return true;
    }
    // The characters of the keys taken: an edit would beep at them, the log take the Tab.
    return message == WM_CHAR
        && (wParam == L'\t' || (wParam == L'\r' && EditKeyUse(*edit, TEditKey::Return))
            || (wParam == VK_ESCAPE && EditKeyUse(*edit, TEditKey::Escape)));
}

HWND TFormMain::ControlOf(TControl control) const
{
    return ::ControlOf<HWND>(*this, control);
}

bool TFormMain::WindowKey(UINT message, WPARAM wParam)
{
    if (message == WM_KEYDOWN && wParam >= VK_F1 && wParam <= VK_F24)
        for (const TCommand& command : FRules->Commands())
            if (command.FunctionKey == static_cast<int>(wParam - VK_F1) + 1) {
                RunAction(command.Action);
                return true;
            }
    if (message == WM_KEYDOWN && wParam == 'F' && GetKeyState(VK_CONTROL) < 0
        && GetKeyState(VK_MENU) >= 0) {
        FocusFilter();
        return true;
    }
    return message == WM_CHAR && wParam == CtrlFCharacter;
}

void TFormMain::FocusFilter()
{
    SetFocus(EditFilter);
    SendMessageW(EditFilter, EM_SETSEL, 0, -1);
}

LRESULT TFormMain::WindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        Layout();
        return 0;
    case WM_COMMAND:
        CommandReceived(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        auto& header = *reinterpret_cast<NMHDR*>(lParam);
        if (header.hwndFrom == ListViewMain)
            return ListViewNotified(header);
        if (header.hwndFrom == CoolBarMain && header.code == RBN_CHEVRONPUSHED) {
            ChevronPushed(*reinterpret_cast<const NMREBARCHEVRON*>(lParam));
            return 0;
        }
        break;
    }
    case WM_DRAWITEM:
        DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) == ListViewMain) {
            ContextMenuRequested(lParam);
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        MenuOpening(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_SETFOCUS:
        // Back to the control that had the focus when the window was left.
        SetFocus(FLastFocus && IsWindowEnabled(FLastFocus) && IsWindowVisible(FLastFocus)
                ? FLastFocus
                : ListViewMain);
        return 0;
    case WM_KEYDOWN:
        // The focused control was disabled under the operator: Tab starts afresh.
        if (wParam == VK_TAB) {
            FocusNext(nullptr, GetKeyState(VK_SHIFT) < 0);
            return 0;
        }
        if (WindowKey(message, wParam))
            return 0;
        break;
    case WM_IDLE_CALL:
        IdleCallDue();
        return 0;
    case WM_TIMER:
        if (wParam == IdleCallTimer) {
            KillTimer(Handle(), IdleCallTimer);
            RunIdleCall();
            return 0;
        }
        if (wParam == StartShowTimer) {
            KillTimer(Handle(), StartShowTimer);
            FRules->Guard([this] { FRules->StartReadWaitOver(); });
            return 0;
        }
        if (wParam == IdleTimer) {
            IdleUpdate();
            return 0;
        }
        if (wParam == RefreshTimer) {
            FRules->RefreshTimerFired();
            if (Handle())
                FRules->Guard([this] { FRules->UpdateToolbarActions(); });
            return 0;
        }
        break;
    case WM_FIT_STREAM_COLUMN:
        FitStreamColumn();
        return 0;
    case WM_SYSCOMMAND:
        // An owned window would shrink to a bar of its own: the program goes to its button.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            if (const HWND owner = GetWindow(Handle(), GW_OWNER)) {
                ShowWindow(owner, SW_MINIMIZE);
                return 0;
            }
        }
        break;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == Handle() && LOWORD(lParam) == HTCLIENT) {
            POINT at {};
            GetCursorPos(&at);
            ScreenToClient(Handle(), &at);
            if (PtInRect(&FSplitterBar, at)) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32645))); // up and down
                return TRUE;
            }
        }
        break;
    case WM_LBUTTONDOWN: {
        const POINT at { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        if (PtInRect(&FSplitterBar, at)) {
            FSplitterGrab = at.y - FSplitterBar.top;
            SetCapture(Handle());
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (FSplitterGrab)
            DragSplitter(GET_Y_LPARAM(lParam) - *FSplitterGrab);
        return 0;
    case WM_LBUTTONUP:
        if (FSplitterGrab)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        FSplitterGrab.reset();
        return 0;
    case WM_CLOSE:
        // The close box and File > Exit: no call of the thread may reach the window once it is
        // gone, and the program ends with it. Its layout is there at the next start.
        SaveWindowLayout();
        FRules->FormClose();
        FQuitOnDestroy = true;
        DestroyWindow(Handle());
        return 0;
    case WM_DESTROY: {
        KillTimer(Handle(), IdleTimer);
        KillTimer(Handle(), RefreshTimer);
        KillTimer(Handle(), IdleCallTimer);
        // Calls posted but not yet run have been dropped with the window by now.
        FIdleCalls.clear();
        if (FQuitOnDestroy)
            PostQuitMessage(0);
        return 0;
    }
    default:
        break;
    }
    return DefaultMessage(message, wParam, lParam);
}

namespace {

// An owner-drawn button reports a second click soon after the first as a double click; for a
// push button both are presses.
bool Pressed(int code)
{
    return code == BN_CLICKED || code == BN_DOUBLECLICKED;
}

} // namespace

void TFormMain::CommandReceived(int id, int code)
{
    // A command's menu entry (code 0) or its button (a click, or a second quick one).
    if (id >= IdCommands) {
        if (Pressed(code) && FRules->CommandOf(TMainAction(id - IdCommands)))
            RunAction(TMainAction(id - IdCommands));
        return;
    }
    switch (id) {
    case IdRecentHosts:
        if (Pressed(code))
            DropDownRecentHosts();
        break;
    case IdFilter:
        // Folded as the names are: the rules compare the two.
        if (code == EN_CHANGE)
            FRules->Guard([this] { FRules->FilterEdited(FoldedText(WindowText(EditFilter))); });
        break;
    case IdPassword:
        // What the operator types wins over the remembered password still on its way.
        if (code == EN_CHANGE && !FSettingText)
            FRules->PasswordEdited();
        break;
    case IdHost:
        if (code == EN_CHANGE && !FSettingText)
            FRules->Guard([this] { FRules->HostEdited(); });
        break;
    default:
        break;
    }
}

void TFormMain::DropDownRecentHosts()
{
    if (FRecentHosts.empty())
        return;
    const HMENU menu = CreatePopupMenu();
    UINT id = 0;
    for (const std::string& host : FRecentHosts) {
        // "&" would mark an access key in a menu; a host's own one shows as it is.
        std::wstring text;
        for (const wchar_t c : WideFromAnsi(host))
            text += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
        AppendMenuW(menu, MF_STRING, ++id, text.c_str());
    }
    RECT field {};
    GetWindowRect(EditHost, &field);
    SetFocus(EditHost);
    const auto chosen = static_cast<std::size_t>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_NONOTIFY,
            field.left, field.bottom, Handle(), nullptr));
    DestroyMenu(menu);
    if (chosen == 0 || chosen > FRecentHosts.size())
        return;
    SetHostText(FRecentHosts[chosen - 1]);
    FRules->Guard([this] { FRules->RecentHostChosen(); });
}

void TFormMain::ShowHistory()
{
    // Made afresh each time, so it shows the record as it is now.
    TFormHistory history(Handle(), FHistoryFolder);
    history.ShowModal();
}

void TFormMain::RunAction(TMainAction action)
{
    FRules->Run(action);
    // The buttons follow at once rather than at the next idle update.
    if (Handle())
        FRules->Guard([this] { FRules->UpdateToolbarActions(); });
}

void TFormMain::IdleUpdate()
{
    if (IsWindowVisible(Handle()) && IsWindowEnabled(Handle()))
        FRules->Guard([this] { FRules->UpdateToolbarActions(); });
}

void TFormMain::MenuOpening(HMENU menu)
{
    // A menu's entries take their actions' states afresh each time it opens; a submenu's entry
    // is enabled while one of its entries is.
    FRules->Guard([this, menu] {
        for (const auto& [kind, made] : FMenus) {
            const TMenuDesign& design = DesignOf(kind);
            const bool opened = made == menu;
            const bool submenuOfOpened = design.Parent && MenuOf(*design.Parent) == menu;
            if (!opened && !submenuOfOpened)
                continue;
            const bool enabled = FRules->UpdateMenu(kind);
            if (submenuOfOpened)
                EnableMenuItem(menu, static_cast<UINT>(reinterpret_cast<UINT_PTR>(made)),
                    MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        }
    });
}

void TFormMain::ContextMenuRequested(LPARAM at)
{
    POINT point { GET_X_LPARAM(at), GET_Y_LPARAM(at) };
    if (point.x == -1 && point.y == -1) {
        // From the keyboard: below the selected row, or at the table's corner.
        RECT row {};
        const int selected = ListView_GetNextItem(ListViewMain, -1, LVNI_SELECTED);
        if (selected >= 0 && ListView_GetItemRect(ListViewMain, selected, &row, LVIR_LABEL))
            point = { row.left, row.bottom };
        else
            point = { 0, 0 };
        ClientToScreen(ListViewMain, &point);
    }
    const UINT chosen = TrackPopupMenu(PopupMenuMain,
        TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, point.x, point.y, 0,
        Handle(), nullptr);
    if (chosen != 0)
        CommandReceived(static_cast<int>(chosen), 0);
}

LRESULT TFormMain::ListViewNotified(NMHDR& header)
{
    if (header.code != LVN_GETDISPINFOW)
        return 0;
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
    const TShownStreams& shown = FRules->Shown();
    if (!(item.mask & LVIF_TEXT) || item.cchTextMax <= 0)
        return 0;
    item.pszText[0] = L'\0';
    if (FRowsChanging || item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= shown.Count())
        return 0;
    const auto index = static_cast<std::size_t>(item.iItem);
    const TStreamRow row = shown.Row(index);
    std::wstring text;
    switch (item.iSubItem) {
    case 0:
        text = MarkedText(row.Name);
        break;
    case 1:
        text = MarkedText(row.Viewers);
        break;
    default:
        text = WideFromAnsi(shown.AvailableText(index));
        break;
    }
    const std::size_t length = std::min<std::size_t>(text.size(), item.cchTextMax - 1);
    text.copy(item.pszText, length);
    item.pszText[length] = L'\0';
    return 0;
}

void TFormMain::DrawButton(const DRAWITEMSTRUCT& item)
{
    const HDC dc = item.hDC;
    RECT frame = item.rcItem;
    const bool pushed = item.itemState & ODS_SELECTED;
    const bool disabled = item.itemState & ODS_DISABLED;
    if (item.hwndItem == ButtonRecentHosts) {
        DrawFrameControl(dc, &frame, DFC_SCROLL,
            DFCS_SCROLLCOMBOBOX | (pushed ? DFCS_PUSHED | DFCS_FLAT : 0)
                | (disabled ? DFCS_INACTIVE : 0));
        return;
    }
    FillRect(dc, &frame, GetSysColorBrush(COLOR_BTNFACE));
    // Flat as a toolbar's buttons: an edge only under the mouse or while pressed.
    if (pushed)
        DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
    else if (item.hwndItem == FHotButton && !disabled)
        DrawEdge(dc, &frame, BDR_RAISEDINNER, BF_RECT);
    const int shift = pushed ? 1 : 0;
    const int picture = Scaled(PictureSize);
    const int left = frame.left + Scaled(PictureGap) + shift;
    const TCommand* command = FRules->CommandOf(TMainAction(item.CtlID - IdCommands));
    if (!command)
        return;
    ImageList_Draw(disabled ? FGreyedPictures : ImageListMain, command->Picture, dc, left,
        frame.top + (frame.bottom - frame.top - picture) / 2 + shift, ILD_NORMAL);

    wchar_t caption[64] = {};
    // A picture-only button's caption is its accessible name and the chevron menu's entry.
    if (!command->PictureOnly)
        GetWindowTextW(item.hwndItem, caption, static_cast<int>(std::size(caption)));
    RECT text = frame;
    text.left = left + picture + Scaled(PictureGap);
    OffsetRect(&text, 0, shift);
    const HGDIOBJ oldFont = SelectObject(dc, FFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(dc, caption, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        InflateRect(&frame, -2, -2);
        DrawFocusRect(dc, &frame);
    }
}

std::string TFormMain::HostText() const
{
    return AnsiFromWide(WindowText(EditHost));
}

std::string TFormMain::PasswordText() const
{
    return AnsiFromWide(WindowText(EditPassword));
}

void TFormMain::SetHostText(const std::string& text)
{
    FSettingText = true;
    SetWindowTextW(EditHost, WideFromAnsi(text).c_str());
    FSettingText = false;
}

void TFormMain::SetPasswordText(const std::string& text)
{
    FSettingText = true;
    SetWindowTextW(EditPassword, WideFromAnsi(text).c_str());
    FSettingText = false;
}

void TFormMain::ShowRecentHosts(const std::vector<std::string>& hosts)
{
    FRecentHosts = hosts;
    EnableWindow(ButtonRecentHosts, !hosts.empty());
}

void TFormMain::ShowActionState(TMainAction action, TActionState state)
{
    const auto enableButton = [this, &state](HWND button) {
        if (!IsWindow(button) || (IsWindowEnabled(button) != FALSE) == state.Enabled)
            return;
        const bool hadFocus = GetFocus() == button;
        EnableWindow(button, state.Enabled);
        // A disabled button cannot keep the focus: it goes on as Tab would take it.
        if (hadFocus)
            FocusNext(button, false);
    };
    const TCommand* command = FRules->CommandOf(action);
    if (!command)
        return;
    if (command->Button)
        enableButton(ControlOf(*command->Button));
    if (!command->Menu)
        return;
    const HMENU menu = MenuOf(*command->Menu);
    const auto id = static_cast<UINT>(IdOf(action));
    EnableMenuItem(menu, id, MF_BYCOMMAND | (state.Enabled ? MF_ENABLED : MF_GRAYED));
    if (command->Checkable)
        CheckMenuItem(menu, id, MF_BYCOMMAND | (state.Checked ? MF_CHECKED : MF_UNCHECKED));
}

void TFormMain::RowsChanging()
{
    // The list reads no row while the table changes (nothing runs the message loop until
    // RowsChanged), and the selection goes with the old rows. Its count is set once, there:
    // for a list of a million rows each count change costs the list view tens of milliseconds.
    FRowsChanging = true;
    // One row at most is selected: taken off by its number, as all rows at once would visit
    // each of them.
    for (const UINT state : { LVNI_SELECTED, LVNI_FOCUSED }) {
        const int row = ListView_GetNextItem(ListViewMain, -1, state);
        if (row >= 0)
            ListView_SetItemState(ListViewMain, row, 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

void TFormMain::RowsChanged()
{
    FRowsChanging = false;
    ListView_SetItemCountEx(ListViewMain, static_cast<int>(FRules->Shown().Count()), 0);
    InvalidateRect(ListViewMain, nullptr, TRUE);
}

void TFormMain::AvailableChanged(std::size_t row)
{
    ListView_RedrawItems(ListViewMain, static_cast<int>(row), static_cast<int>(row));
}

std::optional<std::size_t> TFormMain::SelectedRow() const
{
    const int selected = ListView_GetNextItem(ListViewMain, -1, LVNI_SELECTED);
    if (selected < 0)
        return std::nullopt;
    return static_cast<std::size_t>(selected);
}

void TFormMain::SelectRow(std::optional<std::size_t> row)
{
    ListView_SetItemState(ListViewMain, -1, 0, LVIS_SELECTED);
    if (!row)
        return;
    // The keyboard goes on from the row selected.
    const int item = static_cast<int>(*row);
    ListView_SetItemState(
        ListViewMain, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetSelectionMark(ListViewMain, item);
}

std::size_t TFormMain::TopRow() const
{
    return static_cast<std::size_t>(std::max(ListView_GetTopIndex(ListViewMain), 0));
}

void TFormMain::SetTopRow(std::size_t row)
{
    // The list scrolls by pixels, whole rows in a report.
    const int top = ListView_GetTopIndex(ListViewMain);
    RECT item {};
    item.left = LVIR_BOUNDS;
    if (!SendMessageW(ListViewMain, LVM_GETITEMRECT, top, reinterpret_cast<LPARAM>(&item)))
        return;
    ListView_Scroll(ListViewMain, 0, (static_cast<int>(row) - top) * (item.bottom - item.top));
}

std::string TFormMain::FoldName(std::string_view name) const
{
    return FoldedName(name);
}

void TFormMain::ShowCount(const std::string& text)
{
    SetWindowTextW(LabelCount, WideFromAnsi(text).c_str());
}

void TFormMain::ShowProgress(const std::string& text)
{
    const bool shown = !text.empty();
    // Cancel cannot keep the focus hidden: it goes on as Tab would take it.
    if (!shown && GetFocus() == ButtonCancel)
        FocusNext(ButtonCancel, false);
    SetWindowTextW(LabelProgress, WideFromAnsi(text).c_str());
    LayoutFilterBar();
    for (HWND control : { LabelProgress, ButtonCancel })
        ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

bool TFormMain::Confirm(const std::string& question)
{
    return MessageBoxW(Handle(), WideFromAnsi(question).c_str(),
               WideFromAnsi(ApplicationTitle).c_str(), MB_YESNO | MB_ICONQUESTION)
        == IDYES;
}

void TFormMain::SetRefreshTimer(std::chrono::seconds interval)
{
    if (interval.count() > 0)
        SetTimer(Handle(), RefreshTimer,
            static_cast<UINT>(std::chrono::milliseconds(interval).count()), nullptr);
    else
        KillTimer(Handle(), RefreshTimer);
}

void TFormMain::AddLogLine(std::string_view text)
{
    const int length = GetWindowTextLengthW(MemoInfo);
    const std::wstring line = (length > 0 ? L"\r\n" : L"") + MarkedText(text);
    // Appended at the end; whatever the operator had selected stays selected.
    DWORD start = 0, end = 0;
    SendMessageW(
        MemoInfo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    SendMessageW(MemoInfo, EM_SETSEL, length, length);
    SendMessageW(MemoInfo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    if (start != static_cast<DWORD>(length) || end != static_cast<DWORD>(length))
        SendMessageW(MemoInfo, EM_SETSEL, start, end);
}

void TFormMain::DropLogHead(std::size_t lines, const std::string& notice)
{
    // Where the first line kept starts; past the last line, the whole text goes.
    LRESULT end = SendMessageW(MemoInfo, EM_LINEINDEX, static_cast<WPARAM>(lines), 0);
    if (end < 0)
        end = GetWindowTextLengthW(MemoInfo);
    DWORD start = 0, stop = 0;
    SendMessageW(
        MemoInfo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&stop));
    const std::wstring head = WideFromAnsi(notice) + L"\r\n";
    SendMessageW(MemoInfo, EM_SETSEL, 0, end);
    SendMessageW(MemoInfo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(head.c_str()));
    // What the operator had selected in the lines kept stays selected.
    const auto moved = [&](DWORD at) {
        return at >= static_cast<DWORD>(end) ? at - static_cast<DWORD>(end) + DWORD(head.size())
                                             : DWORD(0);
    };
    SendMessageW(MemoInfo, EM_SETSEL, moved(start), moved(stop));
}

void TFormMain::ShowError(const std::string& message)
{
    ShowErrorBox(Handle(), message);
}

void TFormMain::ShowAbout()
{
    if (FOnAbout)
        FOnAbout(Handle());
}

void TFormMain::CloseWindow()
{
    SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TFormMain::Post(std::function<void()> call)
{
    TWindowBase::Post(std::move(call));
}

void TFormMain::PostWhenIdle(std::function<void()> call)
{
    FIdleCalls.push_back(std::move(call));
    if (!FIdleCallDue)
        FIdleCallDue = PostMessageW(Handle(), WM_IDLE_CALL, 0, 0) != FALSE;
}

void TFormMain::IdleCallDue()
{
    // Posted messages come out of the queue ahead of input: a call posted behind a key would
    // still run before it.
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE)) != 0) {
        if (!SetTimer(Handle(), IdleCallTimer, USER_TIMER_MINIMUM, nullptr))
            RunIdleCall();
        return;
    }
    RunIdleCall();
}

void TFormMain::RunIdleCall()
{
    FIdleCallDue = false;
    if (FIdleCalls.empty())
        return;
    std::function<void()> call = std::move(FIdleCalls.front());
    FIdleCalls.pop_front();
    if (!FIdleCalls.empty())
        FIdleCallDue = PostMessageW(Handle(), WM_IDLE_CALL, 0, 0) != FALSE;
    call();
}
