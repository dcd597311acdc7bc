// SPDX-License-Identifier: MIT
// The Windows window, made in this process and driven as an operator drives it: keystrokes and
// mouse clicks through the system's input, read back through the controls' own messages, against
// the test server on a loopback address of its own. The window uses the program's own registry
// key, so these tests run one at a time (a lock of ctest's) and clean the key first.
#include "core/ChangeRecord.h"
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/DataProtection.h"
#include "platform/SettingsRegistry.h"
#include "platform/UserSettings.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"
#include "win32/UnitFormHistory.h"
#include "win32/UnitFormMain.h"
#include "win32/WideText.h"
#include "window/FormMainDesign.h"
#include "window/HistoryRows.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <windows.h>

// The view's calls that no control of the window makes.
struct TFormMainViewAccess
{
    static TFormMainView& Of(TFormMain& form) { return form; }
};

namespace {

using namespace FormMainDesign;

// A bound on every wait, to catch a hang; nothing here is timed.
constexpr DWORD Bound = 20000;
const char* const ProgramKey = "Software\\Kivo";
const std::string Password = "Pass word-7";
// A name with a byte above 0x7F, and one with a control character the table shows as a mark.
const std::vector<std::string> Records
    = { "Jazz Lounge\t12\t1", "Caf\xe9 Nord\t3\t0", "Line\rBreak\t7\t1" };
constexpr int CafeRow = 1;
// Names to filter: mixed case, and a byte above 0x7F in both cases (\xe9 and \xc9 in the ANSI
// code page).
const std::vector<std::string> FilterRecords = { "Jazz Lounge\t12\t1", "Caf\xe9 Nord\t3\t0",
    "cafe Sud\t5\t1", "News Desk\t8\t0", "CAF\xc9 Est\t2\t1", "Morning Jazz\t4\t0" };

std::wstring Wide(std::string_view bytes)
{
    std::wstring text(bytes.size(), L'\0');
    text.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, bytes.data(),
        static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring TextOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Runs the thread's messages until done() holds; false when the bound passed first.
class TPump final
{
public:
    bool Until(const std::function<bool()>& done)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    QuitCode = static_cast<int>(message.wParam);
                    continue;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (done())
                return true;
            if (GetTickCount() - start > Bound)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }

    std::optional<int> QuitCode;
};

void Send(std::vector<INPUT> inputs)
{
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT Key(WORD key, bool up)
{
    INPUT input {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void Press(WORD key)
{
    Send({ Key(key, false), Key(key, true) });
}

void Chord(WORD modifier, WORD key)
{
    Send({ Key(modifier, false), Key(key, false), Key(key, true), Key(modifier, true) });
}

void Type(std::string_view text)
{
    std::vector<INPUT> inputs;
    for (const char c : text) {
        for (const bool up : { false, true }) {
            INPUT input {};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = static_cast<WORD>(static_cast<unsigned char>(c));
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(input);
        }
    }
    Send(std::move(inputs));
}

void Click(POINT at, bool right = false)
{
    SetCursorPos(at.x, at.y);
    INPUT down {}, up {};
    down.type = up.type = INPUT_MOUSE;
    down.mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    Send({ down, up });
}

// Presses the left button at from, moves to to, releases.
void Drag(POINT from, POINT to)
{
    const auto move = [](POINT at) {
        INPUT input {};
        input.type = INPUT_MOUSE;
        input.mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
        input.mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        return input;
    };
    INPUT down {}, up {};
    down.type = up.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    Send({ move(from), down, move({ (from.x + to.x) / 2, to.y }), move(to), up });
}

POINT CentreOf(HWND window)
{
    RECT frame {};
    GetWindowRect(window, &frame);
    return { (frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2 };
}

// A list view's cell as the list shows it.
std::wstring ListCell(HWND list, int row, int column)
{
    wchar_t text[256] = {};
    LVITEMW item {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

// A window of this process's, found by its class and caption while another call holds the
// window thread (a menu's or a message box's own loop): waits for it on a thread of its own,
// then acts.
class TWatcher final
{
public:
    TWatcher(const wchar_t* className, const wchar_t* caption, std::function<void(HWND)> act)
        : FThread([this, className, caption, act = std::move(act)] {
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < Bound) {
                const HWND found = FindWindowW(className, caption);
                if (found && IsWindowVisible(found)) {
                    act(found);
                    Found = true;
                    return;
                }
                Sleep(10);
            }
        })
    { }
    ~TWatcher() { FThread.join(); }

    std::atomic<bool> Found = false;

private:
    std::thread FThread;
};

std::optional<std::pair<DWORD, std::string>> RegistryValue(
    const std::string& name, const char* section = SettingsSection)
{
    const std::string key = std::string(ProgramKey) + "\\" + section;
    DWORD type = 0, size = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
            nullptr, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    std::string data(size, '\0');
    RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
        data.data(), &size);
    data.resize(size);
    return std::pair { type, data };
}

class FormMainWindow : public testing::Test
{
protected:
    explicit FormMainWindow(
        std::vector<std::string> records = Records, bool serverIgnoresAvailable = false)
        : Server({ "", AdminPort, Password, std::move(records), serverIgnoresAvailable })
    { }

    void SetUp() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, ProgramKey);
        INITCOMMONCONTROLSEX controls {};
        controls.dwSize = sizeof(controls);
        controls.dwICC
            = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES;
        InitCommonControlsEx(&controls);
        Address = StartOnLoopback(Server);
    }

    void TearDown() override
    {
        Form.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, ProgramKey);
    }

    void Open(TFormMainRules::TOpenSettings openSettings = {},
        const std::function<void(TFormMainRules&)>& addCommands = {})
    {
        Form = std::make_unique<TFormMain>(std::move(openSettings), addCommands);
        Form->Show(SW_SHOWNORMAL);
        SetForegroundWindow(Form->Handle());
        ASSERT_TRUE(Pump.Until([&] {
            return GetForegroundWindow() == Form->Handle() && GetFocus() == Form->ListViewMain;
        }));
    }

    int Rows() const
    {
        return static_cast<int>(SendMessageW(Form->ListViewMain, LVM_GETITEMCOUNT, 0, 0));
    }

    std::wstring Cell(int row, int column) const
    {
        return ListCell(Form->ListViewMain, row, column);
    }

    // The names column, top to bottom.
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        for (int row = 0; row < Rows(); ++row)
            names.push_back(Cell(row, 0));
        return names;
    }

    std::optional<int> Selected() const
    {
        const int row = ListView_GetNextItem(Form->ListViewMain, -1, LVNI_SELECTED);
        return row < 0 ? std::nullopt : std::optional(row);
    }

    TFormMainView& View() { return TFormMainViewAccess::Of(*Form); }

    std::vector<std::wstring> LogLines() const
    {
        const std::wstring log = TextOf(Form->MemoInfo);
        std::vector<std::wstring> lines;
        for (std::size_t start = 0; start < log.size();) {
            const std::size_t end = std::min(log.find(L"\r\n", start), log.size());
            lines.push_back(log.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    std::size_t LogLinesNaming(const std::string& name) const
    {
        const std::vector<std::wstring> lines = LogLines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
            [&](const std::wstring& line) { return line.find(Wide(name)) != std::wstring::npos; }));
    }

    std::vector<TAdminTestServer::TCommand> AvailableCommands() const
    {
        std::vector<TAdminTestServer::TCommand> commands = Server.Commands();
        std::erase_if(commands, [](const TAdminTestServer::TCommand& command) {
            return command.Kind != TAdminTestServer::TCommand::TKind::Available;
        });
        return commands;
    }

    // Ctrl+F from wherever the focus is, then text typed over what the filter held.
    void Filter(std::string_view text)
    {
        Chord(VK_CONTROL, 'F');
        ASSERT_TRUE(Pump.Until([&] { return GetFocus() == Form->EditFilter; }));
        Type(text);
    }

    std::wstring LastLogLine() const
    {
        const std::wstring log = TextOf(Form->MemoInfo);
        const std::size_t end = log.rfind(L"\r\n");
        return end == std::wstring::npos ? log : log.substr(end + 2);
    }

    POINT RowPoint(int row) const
    {
        RECT bounds {};
        bounds.left = LVIR_BOUNDS;
        SendMessageW(Form->ListViewMain, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
        POINT at { bounds.left + 20, (bounds.top + bounds.bottom) / 2 };
        ClientToScreen(Form->ListViewMain, &at);
        return at;
    }

    // Tab to the host, type both, Return: what an operator on the keyboard does.
    void TypeLoginAndReturn()
    {
        Press(VK_TAB);
        ASSERT_TRUE(Pump.Until([&] { return GetFocus() == Form->EditHost; }));
        Type(Address);
        Press(VK_TAB);
        ASSERT_TRUE(Pump.Until([&] { return GetFocus() == Form->EditPassword; }));
        Type(Password);
        Press(VK_RETURN);
    }

    void ConnectByKeyboard()
    {
        TypeLoginAndReturn();
        ASSERT_TRUE(Pump.Until([&] {
            return Rows() == static_cast<int>(Server.Records().size())
                && IsWindowEnabled(Form->ToolButton3);
        }));
    }

    // Opens a popup menu (the table's context menu, the chevron's) by open(); once it shows,
    // notes whether the table's Available entry is checked and sends keys to the menu.
    bool PopupMenu(const std::function<void()>& open, std::vector<INPUT> keys)
    {
        bool checked = false;
        {
            TWatcher watcher(L"#32768", nullptr, [&](HWND) {
                checked = GetMenuState(Form->PopupMenuMain, TFormMain::IdAvailable, MF_BYCOMMAND)
                    & MF_CHECKED;
                // The menu shows a moment before its loop takes keys: one sent sooner is lost
                // now and then, and the rest then choose another entry.
                Sleep(100);
                Send(keys);
            });
            open();
            EXPECT_TRUE(Pump.Until([&] {
                return watcher.Found && !IsWindowVisible(FindWindowW(L"#32768", nullptr));
            }));
        }
        return checked;
    }

    // A point on the band's chevron, found by the rebar's own hit test.
    POINT ChevronPoint() const
    {
        RECT band {};
        SendMessageW(Form->CoolBarMain, RB_GETRECT, 0, reinterpret_cast<LPARAM>(&band));
        RBHITTESTINFO hit {};
        for (hit.pt = { band.right - 1, (band.top + band.bottom) / 2 }; hit.pt.x > band.left;
             --hit.pt.x) {
            SendMessageW(Form->CoolBarMain, RB_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.flags == RBHT_CHEVRON)
                break;
        }
        EXPECT_EQ(hit.flags, static_cast<UINT>(RBHT_CHEVRON));
        POINT at = hit.pt;
        ClientToScreen(Form->CoolBarMain, &at);
        return at;
    }

    // The text of the program's message box (an error or a question) shown while action runs,
    // answered with Return. formShown: whether the window was visible meanwhile.
    std::wstring MessageBoxDuring(const std::function<void()>& action, bool* formShown = nullptr)
    {
        const std::wstring title = Wide(ApplicationTitle);
        std::wstring text;
        TWatcher watcher(L"#32770", title.c_str(), [&](HWND box) {
            wchar_t message[256] = {};
            GetDlgItemTextW(box, 0xFFFF, message, 256);
            text = message;
            const HWND form = FindWindowW(L"KivoAdminFormMain", nullptr);
            if (formShown)
                *formShown = form && IsWindowVisible(form);
            SetForegroundWindow(box);
            Press(VK_RETURN);
        });
        action();
        EXPECT_TRUE(
            Pump.Until([&] { return watcher.Found && !FindWindowW(L"#32770", title.c_str()); }));
        return text;
    }

    TAdminTestServer Server { { "", AdminPort, Password, Records } };
    std::string Address;
    TPump Pump;
    std::unique_ptr<TFormMain> Form;
};

TEST_F(FormMainWindow, ShowsTheDesign)
{
    Open();
    const HWND window = Form->Handle();
    EXPECT_EQ(TextOf(window), Wide(Caption));
    RECT frame {}, work {};
    GetWindowRect(window, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(frame.right - frame.left, OuterWidth);
    EXPECT_EQ(frame.bottom - frame.top, OuterHeight);
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);

    LOGFONTW font {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Form->EditHost, WM_GETFONT, 0, 0)),
        sizeof(font), &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), Wide(FontName));

