// SPDX-License-Identifier: MIT
#include "core/UnitAdminThread.h"

#include "core/KivoError.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

namespace {

// What one stream list may cost before the conversation is given up. A server may announce
// 2^31-1 records and send empty lines, each a byte on the wire but 4 bytes of the list's record
// ends; the window keeps a second copy for its table. Ten million real records of some 40 bytes
// take 400 MB and 40 MB of ends, well inside both bounds; a flood stops at 64 MiB of ends or
// 1 GiB of bytes. Powers of two, so the list's doubling buffers end exactly at the bounds.
constexpr std::int32_t MaxStreamRecords = 1 << 24;
constexpr std::size_t MaxStreamListBytes = std::size_t(1) << 30;

const std::string TooManyStreamsText = "The server's stream list is too long: more than "
    + std::to_string(MaxStreamRecords) + " streams.";
const std::string TooManyBytesText = "The server's stream list is too large: more than "
    + std::to_string(MaxStreamListBytes >> 30) + " GiB of stream records.";

// The authorization reply's first field, the text before the first TAB, must be "OK".
bool IsAccepted(std::string_view reply)
{
    return reply.substr(0, reply.find('\t')) == "OK";
}

} // namespace

TAdminThread::TAdminThread(std::string host, std::string password, TCallQueue& queue)
    : TThread(queue)
    , FClient(std::make_unique<TTcpClient>())
    , FHost(std::move(host))
    , FPassword(std::move(password))
{ }

TAdminThread::~TAdminThread()
{
    // The body uses every member below; it must have ended before any of them goes.
    StopAndWait();
    FClient.reset();
}

bool TAdminThread::GetConnected()
{
    std::lock_guard lock(FConnectedLock);
    return FConnected;
}

void TAdminThread::SetConnected(bool connected)
{
    {
        std::lock_guard lock(FConnectedLock);
        FConnected = connected;
    }
    // The window's Connect and Disconnect rules read this flag; without a wake they would
    // stay stale until some unrelated event arrived.
    WakeOwner();
}

std::string TAdminThread::GetToggleStream()
{
    std::lock_guard lock(FToggleStreamLock);
    return FToggleStream;
}

void TAdminThread::SetToggleStream(const std::string& name)
{
    std::lock_guard lock(FToggleStreamLock);
    FToggleStream = name;
}

bool TAdminThread::GetTogglePending()
{
    std::lock_guard lock(FTogglePendingLock);
    return FTogglePending;
}

void TAdminThread::SetTogglePending(bool pending)
{
    std::lock_guard lock(FTogglePendingLock);
    FTogglePending = pending;
}

bool TAdminThread::GetToggleAvailable()
{
    std::lock_guard lock(FToggleAvailableLock);
    return FToggleAvailable;
}

void TAdminThread::SetToggleAvailable(bool available)
{
    std::lock_guard lock(FToggleAvailableLock);
    FToggleAvailable = available;
}

void TAdminThread::TerminatedSet()
{
    // Connect and reads wait without a time-out; this cuts those waits short.
    FClient->Interrupt();
}

void TAdminThread::ReportStatus(const std::string& text, TStatusKind kind)
{
    FStatusText = text;
    FStatusKind = kind;
    Synchronize([this] { SyncStatus(); });
}

void TAdminThread::SyncStatus()
{
    if (FOnStatus)
        FOnStatus(FStatusText, FStatusKind);
}

void TAdminThread::SyncStreamList()
{
    if (FOnStreamList)
        FOnStreamList(FStreams);
}

void TAdminThread::ReadStreamList()
{
    FClient->WriteLn("LISTGAMES");
    const std::int32_t count = FClient->ReadInteger();
    FStreams.Clear();
    // Never sized from the count: a server may announce far more than it sends. Only records
    // that arrive count against the bounds, so a short list is waited for as ever.
    if (!FClient->ReadLines(FStreams, std::min(count, MaxStreamRecords), MaxStreamListBytes))
        throw EKivoError(TooManyBytesText);
    if (count > MaxStreamRecords) {
        FClient->ReadLnView();
        throw EKivoError(TooManyStreamsText);
    }
}

void TAdminThread::Execute()
{
    try {
        FClient->Host = FHost;
        FClient->Port = AdminPort;
        FClient->Connect();
        ReportStatus("Connected successfully, Authorizing...", TStatusKind::Connected);
        SetConnected(true);
        FClient->WriteLn(FPassword);
        if (!IsAccepted(FClient->ReadLnView())) {
            ReportStatus("Invalid password", TStatusKind::Rejected);
        } else {
            ReportStatus("Authorized successfully", TStatusKind::Authorized);
            ReadStreamList();
            SetTogglePending(false);
            if (FPrepareListCopy)
                FListCopy.emplace(FStreams);
            Synchronize([this] { SyncStreamList(); });
            FListCopy.reset(); // a copy the window did not take is not kept
            bool stopping = Terminated();
            while (!stopping) {
                // Past the first stop test: a stop from now on ends a sleep, not the loop, so
                // a request raised before it is still sent.
                if (!FPolling.exchange(true, std::memory_order_acq_rel))
                    WakeOwner();
                Sleep(PollInterval);
                // Read before the flag: a request raised before the stop is seen below, even
                // one raised just after the last send.
                stopping = Terminated();
                if (GetTogglePending()) {
                    FClient->WriteLn("AVAILABLE\t" + GetToggleStream());
                    FClient->WriteInteger(GetToggleAvailable() ? 1 : 0);
                    ReportStatus(GetToggleStream() + " availability toggled", TStatusKind::Toggled);
                    SetTogglePending(false);
                    // An owner with more changes queued raises the next one now.
                    WakeOwner();
                }
            }
        }
    } catch (const std::exception& error) {
        // Transport errors (EKivoError) and runtime errors alike reach the log by their text.
        try {
            ReportStatus(error.what(), TStatusKind::Failed);
        } catch (...) {
            // A status callback that fails again must not keep "Disconnected" from the log.
        }
    } catch (...) {
        // A stop that cut a wait short, or a failure of no known kind: not reported.
    }
    try {
        ReportStatus("Disconnected", TStatusKind::Disconnected);
    } catch (...) { }
    SetConnected(false);
}
