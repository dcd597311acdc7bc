// SPDX-License-Identifier: MIT
#include "win32/UnitFormHistory.h"

#include "core/KivoError.h"
#include "win32/ExportFile.h"
#include "win32/FormParts.h"
#include "win32/WideText.h"
#include "window/ErrorText.h"
#include "window/FormMainDesign.h"

#include <algorithm>
#include <commdlg.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace FormMainDesign;

const wchar_t FormClass[] = L"KivoAdminFormHistory";
// Resizable, as the record's columns may want more room than the design's size.
constexpr DWORD Style
    = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD ExStyle = WS_EX_CONTROLPARENT;

void RegisterClassOnce(HINSTANCE instance)
{
    static const bool registered = [instance] {
        INITCOMMONCONTROLSEX controls { sizeof(controls),
            ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES };
        InitCommonControlsEx(&controls);
        WNDCLASSEXW form {};
        form.cbSize = sizeof(form);
        form.lpfnWndProc = DefWindowProcW; // replaced per window once it is made
        form.hInstance = instance;
        form.hIcon = LoadIconW(instance, L"MAINICON");
        form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        form.lpszClassName = FormClass;
        return RegisterClassExW(&form) != 0;
    }();
    if (!registered)
        throw EKivoError("The History window's class could not be registered");
}

// A call for the window thread: lParam holds a heap std::function<void()>.
constexpr UINT WM_POSTED_CALL = WM_APP + 1;

std::optional<std::filesystem::path> AskWhereToSave(HWND owner)
{
    std::wstring file = WideFromAnsi(ExportFileName);
    file.resize(32768);
    // Pairs of a caption and its pattern, the list ending in an empty one.
    const std::wstring filter
        = WideFromAnsi(ExportFilter) + L'\0' + WideFromAnsi(ExportPattern) + L'\0';
    const std::wstring extension = WideFromAnsi(ExportPattern).substr(2); // after "*."
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY
        | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog))
        return std::nullopt;
    return std::filesystem::path(file.c_str());
}

} // namespace

TFormHistory::TFormHistory(HWND owner, const std::filesystem::path& folder, TChooseFile chooseFile)
    : FDpi(ScreenDpi())
    , FChooseFile(chooseFile ? std::move(chooseFile) : TChooseFile(&AskWhereToSave))
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterClassOnce(instance);
    FFont = CreateDesignFont(FDpi);
    // Centred over the owner, within its screen's work area.
    const int width = Scaled(HistoryWidth), height = Scaled(HistoryHeight);
    MONITORINFO monitor {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT work = monitor.rcWork;
    RECT over = work;
    if (owner)
        GetWindowRect(owner, &over);
    const int left = std::clamp<int>((over.left + over.right - width) / 2, work.left,
        std::max<int>(work.right - width, work.left));
    const int top = std::clamp<int>((over.top + over.bottom - height) / 2, work.top,
        std::max<int>(work.bottom - height, work.top));
    FHandle = CreateWindowExW(ExStyle, FormClass, WideFromAnsi(HistoryCaption).c_str(), Style, left,
        top, width, height, owner, nullptr, instance, nullptr);
    if (!FHandle) {
        DeleteObject(FFont);
        throw EKivoError("The History window could not be created");
    }
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    FPostTarget = FHandle;
    CreateComponents();
    Layout();
    FRules
        = std::make_unique<THistoryRules>(static_cast<THistoryView&>(*this), folder, &FoldedName);
    // The captions' widths until the rows come.
    FitColumns();
}