    RECT list {}, memo {};
    GetClientRect(Form->ListViewMain, &list);
    GetWindowRect(Form->MemoInfo, &memo);
    EXPECT_EQ(memo.bottom - memo.top, MemoHeight);
    struct TColumn
    {
        const char* Caption;
        int Width;
    };
    const TColumn columns[] = { { StreamColumn, list.right - 2 * NumberColumnWidth },
        { ViewersColumn, NumberColumnWidth }, { AvailableColumn, NumberColumnWidth } };
    for (int i = 0; i < 3; ++i) {
        wchar_t text[64] = {};
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = 64;
        SendMessageW(Form->ListViewMain, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        EXPECT_EQ(std::wstring(text), Wide(columns[i].Caption));
        EXPECT_EQ(column.cx, columns[i].Width) << columns[i].Caption;
    }

    EXPECT_EQ(SendMessageW(Form->EditPassword, EM_GETPASSWORDCHAR, 0, 0), L'*');
    struct THint
    {
        HWND Control;
        const char* Text;
    };
    for (const THint& hint :
        { THint { Form->EditHost, HostHint }, THint { Form->ButtonRecentHosts, RecentHostsHint },
            THint { Form->EditPassword, PasswordHint },
            THint { Form->ToolButtonConnect, ConnectHint },
            THint { Form->ToolButton3, DisconnectHint },
            THint { Form->ToolButtonRefresh, RefreshHint } }) {
        wchar_t text[80] = {};
        TTTOOLINFOW tool {};
        tool.cbSize = sizeof(tool);
        tool.hwnd = window;
        tool.uId = reinterpret_cast<UINT_PTR>(hint.Control);
        tool.lpszText = text;
        SendMessageW(
            Form->ToolTipMain, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
        EXPECT_EQ(std::wstring(text), Wide(hint.Text));
    }
    const std::wstring refresh = Wide(RefreshMenuCaption) + L"\tF5";
    for (const auto& [menu, position, caption] :
        { std::tuple { Form->MainMenu1, 0, Wide(FileMenuCaption) },
            std::tuple { Form->MainMenu1, 1, Wide(HelpMenuCaption) },
            std::tuple { Form->MenuitemFile, 0, refresh },
            std::tuple { Form->MenuitemFile, 1, Wide(AutoRefreshCaption) },
            std::tuple { Form->MenuitemFile, 3, Wide(ForgetHostCaption) },
            std::tuple { Form->MenuitemFile, 5, Wide(ExitCaption) },
            std::tuple { Form->MenuitemHelp, 0, Wide(HistoryMenuCaption) },
            std::tuple { Form->MenuitemHelp, 2, Wide(AboutCaption) },
            std::tuple { Form->PopupMenuMain, 0, Wide(AvailableCaption) },
            std::tuple { Form->PopupMenuMain, 1, Wide(SetShownCaption) },
            std::tuple { Form->MenuitemSetShown, 0, Wide(SetShownAvailableCaption) },
            std::tuple { Form->MenuitemSetShown, 1, Wide(SetShownUnavailableCaption) } }) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::wstring(text), caption);
    }
    EXPECT_EQ(GetSubMenu(Form->PopupMenuMain, 1), Form->MenuitemSetShown);
    EXPECT_TRUE(IsWindowEnabled(Form->ToolButtonConnect));
    EXPECT_FALSE(IsWindowEnabled(Form->ToolButton3));
    // Refresh, its picture alone, fits the design's width beside the two captions.
    EXPECT_FALSE(IsWindowEnabled(Form->ToolButtonRefresh));
    EXPECT_TRUE(IsWindowVisible(Form->ToolButtonRefresh));
    EXPECT_TRUE(IsWindowVisible(Form->ToolButton3));
    EXPECT_EQ(TextOf(Form->ToolButtonRefresh), Wide(RefreshCaption));
    EXPECT_EQ(Rows(), 0);

