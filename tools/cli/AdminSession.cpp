// SPDX-License-Identifier: MIT
#include "AdminSession.h"

#include "core/CallQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto FlagRecheck = std::chrono::milliseconds(2);

} // namespace

TSessionResult RunAdminSession(const std::string& host, const std::string& password,
    std::chrono::steady_clock::time_point deadline, const TStatusEvent& onStatus,
    const TListHandler& onList, const TSentEvent& onSent)
{
    // The admin thread's deliveries and state changes fire the wake hook; this thread sleeps on
    // the hook's signal or the deadline, whichever comes first.
    TCallQueue queue;
    std::mutex wakeMutex;
    std::condition_variable wakeSignal;
    bool woken = false;
    queue.SetWakeHook([&] {
        {
            std::lock_guard lock(wakeMutex);
            woken = true;
        }
        wakeSignal.notify_one();
    });

    bool delivered = false;
    bool rejected = false;
    bool disconnected = false;
    std::vector<TAvailabilityRequest> requests;
    std::size_t raised = 0;
    std::size_t sent = 0;

    TAdminThread thread(host, password, queue);
    // The next change goes to the thread only once it has lowered the flag of the last one.
    const auto raiseNext = [&] {
        if (raised < requests.size()
            && RaiseToggleRequest(thread, requests[raised].Name, requests[raised].Available))
            ++raised;
    };
    thread.SetOnStatus([&](const std::string& text, TStatusKind kind) {
        rejected = rejected || kind == TStatusKind::Rejected;
        disconnected = disconnected || kind == TStatusKind::Disconnected;
        onStatus(text, kind);
        if (kind == TStatusKind::Toggled) {
            ++sent;
            if (onSent)
                onSent(sent, requests.size());
        }
    });
    thread.SetOnStreamList([&](const TStrings& records) {
        delivered = true;
        requests = onList(records);
        raiseNext();
    });
    thread.Start();

    bool timedOut = false;
    for (;;) {
        queue.RunPending();
        if (disconnected || (delivered && requests.empty()))
            break;
        if (delivered)
            raiseNext();
        // Once the thread polls, a stop ends its pause at once and the last change still goes
        // out and is reported before "Disconnected".
        if (delivered && raised == requests.size() && thread.GetPolling())
            break;
        const auto now = TClock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        // The thread lowers the flag just after reporting a change, and says nothing then:
        // look again shortly, well within its pause before the next poll.
        const bool flagComing = delivered && sent == raised && raised < requests.size();
        const auto wakeAt = flagComing ? std::min(deadline, now + FlagRecheck) : deadline;
        std::unique_lock lock(wakeMutex);
        wakeSignal.wait_until(lock, wakeAt, [&] { return woken; });
        woken = false;
    }
    // Whatever the thread waits for now (connect, a read, the poll loop's pause) ends at once;
    // WaitFor runs its last deliveries, "Disconnected" among them.
    thread.Terminate();
    thread.WaitFor();

    if (delivered && sent == requests.size())
        return { TSessionOutcome::Completed, sent };
    if (rejected)
        return { TSessionOutcome::Rejected, sent };
    return { timedOut ? TSessionOutcome::TimedOut : TSessionOutcome::Failed, sent };
}
