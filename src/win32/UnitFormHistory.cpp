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

// Resizable, as the record's columns may want more room than the design's size.
constexpr DWORD Style
    = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD ExStyle = WS_EX_CONTROLPARENT;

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

void TFormHistory::DescribeClass(WNDCLASSEXW& windowClass)
{
    INITCOMMONCONTROLSEX controls { sizeof(controls), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES };
    InitCommonControlsEx(&controls);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, L"MAINICON");
}

TFormHistory::TFormHistory(HWND owner, const std::filesystem::path& folder, TChooseFile chooseFile)
    : FDpi(ScreenDpi())
    , FChooseFile(chooseFile ? std::move(chooseFile) : TChooseFile(&AskWhereToSave))
{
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
    try {
        CreateHandle("The History window", ExStyle, WideFromAnsi(HistoryCaption), Style, left, top,
            width, height, owner);
    } catch (...) {
        DeleteObject(FFont);
        throw;
    }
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
    DestroyHandle();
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
        SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, Handle(), 0);
    EditFilter = CreateChild(
        WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, Handle(), IdFilter);
    SendMessageW(EditFilter, EM_SETCUEBANNER, TRUE,
        reinterpret_cast<LPARAM>(WideFromAnsi(FilterHint).c_str()));
    LabelCount = CreateChild(0, L"STATIC", L"",
        SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, Handle(), IdCount);
    ListViewHistory = CreateChild(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS
            | LVS_NOSORTHEADER,
        Handle(), IdListView);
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
        0, L"BUTTON", WideFromAnsi(ExportCaption), WS_TABSTOP | BS_PUSHBUTTON, Handle(), IdExport);
    ButtonClose = CreateChild(
        0, L"BUTTON", WideFromAnsi(CloseCaption), WS_TABSTOP | BS_PUSHBUTTON, Handle(), IdClose);
    for (HWND control :
        { LabelFilter, EditFilter, LabelCount, ListViewHistory, ButtonExport, ButtonClose })
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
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
    GetClientRect(Handle(), &client);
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
    if (Handle())
        FModal.Run(Handle(), GetWindow(Handle(), GW_OWNER), ListViewHistory,
            [this](const MSG& message) { return WindowKey(message); });
}

bool TFormHistory::WindowKey(const MSG& message)
{
    // Not translated either, so no Ctrl+F character follows for the list to search for or the
    // edit to beep at.
    if (message.message == WM_KEYDOWN && message.wParam == 'F' && GetKeyState(VK_CONTROL) < 0
        && GetKeyState(VK_MENU) >= 0 && Handle()
        && (message.hwnd == Handle() || IsChild(Handle(), message.hwnd))) {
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
    return FChooseFile(Handle());
}

void TFormHistory::WriteExportFile(const std::filesystem::path& file, const std::string& bytes)
{
    ::WriteExportFile(file, bytes);
}

void TFormHistory::ShowError(const std::string& message)
{
    ShowErrorBox(Handle(), message);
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
    case WM_CLOSE: // the close box: the owner destroys the window when done with it
        CloseWindow();
        return 0;
    case WM_ACTIVATE:
        FModal.Activated(Handle(), wParam, ListViewHistory);
        return 0;
    default:
        break;
    }
    return DefaultMessage(message, wParam, lParam);
}
