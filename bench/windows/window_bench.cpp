// SPDX-License-Identifier: MIT
// window_bench (Windows): the window thread's longest stretch away from its message loop while a
// list of a million streams arrives and is shown, and the time from starting KivoAdmin.exe to
// its visible window. The window is the real one, in this process, against an in-process admin
// server on loopback; the starts are real processes.
//   window_bench --starts KIVOADMIN_EXE     the start to the visible window, 7 starts
//   window_bench --list ROWS                 a list of ROWS streams arriving
//   window_bench --filter ROWS               then a filter typed a key at a time, each key's
//                                            time until its rows are in the list view and
//                                            the longest stretch meanwhile
//   window_bench --bare-list ROWS            the same count given to a bare owner-data list
//                                            view: the reference for --list
// Each list size runs in a process of its own, so the first-time costs of a process (the
// first scroll bar, the first paint of a list) fall on each size alike.
#include "test-server/AdminTestServer.h"
#include "win32/UnitFormMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The window's message loop, each message's handling timed, until the queue is empty and done
// holds; the longest handling and its message go to longest.
struct TLongest
{
    TClock::duration Time {};
    UINT Message = 0;
    std::size_t Messages = 0;
};
bool RunMessagesUntil(const std::function<bool()>& done, TLongest& longest,
    TClock::duration bound = std::chrono::minutes(5))
{
    const auto deadline = TClock::now() + bound;
    MSG message {};
    while (TClock::now() < deadline) {
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (done())
                return true;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        const auto start = TClock::now();
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (TClock::now() - start > longest.Time) {
            longest.Time = TClock::now() - start;
            longest.Message = message.message;
        }
        ++longest.Messages;
    }
    return false;
}

// Types text into the filter a key at a time; after each key, waits until the list view shows
// as many rows as contain the text and the window has nothing more to do.
void MeasureFilter(TFormMain& form, long rows)
{
    const std::string text = "stream-00012";
    std::printf("filter of %ld streams, typed a key at a time (goals: filtered within 100 ms, "
                "no stretch over 16 ms)\n",
        rows);
    for (std::size_t typed = 1; typed <= text.size(); ++typed) {
        // The generated names are stream-%07ld: how many contain what is typed so far.
        const std::string part = text.substr(0, typed);
        long expected = 0;
        char name[32];
        for (long i = 0; i < rows; ++i) {
            std::snprintf(name, sizeof name, "stream-%07ld", i);
            expected += std::string_view(name).find(part) != std::string_view::npos;
        }
        TLongest longest;
        const auto start = TClock::now();
        SendMessageW(form.EditFilter, WM_CHAR, static_cast<WPARAM>(text[typed - 1]), 0);
        longest.Time = TClock::now() - start; // the key itself, and the first slice with it
        longest.Message = WM_CHAR;
        const bool shown = RunMessagesUntil(
            [&] { return SendMessageW(form.ListViewMain, LVM_GETITEMCOUNT, 0, 0) == expected; },
            longest, std::chrono::seconds(60));
        std::printf("  \"%s\" (%ld rows): %s %.1f ms after the key, longest stretch %.1f ms "
                    "(message 0x%04x)\n",
            part.c_str(), expected, shown ? "shown" : "NOT shown",
            Milliseconds(TClock::now() - start), Milliseconds(longest.Time), longest.Message);
    }
}

// Connects the window to a server of rows streams and runs its message loop, timing each
// message's handling, until every row is in the list view; then the filter, when asked.
void MeasureListArrival(long rows, bool filter)
{
    TAdminTestServer server(
        { "127.0.0.1", 28400, "bench", TAdminTestServer::GenerateRecords(rows) });
    std::string address;
    for (int last = 2; last < 250 && address.empty(); ++last) {
        server.SetAddress("127.0.91." + std::to_string(last));
        try {
            server.Start();
            address = "127.0.91." + std::to_string(last);
        } catch (const std::exception&) { }
    }
    if (address.empty()) {
        std::printf("no free loopback address\n");
        return;
    }

    TFormMain form;
    form.Show(SW_SHOWNORMAL);
    SetWindowTextA(form.EditHost, address.c_str());
    SetWindowTextA(form.EditPassword, "bench");
    // Connect waits for the start's read of the remembered password; the click goes through
    // the button as the operator's would.
    const auto clicked = TClock::now();
    PostMessageA(form.ToolButtonConnect, BM_CLICK, 0, 0);

    TLongest longest;
    const bool arrived = RunMessagesUntil(
        [&] { return SendMessageW(form.ListViewMain, LVM_GETITEMCOUNT, 0, 0) == rows; }, longest);
    const auto done = TClock::now();
    const long shown = static_cast<long>(SendMessageW(form.ListViewMain, LVM_GETITEMCOUNT, 0, 0));
    std::printf("list of %ld streams: in the list view %.0f ms after the click (%ld rows shown)\n",
        rows, Milliseconds(done - clicked), shown);
    std::printf("window thread's longest stretch on one message: %.1f ms (message 0x%04x) over "
                "%zu messages (goal: at most 16 ms)\n",
        Milliseconds(longest.Time), longest.Message, longest.Messages);
    if (arrived && filter)
        MeasureFilter(form, rows);
}

