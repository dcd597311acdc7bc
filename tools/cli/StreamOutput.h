// SPDX-License-Identifier: MIT
#pragma once

#include "core/TStrings.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The stream list as the command line prints it. Every format splits the records and judges
// availability exactly as the window's table does.
//   tsv   name TAB viewers TAB 1|0 LF per stream; name and viewers are the bytes the server
//         sent, unchanged (a CR or an escape sequence inside a name included): raw, for
//         programs, not for a terminal
//   json  an array of {"name", "viewers", "available"}, one object per line; control
//         characters (core/ControlMarks.h) are \uXXXX escapes, bytes that are not UTF-8
//         U+FFFD; a name or viewers text whose JSON text is not its bytes unchanged (an escape
//         or a U+FFFD in it) gains a "name_base64" / "viewers_base64" member with the exact
//         bytes
//   table columns Stream, Viewers, Available (Yes/No) aligned for a terminal; control
//         characters and bytes that are not UTF-8 show as \xHH, one per byte
enum class TListFormat {
    Table,
    Tsv,
    Json,
};

std::optional<TListFormat> ListFormatNamed(std::string_view name);

// Writes the whole list; memory does not grow with it beyond the table's column widths.
void WriteStreamList(std::FILE* out, const TStrings& records, TListFormat format);

// One server's list and the host it came from.
struct THostList
{
    std::string Host;
    const TStrings* Records = nullptr;
};
// Several servers' lists as one, each record with its host first: a column "Host" in the
// table, a first field in tsv, a "host" member (escaped as a name is) in json.
void WriteHostStreamLists(std::FILE* out, const std::vector<THostList>& lists, TListFormat format);

// Text as the table shows it on a terminal: control characters and bytes that are not UTF-8
// as \xHH, one per byte.
std::string TerminalText(std::string_view bytes);

// Text as a field of a tsv line that is safe on a terminal too: TAB, CR, LF and backslash as their
// C escapes, every other control character and each byte that is not UTF-8 as \xHH.
std::string TsvText(std::string_view bytes);

// Appends "member":"text" as json prints a name (control characters as \uXXXX escapes, U+FFFD
// for bytes that are not UTF-8), and "member_base64" with the exact bytes whenever the JSON text
// is not them. Returns out.
std::string& AppendJsonText(std::string& out, const char* member, std::string_view text);
