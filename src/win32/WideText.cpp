// SPDX-License-Identifier: MIT
#include "win32/WideText.h"

#include "core/ControlMarks.h"

#include <windows.h>

// Converts text between the system's ANSI code page and UTF-16, and derives the forms for display
// and search. Each conversion calls the system twice, first without a buffer to learn the length,
// then to fill a string of that length. Sizes are passed explicitly, so no terminating null is
// needed or counted. A name to search is widened, marked, lower-cased and turned into UTF-8.
std::wstring WideFromAnsi(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), length);
    return text;
}

std::string AnsiFromWide(std::wstring_view text)
{
    // The system call fails on a length of zero, so empty text returns early.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // Characters the code page lacks are replaced without notice, so converting back can give
    // other text.
    const int length
        = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::wstring MarkedText(std::string_view bytes)
{
    std::wstring text = WideFromAnsi(bytes);
    // Every control character and every mark lies in the BMP, so UTF-16 units will do: half
    // of a surrogate pair is never a control character.
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(ControlMark(static_cast<char32_t>(c)));
    return text;
}

std::string FoldedText(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int lowerSize = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE, text.data(),
        size, nullptr, 0, nullptr, nullptr, 0);
    std::wstring lower(static_cast<std::size_t>(lowerSize), L'\0');
    LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE, text.data(), size, lower.data(),
        lowerSize, nullptr, nullptr, 0);
    // Measured anew because UTF-8 can take more bytes than UTF-16 units: U+00E9 is one unit but
    // two bytes.
    const int length
        = WideCharToMultiByte(CP_UTF8, 0, lower.data(), lowerSize, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, lower.data(), lowerSize, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::string FoldedName(std::string_view bytes)
{
    return FoldedText(MarkedText(bytes));
}