    // The filter's row between the band and the table: the label names the edit, which hints
    // at what it takes; the count is in sight, the progress and its Cancel are not.
    RECT band {}, filter {}, table {};
    GetWindowRect(Form->CoolBarMain, &band);
    GetWindowRect(Form->EditFilter, &filter);
    GetWindowRect(Form->ListViewMain, &table);
    EXPECT_EQ(table.top - band.bottom, FilterBarHeight);
    EXPECT_EQ(filter.right - filter.left, FilterWidth);
    EXPECT_EQ(TextOf(Form->LabelFilter), Wide(FilterLabel));
    EXPECT_EQ(GetWindow(Form->EditFilter, GW_HWNDPREV), Form->LabelFilter);
    wchar_t cue[80] = {};
    SendMessageW(Form->EditFilter, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), std::size(cue));
    EXPECT_EQ(std::wstring(cue), Wide(FilterHint));
    EXPECT_EQ(TextOf(Form->LabelCount), L"0 of 0 streams");
    EXPECT_TRUE(IsWindowVisible(Form->LabelCount));
    EXPECT_FALSE(IsWindowVisible(Form->LabelProgress));
    EXPECT_FALSE(IsWindowVisible(Form->ButtonCancel));
    EXPECT_EQ(TextOf(Form->ButtonCancel), Wide(CancelChangesCaption));
}

TEST_F(FormMainWindow, TheNamesTakeTheRoomLeft)
{
    Open();
    const auto heights = [&] {
        RECT band {}, list {}, memo {};
        GetWindowRect(Form->CoolBarMain, &band);
        GetWindowRect(Form->ListViewMain, &list);
        GetWindowRect(Form->MemoInfo, &memo);
        return std::tuple { band.bottom - band.top, list.bottom - list.top,
            memo.bottom - memo.top };
    };
    const auto [band, list, memo] = heights();
    SetWindowPos(Form->Handle(), nullptr, 0, 0, OuterWidth + 200, OuterHeight + 150,
        SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(Pump.Until([&] { return std::get<1>(heights()) != list; }));
    EXPECT_EQ(heights(), std::tuple(band, list + 150, memo));
    EXPECT_TRUE(IsWindowVisible(Form->ToolButtonRefresh)); // room for it now
    RECT client {};
    GetClientRect(Form->ListViewMain, &client);
    EXPECT_EQ(ListView_GetColumnWidth(Form->ListViewMain, 0), client.right - 2 * NumberColumnWidth);

    // The operator widens Viewers by its header's edge: the names take what is left.
    const HWND header = ListView_GetHeader(Form->ListViewMain);
    RECT viewers {};
    Header_GetItemRect(header, 1, &viewers);
    POINT edge { viewers.right, (viewers.top + viewers.bottom) / 2 };
    ClientToScreen(header, &edge);
    Drag(edge, { edge.x + 40, edge.y });
    const auto width
        = [&](int column) { return ListView_GetColumnWidth(Form->ListViewMain, column); };
    ASSERT_TRUE(Pump.Until([&] { return width(1) > NumberColumnWidth; }));
    EXPECT_TRUE(Pump.Until([&] { return width(0) == client.right - width(1) - width(2); }))
        << width(0) << " " << width(1) << " " << width(2);
}

// The window's place and size, the split between table and log (dragged by the bar between
// them) and the column widths come back at the next start, from a section of the program's key
// of their own: the connection's section keeps its values alone.
TEST_F(FormMainWindow, ItsLayoutComesBackAtTheNextStartFromTheProgramsKey)
{
    Open();
    SetWindowPos(Form->Handle(), nullptr, 30, 20, 700, 500, SWP_NOZORDER);
    const auto logHeight = [&] {
        RECT memo {};
        GetWindowRect(Form->MemoInfo, &memo);
        return static_cast<int>(memo.bottom - memo.top);
    };
    ASSERT_TRUE(Pump.Until([&] { return logHeight() == MemoHeight; }));
    RECT list {}, memo {};
    GetWindowRect(Form->ListViewMain, &list);
    GetWindowRect(Form->MemoInfo, &memo);
    ASSERT_LT(list.bottom, memo.top); // the bar between them
    const POINT bar { (memo.left + memo.right) / 2, (list.bottom + memo.top) / 2 };
    Drag(bar, { bar.x, bar.y - 60 });
    ASSERT_TRUE(Pump.Until([&] { return logHeight() == MemoHeight + 60; })) << logHeight();
    ListView_SetColumnWidth(Form->ListViewMain, 1, 130);
    ListView_SetColumnWidth(Form->ListViewMain, 2, 70);
    SendMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    ASSERT_EQ(Form->Handle(), nullptr);
    Form.reset();

    const auto size = RegistryValue("Size", WindowSection);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size->second, std::string("700 500") + '\0');
    EXPECT_EQ(RegistryValue("Position", WindowSection)->second, std::string("30 20") + '\0');
    EXPECT_FALSE(RegistryValue("Size"));

    Open();
    RECT frame {};
    GetWindowRect(Form->Handle(), &frame);
    EXPECT_EQ(frame.left, 30);
    EXPECT_EQ(frame.top, 20);
    EXPECT_EQ(frame.right - frame.left, 700);
    EXPECT_EQ(frame.bottom - frame.top, 500);
    EXPECT_EQ(logHeight(), MemoHeight + 60);
    EXPECT_EQ(ListView_GetColumnWidth(Form->ListViewMain, 1), 130);
    EXPECT_EQ(ListView_GetColumnWidth(Form->ListViewMain, 2), 70);
}

TEST_F(FormMainWindow, KeyboardConnectShowsTheStreamsAndKeepsTheLogin)
{
    Open();
    ConnectByKeyboard();
    EXPECT_EQ(Cell(0, 0), L"Jazz Lounge");
    EXPECT_EQ(Cell(0, 1), L"12");
    EXPECT_EQ(Cell(0, 2), L"Yes");
    EXPECT_EQ(Cell(CafeRow, 0), Wide("Caf\xe9 Nord"));
    EXPECT_EQ(Cell(CafeRow, 2), L"No");
    EXPECT_EQ(Cell(2, 0), L"Line\u240DBreak");
    EXPECT_NE(
        TextOf(Form->MemoInfo).find(L"Connected successfully, Authorizing..."), std::wstring::npos);
    EXPECT_FALSE(IsWindowEnabled(Form->ToolButtonConnect));

    const auto host = RegistryValue(HostValueName);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->first, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(host->second, Address + '\0');
    const auto password = RegistryValue(PasswordValueName);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->first, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(password->second.find(Password), std::string::npos);
    EXPECT_EQ(OpenUserSettings(SettingsApplicationKey)->ReadLoginPassword(Address), Password);
}

TEST_F(FormMainWindow, AvailableSendsTheRowsOwnBytesAndTheCheckFollowsTheCell)
{
    Open();
    ConnectByKeyboard();
    // A right click selects the row and opens the menu: not checked, as the cell reads "No".
    EXPECT_FALSE(PopupMenu([&] { Click(RowPoint(CafeRow), true); },
        { Key(VK_DOWN, false), Key(VK_DOWN, true), Key(VK_RETURN, false), Key(VK_RETURN, true) }));
    ASSERT_TRUE(Server.WaitForCommands(3, static_cast<int>(Bound)));
    const auto command = Server.Commands().back();
    EXPECT_EQ(command.Kind, TAdminTestServer::TCommand::TKind::Available);
    EXPECT_EQ(command.Argument, "Caf\xe9 Nord");
    EXPECT_EQ(command.Value, 1);
    EXPECT_EQ(Cell(CafeRow, 2), L"Yes");

    // From the keyboard, on the row still selected: now checked.
    EXPECT_TRUE(PopupMenu(
        [] { Chord(VK_SHIFT, VK_F10); }, { Key(VK_ESCAPE, false), Key(VK_ESCAPE, true) }));
    EXPECT_EQ(Server.Commands().size(), 3u);
}

class FormMainWindowWithNamesToFilter : public FormMainWindow
{
protected:
    FormMainWindowWithNamesToFilter()
        : FormMainWindow(FilterRecords)
    { }
};

