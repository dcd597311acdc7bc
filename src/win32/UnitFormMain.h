// SPDX-License-Identifier: MIT
#pragma once

#include "win32/WindowBase.h"
#include "window/FormMainRules.h"
#include "window/FormMainView.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

// The operator's window on the system's own controls: host and password on the band, Connect,
// Disconnect and Refresh, the filter of the stream table, the table and the log. Its behaviour is
// the window rules'; this class shows them and hands them the operator's commands. Window thread
// only, except Post.
class TFormMain final : public TWindowBase<TFormMain>, private TFormMainView
{
    // Reaches the view's calls that no control of the window makes (the log's head dropped).
    friend struct TFormMainViewAccess;

public:
    static constexpr wchar_t ClassName[] = L"KivoAdminFormMain";

    // openSettings as the rules take it; by default the current user's registry settings.
    // addCommands may add commands to the rules' table before the window is made of it.
    // owner: the program's application window, which then owns the task-bar button and is
    // what minimising minimises.
    explicit TFormMain(TFormMainRules::TOpenSettings openSettings = {},
        const std::function<void(TFormMainRules& rules)>& addCommands = {}, HWND owner = nullptr);
    ~TFormMain();

    // Shows the window alone, as showCommand says (the program is shown by its application
    // window, TApplicationWindow::ShowProgram).
    void Show(int showCommand);
    // Runs show once the start-up read of the settings is over, every error box of it closed,
    // or after FormMainDesign::StartReadWait at the latest; the window thread goes on meanwhile.
    void ShowWhenStarted(std::function<void()> show);
    // Help > About; the box belongs to the shell. May stay empty.
    void SetOnAbout(std::function<void(HWND owner)> onAbout) { FOnAbout = std::move(onAbout); }
    // Where Help > History reads the change record: the user's own unless set.
    void SetHistoryFolder(std::filesystem::path folder) { FHistoryFolder = std::move(folder); }

    // The components keep the names of the window's design, kind then role.
    HWND ListViewMain = nullptr;
    HWND CoolBarMain = nullptr; // the rebar
    HWND ToolBarMain = nullptr; // the band's child holding edits and buttons
    HWND EditHost = nullptr;
    // The host field's drop-down arrow, at its right end as a combo box's (Alt+Down, F4).
    HWND ButtonRecentHosts = nullptr;
    HWND ToolButton1 = nullptr; // a separator
    HWND EditPassword = nullptr;
    HWND ToolButton2 = nullptr; // a separator
    HWND ToolButtonConnect = nullptr;
    HWND ToolButton3 = nullptr; // the Disconnect button
    HWND ToolButtonRefresh = nullptr;
    // The filter's row above the table: the edit with its label, the count of rows shown, and
    // the progress of a change of many streams with its Cancel button.
    HWND LabelFilter = nullptr;
    HWND EditFilter = nullptr;
    HWND LabelCount = nullptr;
    HWND LabelProgress = nullptr;
    HWND ButtonCancel = nullptr;
    HWND MemoInfo = nullptr;
    HWND ToolTipMain = nullptr; // the hints
    HIMAGELIST ImageListMain = nullptr;
    HMENU PopupMenuMain = nullptr;
    HMENU MainMenu1 = nullptr;
    HMENU MenuitemFile = nullptr;
    HMENU MenuitemHelp = nullptr;
    HMENU MenuitemSetShown = nullptr; // the context menu's submenu for every shown stream

    // Command ids of the controls; a command's menu entry and button take IdOf its action.
    enum : int {
        IdListView = 100,
        IdHost,
        IdPassword,
        IdMemo,
        IdFilter,
        IdRecentHosts,
        IdCommands = 300,
    };
    static constexpr int IdOf(TMainAction action) noexcept
    {
        return IdCommands + static_cast<int>(action);
    }
    static constexpr int IdAvailable = IdCommands + static_cast<int>(TMainAction::Available);
    static constexpr int IdAutoRefresh = IdCommands + static_cast<int>(TMainAction::AutoRefresh);

private:
    friend class TWindowBase<TFormMain>;
    static void DescribeClass(WNDCLASSEXW& windowClass);
    static LRESULT CALLBACK ToolBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlProc(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);
    LRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The keys every focusable control shares: Tab through the window, Return in the login's
    // edits, Esc in the filter's; and the window's own, F5 and Ctrl+F.
    bool ControlKey(HWND control, UINT message, WPARAM wParam);
    bool WindowKey(UINT message, WPARAM wParam);
    HWND ControlOf(TControl control) const;

