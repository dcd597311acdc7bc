#pragma once

#include "core/SettingsBackend.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the window remembers of its last Connect, read the way the window reads it but without
// Qt: the host from its INI file (written by QSettings), the password from the Secret Service.
// Nothing here ever writes, to the file or to the keyring.

// The window's settings file, spelled exactly as the window spells it: the keyring files the
// password under this very text. $XDG_CONFIG_HOME/Kivo/KivoAdmin.conf when XDG_CONFIG_HOME is an
// absolute path, else $HOME/.config/Kivo/KivoAdmin.conf, each cleaned as QDir::cleanPath does.
std::string RememberedSettingsFile();

// One value of an INI file as QSettings reads it: quoting, escapes, comments, continued lines,
// repeated sections and keys, "@@", "@String(...)" and "@ByteArray(...)" (the protected form).
// Empty when the file holds no such value. A value of any other type (a list, "@Rect(...)",
// "@Variant(...)", "@Invalid()") raises "Invalid data type for '<name>'", as in the window (the
// readers below add the file's path after it, as the window does).
std::optional<TSettingsValue> ReadIniValue(
    std::string_view fileBytes, std::string_view section, std::string_view name);

// The host of the last Connect; empty when none is remembered. Throws ESettingsError.
std::optional<std::string> ReadRememberedHost();

// Raised when the Secret Service has not answered by the deadline.
class ERememberedTimeout final : public EKivoError
{
public:
    using EKivoError::EKivoError;
};

// Whether the window remembers a password at all (for its remembered host).
bool HasRememberedPassword();

// The admin password of the last Connect, as kept for host (the remembered host: a password is
// never looked up for another); empty when none is remembered. A protected one is looked up in
// the Secret Service, waiting no longer than the deadline (ERememberedTimeout). Other failures
// raise ESettingsError with the window's texts.
std::optional<std::string> ReadRememberedPassword(
    const std::string& host, std::chrono::steady_clock::time_point deadline);