TEST_F(FormMainWindowWithNamesToFilter, CtrlFFiltersWithoutRegardToCaseAndEscShowsEveryRowAgain)
{
    Open();
    ConnectByKeyboard();
    const std::vector<std::wstring> all = Names();
    Click(RowPoint(5));
    ASSERT_TRUE(Pump.Until([&] { return Selected() == 5; }));

    // Typed in another case; the selected stream still matches and stays selected.
    Filter("JAZZ");
    ASSERT_TRUE(Pump.Until([&] { return Rows() == 2; }));
    EXPECT_EQ(Names(), (std::vector<std::wstring> { L"Jazz Lounge", L"Morning Jazz" }));
    EXPECT_EQ(TextOf(Form->LabelCount), L"2 of 6 streams");
    EXPECT_EQ(Selected(), 1);

    // Ctrl+F again selects the filter's text, so this replaces it: an accented capital finds
    // the small one too, and not the name without the accent.
    Filter("CAF\xc9");
    ASSERT_TRUE(Pump.Until([&] {
        return Names() != std::vector<std::wstring> { L"Jazz Lounge", L"Morning Jazz" };
    }));
    EXPECT_EQ(Names(), (std::vector<std::wstring> { Wide("Caf\xe9 Nord"), Wide("CAF\xc9 Est") }));
    EXPECT_EQ(TextOf(Form->LabelCount), L"2 of 6 streams");
    EXPECT_EQ(Selected(), std::nullopt);

    // Available on a filtered row sends that row's own bytes.
    PopupMenu([&] { Click(RowPoint(1), true); },
        { Key(VK_DOWN, false), Key(VK_DOWN, true), Key(VK_RETURN, false), Key(VK_RETURN, true) });
    ASSERT_TRUE(Server.WaitForCommands(3, static_cast<int>(Bound)));
    const auto command = Server.Commands().back();
    EXPECT_EQ(command.Kind, TAdminTestServer::TCommand::TKind::Available);
    EXPECT_EQ(command.Argument, "CAF\xc9 Est");
    EXPECT_EQ(command.Value, 0);
    EXPECT_EQ(Cell(1, 2), L"No");

    // Esc in the filter (reached from the table by Ctrl+F) empties it: every row, in order.
    Filter("");
    Press(VK_ESCAPE);
    ASSERT_TRUE(Pump.Until([&] { return Rows() == 6; }));
    EXPECT_EQ(TextOf(Form->EditFilter), L"");
    EXPECT_EQ(Names(), all);
    EXPECT_EQ(TextOf(Form->LabelCount), L"6 of 6 streams");
    EXPECT_EQ(Selected(), 4);
    EXPECT_EQ(Cell(4, 2), L"No");
}

TEST_F(FormMainWindowWithNamesToFilter,
    SetShownSendsEachShownStreamOnceInOrderAfterTheOperatorConfirms)
{
    Open();
    ConnectByKeyboard();
    Filter("caf");
    ASSERT_TRUE(Pump.Until([&] { return Rows() == 3; }));

    // The context menu's submenu, its first entry; the question answered Yes by Return.
    std::wstring question;
    PopupMenu([&] { question = MessageBoxDuring([&] { Click(RowPoint(0), true); }); },
        { Key(VK_DOWN, false), Key(VK_DOWN, true), Key(VK_DOWN, false), Key(VK_DOWN, true),
            Key(VK_RIGHT, false), Key(VK_RIGHT, true), Key(VK_RETURN, false),
            Key(VK_RETURN, true) });
    EXPECT_EQ(question, L"Set Available to \"Yes\" for the 3 shown streams?");
    EXPECT_TRUE(IsWindowVisible(Form->LabelProgress));
    EXPECT_TRUE(IsWindowVisible(Form->ButtonCancel));

    ASSERT_TRUE(Pump.Until([&] { return !IsWindowVisible(Form->LabelProgress); }));
    EXPECT_FALSE(IsWindowVisible(Form->ButtonCancel));
    const auto commands = AvailableCommands();
    ASSERT_EQ(commands.size(), 3u);
    const std::string names[] = { "Caf\xe9 Nord", "cafe Sud", "CAF\xc9 Est" };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(commands[i].Argument, names[i]);
        EXPECT_EQ(commands[i].Value, 1);
        EXPECT_EQ(Cell(static_cast<int>(i), 2), L"Yes");
    }
}

TEST_F(FormMainWindowWithNamesToFilter, CancelStopsTheChangeAndTheLogNamesWhatWasNotSent)
{
    Open();
    ConnectByKeyboard();
    // Every row, "No": the submenu's second entry.
    PopupMenu([&] { MessageBoxDuring([&] { Click(RowPoint(0), true); }); },
        { Key(VK_DOWN, false), Key(VK_DOWN, true), Key(VK_DOWN, false), Key(VK_DOWN, true),
            Key(VK_RIGHT, false), Key(VK_RIGHT, true), Key(VK_DOWN, false), Key(VK_DOWN, true),
            Key(VK_RETURN, false), Key(VK_RETURN, true) });
    ASSERT_TRUE(Pump.Until([&] { return AvailableCommands().size() == 1; }));
    Click(CentreOf(Form->ButtonCancel));
    ASSERT_TRUE(Pump.Until([&] { return !IsWindowVisible(Form->LabelProgress); }));
    // The log's line comes once the change record has what was sent.
    ASSERT_TRUE(Pump.Until([&] {
        return LastLogLine().find(L"; not sent: ") != std::wstring::npos;
    })) << LastLogLine();

    const auto commands = AvailableCommands();
    ASSERT_LT(commands.size(), FilterRecords.size());
    const std::wstring log = LastLogLine();
    for (std::size_t i = 0; i < FilterRecords.size(); ++i) {
        const std::string name = FilterRecords[i].substr(0, FilterRecords[i].find('\t'));
        if (i < commands.size()) {
            EXPECT_EQ(commands[i].Argument, name);
            EXPECT_EQ(commands[i].Value, 0);
            EXPECT_EQ(log.find(Wide(name)), std::wstring::npos) << i;
        } else {
            EXPECT_NE(log.find(Wide(name)), std::wstring::npos) << i;
        }
    }
}

class FormMainWindowOnAnIgnoringServer : public FormMainWindow
{
protected:
    FormMainWindowOnAnIgnoringServer()
        : FormMainWindow(Records, true)
    { }
};

TEST_F(FormMainWindowOnAnIgnoringServer, RefreshShowsWhatTheServerKeptBesideWhatWasSet)
{
    Open();
    ConnectByKeyboard();
    // Café Nord set to Yes, which this server does not do.
    PopupMenu([&] { Click(RowPoint(CafeRow), true); },
        { Key(VK_DOWN, false), Key(VK_DOWN, true), Key(VK_RETURN, false), Key(VK_RETURN, true) });
    ASSERT_TRUE(Server.WaitForCommands(3, static_cast<int>(Bound)));
    ASSERT_TRUE(Pump.Until([&] { return LogLinesNaming("Caf\xe9 Nord") == 1; })); // toggled

    // F5, the toolbar's button, the File menu's entry: each fetches the list again, and each
    // time the cell shows both values and the log says so once.
    const std::function<void()> refreshes[] = { [] { Press(VK_F5); },
        [&] { Click(CentreOf(Form->ToolButtonRefresh)); },
        [&] {
            // A window narrower than the design keeps the buttons behind the band's chevron,
            // Refresh last in its menu.
            SetWindowPos(Form->Handle(), nullptr, 0, 0, OuterWidth - 150, OuterHeight,
                SWP_NOMOVE | SWP_NOZORDER);
            ASSERT_TRUE(Pump.Until([&] { return !IsWindowVisible(Form->ToolButtonRefresh); }));
            PopupMenu([&] { Click(ChevronPoint()); },
                { Key(VK_UP, false), Key(VK_UP, true), Key(VK_RETURN, false),
                    Key(VK_RETURN, true) });
        },
        [] {
            Chord(VK_MENU, 'F');
            Press('R');
        } };
    std::size_t lines = 1;
    for (const auto& refresh : refreshes) {
        refresh();
        ++lines;
        ASSERT_TRUE(Pump.Until([&] { return LogLinesNaming("Caf\xe9 Nord") == lines; })) << lines;
        EXPECT_EQ(Cell(CafeRow, 2), L"No (set Yes)");
        EXPECT_EQ(Selected(), CafeRow);
        EXPECT_EQ(Rows(), 3);
    }

    // Refresh by itself: an entry of the File menu, checked while on.
    const auto autoRefresh = [&] {
        return (GetMenuState(Form->MenuitemFile, TFormMain::IdAutoRefresh, MF_BYCOMMAND)
                   & MF_CHECKED)
            != 0;
    };
    EXPECT_FALSE(autoRefresh());
    for (const bool on : { true, false }) {
        Chord(VK_MENU, 'F');
        Press('3');
        EXPECT_TRUE(Pump.Until([&] { return autoRefresh() == on; })) << on;
    }
}

