// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

// Calls that worker threads hand to the window thread. A worker's Synchronize blocks until the
// window thread has run the call (and re-raises what it threw). The window thread runs queued
// calls when its wake hook fires (the GUI posts one event loop call) and inside RunUntil, which
// runs queued calls and nothing else: that is how waiting for a worker cannot deadlock with the
// worker's last delivery.
class TCallQueue final
{
public:
    TCallQueue() = default;
    TCallQueue(const TCallQueue&) = delete;
    TCallQueue& operator=(const TCallQueue&) = delete;

    // Called from the enqueuing thread after each new call; set once before any worker runs.
    void SetWakeHook(std::function<void()> hook);

    // Worker side: runs call on the window thread and waits for it.
    void Synchronize(const std::function<void()>& call);

    // Window side: runs every call queued so far. Returns whether any ran.
    bool RunPending();

    // Window side: runs queued calls as they come until done() holds. done is checked
    // whenever Notify is called or a call was run.
    void RunUntil(const std::function<bool()>& done);

    // Wakes RunUntil to check its condition again (e.g. a worker has ended).
    void Notify();

    // Worker side, never blocks: fires the wake hook with no call attached, so the window
    // thread looks again at state that a worker has changed (e.g. the connected flag).
    void Wake();

private:
    struct TEntry
    {
        const std::function<void()>* Call;
        std::exception_ptr Failure;
        bool Done = false;
    };

    std::mutex FMutex;
    std::condition_variable FQueued; // a call was queued, or Notify
    std::condition_variable FRan; // a call has been run
    std::deque<TEntry*> FEntries;
    std::function<void()> FWakeHook;
    unsigned FNotifications = 0;
};
