// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// This process's session bus connection, the one libsecret uses (GDBus keeps one per process).
// Hold takes it for address (reusing the one made earlier, if any) and keeps it from ending the
// process when the bus goes away. Returns nullptr, with why, when it is not on address's bus.
void* HoldSessionBus(const std::string& address, std::string& why);
void ReleaseSessionBus(void* connection);
