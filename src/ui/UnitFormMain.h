// SPDX-License-Identifier: MIT
#pragma once

#include "core/TStrings.h"
#include "ui/Action.h"
#include "ui/ImageList.h"
#include "ui/SettingsTask.h"

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>

class QCloseEvent;
class QFrame;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QShowEvent;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class TAdminThread;
class TSettingsStore;
class TStreamTableModel;

// The operator's window: host and password in the toolbar, Connect and Disconnect, the stream
// table and the log. It owns at most one admin thread at a time and receives its callbacks.
class TFormMain final : public QMainWindow
{
    Q_OBJECT

public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The components keep the names of the window's design, kind then role, so that the design
    // and the code can be read side by side; where a name says another kind than Qt's, the
    // line says what it is.
    QTableView* ListViewMain; // the stream table (the design's list view in report mode)
    QFrame* CoolBarMain; // the band around the toolbar
    QToolBar* ToolBarMain;
    QLineEdit* EditHost;
    QFrame* ToolButton1; // a separator: the design's toolbar places separators as buttons
    QLineEdit* EditPassword;
    QFrame* ToolButton2; // a separator, as ToolButton1
    QToolButton* ToolButtonConnect;
    QToolButton* ToolButton3; // the Disconnect button
    QPlainTextEdit* MemoInfo; // the log (the design's memo)
    QSplitter* SplitterMain; // between the table and the log
    TImageList* ImageListMain;
    QObject* ActionListMain; // owns the actions, as the design's action list does
    TAction* ActionConnect;
    TAction* ActionAvailable;
    TAction* ActionDisconnect;
    TAction* ActionExit;
    TAction* ActionAbout;
    QMenu* PopupMenuMain;
    QAction* MenuitemAvailable;
    QMenuBar* MainMenu1; // the menu bar (the design's main menu)
    QMenu* MenuitemFile;
    QAction* MenuitemExit;
    QMenu* MenuitemHelp;
    QAction* MenuitemAbout;

    TStreamTableModel& StreamTable() const noexcept { return *FStreamTable; }

    // The rules of the actions shown on the toolbar; run whenever the window is idle.
    void UpdateToolbarActions();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateComponents();
    void CreateActions();
    void CreateMenus();
    QAction* LinkMenuItem(QMenu* menu, TAction* action, const char* name);

    void FormCreate();
    void FormDestroy();
    // Size, splitter and column widths, kept in the settings apart from the connection's.
    void RestoreWindowState();
    void SaveWindowState();

    void ActionConnectUpdate(TAction& action);
    void ActionConnectExecute();
    void ActionDisconnectUpdate(TAction& action);
    void ActionDisconnectExecute();
    void ActionAvailableUpdate(TAction& action);
    void ActionAvailableExecute();
    void ActionExitExecute();
    void ActionAboutExecute();

    // The admin thread's callbacks.
    void ShowStreamList(const TStrings& streams);
    void AddInfo(const std::string& text);

    // Runs work on the settings off the window thread; done gets its end on it.
    std::unique_ptr<TSettingsTask> StartSettingsTask(
        TSettingsTask::TWork work, TSettingsTask::TDone done);
    void StartAdminThread(const std::string& host, const std::string& password);
    // Stop, wait while running only the thread's calls, free, empty the table.
    void EndAdminThread();
    std::optional<std::size_t> SelectedRow() const;

    std::unique_ptr<TAdminThread> FAdminThread;
    std::shared_ptr<TSettingsStore> FSettings;
    // The remembered password on its way from the keyring, and a Connect's store waiting for
    // the keyring: each may be given up, and each ends on the window thread.
    std::unique_ptr<TSettingsTask> FPasswordRead;
    std::unique_ptr<TSettingsTask> FConnectStore;
    TStreamTableModel* FStreamTable;
    bool FCentred = false;
};

// The program's main window, created by the application shell.
extern TFormMain* FormMain;