    void CreateComponents();
    void CreateBand();
    void CreateFilterBar();
    void CreateMenus();
    // The menu, made on first use: the menu bar's, the context menu or a submenu.
    HMENU MenuOf(TMenu menu);
    void AddHint(HWND control, const char* hint);
    int Scaled(int designPixels) const;
    void Layout();
    void FitBandButtons();
    // The splitter's bar dragged to barTop (client pixels): the log's height follows.
    void DragSplitter(int barTop);
    void RestoreWindowLayout(TSettingsStore& settings);
    void SaveWindowLayout();
    void ChevronPushed(const NMREBARCHEVRON& chevron);
    void LayoutFilterBar();
    void FitStreamColumn();
    void FocusNext(HWND from, bool backwards);

    void CommandReceived(int id, int code);
    void RunAction(TMainAction action);
    void ContextMenuRequested(LPARAM at);
    void MenuOpening(HMENU menu);
    LRESULT ListViewNotified(NMHDR& header);
    void DrawButton(const DRAWITEMSTRUCT& item);
    void IdleUpdate();
    void FocusFilter();
    void ShowHistory() override;
    // Drops the recent hosts down below the host field; the one chosen takes the field.
    void DropDownRecentHosts();

    // The view of the rules.
    std::string HostText() const override;
    std::string PasswordText() const override;
    void SetHostText(const std::string& text) override;
    void SetPasswordText(const std::string& text) override;
    void ShowRecentHosts(const std::vector<std::string>& hosts) override;
    void ShowActionState(TMainAction action, TActionState state) override;
    void RowsChanging() override;
    void RowsChanged() override;
    void AvailableChanged(std::size_t row) override;
    std::optional<std::size_t> SelectedRow() const override;
    void SelectRow(std::optional<std::size_t> row) override;
    std::size_t TopRow() const override;
    void SetTopRow(std::size_t row) override;
    std::string FoldName(std::string_view name) const override;
    void ShowCount(const std::string& text) override;
    void ShowProgress(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    void SetRefreshTimer(std::chrono::seconds interval) override;
    void AddLogLine(std::string_view text) override;
    void DropLogHead(std::size_t lines, const std::string& notice) override;
    void ShowError(const std::string& message) override;
    void ShowAbout() override;
    void CloseWindow() override;
    void Post(std::function<void()> call) override;
    void PostWhenIdle(std::function<void()> call) override;
    // The first call posted for when idle, if no input or posted message waits by now; else a
    // timer's, whose message comes only after those. Paints and timers are not waited for: a
    // 10 ms timer at each slice behind a repaint made a keystroke's rows come unevenly late.
    void IdleCallDue();
    void RunIdleCall();

    int FDpi = 96;
    HFONT FFont = nullptr;
    HIMAGELIST FGreyedPictures = nullptr; // ImageListMain's, for disabled buttons
    std::unique_ptr<TFormMainRules> FRules;
    TFormMainRules::TOpenSettings FOpenSettings;
    std::function<void(HWND)> FOnAbout;
    std::filesystem::path FHistoryFolder = TChangeRecord::DefaultFolder();
    std::deque<std::wstring> FHints; // the tooltip keeps a pointer to each
    std::vector<std::string> FRecentHosts;
    HWND FLastFocus = nullptr;
    HWND FHotButton = nullptr;
    bool FSettingText = false; // the rules set an edit: not the operator's typing
    bool FRowsChanging = false;
    bool FQuitOnDestroy = false;
    std::vector<std::pair<TMenu, HMENU>> FMenus;
    std::deque<std::function<void()>> FIdleCalls;
    bool FIdleCallDue = false; // a WM_IDLE_CALL or the idle-call timer is on its way
    int FLogHeight = 0; // as the splitter left it; 0: the design's
    RECT FSplitterBar {}; // client pixels
    std::optional<int> FSplitterGrab; // while dragged: where the bar was taken, from its top
};
