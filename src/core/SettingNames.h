// SPDX-License-Identifier: MIT
#pragma once

// Where the program keeps its settings and what it calls them: the window, the command line and
// the tools all name them from here. On Windows the key is HKEY_CURRENT_USER's; elsewhere the
// backend maps it to a file of the user's (platform/UserSettings.h).
inline constexpr const char* SettingsApplicationKey = "Software\\Kivo\\";
// The connection's pair: the host of the last Connect and the password given with it.
inline constexpr const char* SettingsSection = "Settings";
inline constexpr const char* HostValueName = "Host";
inline constexpr const char* PasswordValueName = "AdminPassword";
// The hosts connected to successfully, most recent first, each with the password that worked
// there: Host1 and AdminPassword1, Host2 and AdminPassword2, ... up to RecentHostsMax.
inline constexpr const char* RecentHostsSection = "RecentHosts";
inline constexpr int RecentHostsMax = 8;
// The window's own layout, apart from the connection's settings.
inline constexpr const char* WindowSection = "Window";
