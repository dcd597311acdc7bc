// SPDX-License-Identifier: MIT
#pragma once

#include "core/CallQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread object in the manner of the admin client's design: created suspended, started by
// its owner, with a stop-request flag that its body reads, and a WaitFor that keeps running
// the window thread's queued calls. The object outlives its body; the owner frees it.
class TThread
{
public:
    explicit TThread(TCallQueue& queue);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    // Sets the stop-request flag and returns at once.
    void Terminate();
    bool Terminated() const noexcept { return FTerminated.load(std::memory_order_acquire); }
    bool Finished() const noexcept { return FFinished.load(std::memory_order_acquire); }
    // On the window thread: returns once the body has returned, running queued calls meanwhile.
    void WaitFor();

protected:
    virtual void Execute() = 0;
    // Runs on the stopping thread right after the flag is set: a hook to cut short waits.
    virtual void TerminatedSet() { }
    // Suspends the body for a while; a stop request ends the pause at once.
    void Sleep(std::chrono::milliseconds duration);
    // Runs call on the window thread and blocks until it has run; re-raises its failure.
    void Synchronize(const std::function<void()>& call);
    // Lets the window thread know, without waiting, that shared state has changed.
    void WakeOwner() { FQueue.Wake(); }
    // For derived destructors: stop and wait before their own members go away.
    void StopAndWait();

private:
    void Run() noexcept;

    TCallQueue& FQueue;
    std::thread FThread;
    std::atomic<bool> FTerminated { false };
    std::atomic<bool> FFinished { false };
    std::mutex FSleepMutex;
    std::condition_variable FSleepEnded;
    bool FStarted = false;
};
