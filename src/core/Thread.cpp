// SPDX-License-Identifier: MIT
#include "core/Thread.h"

TThread::TThread(TCallQueue& queue)
    : FQueue(queue)
{ }

TThread::~TThread()
{
    StopAndWait();
}

void TThread::Start()
{
    if (FStarted)
        return;
    // Only a thread that exists may be waited for: if creating it fails, WaitFor returns.
    FThread = std::thread(&TThread::Run, this);
    FStarted = true;
}

void TThread::Terminate()
{
    {
        // Under the sleep's lock, so a body between its test and its wait cannot miss it.
        std::lock_guard lock(FSleepMutex);
        FTerminated.store(true, std::memory_order_release);
    }
    FSleepEnded.notify_all();
    TerminatedSet();
}

void TThread::WaitFor()
{
    if (!FStarted)
        return;
    FQueue.RunUntil([this] { return Finished(); });
    if (FThread.joinable())
        FThread.join();
}

void TThread::Sleep(std::chrono::milliseconds duration)
{
    std::unique_lock lock(FSleepMutex);
    FSleepEnded.wait_for(lock, duration, [this] { return Terminated(); });
}

void TThread::Synchronize(const std::function<void()>& call)
{
    FQueue.Synchronize(call);
}

void TThread::StopAndWait()
{
    if (FStarted && !Finished())
        Terminate();
    WaitFor();
}

void TThread::Run() noexcept
{
    try {
        Execute();
    } catch (...) {
        // A body lets nothing escape on purpose; anything that still does ends the thread
        // quietly rather than the process.
    }
    FFinished.store(true, std::memory_order_release);
    FQueue.Notify();
}
