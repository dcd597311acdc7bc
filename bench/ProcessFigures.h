// SPDX-License-Identifier: MIT
#pragma once

// This process's memory figures, descriptors and threads, for the benchmarks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The number on a line of /proc/self/status ("VmRSS:", "Threads:"); 0 when it is missing.
inline long StatusNumber(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// A "kB" line of /proc/self/status ("VmRSS:", "VmHWM:"), in KiB; 0 when it is missing.
inline long RssKiB(const char* field)
{
    return StatusNumber(field);
}

// Pages first touched so far (minor page faults).
inline long MinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Bytes the allocator has handed out and not taken back, in every arena, mapped blocks
// included: unlike the resident size, it does not depend on how freed memory lies in the heap.
inline long HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// What each open descriptor refers to ("socket:[123]", "/dev/null"), sorted; the listing's own
// descriptor is left out.
inline std::vector<std::string> DescriptorTargets()
{
    std::vector<std::string> targets;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return targets;
    const std::string own = std::to_string(dirfd(folder));
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == own)
            continue;
        char target[512] = {};
        const std::string path = "/proc/self/fd/" + name;
        if (readlink(path.c_str(), target, sizeof target - 1) < 0)
            continue;
        targets.push_back(target);
    }
    closedir(folder);
    std::sort(targets.begin(), targets.end());
    return targets;
}

// Each thread's name, sorted: unnamed threads carry the program's.
inline std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR* folder = opendir("/proc/self/task");
    if (folder == nullptr)
        return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string id = entry->d_name;
        if (id == "." || id == "..")
            continue;
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace bench
