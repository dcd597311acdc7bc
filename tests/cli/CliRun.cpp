// SPDX-License-Identifier: MIT
// What the runners of both platforms share: the child's environment and the temporary folders.
#include "CliRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#if defined(_WIN32)
#include <random>
#else
#include <cstdlib>
#endif

// Merges a run's settings with inherited variables into a child's environment, and gives tests
// folders that disappear with their object. ChildEnvironment first settles the run's own names and
// then copies the inherited entries that none of them replaces. The configHome it takes is only a
// default, which a setting of the same name displaces. TTempFolder makes its folder when
// constructed, so Path and Write can rely on it until the destructor removes it.
std::vector<std::string> ChildEnvironment(
    const TCliRun& run, const std::string& configHome, const std::vector<std::string>& inherited)
{
    std::vector<std::pair<std::string, std::string>> settings { { "XDG_CONFIG_HOME", configHome } };
    for (const auto& entry : run.Environment) {
        // A later setting displaces an earlier one of the same name: a run's own XDG_CONFIG_HOME
        // beats configHome, and a name given twice keeps its last value.
        std::erase_if(settings, [&](const auto& s) { return s.first == entry.first; });
        settings.push_back(entry);
    }
    std::vector<std::string> env;
    for (const std::string& entry : inherited) {
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(
            settings.begin(), settings.end(), [&](const auto& s) { return s.first == name; });
        if (!replaced && name != "KIVO_ADMIN_PASSWORD")
            env.push_back(entry);
    }
    for (const auto& [name, value] : settings)
        env.push_back(name + "=" + value);
    return env;
}

TTempFolder::TTempFolder()
{
    const auto base = std::filesystem::temp_directory_path();
#if defined(_WIN32)
    // No mkdtemp: a fresh name until one is free. The user's temporary folder is private.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
        const auto path = base / ("kivo-cli-test." + std::to_string(random()));
        // False means that the name is taken, so the loop tries another number.
        if (std::filesystem::create_directory(path))
            FPath = path.string();
    }
    if (FPath.empty())
        throw std::runtime_error("cannot make a folder in " + base.string());
#else
    std::string pattern = (base / "kivo-cli-test.XXXXXX").string();
    // mkdtemp puts the chosen name into pattern itself, which is why the string must be writable.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    FPath = pattern;
#endif
}

TTempFolder::~TTempFolder()
{
    std::error_code ignored;
    // The overload with an error code reports a failure instead of throwing, which a destructor
    // must not do.
    std::filesystem::remove_all(FPath, ignored);
}

std::string TTempFolder::Write(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path path = std::filesystem::path(FPath) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the stream's state tested below.
    file.close();
    std::error_code error;
    std::filesystem::permissions(path,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, error);
    if (!file || error)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}
