#include "core/UnitAdminThread.h"

#include "core/KivoError.h"

#include <chrono>
#include <exception>
#include <thread>

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(1000);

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

void TAdminThread::ReportStatus(const std::string& text)
{
    FStatusText = text;
    Synchronize([this] { SyncStatus(); });
}

void TAdminThread::SyncStatus()
{
    if (FOnStatus)
        FOnStatus(FStatusText);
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
    // Never sized from the count: a server may announce far more than it sends.
    FClient->ReadLines(FStreams, count);
}

void TAdminThread::Execute()
{
    try {
        FClient->Host = FHost;
        FClient->Port = AdminPort;
        FClient->Connect();
        ReportStatus("Connected successfully, Authorizing...");
        SetConnected(true);
        FClient->WriteLn(FPassword);
        if (!IsAccepted(FClient->ReadLnView())) {
            ReportStatus("Invalid password");
        } else {
            ReportStatus("Authorized successfully");
            ReadStreamList();
            SetTogglePending(false);
            if (FPrepareListCopy)
                FListCopy.emplace(FStreams);
            Synchronize([this] { SyncStreamList(); });
            FListCopy.reset(); // a copy the window did not take is not kept
            while (!Terminated()) {
                Sleep(PollInterval);
                if (GetTogglePending()) {
                    FClient->WriteLn("AVAILABLE\t" + GetToggleStream());
                    FClient->WriteInteger(GetToggleAvailable() ? 1 : 0);
                    ReportStatus(GetToggleStream() + " availability toggled");
                    SetTogglePending(false);
                }
            }
        }
    } catch (const std::exception& error) {
        // Transport errors (EKivoError) and runtime errors alike reach the log by their text.
        try {
            ReportStatus(error.what());
        } catch (...) {
            // A status callback that fails again must not keep "Disconnected" from the log.
        }
    } catch (...) {
        // A stop that cut a wait short, or a failure of no known kind: not reported.
    }
    try {
        ReportStatus("Disconnected");
    } catch (...) { }
    SetConnected(false);
}