// Two quick clicks on one button are two presses, as on any push button.
// The rules drop the log's head once it holds too many lines: the face takes the oldest out
// and puts the notice first, leaving the rest and the operator's place in it as they were.
TEST_F(FormMainWindow, TheLogDropsItsHeadForTheNotice)
{
    Open();
    for (const char* line : { "one", "two", "three", "four\x1B" })
        View().AddLogLine(line);
    View().DropLogHead(2, "(2 earlier lines)");
    EXPECT_EQ(
        LogLines(), (std::vector<std::wstring> { L"(2 earlier lines)", L"three", L"four\u241B" }));
    View().DropLogHead(2, "(3 earlier lines)");
    EXPECT_EQ(LogLines(), (std::vector<std::wstring> { L"(3 earlier lines)", L"four\u241B" }));
    View().AddLogLine("five");
    EXPECT_EQ(LastLogLine(), L"five");
}

// A call for when idle waits behind what is in the queue already, posted messages too, which
// the system hands out ahead of input.
TEST_F(FormMainWindow, ACallForWhenIdleRunsAfterTheCallsWaitingBeforeIt)
{
    Open();
    std::vector<std::string> order;
    View().Post([&] { order.push_back("posted"); });
    View().PostWhenIdle([&] { order.push_back("idle"); });
    View().PostWhenIdle([&] { order.push_back("idle 2"); });
    View().Post([&] { order.push_back("posted after"); });
    ASSERT_TRUE(Pump.Until([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string> { "posted", "posted after", "idle", "idle 2" }));
}

TEST_F(FormMainWindow, ASecondQuickClickOnConnectConnectsAgain)
{
    // Every second click of the test on the same place is a double click to the system.
    struct TDoubleClickTime
    {
        const UINT Saved = GetDoubleClickTime();
        TDoubleClickTime() { SetDoubleClickTime(5000); }
        ~TDoubleClickTime() { SetDoubleClickTime(Saved); }
    } doubleClickTime;
    Open();
    SetWindowTextW(Form->EditHost, Wide(Address).c_str());
    SetWindowTextW(Form->EditPassword, L"not the password");
    const auto refused = [&] { return LogLinesNaming("Invalid password"); };
    Click(CentreOf(Form->ToolButtonConnect));
    ASSERT_TRUE(
        Pump.Until([&] { return refused() == 1 && IsWindowEnabled(Form->ToolButtonConnect); }));
    Click(CentreOf(Form->ToolButtonConnect));
    EXPECT_TRUE(Pump.Until([&] { return refused() == 2; }));
}

TEST_F(FormMainWindow, DisconnectButtonEndsTheConnectionAndEmptiesTheTable)
{
    Open();
    ConnectByKeyboard();
    Click(CentreOf(Form->ToolButton3));
    ASSERT_TRUE(
        Pump.Until([&] { return Rows() == 0 && IsWindowEnabled(Form->ToolButtonConnect); }));
    EXPECT_EQ(LastLogLine(), L"Disconnected");
    EXPECT_FALSE(IsWindowEnabled(Form->ToolButton3));
}

TEST_F(FormMainWindow, TabVisitsTheEnabledControlsInOrderAndSpacePresses)
{
    Open();
    const std::vector<HWND> order = { Form->EditHost, Form->EditPassword, Form->ToolButtonConnect,
        Form->EditFilter, Form->MemoInfo, Form->ListViewMain };
    for (const HWND next : order) {
        Press(VK_TAB);
        ASSERT_TRUE(Pump.Until([&] { return GetFocus() == next; }));
    }
    ConnectByKeyboard();
    // Connect is disabled now: Tab from the password goes to Disconnect, Refresh, the filter;
    // back to Disconnect, Space presses it.
    Press(VK_TAB);
    ASSERT_TRUE(Pump.Until([&] { return GetFocus() == Form->ToolButton3; }));
    Press(VK_TAB);
    ASSERT_TRUE(Pump.Until([&] { return GetFocus() == Form->ToolButtonRefresh; }));
    Press(VK_TAB);
    ASSERT_TRUE(Pump.Until([&] { return GetFocus() == Form->EditFilter; }));
    Chord(VK_SHIFT, VK_TAB);
    Chord(VK_SHIFT, VK_TAB);
    ASSERT_TRUE(Pump.Until([&] { return GetFocus() == Form->ToolButton3; }));
    Press(VK_SPACE);
    ASSERT_TRUE(
        Pump.Until([&] { return Rows() == 0 && IsWindowEnabled(Form->ToolButtonConnect); }));
    EXPECT_EQ(LastLogLine(), L"Disconnected");
}

TEST_F(FormMainWindow, ExitFromTheFileMenuClosesTheWindowAndEndsTheLoop)
{
    Open();
    ConnectByKeyboard();
    Chord(VK_MENU, 'F');
    Press('X');
    ASSERT_TRUE(Pump.Until([&] { return Pump.QuitCode.has_value(); }));
    EXPECT_EQ(*Pump.QuitCode, 0);
    EXPECT_FALSE(IsWindow(Form->ListViewMain));
}

TEST_F(FormMainWindow, AboutFromTheHelpMenuCallsTheShellsHandler)
{
    Open();
    HWND owner = nullptr;
    Form->SetOnAbout([&](HWND window) { owner = window; });
    Chord(VK_MENU, 'H');
    Press('A');
    ASSERT_TRUE(Pump.Until([&] { return owner != nullptr; }));
    EXPECT_EQ(owner, Form->Handle());
}

// A command is a row in the rules' table: the window shows it in its menu and its key runs it,
// with no code of the window's own.
TEST_F(FormMainWindow, ACommandAddedToTheRulesShowsInItsMenuAndItsKeyRunsIt)
{
    int pinged = 0;
    const auto ping = TMainAction(int(TMainAction::FirstAdded) + 1);
    Open({}, [&](TFormMainRules& rules) {
        rules.AddCommand({ .Action = ping,
            .Name = "Ping",
            .Caption = "&Ping",
            .FunctionKey = 9,
            .Menu = TMenu::Help,
            .SeparatorBefore = true,
            .Execute = [&] { ++pinged; } });
    });
    ASSERT_EQ(GetMenuItemCount(Form->MenuitemHelp), 5);
    wchar_t text[64] = {};
    GetMenuStringW(Form->MenuitemHelp, 4, text, static_cast<int>(std::size(text)), MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), L"&Ping\tF9");
    EXPECT_EQ(GetMenuItemID(Form->MenuitemHelp, 4), static_cast<UINT>(TFormMain::IdOf(ping)));
    Press(VK_F9);
    ASSERT_TRUE(Pump.Until([&] { return pinged == 1; }));
    Chord(VK_MENU, 'H');
    Press('P');
    ASSERT_TRUE(Pump.Until([&] { return pinged == 2; }));
}

TEST_F(FormMainWindow, AStoredHostOfAnotherTypeShowsTheErrorBoxBeforeTheWindow)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(ProgramKey) + "\\Settings").c_str(),
                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const DWORD number = 5;
    RegSetValueExA(
        key, HostValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    RegCloseKey(key);

    bool formShown = true;
    // No period added: "'" sorts before ".".
    EXPECT_EQ(MessageBoxDuring([&] { Open(); }, &formShown), L"Invalid data type for 'Host'");
    EXPECT_FALSE(formShown);
    EXPECT_TRUE(IsWindowVisible(Form->Handle()));
    EXPECT_EQ(TextOf(Form->EditHost), L"");
}