TFormHistory::~TFormHistory()
{
    // The read has ended; its call is dropped if it still waits in the queue.
    FRules.reset();
    FPostTarget = nullptr;
    MSG posted;
    while (FHandle && PeekMessageW(&posted, FHandle, WM_POSTED_CALL, WM_POSTED_CALL, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(posted.lParam);
    if (FHandle) {
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        DestroyWindow(FHandle);
    }
    DeleteObject(FFont);
}

int TFormHistory::Scaled(int designPixels) const
{
    return ScaledPixels(designPixels, FDpi);
}

void TFormHistory::CreateComponents()
{
    // Created in the order Tab visits them; the label right before the edit in z-order is the
    // edit's name to accessibility tools.
    LabelFilter = CreateChild(0, L"STATIC", WideFromAnsi(FilterLabel),
        SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, FHandle, 0);
    EditFilter = CreateChild(
        WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, FHandle, IdFilter);
    SendMessageW(EditFilter, EM_SETCUEBANNER, TRUE,
        reinterpret_cast<LPARAM>(WideFromAnsi(FilterHint).c_str()));
    LabelCount = CreateChild(0, L"STATIC", L"",
        SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, FHandle, IdCount);
    ListViewHistory = CreateChild(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS
            | LVS_NOSORTHEADER,
        FHandle, IdListView);
    ListView_SetExtendedListViewStyle(ListViewHistory, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int index = 0; index < THistoryRows::ColumnCount; ++index) {
        const std::wstring text = WideFromAnsi(THistoryRows::ColumnNames[index]);
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.pszText = const_cast<wchar_t*>(text.c_str());
        SendMessageW(ListViewHistory, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
    }
    ButtonExport = CreateChild(
        0, L"BUTTON", WideFromAnsi(ExportCaption), WS_TABSTOP | BS_PUSHBUTTON, FHandle, IdExport);
    ButtonClose = CreateChild(
        0, L"BUTTON", WideFromAnsi(CloseCaption), WS_TABSTOP | BS_PUSHBUTTON, FHandle, IdClose);
    for (HWND control :
        { LabelFilter, EditFilter, LabelCount, ListViewHistory, ButtonExport, ButtonClose })
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    FFocused = ListViewHistory;
}

void TFormHistory::FitColumns()
{
    // Each column as wide as its caption or its widest cell on the first page, with the
    // header's margins; the list's own measure of every row of a long record would hold the
    // window for seconds.
    const std::size_t rows = std::min<std::size_t>(FRules->Rows().Count(),
        static_cast<std::size_t>(ListView_GetCountPerPage(ListViewHistory)));
    const HDC dc = GetDC(ListViewHistory);
    if (!dc)
        return;
    const HGDIOBJ oldFont = SelectObject(dc, FFont);
    const auto width = [dc](const std::wstring& text) {
        SIZE size {};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    };
    for (int index = 0; index < THistoryRows::ColumnCount; ++index) {
        const auto column = static_cast<THistoryRows::TColumn>(index);
        int widest = width(WideFromAnsi(THistoryRows::ColumnNames[index]));
        for (std::size_t row = 0; row < rows; ++row)
            widest = std::max(widest, width(MarkedText(FRules->Rows().Cell(row, column))));
        ListView_SetColumnWidth(ListViewHistory, index, widest + 2 * Scaled(SeparatorWidth));
    }
    SelectObject(dc, oldFont);
    ReleaseDC(ListViewHistory, dc);
}

void TFormHistory::Layout()
{
    RECT client {};
    GetClientRect(FHandle, &client);
    // The filter's row at the top and the buttons' at the bottom, placed as the operator's
    // window places its filter's; the list gets the rest.
    const int row = Scaled(FilterBarHeight), edit = Scaled(EditHeight);
    const int gap = Scaled(SeparatorWidth), editTop = (row - edit) / 2;
    int x = gap;
    const int label = TextWidth(LabelFilter, FFont);
    MoveWindow(LabelFilter, x, 0, label, row, TRUE);
    x += label + gap;
    MoveWindow(EditFilter, x, editTop, Scaled(FilterWidth), edit, TRUE);
    x += Scaled(FilterWidth) + gap;
    MoveWindow(LabelCount, x, 0, std::max<int>(client.right - gap - x, 0), row, TRUE);
    const int buttonsTop = std::max<int>(client.bottom - row, row);
    MoveWindow(ListViewHistory, 0, row, client.right, buttonsTop - row, TRUE);
    int right = client.right - gap;
    for (HWND button : { ButtonClose, ButtonExport }) {
        const int width = std::max(Scaled(ButtonWidth), TextWidth(button, FFont) + 2 * gap);
        MoveWindow(button, right - width, buttonsTop + editTop, width, edit, TRUE);
        right -= width + gap;
    }
}

void TFormHistory::ShowModal()
{
    if (FModal || !FHandle)
        return;
    const HWND owner = GetWindow(FHandle, GW_OWNER);
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(FHandle, SW_SHOW);
    SetForegroundWindow(FHandle);
    SetFocus(FFocused);

    FModal = true;
    MSG message;
    while (FModal) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got == -1)
            break;
        if (WindowKey(message))
            continue;
        if (!FHandle || !IsDialogMessageW(FHandle, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    FModal = false;
    // The owner takes its input back before the window goes, so it becomes the active window.
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    if (FHandle)
        ShowWindow(FHandle, SW_HIDE);
}

bool TFormHistory::WindowKey(const MSG& message)
{
    // Not translated either, so no Ctrl+F character follows for the list to search for or the
    // edit to beep at.
    if (message.message == WM_KEYDOWN && message.wParam == 'F' && GetKeyState(VK_CONTROL) < 0
        && GetKeyState(VK_MENU) >= 0 && FHandle
        && (message.hwnd == FHandle || IsChild(FHandle, message.hwnd))) {
        FRules->FindPressed();
        return true;
    }
    return false;
}

void TFormHistory::CommandReceived(int id, int code)
{
    switch (id) {
    case IdFilter:
        // Folded as the operator's window folds its filter and the names it shows.
        if (code == EN_CHANGE)
            FRules->FilterEdited(FoldedText(WindowText(EditFilter)));
        break;
    case IdExport:
        if (code == BN_CLICKED)
            FRules->ExportPressed();
        break;
    case IdClose:
        if (code == BN_CLICKED)
            CloseWindow();
        break;
    case IDOK:
        // Return on a button presses it, as in a dialog; elsewhere it does nothing.
        if (const HWND focus = GetFocus(); focus == ButtonExport || focus == ButtonClose)
            SendMessageW(focus, BM_CLICK, 0, 0);
        break;
    case IDCANCEL:
        FRules->EscapePressed(GetFocus() == EditFilter);
        break;
    default:
        break;
    }
}

void TFormHistory::RowsChanged(bool recordRead)
{
    // Row numbers now name other entries: no selection carries over.
    ListView_SetItemState(ListViewHistory, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    // None while the rules are being made.
    const std::size_t rows = FRules ? FRules->Rows().Count() : 0;
    ListView_SetItemCountEx(ListViewHistory, static_cast<int>(rows), 0);
    InvalidateRect(ListViewHistory, nullptr, TRUE);
    if (recordRead)
        FitColumns();
}

void TFormHistory::ShowCount(const std::string& text)
{
    SetWindowTextW(LabelCount, WideFromAnsi(text).c_str());
}

void TFormHistory::EnableExport(bool enabled)
{
    EnableWindow(ButtonExport, enabled);
}

void TFormHistory::ClearFilter()
{
    SetWindowTextW(EditFilter, L"");
}

void TFormHistory::FocusFilter()
{
    SetFocus(EditFilter);
    SendMessageW(EditFilter, EM_SETSEL, 0, -1);
}

std::optional<std::filesystem::path> TFormHistory::ChooseExportFile()
{
    return FChooseFile(FHandle);
}

void TFormHistory::WriteExportFile(const std::filesystem::path& file, const std::string& bytes)
{
    ::WriteExportFile(file, bytes);
}

void TFormHistory::ShowError(const std::string& message)
{
    ShowErrorBox(FHandle, message);
}

void TFormHistory::Post(std::function<void()> call)
{
    auto* posted = new std::function<void()>(std::move(call));
    // A window that has gone takes no more calls.
    const HWND target = FPostTarget;
    if (!target || !PostMessageW(target, WM_POSTED_CALL, 0, reinterpret_cast<LPARAM>(posted)))
        delete posted;
}

LRESULT TFormHistory::ListViewNotified(NMHDR& header)
{
    if (header.code != LVN_GETDISPINFOW)
        return 0;
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
    if (!(item.mask & LVIF_TEXT) || item.cchTextMax <= 0)
        return 0;
    item.pszText[0] = L'\0';
    const THistoryRows& rows = FRules->Rows();
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows.Count() || item.iSubItem < 0
        || item.iSubItem >= THistoryRows::ColumnCount)
        return 0;
    // As the operator's window shows a stream's name: control characters as their marks.
    const std::wstring text = MarkedText(rows.Cell(
        static_cast<std::size_t>(item.iItem), static_cast<THistoryRows::TColumn>(item.iSubItem)));
    const std::size_t length = std::min<std::size_t>(text.size(), item.cchTextMax - 1);
    text.copy(item.pszText, length);
    item.pszText[length] = L'\0';
    return 0;
}

LRESULT CALLBACK TFormHistory::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<TFormHistory*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->WindowMessage(message, wParam, lParam);
}

LRESULT TFormHistory::WindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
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
        if (header.hwndFrom == ListViewHistory)
            return ListViewNotified(header);
        break;
    }
    case WM_POSTED_CALL: {
        const std::unique_ptr<std::function<void()>> call(
            reinterpret_cast<std::function<void()>*>(lParam));
        (*call)();
        return 0;
    }
    case WM_CLOSE: // the close box: the owner destroys the window when done with it
        CloseWindow();
        return 0;
    case WM_ACTIVATE:
        // As a dialog does: the control that had the focus gets it back on activation, where
        // the system would give it to the window itself.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(FHandle, focus))
                FFocused = focus;
        } else {
            SetFocus(FFocused ? FFocused : ListViewHistory);
        }
        return 0;
    case WM_NCDESTROY: {
        // Gone with its owner: the modal loop has nothing left to wait for.
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        FPostTarget = nullptr;
        const HWND handle = FHandle;
        FHandle = nullptr;
        FModal = false;
        return DefWindowProcW(handle, message, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcW(FHandle, message, wParam, lParam);
}
