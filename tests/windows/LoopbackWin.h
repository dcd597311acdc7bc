// SPDX-License-Identifier: MIT
#pragma once

#include "test-server/AdminTestServer.h"

#include <string>

// Each test's server listens on a loopback address of its own (127.a.b.c) at the real admin
// port, so tests run in parallel under one Wine without colliding.
std::string NextLoopbackAddress();
// Starts server on the first free such address and returns it.
std::string StartOnLoopback(TAdminTestServer& server);
