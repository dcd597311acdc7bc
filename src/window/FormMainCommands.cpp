// SPDX-License-Identifier: MIT
#include "window/FormMainCommands.h"

const TMenuDesign& DesignOf(TMenu menu) noexcept
{
    for (const TMenuDesign& design : MenuDesigns)
        if (design.Menu == menu)
            return design;
    return MenuDesigns[0];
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

std::optional<TEditKeyUse> EditKeyUse(TControl edit, TEditKey key) noexcept
{
    for (const TEditKeyDesign& design : EditKeys)
        if (design.Edit == edit && design.Key == key)
            return design.Use;
    return std::nullopt;
}
