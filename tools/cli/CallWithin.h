// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Runs call on a thread of its own and waits for it no longer than the deadline: for calls that
// cannot be cut short (a keyring that never answers, a read from a pipe that never writes).
// Empty when the deadline comes first; the call is then left to end, or not, on its own, so it
// must own everything it uses, and the process may end without waiting for it. An exception
// the call ends with is raised here.
template <class T, class TCall>
std::optional<T> CallWithin(TCall call, std::chrono::steady_clock::time_point deadline)
{
    struct TState
    {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        std::optional<T> Result;
        std::exception_ptr Failure;
    };
    auto state = std::make_shared<TState>();
    std::thread([state, call = std::move(call)]() mutable {
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result.emplace(call());
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(state->Mutex);
        state->Result = std::move(result);
        state->Failure = failure;
        state->Finished = true;
        state->Done.notify_all();
    }).detach();

    std::unique_lock lock(state->Mutex);
    if (!state->Done.wait_until(lock, deadline, [&] { return state->Finished; }))
        return std::nullopt;
    if (state->Failure)
        std::rethrow_exception(state->Failure);
    return std::move(state->Result);
}
