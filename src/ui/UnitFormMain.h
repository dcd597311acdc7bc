// SPDX-License-Identifier: MIT
#pragma once

#include "core/TStrings.h"
#include "ui/Action.h"
#include "ui/ImageList.h"
#include "window/FormMainCommands.h"
#include "window/FormMainView.h"

#include <QBasicTimer>
#include <QMainWindow>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QShowEvent;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class TCallQueue;
class TFormMainRules;
class TSettingsStore;
class TStreamTableModel;

// The operator's window on Qt widgets: host and password in the toolbar, Connect and
// Disconnect, the stream table and the log. Its behaviour is the window rules'; this class
// shows them and hands them the operator's commands.
class TFormMain final : public QMainWindow, private TFormMainView
{
    Q_OBJECT
    // Reaches the view's calls that no control of the window makes (the log's head dropped).
    friend class TFormMainTest;

public:
    // addCommands may add commands to the rules' table before the window is made of it.
    explicit TFormMain(QWidget* parent = nullptr,
        const std::function<void(TFormMainRules& rules)>& addCommands = {});
    ~TFormMain() override;

    // Shows the window once the start-up read of the settings is over, every error box of it
    // closed, or after FormMainDesign::StartReadWait at the latest.
    void ShowWhenStarted();

    // The components keep the names of the window's design, kind then role, so that the design
    // and the code can be read side by side; where a name says another kind than Qt's, the
    // line says what it is.
    QTableView* ListViewMain; // the stream table (the design's list view in report mode)
    QFrame* CoolBarMain; // the band around the toolbar
    QToolBar* ToolBarMain;
    QLineEdit* EditHost;
    QAction* ActionRecentHosts; // the host field's drop-down arrow (Alt+Down, F4)
    QMenu* PopupMenuHosts; // the recent hosts it drops down
    QFrame* ToolButton1; // a separator: the design's toolbar places separators as buttons
    QLineEdit* EditPassword;
    QFrame* ToolButton2; // a separator, as ToolButton1
    QToolButton* ToolButtonConnect;
    QToolButton* ToolButton3; // the Disconnect button
    QToolButton* ToolButtonRefresh;
    QWidget* PanelFilter; // the row above the table: filter, count, progress
    QLabel* LabelFilter;
    QLineEdit* EditFilter;
    QLabel* LabelCount;
    QLabel* LabelProgress;
    QPushButton* ButtonCancel;
    QPlainTextEdit* MemoInfo; // the log (the design's memo)
    QSplitter* SplitterMain; // between the table and the log
    TImageList* ImageListMain;
    QObject* ActionListMain; // owns the actions, as the design's action list does
    TAction* ActionConnect;
    TAction* ActionAvailable;
    TAction* ActionDisconnect;
    TAction* ActionExit;
    TAction* ActionAbout;
    TAction* ActionRefresh;
    TAction* ActionAutoRefresh;
    TAction* ActionSetShownAvailable;
    TAction* ActionSetShownUnavailable;
    TAction* ActionCancelChanges;
    TAction* ActionForgetHost;
    TAction* ActionHistory;
    QMenu* PopupMenuMain;
    QAction* MenuitemAvailable;
    QMenu* MenuitemSetShown;
    QAction* MenuitemSetShownAvailable;
    QAction* MenuitemSetShownUnavailable;
    QMenuBar* MainMenu1; // the menu bar (the design's main menu)
    QMenu* MenuitemFile;
    QAction* MenuitemRefresh;
    QAction* MenuitemAutoRefresh;
    QAction* MenuitemForgetHost;
    QAction* MenuitemExit;
    QMenu* MenuitemHelp;
    QAction* MenuitemHistory;
    QAction* MenuitemAbout;

    TStreamTableModel& StreamTable() const noexcept { return *FStreamTable; }
    // The queue the rules' admin threads hand their calls to (a benchmark times its passes).
    TCallQueue& CallQueue() const noexcept;

    // The rules of the actions shown on the toolbar; run whenever the window is idle.
    void UpdateToolbarActions();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The keys the edits take for themselves (EditKeys).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs the calls posted for when idle.
    void timerEvent(QTimerEvent* event) override;

private:
    void CreateComponents();
    void CreateFilterPanel(QWidget* parent);
    void CreateActions();
    TAction* CreateAction(const char* name, const char* caption, TMainAction kind);
    void CreateMenus();
    // The menu, made on first use: the menu bar's, the context menu or a submenu.
    QMenu* MenuOf(TMenu menu);
    QAction* LinkMenuItem(QMenu* menu, TAction* action, const char* name);
    // Drops the recent hosts down below the host field.
    void DropDownRecentHosts();

    // Size, splitter and column widths, kept in the settings apart from the connection's.
    void RestoreWindowState(TSettingsStore& settings);
    void SaveWindowState();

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

    // Help > History: the change record, in a window of its own beside this one.
    void ShowHistory() override;
    void AddLogLine(std::string_view text) override;
    void DropLogHead(std::size_t lines, const std::string& notice) override;
    void ShowError(const std::string& message) override;
    void ShowAbout() override;
    void CloseWindow() override;
    void Post(std::function<void()> call) override;
    void PostWhenIdle(std::function<void()> call) override;

    TAction* ActionOf(TMainAction kind) const;
    QWidget* ControlOf(TControl control) const;
    // A selection or top row the table's model has not shown yet: set once its batch is in.
    void ApplyPendingPlace();

    std::unique_ptr<TFormMainRules> FRules;
    std::vector<std::pair<TMainAction, TAction*>> FActions; // in the commands' order
    std::vector<std::pair<TMenu, QMenu*>> FMenus;
    TStreamTableModel* FStreamTable = nullptr;
    QTimer* FRefreshTimer = nullptr;
    // A timer of no interval times out once the window system's events have been handled.
    QBasicTimer FIdleTimer;
    std::deque<std::function<void()>> FIdleCalls;
    std::optional<std::size_t> FPendingSelection;
    std::optional<std::size_t> FPendingTop;
    bool FCentred = false; // placed once as it first shows: centred, or where it was left
};

// The program's main window, created by the application shell.
extern TFormMain* FormMain;
