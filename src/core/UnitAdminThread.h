// SPDX-License-Identifier: MIT
#pragma once

#include "core/TStrings.h"
#include "core/TcpClient.h"
#include "core/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

constexpr std::uint16_t AdminPort = 28400;
// The poll loop's pause: the thread sends at most one availability change per interval.
constexpr auto PollInterval = std::chrono::milliseconds(1000);

// Receives the stream list; the list is lent for the call only.
using TStreamListEvent = std::function<void(const TStrings& streams)>;
// What a status says, beside the text the log shows, so that a program can act on a status
// without reading its text.
enum class TStatusKind {
    Connected, // "Connected successfully, Authorizing..."
    Authorized, // "Authorized successfully"
    Rejected, // "Invalid password"
    Toggled, // the stream's name, then " availability toggled"
    Failed, // a failure's own text: a socket error, a list past its bounds, ...
    Disconnected, // "Disconnected", the last status of every run
};
// Receives one status text and its kind.
using TStatusEvent = std::function<void(const std::string& text, TStatusKind kind)>;

// Holds one admin connection on a thread of its own: connects, authorizes, fetches the stream
// list, then sends at most one queued availability change per second until stopped. Reaches
// the window only through its two callbacks, run on the window thread.
class TAdminThread final : public TThread
{
public:
    TAdminThread(std::string host, std::string password, TCallQueue& queue);
    ~TAdminThread() override;

    void SetOnStreamList(TStreamListEvent handler) { FOnStreamList = std::move(handler); }
    // The window's table keeps a copy of its own of each delivered list. Set before start, this
    // has the thread make that copy before the delivery, on its own time (it would only wait
    // for the window meanwhile), and the window takes it during the delivery: for a list of a
    // million streams the window thread then swaps a copy in instead of making one.
    void SetPrepareListCopy(bool prepare) { FPrepareListCopy = prepare; }
    // Window thread, inside the stream-list callback only: the copy prepared for this delivery,
    // once; empty when none was prepared. The thread's own list stays as it is.
    std::optional<TStrings> TakeListCopy() { return std::exchange(FListCopy, std::nullopt); }
    void SetOnStatus(TStatusEvent handler) { FOnStatus = std::move(handler); }

    bool GetConnected();
    // Whether the body has reached its poll loop: a request raised from then on is still sent
    // and reported when a stop follows (a stop before the loop ends the run without it). The
    // owner is woken when it turns true.
    bool GetPolling() const noexcept { return FPolling.load(std::memory_order_acquire); }
    std::string GetToggleStream();
    void SetToggleStream(const std::string& name);
    bool GetTogglePending();
    void SetTogglePending(bool pending);
    bool GetToggleAvailable();
    void SetToggleAvailable(bool available);

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void SetConnected(bool connected);
    void ReportStatus(const std::string& text, TStatusKind kind);
    void SyncStatus();
    void SyncStreamList();
    void ReadStreamList();

    // FToggleStream, FToggleAvailable and FTogglePending form one request, each behind its own
    // lock: RaiseToggleRequest below is the window's half of the order that keeps it whole,
    // Execute the thread's half.
    std::mutex FConnectedLock;
    std::mutex FToggleStreamLock;
    std::mutex FTogglePendingLock;
    std::mutex FToggleAvailableLock;
    std::unique_ptr<TTcpClient> FClient;
    bool FConnected = false;
    const std::string FHost;
    std::string FToggleStream;
    bool FToggleAvailable = false;
    const std::string FPassword;
    TStrings FStreams;
    bool FTogglePending = false;
    std::string FStatusText;
    TStatusKind FStatusKind = TStatusKind::Failed;
    std::atomic<bool> FPolling { false };
    TStreamListEvent FOnStreamList;
    TStatusEvent FOnStatus;
    // Like FStatusText, written by the thread just before the delivery and taken by the window
    // during it: the synchronised call orders the two.
    bool FPrepareListCopy = false;
    std::optional<TStrings> FListCopy;
};

// The window's half of the availability hand-off. The name and the value are written only while
// the flag is down, and the flag is raised last; the thread reads them only while the flag is
// up and lowers it last, after sending and reporting. Each accessor takes its own lock for one
// read or write, so this order, not a common lock, keeps a request whole. Returns false,
// changing nothing, while a request is pending. Works on anything with the four accessors.
template <class TRequestFields>
bool RaiseToggleRequest(TRequestFields& fields, const std::string& name, bool available)
{
    if (fields.GetTogglePending())
        return false;
    fields.SetToggleStream(name);
    fields.SetToggleAvailable(available);
    fields.SetTogglePending(true);
    return true;
}
