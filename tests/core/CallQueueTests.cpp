// SPDX-License-Identifier: MIT
#include "core/CallQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// A wake hook that fails (the window's hook allocates) must not leave the worker's call
// queued: the call lives in the worker's frame, which is gone once Synchronize has thrown.
TEST(CallQueueTest, AWakeHookThatFailsLeavesNothingQueued)
{
    TCallQueue queue;
    queue.SetWakeHook([] { throw std::runtime_error("no memory for the wake event"); });
    bool ran = false;
    std::string failure;
    std::thread worker([&] {
        try {
            queue.Synchronize([&] { ran = true; });
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
    });
    worker.join();
    EXPECT_EQ(failure, "no memory for the wake event");
    EXPECT_FALSE(queue.RunPending());
    EXPECT_FALSE(ran);
}

// If the window thread has already taken the call when the hook fails, the call runs, and the
// worker gets the call's own outcome, not the hook's.
TEST(CallQueueTest, AWakeHookThatFailsAfterTheCallWasTakenWaitsForIt)
{
    TCallQueue queue;
    std::atomic<bool> taken { false };
    queue.SetWakeHook([&] {
        while (!taken.load())
            std::this_thread::yield();
        throw std::runtime_error("wake failed");
    });
    std::string failure = "(none)";
    std::thread worker([&] {
        try {
            queue.Synchronize([&] {
                taken = true;
                throw std::logic_error("the call's own failure");
            });
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    while (!queue.RunPending())
        std::this_thread::yield();
    worker.join();
    EXPECT_EQ(failure, "the call's own failure");
    EXPECT_FALSE(queue.RunPending());
}

} // namespace
