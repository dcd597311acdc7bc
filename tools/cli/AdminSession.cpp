#include "AdminSession.h"

#include "core/CallQueue.h"
#include "core/UnitAdminThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using TClock = std::chrono::steady_clock;

// While a change waits for the poll loop's first pause, its start is looked for this often:
// the admin thread gives no sign of it, and it comes within moments of the list.
constexpr auto PauseCheckInterval = std::chrono::milliseconds(2);

} // namespace

TSessionOutcome RunAdminSession(const std::string& host, const std::string& password,
    TClock::time_point deadline, const std::function<void(const std::string&)>& onStatus,
    const TListHandler& onList)
{
    // The admin thread's deliveries queue here and fire the wake hook; this thread sleeps on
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
    std::string toggledText;

    TAdminThread thread(host, password, queue);
    thread.SetOnStatus([&](const std::string& text) {
        if (text == "Invalid password")
            rejected = true;
        else if (requested && text == toggledText)
            toggled = true;
        else if (text == "Disconnected")
            disconnected = true;
        onStatus(text);
    });
    thread.SetOnStreamList([&](const TStrings& records) {
        delivered = true;
        const auto request = onList(records);
        if (!request)
            return;
        // The window's hand-off: name and value while the flag is down, the flag last.
        thread.SetToggleStream(request->Name);
        thread.SetToggleAvailable(request->Available);
        thread.SetTogglePending(true);
        toggledText = request->Name + " availability toggled";
        requested = true;
    });
    thread.Start();

    bool timedOut = false;
    for (;;) {
        queue.RunPending();
        if (disconnected || (delivered && !requested))
            break;
        // Once the poll loop has begun its first pause, a stop ends that pause at once and the
        // queued change still goes out and is reported before "Disconnected".
        if (requested && thread.SleepsBegun() > 0)
            break;
        const auto now = TClock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        std::unique_lock lock(wakeMutex);
        wakeSignal.wait_until(lock,
            requested ? std::min(deadline, now + PauseCheckInterval) : deadline,
            [&] { return woken; });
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
