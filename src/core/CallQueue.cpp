// SPDX-License-Identifier: MIT
#include "core/CallQueue.h"

void TCallQueue::SetWakeHook(std::function<void()> hook)
{
    std::lock_guard lock(FMutex);
    FWakeHook = std::move(hook);
}

void TCallQueue::Synchronize(const std::function<void()>& call)
{
    TEntry entry { &call, nullptr, false };
    std::function<void()> wake;
    {
        std::lock_guard lock(FMutex);
        wake = FWakeHook; // copied first: a copy that fails leaves nothing queued
        FEntries.push_back(&entry);
    }
    FQueued.notify_all();
    if (wake) {
        try {
            wake();
        } catch (...) {
            // The queue holds a pointer into this frame: take it back before leaving. If the
            // window thread has taken it already, the call runs, and its outcome is what counts.
            std::lock_guard lock(FMutex);
            if (std::erase(FEntries, &entry) != 0)
                throw;
        }
    }
    std::unique_lock lock(FMutex);
    FRan.wait(lock, [&] { return entry.Done; });
    if (entry.Failure)
        std::rethrow_exception(entry.Failure);
}

bool TCallQueue::RunPending()
{
    bool ran = false;
    for (;;) {
        TEntry* entry;
        {
            std::lock_guard lock(FMutex);
            if (FEntries.empty())
                return ran;
            entry = FEntries.front();
            FEntries.pop_front();
        }
        std::exception_ptr failure;
        try {
            (*entry->Call)();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(FMutex);
            // Handed over whole: the worker alone then owns the failure, and frees it.
            entry->Failure = std::move(failure);
            entry->Done = true;
        }
        FRan.notify_all();
        ran = true;
    }
}

void TCallQueue::RunUntil(const std::function<bool()>& done)
{
    for (;;) {
        RunPending();
        std::unique_lock lock(FMutex);
        const unsigned seen = FNotifications;
        lock.unlock();
        // done() reads state owned by others; checked outside our lock, then we sleep only if
        // nothing was queued or notified since.
        if (done())
            return;
        lock.lock();
        FQueued.wait(lock, [&] { return !FEntries.empty() || FNotifications != seen; });
    }
}

void TCallQueue::Notify()
{
    {
        std::lock_guard lock(FMutex);
        ++FNotifications;
    }
    FQueued.notify_all();
}

void TCallQueue::Wake()
{
    std::function<void()> wake;
    {
        std::lock_guard lock(FMutex);
        wake = FWakeHook;
    }
    if (wake)
        wake();
}
