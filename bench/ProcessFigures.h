#pragma once

// This process's memory figures, for the benchmarks.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace bench {

// A "kB" line of /proc/self/status ("VmRSS:", "VmHWM:"), in KiB; 0 when it is missing.
inline long RssKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Pages first touched so far (minor page faults).
inline long MinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

} // namespace bench
