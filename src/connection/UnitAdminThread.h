#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "TStrings.h"
#include "TcpClient.h"
#include "Thread.h"

constexpr std::uint16_t AdminPort = 28400;

// Receives the stream list; the list is lent for the call only.
using TStreamListEvent = std::function<void(const TStrings& streams)>;
// Receives one status text.
using TStatusEvent = std::function<void(const std::string& text)>;

// Holds one admin connection on a thread of its own: connects, authorizes, fetches the stream
// list, then sends at most one queued availability change per second until stopped. Reaches
// the window only through its two callbacks, run on the window thread.
class TAdminThread final : public TThread
{
public:
    TAdminThread(std::string host, std::string password, TCallQueue& queue = TCallQueue::Main());
    ~TAdminThread() override;

    void SetOnStreamList(TStreamListEvent handler) { FOnStreamList = std::move(handler); }
    void SetOnStatus(TStatusEvent handler) { FOnStatus = std::move(handler); }

    bool GetConnected();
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
    void ReportStatus(const std::string& text);
    void SyncStatus();
    void SyncStreamList();
    void ReadStreamList();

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
    TStreamListEvent FOnStreamList;
    TStatusEvent FOnStatus;
};
