// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of the window's that runs work one piece at a time, in the order begun, so the
// window thread never waits on the outside world: the keyring that prompts or hangs, the disk
// that flushes. Ending it runs what is still queued, then waits for it: work that was given up
// returns at once, and the rest (a record's entry) is not lost.
class TWorkThread final
{
public:
    TWorkThread() = default;
    ~TWorkThread();
    TWorkThread(const TWorkThread&) = delete;
    TWorkThread& operator=(const TWorkThread&) = delete;

    void Start(std::function<void()> work);

private:
    void Run();

    std::mutex FMutex;
    std::condition_variable FQueued;
    std::deque<std::function<void()>> FWork;
    bool FEnding = false;
    std::thread FThread; // started with the first work
};
