// SPDX-License-Identifier: MIT
// Run under a file-size limit that its test command sets (tests/win32/CMakeLists.txt), so the
// disk takes only part of a large export, as a full disk would.
#include "core/KivoError.h"
#include "win32/ExportFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <windows.h>

namespace {

// The command's limit, in bytes.
constexpr std::size_t FileSizeLimit = 64 * 1024;

std::string FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(ExportFile, AWriteTheDiskTakesOnlyPartOfLeavesTheFileAsItWas)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("kivo-export-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "export.csv";
    const std::string earlier = "Time,Stream\r\nearlier,Jazz Lounge\r\n";
    WriteExportFile(file, earlier);

    const std::string large(4 * FileSizeLimit, 'x');
    try {
        WriteExportFile(file, large);
        ADD_FAILURE() << "a write past the limit was taken for a whole one";
    } catch (const EKivoError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("The history cannot be written to ", 0), 0u)
            << error.what();
    }
    const std::string kept = FileBytes(file);
    EXPECT_TRUE(kept == earlier) << kept.size() << " bytes where the earlier " << earlier.size()
                                 << " were";
    // Nothing of the attempt is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                  std::filesystem::directory_iterator()),
        1);

    WriteExportFile(file, "Time,Stream\r\n");
    EXPECT_EQ(FileBytes(file), "Time,Stream\r\n");
    std::filesystem::remove_all(folder);
}

} // namespace
