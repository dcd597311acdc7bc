// SPDX-License-Identifier: MIT
#pragma once

// Re-running a benchmark inside scripts/test-session (KIVO_TEST_SESSION, set by CMake).
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace bench {

// Settings and the password go to a private session: re-runs the program inside
// scripts/test-session when it is not in one.
inline void RunInTestSession(int argc, char** argv)
{
    if (std::getenv("KIVO_TEST_SESSION_INNER") != nullptr)
        return;
    std::vector<char*> args { const_cast<char*>(KIVO_TEST_SESSION) };
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(KIVO_TEST_SESSION, args.data());
    std::perror("cannot run scripts/test-session");
    std::exit(1);
}

} // namespace bench
