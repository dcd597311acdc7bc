// SPDX-License-Identifier: MIT
#pragma once

#include "core/UnitAdminThread.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// An availability change: the stream's name as the server sent it, and the wanted value.
struct TAvailabilityRequest
{
    std::string Name;
    bool Available = false;
};

// Changes to many streams, handed to an admin thread one at a time: the next is raised only
// once the thread has lowered the flag of the last one, so the server sees the commands an
// operator's quick clicks would make, one per poll, in order. Owner's thread only.
class TAvailabilityQueue final
{
public:
    explicit TAvailabilityQueue(std::vector<TAvailabilityRequest> requests)
        : FRequests(std::move(requests))
    { }

    // Raises the next change while the thread's flag is down and the queue goes on; returns the
    // index of the change raised.
    template <class TRequestFields> std::optional<std::size_t> RaiseNext(TRequestFields& thread)
    {
        if (FCancelled || FRaised == FRequests.size() || FSent < FRaised)
            return std::nullopt;
        const TAvailabilityRequest& next = FRequests[FRaised];
        if (!RaiseToggleRequest(thread, next.Name, next.Available))
            return std::nullopt;
        return FRaised++;
    }

    // The thread reported a change sent. Returns whether it was one of this queue's: a change
    // raised before the queue began is sent first and is not counted.
    bool Sent() noexcept
    {
        if (FSent == FRaised)
            return false;
        ++FSent;
        return true;
    }

    // Raises nothing more; a change already raised still goes out.
    void Cancel() noexcept { FCancelled = true; }
    bool Cancelled() const noexcept { return FCancelled; }

    const std::vector<TAvailabilityRequest>& Requests() const noexcept { return FRequests; }
    std::size_t Total() const noexcept { return FRequests.size(); }
    std::size_t SentCount() const noexcept { return FSent; }
    std::size_t RaisedCount() const noexcept { return FRaised; }
    bool AllRaised() const noexcept { return FRaised == FRequests.size(); }
    // Every change sent, or cancelled with nothing still on its way.
    bool Finished() const noexcept
    {
        return FSent == FRequests.size() || (FCancelled && FSent == FRaised);
    }

private:
    std::vector<TAvailabilityRequest> FRequests;
    std::size_t FRaised = 0;
    std::size_t FSent = 0;
    bool FCancelled = false;
};
