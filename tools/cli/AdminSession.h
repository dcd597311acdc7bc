// SPDX-License-Identifier: MIT
#pragma once

#include "core/AvailabilityQueue.h"
#include "core/ChangeRecord.h"
#include "core/TStrings.h"
#include "core/UnitAdminThread.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class TSessionOutcome {
    Completed, // the list was delivered, and every requested change sent
    Rejected, // the password was not accepted
    Failed, // a transport failure; its text went out as a status
    TimedOut, // the deadline came first
};

// Receives the lent list on the calling thread; returns the changes to send, in order.
using TListHandler = std::function<std::vector<TAvailabilityRequest>(const TStrings& records)>;
// Told each time the server has been sent one more of the changes.
using TSentEvent = std::function<void(std::size_t sent, std::size_t total)>;

struct TSessionResult
{
    TSessionOutcome Outcome = TSessionOutcome::Failed;
    // How many of the changes went out, from the first; the rest were not sent.
    std::size_t Sent = 0;
};

// One conversation with the admin server through the window's own admin thread, the calling
// thread standing in for the window thread: every status text and the list arrive on it. The
// changes are handed to the thread one at a time, the next once it has lowered the pending
// flag, so the server sees them as an operator's quick clicks in the window, one per poll. Ends
// as soon as the list is handled (and the changes sent), at the first failure, or at the
// deadline, whatever the server does: a stop cuts every wait of the admin thread short. Each
// change goes to record (when given) as sent, or not sent, before its status is reported.
TSessionResult RunAdminSession(const std::string& host, const std::string& password,
    std::chrono::steady_clock::time_point deadline, const TStatusEvent& onStatus,
    const TListHandler& onList, const TSentEvent& onSent = {}, TChangeRecord* record = nullptr,
    const TChangeRecorder::TOnError& onRecordError = {});
