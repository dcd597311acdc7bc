// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// Direct looks into the Secret Service for the items the settings store files under its
// schema, so tests can check what it kept there without going through the store.
// With host, only the item kept for that host; without, any one of them.
std::optional<std::string> LookupStoredSecret(const std::string& settingsFile,
    const std::string& section, const std::string& name,
    const std::optional<std::string>& host = std::nullopt);
int CountStoredSecrets(const std::string& settingsFile);
// Files text as the program kept a password before its items carried their host: the schema's
// name and the file, section and value attributes, and no host attribute at all.
void StoreUnhostedSecret(const std::string& settingsFile, const std::string& section,
    const std::string& name, const std::string& text);
