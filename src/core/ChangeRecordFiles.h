// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The change record's files on disk, each operating system's way: the folder, the lock shared
// with other writers, an append with its roll, and a read (core/ChangeRecordFilesPosix.cpp,
// core/ChangeRecordFilesWin.cpp). Only core/ChangeRecord.cpp calls them.
namespace ChangeRecordFiles {

enum class TAccess { Write, Read };

[[noreturn]] void ThrowRecordError(
    const std::filesystem::path& file, TAccess access, const std::string& reason);
std::string ErrnoText(int code);
std::filesystem::path RolledFile(const std::filesystem::path& folder, int number);
inline constexpr char Busy[] = "another program keeps it busy";

// The name the record gives its user, in UTF-8; empty when the system gives none.
std::string CurrentUser();
// The user's record folder; empty when the system names none.
std::filesystem::path DefaultFolder();
// line, one whole line, at the end of the current file and on disk when this returns; the files
// roll over first when it would take the current one past TChangeRecord::RollBytes.
void Append(const std::filesystem::path& folder, std::string_view line);
// The bytes of the kept files, oldest first, then of the current one, read under the writers'
// lock; none when there is no folder.
std::vector<std::string> ReadFiles(const std::filesystem::path& folder);

} // namespace ChangeRecordFiles