// The start-up read's error box (a password that cannot be unprotected, say after the host
// was edited by hand) comes before the window opens, not over it; the window opens once it is
// closed.
TEST_F(FormMainWindow, APasswordThatCannotBeUnprotectedShowsTheErrorBoxBeforeTheWindow)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(ProgramKey) + "\\Settings").c_str(),
                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::string host = "edited.example";
    RegSetValueExA(key, HostValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
        static_cast<DWORD>(host.size() + 1));
    const std::string blob = "not a protected blob";
    RegSetValueExA(key, PasswordValueName, 0, REG_BINARY,
        reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size()));
    RegCloseKey(key);

    bool formShown = true;
    bool shown = false;
    const std::wstring text = MessageBoxDuring(
        [&] {
            Form = std::make_unique<TFormMain>();
            Form->ShowWhenStarted([&] {
                shown = true;
                Form->Show(SW_SHOWNORMAL);
            });
        },
        &formShown);
    EXPECT_TRUE(text.starts_with(L"Failed to get data for 'AdminPassword'")) << text;
    EXPECT_FALSE(formShown);
    ASSERT_TRUE(Pump.Until([&] { return shown; }));
    EXPECT_TRUE(IsWindowVisible(Form->Handle()));
    EXPECT_EQ(TextOf(Form->EditHost), Wide(host));
    EXPECT_EQ(TextOf(Form->EditPassword), L"");
}

LONG WINAPI CreateAnyKeyButTheSection(HKEY parent, LPCSTR name, DWORD reserved, LPSTR className,
    DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    if (std::string_view(name) == SettingsSection)
        return ERROR_ACCESS_DENIED;
    return RegCreateKeyExA(
        parent, name, reserved, className, options, access, security, result, disposition);
}

TEST_F(FormMainWindow, AFailedStoreAtConnectShowsTheErrorBoxAndConnectsNot)
{
    static const TSettingsRegistry::TCalls calls { CreateAnyKeyButTheSection, ::RegOpenKeyExA,
        ::RegQueryValueExA, ::RegSetValueExA, ::RegCloseKey, ::RegDeleteValueA };
    Open([] {
        return std::make_shared<TSettingsStore>(
            std::make_unique<TSettingsRegistry>(SettingsApplicationKey, calls),
            std::make_unique<TDataProtector>());
    });
    bool formShown = false;
    // A period added: "s" sorts after ".".
    EXPECT_EQ(MessageBoxDuring([&] { TypeLoginAndReturn(); }, &formShown),
        L"Failed to create key Settings.");
    EXPECT_TRUE(formShown);
    EXPECT_TRUE(IsWindowEnabled(Form->ToolButtonConnect));
    EXPECT_FALSE(IsWindowEnabled(Form->ToolButton3));
    EXPECT_TRUE(Server.Commands().empty());
    EXPECT_EQ(TextOf(Form->MemoInfo), L"");
}

// Waits, off the window thread, for what the input brings about; false when the bound passed.
bool Eventually(const std::function<bool()>& done)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > Bound)
            return false;
        Sleep(10);
    }
    return true;
}

// The control that has the focus on the window's thread.
HWND FocusOn(HWND window)
{
    GUITHREADINFO info {};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

// A left click whose press and release carry their place, so that no move still on its way
// from another thread decides where they land.
void ClickPlaced(POINT at)
{
    INPUT input {};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
    std::vector<INPUT> inputs;
    for (const DWORD flags : { 0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP }) {
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
        inputs.push_back(input);
    }
    Send(std::move(inputs));
}

std::size_t ListRows(HWND list)
{
    return static_cast<std::size_t>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::vector<std::wstring> ListColumn(HWND list, THistoryRows::TColumn column)
{
    std::vector<std::wstring> cells;
    for (int row = 0; row < static_cast<int>(ListRows(list)); ++row)
        cells.push_back(ListCell(list, row, column));
    return cells;
}

std::string FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The History window over a record of the test's own, oldest first: three requests, the second
// to a name with a byte above 0x7F and given up for a reason of two lines.
class FormMainWindowHistory : public FormMainWindow
{
protected:
    void SetUp() override
    {
        FormMainWindow::SetUp();
        Folder = std::filesystem::temp_directory_path()
            / ("kivo-history-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(Folder);
        TChangeRecord record(Folder, ProgramName, "9.9");
        record.Append("10.0.0.1", "Jazz Lounge", true, TChangeOutcome::Sent);
        record.Append("10.0.0.2", "Caf\xe9 Nord", false, TChangeOutcome::NotSent,
            "Connection reset\r\nby peer");
        record.Append("10.0.0.1", "News Desk", true, TChangeOutcome::Confirmed);
    }

    void TearDown() override
    {
        FormMainWindow::TearDown();
        std::filesystem::remove_all(Folder);
    }

    // open() shows the window modally on this thread; script drives it from a thread of its own
    // once it shows. Should the script leave it open, it is closed for it.
    void WhileHistoryShows(
        const std::function<void()>& open, const std::function<void(HWND)>& script)
    {
        const std::wstring caption = Wide(HistoryCaption);
        TWatcher watcher(L"KivoAdminFormHistory", caption.c_str(), [&](HWND history) {
            const HWND list = GetDlgItem(history, TFormHistory::IdListView);
            if (Eventually(
                    [&] { return GetForegroundWindow() == history && FocusOn(history) == list; }))
                script(history);
            else
                ADD_FAILURE() << "the History window did not take the input";
            if (IsWindowVisible(history))
                PostMessageW(history, WM_CLOSE, 0, 0);
        });
        open();
        EXPECT_TRUE(Pump.Until([&] { return watcher.Found.load(); }));
    }

    // Ctrl+F, then text typed in the filter.
    static void Filter(HWND history, std::string_view text)
    {
        Chord(VK_CONTROL, 'F');
        ASSERT_TRUE(Eventually(
            [&] { return FocusOn(history) == GetDlgItem(history, TFormHistory::IdFilter); }));
        Type(text);
    }

    std::filesystem::path Folder;
};

TEST_F(FormMainWindowHistory, HelpHistoryShowsTheRecordNewestFirstFiltersAndEscClearsThenCloses)
{
    Open();
    Form->SetHistoryFolder(Folder);
    WhileHistoryShows(
        [] {
            Chord(VK_MENU, 'H');
            Press('H');
        },
        [&](HWND history) {
            const HWND list = GetDlgItem(history, TFormHistory::IdListView);
            const HWND filter = GetDlgItem(history, TFormHistory::IdFilter);
            const HWND count = GetDlgItem(history, TFormHistory::IdCount);
            EXPECT_EQ(GetWindow(history, GW_OWNER), Form->Handle());
            EXPECT_FALSE(IsWindowEnabled(Form->Handle()));
            RECT frame {};
            GetWindowRect(history, &frame);
            EXPECT_EQ(frame.right - frame.left, HistoryWidth);
            EXPECT_EQ(frame.bottom - frame.top, HistoryHeight);
            LOGFONTW font {};
            GetObjectW(
                reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), sizeof(font), &font);
            EXPECT_EQ(std::wstring(font.lfFaceName), Wide(FontName));
            for (int column = 0; column < THistoryRows::ColumnCount; ++column) {
                wchar_t caption[64] = {};
                LVCOLUMNW header {};
                header.mask = LVCF_TEXT;
                header.pszText = caption;
                header.cchTextMax = static_cast<int>(std::size(caption));
                SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&header));
                EXPECT_EQ(caption, Wide(THistoryRows::ColumnNames[column]));
            }

            // Read off the window thread: the count says so until the rows are in.
            ASSERT_TRUE(Eventually([&] { return TextOf(count) == L"3 of 3 entries"; }))
                << "count: " << AnsiFromWide(TextOf(count));
            // Newest first; the name's byte decoded as the table decodes it, the reason's line
            // end shown as marks.
            EXPECT_EQ(ListColumn(list, THistoryRows::ColumnStream),
                (std::vector<std::wstring> { L"News Desk", Wide("Caf\xe9 Nord"), L"Jazz Lounge" }));
            EXPECT_EQ(ListCell(list, 1, THistoryRows::ColumnHost), L"10.0.0.2");
            EXPECT_EQ(ListCell(list, 1, THistoryRows::ColumnValue), L"No");
            EXPECT_EQ(ListCell(list, 1, THistoryRows::ColumnOutcome), L"not sent");
            EXPECT_EQ(ListCell(list, 1, THistoryRows::ColumnReason),
                L"Connection reset\u240D\u240Aby peer");
            EXPECT_EQ(ListCell(list, 1, THistoryRows::ColumnProgram), L"KivoAdmin 9.9");
            EXPECT_EQ(TextOf(count), L"3 of 3 entries");

            // An accented capital finds the small one, as the stream table's filter does.
            Filter(history, "CAF\xc9");
            ASSERT_TRUE(Eventually([&] { return ListRows(list) == 1; }));
            EXPECT_EQ(ListColumn(list, THistoryRows::ColumnStream),
                std::vector<std::wstring> { Wide("Caf\xe9 Nord") });
            EXPECT_EQ(TextOf(count), L"1 of 3 entries");

            // Esc empties the filter and leaves the window open; Esc again closes it.
            Press(VK_ESCAPE);
            ASSERT_TRUE(Eventually([&] { return ListRows(list) == 3; }));
            EXPECT_EQ(TextOf(filter), L"");
            EXPECT_EQ(TextOf(count), L"3 of 3 entries");
            EXPECT_TRUE(IsWindowVisible(history));
            Press(VK_ESCAPE);
            EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(history); }));
        });
    EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
    EXPECT_TRUE(Pump.Until([&] { return GetForegroundWindow() == Form->Handle(); }));
}

