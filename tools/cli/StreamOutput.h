#pragma once

#include "core/TStrings.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The stream list as the command line prints it. Every format splits the records and judges
// availability exactly as the window's table does.
//   tsv   name TAB viewers TAB 1|0 LF per stream; name and viewers are the bytes the server
//         sent, unchanged (a CR inside a name included)
//   json  an array of {"name", "viewers", "available"}, one object per line; a name or viewers
//         text that is not valid UTF-8 carries its invalid bytes as U+FFFD and gains a
//         "name_base64" / "viewers_base64" member with the exact bytes
//   table columns Stream, Viewers, Available (Yes/No) aligned for a terminal; control
//         characters and bytes that are not UTF-8 show as \xHH
enum class TListFormat {
    Table,
    Tsv,
    Json,
};

std::optional<TListFormat> ListFormatNamed(std::string_view name);

// Writes the whole list; memory does not grow with it beyond the table's column widths.
void WriteStreamList(std::FILE* out, const TStrings& records, TListFormat format);

bool IsValidUtf8(std::string_view bytes);
std::string EncodeBase64(std::string_view bytes);
// Standard alphabet, "=" padding optional; empty when text is not base64.
std::optional<std::string> DecodeBase64(std::string_view text);
