// SPDX-License-Identifier: MIT
#include "window/FormMainCommands.h"

const TMenuDesign& DesignOf(TMenu menu) noexcept
{
    for (const TMenuDesign& design : MenuDesigns)
        if (design.Menu == menu)
            return design;
    return MenuDesigns[0];
}

const char* ControlName(TControl control) noexcept
{
    switch (control) {
    case TControl::ListViewMain:
        return "ListViewMain";
    case TControl::EditHost:
        return "EditHost";
    case TControl::EditPassword:
        return "EditPassword";
    case TControl::ToolButtonConnect:
        return "ToolButtonConnect";
    case TControl::ToolButton3:
        return "ToolButton3";
    case TControl::ToolButtonRefresh:
        return "ToolButtonRefresh";
    case TControl::EditFilter:
        return "EditFilter";
    case TControl::ButtonCancel:
        return "ButtonCancel";
    case TControl::MemoInfo:
        return "MemoInfo";
    }
    return "";
}

bool IsInMenuBar(const TCommand& command) noexcept
{
    if (!command.Menu)
        return false;
    TMenu menu = *command.Menu;
    while (const std::optional<TMenu> parent = DesignOf(menu).Parent)
        menu = *parent;
    return menu != TMenu::Context;
}

std::string FunctionKeyName(int functionKey)
{
    return "F" + std::to_string(functionKey);
}

std::string MenuEntryText(const TCommand& command)
{
    return command.FunctionKey == 0 ? command.Caption
                                    : command.Caption + '\t' + FunctionKeyName(command.FunctionKey);
}

void WalkMenus(const std::vector<TCommand>& commands, const std::function<void(TMenu)>& menu,
    const std::function<void(TMenu)>& separator,
    const std::function<void(TMenu, const TCommand&)>& entry)
{
    for (const TMenuDesign& design : MenuDesigns)
        if (!design.Parent)
            menu(design.Menu);
    for (const TCommand& command : commands) {
        if (!command.Menu)
            continue;
        if (command.SeparatorBefore)
            separator(*command.Menu);
        entry(*command.Menu, command);
    }
}

std::optional<TEditKeyUse> EditKeyUse(TControl edit, TEditKey key) noexcept
{
    for (const TEditKeyDesign& design : EditKeys)
        if (design.Edit == edit && design.Key == key)
            return design.Use;
    return std::nullopt;
}