TEST_F(FormMainWindowHistory, ExportWritesTheShownRowsAsTheyAreAndTheErrorBoxSaysWhenItCannot)
{
    Open();
    const std::filesystem::path saved = Folder / "export.csv";
    const std::filesystem::path nowhere = Folder / "missing" / "export.csv";
    // The chooser's answers, and the windows it was asked over: the window thread's.
    const std::filesystem::path answers[] = { saved, nowhere };
    std::vector<HWND> askedOver;
    THistoryRows expected(TChangeRecord(Folder, ProgramName, "").ReadAll());
    expected.Filter(FoldedText(L"caf"), FoldedName);
    const std::string csv = expected.Csv();
    HWND shown = nullptr;
    std::wstring error;
    WhileHistoryShows(
        [&] {
            TFormHistory history(Form->Handle(), Folder, [&](HWND owner) {
                askedOver.push_back(owner);
                return std::optional(answers[askedOver.size() - 1]);
            });
            history.ShowModal();
        },
        [&](HWND history) {
            shown = history;
            const HWND list = GetDlgItem(history, TFormHistory::IdListView);
            ASSERT_TRUE(Eventually([&] { return ListRows(list) == 3; }));
            Filter(history, "caf");
            ASSERT_TRUE(Eventually([&] { return ListRows(list) == 1; }));
            // The button's access key.
            Chord(VK_MENU, 'E');
            ASSERT_TRUE(Eventually([&] { return FileBytes(saved) == csv; }));

            // Again, by a click, to a folder that is not there.
            const std::wstring title = Wide(ApplicationTitle);
            ClickPlaced(CentreOf(GetDlgItem(history, TFormHistory::IdExport)));
            HWND box = nullptr;
            ASSERT_TRUE(Eventually([&] {
                box = FindWindowW(L"#32770", title.c_str());
                return box && IsWindowVisible(box);
            }));
            wchar_t message[512] = {};
            GetDlgItemTextW(box, 0xFFFF, message, static_cast<int>(std::size(message)));
            error = message;
            SetForegroundWindow(box);
            Press(VK_RETURN);
            ASSERT_TRUE(Eventually([&] { return !FindWindowW(L"#32770", title.c_str()); }));

            ClickPlaced(CentreOf(GetDlgItem(history, TFormHistory::IdClose)));
            EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(history); }));
        });
    EXPECT_EQ(askedOver, std::vector<HWND>(2, shown));
    // The shown row only, its name's byte as the server sent it, the reason's line end kept.
    const std::string bytes = FileBytes(saved);
    EXPECT_EQ(bytes, csv);
    EXPECT_NE(bytes.find("Caf\xe9 Nord"), std::string::npos);
    EXPECT_NE(bytes.find("\"Connection reset\r\nby peer\""), std::string::npos);
    EXPECT_EQ(bytes.find("Jazz Lounge"), std::string::npos);
    EXPECT_EQ(error.rfind(L"The history cannot be written to " + nowhere.wstring() + L": ", 0), 0u)
        << AnsiFromWide(error);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
}

// The program answers --version on what it was given as standard output, as the installer and
// a command prompt read it.
// The host field drops down the hosts the server took the password of, by Alt+Down or by its
// arrow; the one chosen brings its own password, and File > Forget This Host... takes it out
// with its password.
TEST_F(FormMainWindow, RecentHostsDropDownBringTheirPasswordsAndCanBeForgotten)
{
    TAdminTestServer second { { "", AdminPort, "second pass", { "Talk\t1\t1" } } };
    const std::string secondAddress = StartOnLoopback(second);
    const auto recentHosts
        = [] { return OpenUserSettings(SettingsApplicationKey)->ReadRecentHosts(); };
    Open();
    EXPECT_FALSE(IsWindowEnabled(Form->ButtonRecentHosts));
    ConnectByKeyboard();
    Click(CentreOf(Form->ToolButton3));
    ASSERT_TRUE(Pump.Until([&] { return IsWindowEnabled(Form->ToolButtonConnect); }));
    // The second host typed over the first, its password over the first's.
    for (const auto& [edit, text] : { std::pair { Form->EditHost, secondAddress },
             std::pair { Form->EditPassword, std::string("second pass") } }) {
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        Type(text);
        ASSERT_TRUE(Pump.Until([&] { return TextOf(edit) == Wide(text); }));
    }
    Press(VK_RETURN);
    ASSERT_TRUE(Pump.Until([&] {
        return Rows() == 1 && recentHosts() == std::vector { secondAddress, Address }
        && IsWindowEnabled(Form->ButtonRecentHosts);
    }));
    Click(CentreOf(Form->ToolButton3));
    ASSERT_TRUE(Pump.Until([&] { return IsWindowEnabled(Form->ToolButtonConnect); }));

    // Alt+Down in the field, Down twice and Return: the older host, with its password.
    const auto choose = [&](const std::function<void()>& open, int downs) {
        std::vector<INPUT> keys;
        for (int i = 0; i < downs; ++i)
            keys.insert(keys.end(), { Key(VK_DOWN, false), Key(VK_DOWN, true) });
        keys.insert(keys.end(), { Key(VK_RETURN, false), Key(VK_RETURN, true) });
        TWatcher watcher(L"#32768", nullptr, [&](HWND) { Send(keys); });
        open();
        EXPECT_TRUE(Pump.Until(
            [&] { return watcher.Found && !IsWindowVisible(FindWindowW(L"#32768", nullptr)); }));
    };
    SetFocus(Form->EditHost);
    choose([] { Chord(VK_MENU, VK_DOWN); }, 2);
    EXPECT_EQ(TextOf(Form->EditHost), Wide(Address));
    EXPECT_TRUE(Pump.Until([&] { return TextOf(Form->EditPassword) == Wide(Password); }));
    // The arrow, the first entry.
    choose([&] { Click(CentreOf(Form->ButtonRecentHosts)); }, 1);
    EXPECT_EQ(TextOf(Form->EditHost), Wide(secondAddress));
    EXPECT_TRUE(Pump.Until([&] { return TextOf(Form->EditPassword) == L"second pass"; }));
    // Typed over, the host field takes the password filled in for it away; typed back, the
    // host brings it again.
    SetFocus(Form->EditHost);
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(Form->EditHost));
    SendMessageW(Form->EditHost, EM_SETSEL, end, static_cast<LPARAM>(end));
    Type("9");
    ASSERT_TRUE(Pump.Until([&] { return TextOf(Form->EditHost) == Wide(secondAddress + "9"); }));
    EXPECT_EQ(TextOf(Form->EditPassword), L"");
    Press(VK_BACK);
    EXPECT_TRUE(Pump.Until([&] { return TextOf(Form->EditPassword) == L"second pass"; }));

    const std::wstring question = MessageBoxDuring([] {
        Chord(VK_MENU, 'F');
        Press('F');
    });
    EXPECT_EQ(question,
        Wide("Forget the host \"" + secondAddress + "\" and the password remembered with it?"));
    // The settings change on the keyring's thread; the field empties once the window hears.
    ASSERT_TRUE(Pump.Until([&] {
        return recentHosts() == std::vector { Address } && TextOf(Form->EditPassword).empty();
    }));
    const auto storeOpened = OpenUserSettings(SettingsApplicationKey);
    EXPECT_EQ(storeOpened->ReadRecentHostPassword(Address), Password);
    EXPECT_EQ(storeOpened->ReadLoginHost(), "");
    // Each host's password is a protected value of its own, never the text.
    const auto kept = RegistryValue(std::string(PasswordValueName) + "1", RecentHostsSection);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->first, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(kept->second.find(Password), std::string::npos);
    EXPECT_FALSE(RegistryValue(std::string(HostValueName) + "2", RecentHostsSection));
}

