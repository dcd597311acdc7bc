// SPDX-License-Identifier: MIT
#include "AdminSession.h"

#include "core/CallQueue.h"

#include <condition_variable>
#include <mutex>

namespace {

using TClock = std::chrono::steady_clock;

} // namespace

TSessionOutcome RunAdminSession(const std::string& host, const std::string& password,
    std::chrono::steady_clock::time_point deadline, const TStatusEvent& onStatus,
    const TListHandler& onList)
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
    bool requested = false;
    bool toggled = false;
    bool rejected = false;
    bool disconnected = false;

    TAdminThread thread(host, password, queue);
    thread.SetOnStatus([&](const std::string& text, TStatusKind kind) {
        rejected = rejected || kind == TStatusKind::Rejected;
        toggled = toggled || kind == TStatusKind::Toggled;
        disconnected = disconnected || kind == TStatusKind::Disconnected;
        onStatus(text, kind);
    });
    thread.SetOnStreamList([&](const TStrings& records) {
        delivered = true;
        if (const auto request = onList(records))
            requested = RaiseToggleRequest(thread, request->Name, request->Available);
    });
    thread.Start();

    bool timedOut = false;
    for (;;) {
        queue.RunPending();
        if (disconnected || (delivered && !requested))
            break;
        // Once the thread polls, a stop ends its pause at once and the queued change still
        // goes out and is reported before "Disconnected".
        if (requested && thread.GetPolling())
            break;
        if (TClock::now() >= deadline) {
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

    if (delivered && (!requested || toggled))
        return TSessionOutcome::Completed;
    if (rejected)
        return TSessionOutcome::Rejected;
    return timedOut ? TSessionOutcome::TimedOut : TSessionOutcome::Failed;
}
