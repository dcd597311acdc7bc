// SPDX-License-Identifier: MIT
#include "AdminSession.h"

#include "core/CallQueue.h"

#include <condition_variable>
#include <mutex>

namespace {

using TClock = std::chrono::steady_clock;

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
    TAvailabilityQueue changes({});

    TAdminThread thread(host, password, queue);
    thread.SetOnStatus([&](const std::string& text, TStatusKind kind) {
        rejected = rejected || kind == TStatusKind::Rejected;
        disconnected = disconnected || kind == TStatusKind::Disconnected;
        onStatus(text, kind);
        if (kind == TStatusKind::Toggled && changes.Sent() && onSent)
            onSent(changes.SentCount(), changes.Total());
    });
    thread.SetOnStreamList([&](const TStrings& records) {
        delivered = true;
        changes = TAvailabilityQueue(onList(records));
        changes.RaiseNext(thread);
    });
    thread.Start();

    bool timedOut = false;
    for (;;) {
        queue.RunPending();
        if (disconnected || (delivered && changes.Total() == 0))
            break;
        // The thread wakes this one once it has lowered the flag of the last change.
        if (delivered)
            changes.RaiseNext(thread);
        // Once the thread polls, a stop ends its pause at once and the last change still goes
        // out and is reported before "Disconnected".
        if (delivered && changes.AllRaised() && thread.GetPolling())
            break;
        const auto now = TClock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        std::unique_lock lock(wakeMutex);
        wakeSignal.wait_until(lock, deadline, [&] { return woken; });
        woken = false;
    }
    // Whatever the thread waits for now (connect, a read, the poll loop's pause) ends at once;
    // WaitFor runs its last deliveries, "Disconnected" among them.
    thread.Terminate();
    thread.WaitFor();

    const std::size_t sent = changes.SentCount();
    if (delivered && sent == changes.Total())
        return { TSessionOutcome::Completed, sent };
    if (rejected)
        return { TSessionOutcome::Rejected, sent };
    return { timedOut ? TSessionOutcome::TimedOut : TSessionOutcome::Failed, sent };
}