// The manifest names the build's own processor (X86 in the 32-bit build), as Windows loads a
// program only with the common controls of its own architecture.
TEST(KivoAdminProgram, ItsManifestNamesItsOwnProcessor)
{
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    const std::string manifest(data, SizeofResource(nullptr, found));
#if defined(__i386__)
    const std::string architecture = "processorArchitecture=\"X86\"";
#else
    const std::string architecture = "processorArchitecture=\"amd64\"";
#endif
    // The program's own identity and the common controls it asks for.
    std::size_t count = 0;
    for (std::size_t at = manifest.find(architecture); at != std::string::npos;
         at = manifest.find(architecture, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << manifest;
}

TEST(KivoAdminProgram, PrintsItsVersion)
{
    SECURITY_ATTRIBUTES inherit { sizeof(inherit), nullptr, TRUE };
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process {};
    std::string commandLine = "\"" KIVO_ADMIN_EXE "\" --version";
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
        nullptr, &startup, &process));
    CloseHandle(writeEnd);
    std::string output;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(readEnd);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, Bound), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(exitCode, 0u);
    // Text mode: the line ends CR LF.
    EXPECT_EQ(output.substr(0, output.find('\r')), "KivoAdmin " PROJECT_VERSION);
}

// The top-level windows of another process, by class, once its main window is there.
std::map<std::wstring, HWND> WindowsOf(DWORD process)
{
    struct TSearch
    {
        DWORD Process;
        std::map<std::wstring, HWND> Found;
        // A WINAPI callback: on 32-bit Windows a lambda's calling convention is not the system's.
        static BOOL CALLBACK Add(HWND window, LPARAM data)
        {
            auto& search = *reinterpret_cast<TSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, static_cast<int>(std::size(name)));
            if (owner == search.Process)
                search.Found[name] = window;
            return TRUE;
        }
    } search { process, {} };
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < Bound) {
        search.Found.clear();
        EnumWindows(&TSearch::Add, reinterpret_cast<LPARAM>(&search));
        const auto main = search.Found.find(L"KivoAdminFormMain");
        const auto application = search.Found.find(L"KivoAdminApplication");
        // Shown: the main window, or the program minimised to its button with its main window
        // gone with it.
        if (main != search.Found.end() && application != search.Found.end()
            && IsWindowVisible(application->second)
            && (IsIconic(application->second) != IsWindowVisible(main->second)))
            return search.Found;
        Sleep(20);
    }
    return search.Found;
}

// What the task bar and Alt+Tab list of a process: its visible top-level windows that no
// other owns and that are no tool windows, or that ask for a button (the shell's rules).
std::vector<std::wstring> TaskBarTextsOf(DWORD process)
{
    struct TSearch
    {
        DWORD Process;
        std::vector<std::wstring> Texts;
        static BOOL CALLBACK Add(HWND window, LPARAM data)
        {
            auto& search = *reinterpret_cast<TSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
            const bool listed = (exStyle & WS_EX_APPWINDOW)
                || (!GetWindow(window, GW_OWNER) && !(exStyle & WS_EX_TOOLWINDOW));
            if (owner == search.Process && IsWindowVisible(window) && listed)
                search.Texts.push_back(TextOf(window));
            return TRUE;
        }
    } search { process, {} };
    EnumWindows(&TSearch::Add, reinterpret_cast<LPARAM>(&search));
    return search.Texts;
}

// The program opens as it was started: maximised, minimised to its task-bar button, or
// normal, as a shortcut's "Run" setting or start /max and /min ask through the start-up
// information. Whichever way, the task bar lists one button, with the application title,
// while the main window keeps its own caption; minimised, it comes back with its button.
TEST(KivoAdminProgram, OpensAsItsShowCommandSaysWithTheApplicationTitleOnItsButton)
{
    const struct
    {
        const char* Name;
        WORD ShowCommand;
        bool Zoomed, Minimised;
    } cases[] = {
        { "maximised", SW_SHOWMAXIMIZED, true, false },
        { "minimised", SW_SHOWMINNOACTIVE, false, true },
        { "normal", SW_SHOWNORMAL, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        STARTUPINFOA startup {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = c.ShowCommand;
        PROCESS_INFORMATION process {};
        std::string commandLine = "\"" KIVO_ADMIN_EXE "\"";
        ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
            nullptr, &startup, &process));
        auto windows = WindowsOf(process.dwProcessId);
        const HWND main = windows[L"KivoAdminFormMain"];
        const HWND application = windows[L"KivoAdminApplication"];
        EXPECT_NE(main, nullptr);
        EXPECT_NE(application, nullptr);
        if (main && application) {
            EXPECT_EQ(TextOf(main), Wide(Caption));
            EXPECT_EQ(GetWindow(main, GW_OWNER), application);
            EXPECT_EQ(TaskBarTextsOf(process.dwProcessId),
                std::vector<std::wstring> { Wide(ApplicationTitle) });
            EXPECT_EQ(IsZoomed(main) != FALSE, c.Zoomed);
            EXPECT_EQ(IsIconic(application) != FALSE, c.Minimised);
            EXPECT_EQ(IsWindowVisible(main) != FALSE, !c.Minimised);
            // Nothing of the application window is seen.
            RECT place {};
            GetWindowRect(application, &place);
            EXPECT_TRUE(c.Minimised || IsRectEmpty(&place));
            if (!c.Minimised && !c.Zoomed) {
                // The main window's minimise box takes the program to its button.
                SendMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
                EXPECT_TRUE(IsIconic(application));
                EXPECT_FALSE(IsWindowVisible(main));
                EXPECT_EQ(TaskBarTextsOf(process.dwProcessId),
                    std::vector<std::wstring> { Wide(ApplicationTitle) });
            }
            if (IsIconic(application)) {
                // Its button pressed: the main window comes back, as it was.
                SendMessageW(application, WM_SYSCOMMAND, SC_RESTORE, 0);
                const DWORD start = GetTickCount();
                while (!IsWindowVisible(main) && GetTickCount() - start < Bound)
                    Sleep(20);
                EXPECT_TRUE(IsWindowVisible(main));
                EXPECT_FALSE(IsIconic(main));
                EXPECT_FALSE(IsIconic(application));
            }
            PostMessageW(main, WM_CLOSE, 0, 0);
        } else {
            TerminateProcess(process.hProcess, 1);
        }
        EXPECT_EQ(WaitForSingleObject(process.hProcess, Bound), WAIT_OBJECT_0);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        EXPECT_EQ(exitCode, 0u);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, ProgramKey);
}

} // namespace
