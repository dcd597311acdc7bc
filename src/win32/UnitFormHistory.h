// SPDX-License-Identifier: MIT
#pragma once

#include "core/ChangeRecord.h"
#include "win32/ModalLoop.h"
#include "win32/WindowBase.h"
#include "window/HistoryRules.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

// The History window on the system's own controls: the change record newest first, a filter
// as the operator's window has, and the rows shown exported as CSV. Made over its owner each
// time it is wanted, it reads the record once, then, on a thread of its own.
//
// Use: TFormHistory(owner).ShowModal() returns when the operator closes the window (Close, Esc
// with an empty filter, the close box); the owner is disabled meanwhile. A quit message that
// arrives while it is open ends it and is posted again for the caller's loop.
// Its behaviour is the History rules'; this class shows them.
class TFormHistory final : public TWindowBase<TFormHistory>, private THistoryView
{
public:
    static constexpr wchar_t ClassName[] = L"KivoAdminFormHistory";

    // Where the export goes; nothing when the operator thinks better of it.
    using TChooseFile = std::function<std::optional<std::filesystem::path>(HWND owner)>;

    // folder holds the record; chooseFile asks where to export (by default the system's Save
    // As box).
    explicit TFormHistory(HWND owner,
        const std::filesystem::path& folder = TChangeRecord::DefaultFolder(),
        TChooseFile chooseFile = {});
    ~TFormHistory();
    TFormHistory(const TFormHistory&) = delete;
    TFormHistory& operator=(const TFormHistory&) = delete;

    void ShowModal();

    // The components, kind then role.
    HWND LabelFilter = nullptr;
    HWND EditFilter = nullptr;
    HWND LabelCount = nullptr;
    HWND ListViewHistory = nullptr;
    HWND ButtonExport = nullptr;
    HWND ButtonClose = nullptr;

    enum : int {
        IdFilter = 100,
        IdCount,
        IdListView,
        IdExport,
        IdClose,
    };

private:
    friend class TWindowBase<TFormHistory>;
    static void DescribeClass(WNDCLASSEXW& windowClass);
    LRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Ctrl+F, before the dialog keys and the controls see it.
    bool WindowKey(const MSG& message);
    void CreateComponents();
    void FitColumns();
    void Layout();
    int Scaled(int designPixels) const;
    void CommandReceived(int id, int code);
    LRESULT ListViewNotified(NMHDR& header);

    // The view of the rules.
    void RowsChanged(bool recordRead) override;
    void ShowCount(const std::string& text) override;
    void EnableExport(bool enabled) override;
    void ClearFilter() override;
    void FocusFilter() override;
    void CloseWindow() override { FModal.End(); }
    std::optional<std::filesystem::path> ChooseExportFile() override;
    void WriteExportFile(const std::filesystem::path& file, const std::string& bytes) override;
    void ShowError(const std::string& message) override;
    void Post(std::function<void()> call) override { TWindowBase::Post(std::move(call)); }

    int FDpi = 96;
    HFONT FFont = nullptr;
    TChooseFile FChooseFile;
    TModalLoop FModal;
    std::unique_ptr<THistoryRules> FRules; // last: it ends first, before what it posts to
};
