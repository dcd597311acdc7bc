// SPDX-License-Identifier: MIT
#include "VersionReading.h"

#include "core/KLVersionInfo.h"

#include <windows.h>

// Goes by way of UTF-16, since Windows converts code pages only to and from it. Each conversion
// runs twice: the first call, without a buffer, only measures.
std::string AnsiToUtf8(const std::string& text)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty text never reaches it.
    if (text.empty())
        return text;
    const int units
        = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    const int bytes
        = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

TVersionReading ReadVersion(const VersionApi::TFunctions& functions, const std::string& file)
{
    TKLVersionInfo info(functions);
    info.SetFileName(file);
    info.GetFileInfo();
    TVersionReading reading;
    reading.HaveVersionInfo = info.HaveVersionInfo();
    reading.Language = info.Language();
    reading.CharSet = info.CharSet();
    reading.TranslationKey = info.TranslationKey();
    // Differences names these by position, so the order here must match its numberNames: index 2
    // is FileVersionMS in both.
    reading.Numbers = { info.Signature(), info.StrucVersion(), info.FileVersionMS(),
        info.FileVersionLS(), info.ProductVersionMS(), info.ProductVersionLS(),
        info.FileFlagsMask(), info.FileFlags(), info.FileOS(), info.FileType(), info.FileSubtype(),
        info.FileDateMS(), info.FileDateLS() };
    // Told by address, not content: a copy of the system's table would count as portable and its
    // texts would stay in the ANSI code page.
    const bool system = &functions == &VersionApi::SystemFunctions();
    for (std::size_t i = 0; i < TVersionReading::Names.size(); ++i) {
        reading.Encoded[i] = info.GetValue(TVersionReading::Names[i]);
        reading.Texts[i] = system ? AnsiToUtf8(reading.Encoded[i]) : reading.Encoded[i];
    }
    return reading;
}

namespace {

// A WINAPI callback: on 32-bit Windows a lambda's calling convention is not the system's.
BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list)
{
    reinterpret_cast<std::vector<std::uint16_t>*>(list)->push_back(language);
    // TRUE asks for the next language; FALSE would end the list after the first.
    return TRUE;
}

} // namespace

std::vector<std::uint16_t> VersionLanguages(const std::string& file)
{
    std::vector<std::uint16_t> languages;
    // Mapped as data, so none of the file's code runs and a PE file for another processor can be
    // opened too.
    const HMODULE module = LoadLibraryExA(
        file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // A file that cannot be loaded looks the same to the caller as one without a version resource.
    if (!module)
        return languages;
    // Type 16 is RT_VERSION. The callback runs before this call returns, so it may fill the local
    // vector by address.
    EnumResourceLanguagesA(module, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), &AddLanguage,
        reinterpret_cast<LONG_PTR>(&languages));
    FreeLibrary(module);
    return languages;
}

std::string WindowsPath(const std::string& linuxPath)
{
    std::string path = "Z:" + linuxPath;
    for (auto& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::vector<std::string> Differences(const TVersionReading& system, const TVersionReading& portable)
{
    static const char* const numberNames[13] = { "Signature", "StrucVersion", "FileVersionMS",
        "FileVersionLS", "ProductVersionMS", "ProductVersionLS", "FileFlagsMask", "FileFlags",
        "FileOS", "FileType", "FileSubtype", "FileDateMS", "FileDateLS" };
    std::vector<std::string> fields;
    if (system.HaveVersionInfo != portable.HaveVersionInfo)
        fields.emplace_back("HaveVersionInfo");
    if (system.Language != portable.Language)
        fields.emplace_back("Language");
    if (system.CharSet != portable.CharSet)
        fields.emplace_back("CharSet");
    if (system.TranslationKey != portable.TranslationKey)
        fields.emplace_back("TranslationKey");
    for (std::size_t i = 0; i < system.Numbers.size(); ++i)
        if (system.Numbers[i] != portable.Numbers[i])
            fields.emplace_back(numberNames[i]);
    // Encoded is not compared: "é" is the byte E9 in code page 1252 but C3 A9 in UTF-8, a
    // difference of encoding, not of text.
    for (std::size_t i = 0; i < system.Texts.size(); ++i)
        if (system.Texts[i] != portable.Texts[i])
            fields.emplace_back(TVersionReading::Names[i]);
    return fields;
}
