// SPDX-License-Identifier: MIT
#include "core/StreamRecord.h"

#include <utility>

namespace {

// Takes the text up to the next TAB (or the end) and moves past that TAB.
std::string_view NextField(std::string_view& rest, bool& more) noexcept
{
    if (!more)
        return {};
    const auto tab = rest.find('\t');
    if (tab == std::string_view::npos) {
        more = false;
        return std::exchange(rest, std::string_view {});
    }
    const auto field = rest.substr(0, tab);
    rest.remove_prefix(tab + 1);
    return field;
}

} // namespace

TStreamRecord SplitStreamRecord(std::string_view line) noexcept
{
    bool more = true;
    TStreamRecord record;
    record.Name = NextField(line, more);
    record.Viewers = NextField(line, more);
    record.Available = NextField(line, more);
    return record;
}
