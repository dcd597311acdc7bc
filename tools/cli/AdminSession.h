// SPDX-License-Identifier: MIT
#pragma once

#include "core/TStrings.h"
#include "core/UnitAdminThread.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// An availability change to send once the list is in: exactly what the window's table queues.
struct TAvailabilityRequest
{
    std::string Name;
    bool Available = false;
};

enum class TSessionOutcome {
    Completed, // the list was delivered, and the requested change (if any) sent
    Rejected, // the password was not accepted
    Failed, // a transport failure; its text went out as a status
    TimedOut, // the deadline came first
};

// Receives the lent list on the calling thread; may ask for one availability change.
using TListHandler = std::function<std::optional<TAvailabilityRequest>(const TStrings& records)>;

// One conversation with the admin server through the window's own admin thread, the calling
// thread standing in for the window thread: every status text and the list arrive on it. Ends
// as soon as the list is handled (and the change sent), or at the deadline, whatever the server
// does: a stop cuts every wait of the admin thread short.
TSessionOutcome RunAdminSession(const std::string& host, const std::string& password,
    std::chrono::steady_clock::time_point deadline, const TStatusEvent& onStatus,
    const TListHandler& onList);
