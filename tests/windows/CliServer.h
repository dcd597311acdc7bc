// SPDX-License-Identifier: MIT
#pragma once

#include "core/UnitAdminThread.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The test server that kivoadmin-cli.exe talks to in the Windows tests, on a loopback address of
// its own, with a password and a few streams.
inline const std::string Password = "s3cret pass";
inline const std::vector<std::string> Records {
    "Morning News\t128\t1",
    "Jazz Lounge\t42\t1",
    "Kids Cartoons\t0\t0",
};
inline const std::string ProgressTexts = "Connected successfully, Authorizing...\n"
                                         "Authorized successfully\n"
                                         "Disconnected\n";

// The list as tsv: the server's bytes, one LF after each record and no CR added.
inline std::string Tsv(const std::vector<std::string>& records)
{
    std::string text;
    for (const auto& record : records)
        text += record + "\n";
    return text;
}

class CliServerTest : public testing::Test
{
protected:
    CliServerTest()
        : FServer({ "", AdminPort, Password, Records })
        , FAddress(StartOnLoopback(FServer))
    { }

    TAdminTestServer FServer;
    const std::string FAddress;
};
