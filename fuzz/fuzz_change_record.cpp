// SPDX-License-Identifier: MIT
// Lines of the change record from untrusted bytes (a file edited by hand, cut short, or not
// the record at all): a line either reads as an entry or is skipped, and an entry that reads
// writes back as a line that reads as the same entry.
#include "core/ChangeRecord.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto entry = TChangeRecord::FromLine(line);
    if (!entry)
        return 0;
    std::string written = TChangeRecord::ToLine(*entry);
    if (written.empty() || written.back() != '\n')
        std::abort();
    written.pop_back();
    const auto again = TChangeRecord::FromLine(written);
    if (!again || again->Time != entry->Time || again->Host != entry->Host
        || again->Stream != entry->Stream || again->Available != entry->Available
        || again->Outcome != entry->Outcome || again->Reason != entry->Reason
        || again->User != entry->User || again->Program != entry->Program
        || again->Version != entry->Version)
        std::abort();
    return 0;
}