// The reference for a list's arrival: a bare window with an owner-data list view of the same
// styles and columns, and nothing else, given the same count in one ListView_SetItemCountEx
// from a posted message, as the window's rules hand over a new list; its longest stretch on
// one message, the count's call among them, is what the window's is held against.
LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        auto& header = *reinterpret_cast<NMHDR*>(lParam);
        if (header.code == LVN_GETDISPINFOW) {
            LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
            if ((item.mask & LVIF_TEXT) && item.cchTextMax > 0) {
                if (item.iSubItem == 0)
                    std::swprintf(item.pszText, item.cchTextMax, L"stream-%07d", item.iItem);
                else
                    std::swprintf(
                        item.pszText, item.cchTextMax, item.iSubItem == 1 ? L"5" : L"Yes");
            }
            return 0;
        }
    }
    if (message == WM_SIZE) {
        if (const HWND list = GetDlgItem(window, 1))
            MoveWindow(list, 0, 60, LOWORD(lParam), std::max(HIWORD(lParam) - 160, 0), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void MeasureBareListArrival(long rows)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &BareWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"KivoBenchBareList";
    RegisterClassExW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"bare list",
        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 100, 100, 600, 417, nullptr, nullptr,
        windowClass.hInstance, nullptr);
    const HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL
            | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
        0, 0, 0, 0, window, reinterpret_cast<HMENU>(1), windowClass.hInstance, nullptr);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const wchar_t* captions[] = { L"Stream", L"Viewers", L"Available" };
    for (int index = 0; index < 3; ++index) {
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = index == 0 ? 380 : 100;
        column.pszText = const_cast<wchar_t*>(captions[index]);
        SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    TLongest settling;
    RunMessagesUntil([] { return true; }, settling);

    constexpr UINT WM_SET_COUNT = WM_APP + 40;
    TClock::duration call {};
    PostMessageW(window, WM_SET_COUNT, 0, 0);
    TLongest longest;
    MSG message {};
    // The posted message is handled here, its call timed alone; then the loop as the window's.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_SET_COUNT) {
            const auto start = TClock::now();
            ListView_SetItemCountEx(list, rows, 0);
            call = TClock::now() - start;
            longest.Time = call;
            longest.Message = WM_SET_COUNT;
            break;
        }
        DispatchMessageW(&message);
    }
    RunMessagesUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == rows; }, longest);
    std::printf("bare owner-data list view, %ld rows in one ListView_SetItemCountEx: the call "
                "%.1f ms; longest stretch on one message %.1f ms (message 0x%04x) over %zu "
                "messages\n",
        rows, Milliseconds(call), Milliseconds(longest.Time), longest.Message, longest.Messages);
    DestroyWindow(window);
}

// Starts the program and waits until its main window shows.
double StartToVisibleWindow(const std::string& program)
{
    STARTUPINFOA startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    std::string commandLine = "\"" + program + "\"";
    const auto start = TClock::now();
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
            nullptr, &startup, &process))
        return -1;
    struct TSearch
    {
        DWORD ProcessId;
        HWND Found = nullptr;
        // The main window, not the application window of no size that owns it.
        static BOOL CALLBACK Look(HWND window, LPARAM data)
        {
            auto& wanted = *reinterpret_cast<TSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, static_cast<int>(std::size(name)));
            if (owner == wanted.ProcessId && IsWindowVisible(window)
                && std::wstring_view(name) == TFormMain::ClassName) {
                wanted.Found = window;
                return FALSE;
            }
            return TRUE;
        }
    } search { process.dwProcessId };
    const auto deadline = start + std::chrono::seconds(30);
    while (!search.Found && TClock::now() < deadline) {
        EnumWindows(&TSearch::Look, reinterpret_cast<LPARAM>(&search));
        if (!search.Found)
            Sleep(1);
    }
    const auto visible = TClock::now();
    if (search.Found)
        PostMessageA(search.Found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return search.Found ? Milliseconds(visible - start) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode != "--starts" && mode != "--list" && mode != "--filter" && mode != "--bare-list") {
        std::fprintf(stderr,
            "usage: window_bench --starts KIVOADMIN_EXE | --list ROWS | --filter ROWS | "
            "--bare-list ROWS\n");
        return 2;
    }
    INITCOMMONCONTROLSEX controls { sizeof(controls),
        ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES };
    InitCommonControlsEx(&controls);

    if (mode == "--bare-list") {
        MeasureBareListArrival(std::atol(argv[2]));
        return 0;
    }
    if (mode == "--list" || mode == "--filter") {
        MeasureListArrival(std::atol(argv[2]), mode == "--filter");
        return 0;
    }
    std::vector<double> starts;
    for (int run = 0; run < 7; ++run)
        starts.push_back(StartToVisibleWindow(argv[2]));
    std::sort(starts.begin(), starts.end());
    std::printf("start to visible window (KivoAdmin.exe, 7 starts): median %.0f ms, fastest "
                "%.0f ms, slowest %.0f ms\n",
        starts[starts.size() / 2], starts.front(), starts.back());
    return 0;
}
