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
    const TListHandler& onList, const TSentEvent& onSent, TChangeRecord* record,
    const TChangeRecorder::TOnError& onRecordError)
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
    TChangeRecorder recorder(record, host, onRecordError);

    TAdminThread thread(host, password, queue);
    const auto raiseNext = [&] {
        if (const auto raised = changes.RaiseNext(thread))
            recorder.Raised(
                changes.Requests()[*raised].Name, changes.Requests()[*raised].Available);
    };
    thread.SetOnStatus([&](const std::string& text, TStatusKind kind) {
        // On disk before anyone hears of it.
        recorder.Status(text, kind);
        rejected = rejected || kind == TStatusKind::Rejected;
        disconnected = disconnected || kind == TStatusKind::Disconnected;
        onStatus(text, kind);
        if (kind == TStatusKind::Toggled && changes.Sent() && onSent)
            onSent(changes.SentCount(), changes.Total());
    });
    thread.SetOnStreamList([&](const TStrings& records) {
        delivered = true;
        changes = TAvailabilityQueue(onList(records));
        raiseNext();
    });
    thread.Start();

    bool timedOut = false;
    for (;;) {
        queue.RunPending();
        if (disconnected || (delivered && changes.Total() == 0))
            break;
        // The thread wakes this one once it has lowered the flag of the last change.
        if (delivered)
            raiseNext();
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

    // What was never handed to the thread never went either.
    for (std::size_t i = changes.RaisedCount(); i < changes.Total(); ++i)
        recorder.NotSent(changes.Requests()[i].Name, changes.Requests()[i].Available,
            timedOut ? "The deadline passed" : "");
    const std::size_t sent = changes.SentCount();
    if (delivered && sent == changes.Total())
        return { TSessionOutcome::Completed, sent };
    if (rejected)
        return { TSessionOutcome::Rejected, sent };
    return { timedOut ? TSessionOutcome::TimedOut : TSessionOutcome::Failed, sent };
}
