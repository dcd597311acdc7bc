// SPDX-License-Identifier: MIT
#pragma once

#include "core/UnitAdminThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Drives one admin thread with the test's own thread as the window thread: records every
// status text and list delivered, and GetConnected as it stood during each status delivery.
class TAdminRun final
{
public:
    TAdminRun(const std::string& host, const std::string& password, bool withCallbacks = true)
        : Thread(std::make_unique<TAdminThread>(host, password, Queue))
    {
        if (!withCallbacks)
            return;
        Thread->SetOnStatus([this](const std::string& text, TStatusKind kind) {
            Statuses.push_back(text);
            Kinds.push_back(kind);
            ConnectedDuring.push_back(Thread->GetConnected());
            if (OnStatus)
                OnStatus(text);
        });
        Thread->SetOnStreamList([this](const TStrings& list) {
            std::vector<std::string> copy;
            for (std::size_t i = 0; i < list.Count(); ++i)
                copy.emplace_back(list[i]);
            Lists.push_back(std::move(copy));
            if (OnList)
                OnList();
        });
    }

    // The thread's callbacks write to the members below, and a failed assertion may leave a
    // test early: the thread ends before any of them goes.
    ~TAdminRun()
    {
        if (Thread)
            Stop();
        Thread.reset();
    }
    TAdminRun(const TAdminRun&) = delete;
    TAdminRun& operator=(const TAdminRun&) = delete;

    void Start() { Thread->Start(); }

    // Runs the thread's queued calls until pred holds; false on time-out.
    bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000)
    {
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Queue.RunPending();
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    bool WaitForStatus(const std::string& text, int timeoutMs = 10000)
    {
        return PumpUntil(
            [&] {
                for (const auto& s : Statuses)
                    if (s == text)
                        return true;
                return false;
            },
            timeoutMs);
    }

    bool WaitForEnd(int timeoutMs = 10000)
    {
        return PumpUntil([&] { return Thread->Finished(); }, timeoutMs);
    }

    // The owner's stop: request, then wait while running queued calls.
    void Stop()
    {
        Thread->Terminate();
        Thread->WaitFor();
    }

    TCallQueue Queue;
    std::unique_ptr<TAdminThread> Thread;
    std::vector<std::string> Statuses;
    std::vector<TStatusKind> Kinds; // one per status
    std::vector<bool> ConnectedDuring;
    std::vector<std::vector<std::string>> Lists;
    std::function<void(const std::string&)> OnStatus;
    std::function<void()> OnList;
};

inline const std::string ConnectedText = "Connected successfully, Authorizing...";
inline const std::string AuthorizedText = "Authorized successfully";
