// SPDX-License-Identifier: MIT
#pragma once

#include "window/FormMainDesign.h"
#include "window/FormMainView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The main window's commands as data. Each face makes its actions, menus, menu entries and
// window keys by walking the rules' table (TFormMainRules::Commands), in its order: adding a
// command is a row and a handler in the rules, and no face code.

// The window's menus: the menu bar's two and the table's context menu with its submenu.
enum class TMenu { File, Help, Context, SetShown };

struct TMenuDesign
{
    TMenu Menu;
    const char* Name; // the face's name of the menu, as the design names it
    const char* Caption; // with its access key; the context menu has none
    std::optional<TMenu> Parent; // a submenu's menu: its entry goes where its first entry is
};

inline constexpr TMenuDesign MenuDesigns[] = {
    { TMenu::File, "MenuitemFile", FormMainDesign::FileMenuCaption, std::nullopt },
    { TMenu::Help, "MenuitemHelp", FormMainDesign::HelpMenuCaption, std::nullopt },
    { TMenu::Context, "PopupMenuMain", "", std::nullopt },
    { TMenu::SetShown, "MenuitemSetShown", FormMainDesign::SetShownCaption, TMenu::Context },
};

const TMenuDesign& DesignOf(TMenu menu) noexcept;

// The window's controls that take the focus, named as both faces name them.
enum class TControl {
    ListViewMain,
    EditHost,
    EditPassword,
    ToolButtonConnect,
    ToolButton3, // the Disconnect button
    ToolButtonRefresh,
    EditFilter,
    ButtonCancel,
    MemoInfo,
};

// The control's name, as both faces name it ("ToolButtonConnect").
const char* ControlName(TControl control) noexcept;

struct TCommand
{
    TMainAction Action;
    // The face names its action Action<Name> and its menu entry Menuitem<Name>.
    std::string Name;
    // As its menu entry shows it, with its access key.
    std::string Caption;
    // What its toolbar button's tooltip says, if it has one.
    std::string Hint = {};
    // A function key (5 for F5) that runs the command anywhere in the window; the menu entry
    // shows it after its caption. 0: none.
    int FunctionKey = 0;
    bool Checkable = false;
    // Its picture's place in the toolbar's pictures (ImageListMain); -1: none.
    int Picture = -1;
    // The button that runs it besides its menu entry and key: on the toolbar (OnToolBar), after
    // the band's edits in this table's order; or one its face places (Cancel, on the filter's
    // row). Its rule runs whenever the window goes idle, so the button is as enabled as it.
    std::optional<TControl> Button = {};
    bool OnToolBar = false;
    // What the toolbar button says beside its picture; with PictureOnly, only its name (as an
    // accessibility tool and the band's chevron menu say it), as the band has no room for more.
    std::string ButtonCaption = {};
    bool PictureOnly = false;
    // The menu its entry is in, at its place in this table; none for a command of the toolbar
    // or the filter's row alone.
    std::optional<TMenu> Menu = {};
    // A separator in its menu before its entry.
    bool SeparatorBefore = false;
    // The update rule: its enabled and checked states now. None: always enabled.
    std::function<TActionState()> Update = {};
    std::function<void()> Execute = {};
};

// Whether its entry is in a menu of the menu bar (not the context menu or its submenu).
bool IsInMenuBar(const TCommand& command) noexcept;

// The name of a function key, as a menu entry shows it ("F5").
std::string FunctionKeyName(int functionKey);

// A menu entry's text: the caption, and after a tab the key that runs it anywhere.
std::string MenuEntryText(const TCommand& command);

// The menus as a face makes them: first each menu of the menu bar, in its order, and the
// context menu (menu); then every entry in the table's order (entry), with a separator before
// it where its row asks (separator). A submenu is the face's to make as its first entry comes.
void WalkMenus(const std::vector<TCommand>& commands, const std::function<void(TMenu)>& menu,
    const std::function<void(TMenu)>& separator,
    const std::function<void(TMenu, const TCommand&)>& entry);

// The control of a face, as THandle (QWidget*, HWND): each face's members carry these names.
template <class THandle, class TForm>
THandle ControlOf(const TForm& form, TControl control) noexcept
{
    switch (control) {
    case TControl::ListViewMain:
        return form.ListViewMain;
    case TControl::EditHost:
        return form.EditHost;
    case TControl::EditPassword:
        return form.EditPassword;
    case TControl::ToolButtonConnect:
        return form.ToolButtonConnect;
    case TControl::ToolButton3:
        return form.ToolButton3;
    case TControl::ToolButtonRefresh:
        return form.ToolButtonRefresh;
    case TControl::EditFilter:
        return form.EditFilter;
    case TControl::ButtonCancel:
        return form.ButtonCancel;
    case TControl::MemoInfo:
        return form.MemoInfo;
    }
    return THandle {};
}

// The member of a face that holds a toolbar button (any other control: the Connect button's).
template <class TForm> auto& ToolButtonOf(TForm& form, TControl control) noexcept
{
    switch (control) {
    case TControl::ToolButton3:
        return form.ToolButton3;
    case TControl::ToolButtonRefresh:
        return form.ToolButtonRefresh;
    default:
        return form.ToolButtonConnect;
    }
}

// The order Tab visits them in (Shift+Tab the other way); a disabled or hidden one is passed by.
inline constexpr TControl TabOrder[] = { TControl::ListViewMain, TControl::EditHost,
    TControl::EditPassword, TControl::ToolButtonConnect, TControl::ToolButton3,
    TControl::ToolButtonRefresh, TControl::EditFilter, TControl::ButtonCancel, TControl::MemoInfo };

// The keys an edit takes for itself, and what each does there.
enum class TEditKey { Return, AltDown, F4, Escape };
enum class TEditKeyUse {
    Connect, // through the command, so its rule holds
    DropDownRecentHosts, // as a combo box's arrow does
    Clear,
};

struct TEditKeyDesign
{
    TControl Edit;
    TEditKey Key;
    TEditKeyUse Use;
};

inline constexpr TEditKeyDesign EditKeys[] = {
    { TControl::EditHost, TEditKey::Return, TEditKeyUse::Connect },
    { TControl::EditPassword, TEditKey::Return, TEditKeyUse::Connect },
    { TControl::EditHost, TEditKey::AltDown, TEditKeyUse::DropDownRecentHosts },
    { TControl::EditHost, TEditKey::F4, TEditKeyUse::DropDownRecentHosts },
    { TControl::EditFilter, TEditKey::Escape, TEditKeyUse::Clear },
};

// What the key does in the edit, if the edit takes it.
std::optional<TEditKeyUse> EditKeyUse(TControl edit, TEditKey key) noexcept;

// Which edit of the table a face's control is, if it takes keys of its own.
template <class THandle, class TForm>
std::optional<TControl> EditOf(const TForm& form, THandle control) noexcept
{
    for (const TEditKeyDesign& design : EditKeys)
        if (ControlOf<THandle>(form, design.Edit) == control)
            return design.Edit;
    return std::nullopt;
}
