// SPDX-License-Identifier: MIT
#include "window/WorkThread.h"

// Runs queued work on one thread that the first Start creates. FMutex guards the queue and the
// ending flag, and the destructor sets that flag, wakes the thread and joins it once the queue is
// empty.
TWorkThread::~TWorkThread()
{
    {
        const std::lock_guard lock(FMutex);
        FEnding = true;
    }
    FQueued.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TWorkThread::Start(std::function<void()> work)
{
    {
        const std::lock_guard lock(FMutex);
        FWork.push_back(std::move(work));
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
    }
    FQueued.notify_all();
}

void TWorkThread::Run()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        FQueued.wait(lock, [this] { return FEnding || !FWork.empty(); });
        // Work still queued at the end runs too: what was given up returns at once.
        if (FWork.empty())
            return;
        const std::function<void()> work = std::move(FWork.front());
        FWork.pop_front();
        // Unlocked while work runs, so Start does not wait for it and work may itself queue more.
        // Work has to catch its own exceptions: one that left Run would end the program.
        lock.unlock();
        work();
        lock.lock();
    }
}
