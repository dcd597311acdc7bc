// SPDX-License-Identifier: MIT
#pragma once

#include "core/SettingsBackend.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <sys/stat.h>

// The settings as an INI file in the user's XDG config folder, written through QSettings: the
// application key "Software\\Kivo\\" becomes $XDG_CONFIG_HOME/Kivo/KivoAdmin.conf, a section
// becomes an [INI group]. Text is kept as UTF-8 strings; a protected form as a byte array
// ("@ByteArray(...)"), a shape that a plain string never takes in a QSettings file. Error texts
// name the folder or file and the system's reason after their own words.
class TSettingsIniFile final : public TSettingsBackend
{
public:
    explicit TSettingsIniFile(const std::string& applicationKey);

    // The registry's per-user "Software" key is what the XDG config folder stands for, so
    // "Software\\Kivo\\" maps to the folder "Kivo"; deeper keys map to nested folders.
    static QString FolderForApplicationKey(const std::string& applicationKey);
    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static QString ConfigHome();

    void OpenApplicationKey() override;
    void OpenExistingApplicationKey() override { }
    void CreateSection(const std::string& section) override;
    std::optional<TSettingsValue> ReadValue(
        const std::string& section, const std::string& name) override;
    void WriteValue(
        const std::string& section, const std::string& name, const TSettingsValue& value) override;
    void RemoveValue(const std::string& section, const std::string& name) override;
    // Replaces the file by a new one that holds every change, or leaves it as it was.
    void WriteValues(const std::string& section, const TNamedValues& values) override;
    // Every write puts a new file in place, with a modification time past the one before, so
    // the file's identity and time tell whether anyone has written since.
    std::uint64_t OwnWriteRun() const override;
    std::string Location() const override;
    // ": " and the file's path. Errors about the file itself add the system's reason after it.
    std::string ErrorPlace() const override;

    const QString& FolderPath() const { return FFolder; }
    const QString& FilePath() const { return FFile; }

private:
    // What identifies one version of the file.
    struct TFileStamp
    {
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        std::int64_t ModifiedNs = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    static TFileStamp StampOf(const struct stat& info);

    QString FFolder;
    QString FFile;
    std::optional<TFileStamp> FWritten; // the file as this object's last write left it
    std::uint64_t FRun = 0;
};
