// SPDX-License-Identifier: MIT
#include "StreamOutput.h"

#include "SystemIo.h"
#include "core/Base64.h"
#include "core/ControlMarks.h"
#include "core/StreamRecord.h"

#include <algorithm>
#include <vector>

namespace {

// The character starting at bytes[pos] and its length, when it is well-formed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> NextCharacter(
    std::string_view bytes, std::size_t pos)
{
    // The cast matters where char is signed: bytes from 0x80 up would otherwise turn negative and
    // miss every range test below. pos must lie inside bytes, which the callers' loop conditions
    // ensure.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return std::pair<char32_t, std::size_t>(lead, 1);
    // Each accepted lead byte sets all three: the sequence length, the payload bits of the lead,
    // and the smallest code point that needs that length.
    std::size_t length;
    char32_t code;
    char32_t least;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text counts as malformed, and this test keeps the loop
    // below from reading past it.
    if (pos + length > bytes.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below 0x800; ED A0 80 to
    // the surrogate 0xD800; F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return std::pair(code, length);
}

const char HexDigits[] = "0123456789abcdef";

// A failed write shows only in the stream's error indicator, since neither this nor the writers
// built on it return a result.
void PutBytes(std::FILE* out, std::string_view bytes)
{
    // An empty field may come without any storage behind it; fwrite wants a real pointer.
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// Appends text as a JSON string with nothing in it that a terminal would obey. Returns whether
// the text between the quotes is text's own bytes, unchanged.
bool AppendJsonString(std::string& buffer, std::string_view text)
{
    buffer += '"';
    bool verbatim = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto next = NextCharacter(text, pos);
        if (!next) {
            buffer += "\xEF\xBF\xBD"; // U+FFFD for each byte that is not UTF-8
            verbatim = false;
            // Stepping a single byte lets decoding resume at the next good character: E2 82 41
            // becomes two U+FFFD and then "A".
            ++pos;
            continue;
        }
        const char32_t c = next->first;
        const std::string_view character = text.substr(pos, next->second);
        pos += next->second;
        if (c == '"' || c == '\\') {
            buffer += '\\';
            buffer += char(c);
        } else if (c == '\n') {
            buffer += "\\n";
        } else if (c == '\r') {
            buffer += "\\r";
        } else if (c == '\t') {
            buffer += "\\t";
        } else if (IsControlCharacter(c)) {
            // All of them lie in the BMP: one \uXXXX each.
            buffer += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                buffer += HexDigits[(c >> shift) & 0xF];
        } else {
            buffer.append(character);
            // Skips the assignment below, which every escaping branch falls through to.
            continue;
        }
        verbatim = false;
    }
    buffer += '"';
    return verbatim;
}

// Calls row(host, record) for every record of every list, in order.
template <class TRow> void ForEachRecord(const std::vector<THostList>& lists, TRow row)
{
    // Records must point to a list that outlives the call; its default null is not tested for
    // here.
    for (const auto& list : lists)
        for (std::size_t i = 0; i < list.Records->Count(); ++i)
            row(list.Host, SplitStreamRecord((*list.Records)[i]));
}

void WriteJson(std::FILE* out, const std::vector<THostList>& lists, bool withHost)
{
    bool first = true;
    std::string object;
    ForEachRecord(lists, [&](const std::string& host, const TStreamRecord& record) {
        // The separator goes before each object, so no comma trails the last one. Assigning rather
        // than appending drops the previous record from the reused buffer.
        object = first ? "[\n{" : ",\n{";
        first = false;
        // The comma is added to what AppendJsonText returns, so it lands after the "_base64"
        // member when there is one.
        if (withHost)
            AppendJsonText(object, "host", host) += ',';
        AppendJsonText(object, "name", record.Name) += ',';
        AppendJsonText(object, "viewers", record.Viewers);
        object += record.IsAvailable() ? ",\"available\":true}" : ",\"available\":false}";
        PutBytes(out, object);
    });
    // If first is still true, no record came and the opening bracket was never written, so the
    // whole empty array goes out here.
    PutBytes(out, first ? "[]\n" : "\n]\n");
}

void WriteTsv(std::FILE* out, const std::vector<THostList>& lists, bool withHost)
{
    ForEachRecord(lists, [&](const std::string& host, const TStreamRecord& record) {
        // No heading line is written, so a reader must know whether the host was asked for: the
        // name is the second field with it and the first without.
        if (withHost) {
            PutBytes(out, host);
            PutBytes(out, "\t");
        }
        PutBytes(out, record.Name);
        PutBytes(out, "\t");
        PutBytes(out, record.Viewers);
        PutBytes(out, record.IsAvailable() ? "\t1\n" : "\t0\n");
    });
}

// A cell as a terminal should show it, and how many columns it takes there.
struct TCell
{
    std::string Text;
    // Columns, not bytes: the two differ as soon as the text leaves ASCII, so padding must not use
    // Text.size().
    std::size_t Width = 0;
};

// Escapes, as \\xHH a byte, what a terminal would obey and what is not UTF-8; with cEscapes
// also TAB, CR, LF and backslash as their C escapes, so that the text is one field of a line
// and reads back exactly.
void MakeCell(std::string_view bytes, TCell& cell, bool cEscapes = false)
{
    cell.Text.clear();
    cell.Width = 0;
    const auto escape = [&](unsigned char byte) {
        cell.Text += "\\x";
        cell.Text += HexDigits[byte >> 4];
        cell.Text += HexDigits[byte & 0xF];
        cell.Width += 4;
    };
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto next = NextCharacter(bytes, pos);
        // This has to precede the control character test, or TAB would come out as \x09. Without
        // cEscapes a backslash passes unchanged, so a literal "\x1b" and an escaped byte 0x1B look
        // the same.
        if (cEscapes && next) {
            const char* named = next->first == '\t' ? "\\t"
                : next->first == '\r'               ? "\\r"
                : next->first == '\n'               ? "\\n"
                : next->first == '\\'               ? "\\\\"
                                                    : nullptr;
            if (named) {
                cell.Text += named;
                cell.Width += 2;
                // One byte is enough, as all four named characters are ASCII.
                ++pos;
                continue;
            }
        }
        // Control characters would move the cursor, reorder the line or worse.
        if (!next || IsControlCharacter(next->first)) {
            // A control character is escaped byte by byte over its whole encoding: if C2 85 counts
            // as one, it shows as \xc2\x85, eight columns wide.
            const std::size_t length = next ? next->second : 1;
            for (std::size_t i = 0; i < length; ++i)
                escape(static_cast<unsigned char>(bytes[pos + i]));
            pos += length;
            continue;
        }
        const int width = TerminalColumns(next->first);
        // A negative width is counted as one column, which also keeps it from wrapping round in
        // the unsigned sum.
        cell.Width += width < 0 ? 1 : static_cast<std::size_t>(width);
        cell.Text.append(bytes.substr(pos, next->second));
        pos += next->second;
    }
}

// Counting up from the cell's width means a cell wider than the column simply gets no padding,
// where an unsigned subtraction would wrap.
void PutPadded(std::FILE* out, const TCell& cell, std::size_t width)
{
    PutBytes(out, cell.Text);
    for (std::size_t i = cell.Width; i < width; ++i)
        std::fputc(' ', out);
}

void WriteTable(std::FILE* out, const std::vector<THostList>& lists, bool withHost)
{
    TCell host;
    TCell name;
    TCell viewers;
    const TCell hostHeader { "Host", 4 };
    const TCell nameHeader { "Stream", 6 };
    const TCell viewersHeader { "Viewers", 7 };
    // Starting from the headings keeps them aligned over short values or an empty list.
    std::size_t hostWidth = hostHeader.Width;
    std::size_t nameWidth = nameHeader.Width;
    std::size_t viewersWidth = viewersHeader.Width;
    // The first pass only measures and the second prints. Cells are made again there instead of
    // being kept, so the records must not change in between.
    ForEachRecord(lists, [&](const std::string& hostText, const TStreamRecord& record) {
        if (withHost) {
            MakeCell(hostText, host);
            hostWidth = std::max(hostWidth, host.Width);
        }
        MakeCell(record.Name, name);
        MakeCell(record.Viewers, viewers);
        nameWidth = std::max(nameWidth, name.Width);
        viewersWidth = std::max(viewersWidth, viewers.Width);
    });
    // Two spaces separate the columns: a widest name of 10 pads that column to 12. The last column
    // is left unpadded.
    const auto row = [&](const TCell& hostCell, const TCell& first, const TCell& second,
                         std::string_view available) {
        if (withHost)
            PutPadded(out, hostCell, hostWidth + 2);
        PutPadded(out, first, nameWidth + 2);
        PutPadded(out, second, viewersWidth + 2);
        PutBytes(out, available);
        PutBytes(out, "\n");
    };
    row(hostHeader, nameHeader, viewersHeader, "Available");
    ForEachRecord(lists, [&](const std::string& hostText, const TStreamRecord& record) {
        if (withHost)
            MakeCell(hostText, host);
        MakeCell(record.Name, name);
        MakeCell(record.Viewers, viewers);
        // Without withHost the host cell stays empty, and row does not print it.
        row(host, name, viewers, record.IsAvailable() ? "Yes" : "No");
    });
}

} // namespace

std::optional<TListFormat> ListFormatNamed(std::string_view name)
{
    // The match is exact and case-sensitive; an empty name or "JSON" yields nullopt.
    if (name == "table")
        return TListFormat::Table;
    if (name == "tsv")
        return TListFormat::Tsv;
    if (name == "json")
        return TListFormat::Json;
    return std::nullopt;
}

namespace {

void WriteLists(
    std::FILE* out, const std::vector<THostList>& lists, TListFormat format, bool withHost)
{
    switch (format) {
    case TListFormat::Table:
        WriteTable(out, lists, withHost);
        break;
    case TListFormat::Tsv:
        WriteTsv(out, lists, withHost);
        break;
    case TListFormat::Json:
        WriteJson(out, lists, withHost);
        break;
    }
}

} // namespace

void WriteStreamList(std::FILE* out, const TStrings& records, TListFormat format)
{
    // The temporary list holds only a pointer to records, which is enough because everything is
    // written before the call returns. Its empty host is never printed.
    WriteLists(out, { { std::string(), &records } }, format, false);
}

void WriteHostStreamLists(std::FILE* out, const std::vector<THostList>& lists, TListFormat format)
{
    // The host is printed even for a single list, so the output's shape does not depend on how
    // many servers there are.
    WriteLists(out, lists, format, true);
}

std::string TerminalText(std::string_view bytes)
{
    TCell cell;
    MakeCell(bytes, cell);
    return cell.Text;
}

std::string TsvText(std::string_view bytes)
{
    TCell cell;
    MakeCell(bytes, cell, true);
    return cell.Text;
}

// member is copied without escaping, so it must need none in JSON. text must not point into out,
// whose storage may move as it grows.
std::string& AppendJsonText(std::string& out, const char* member, std::string_view text)
{
    ((out += '"') += member) += "\":";
    // The text has to be appended first, since that result decides on the second member. For a"b
    // the output is "name":"a\"b","name_base64":"YSJi".
    if (!AppendJsonString(out, text))
        ((((out += ",\"") += member) += "_base64\":\"") += EncodeBase64(text)) += '"';
    return out;
}
