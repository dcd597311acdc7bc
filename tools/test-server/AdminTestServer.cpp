// SPDX-License-Identifier: MIT
#include "test-server/AdminTestServer.h"

#include "core/KivoError.h"
#include "core/SocketApi.h"
#include "core/TcpClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <thread>

namespace {

std::string Printable(std::string_view bytes)
{
    // Names are raw bytes from a client: never let them drive the operator's terminal.
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text;
}

void PutInteger(std::string& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    out += static_cast<char>(bits >> 24);
    out += static_cast<char>(bits >> 16);
    out += static_cast<char>(bits >> 8);
    out += static_cast<char>(bits);
}

} // namespace

struct TAdminTestServer::TImpl
{
    struct TSession
    {
        TTcpClient Connection;
        std::thread Thread;
        std::string Peer;
        std::atomic<bool> Done { false };
    };

    TOptions Options;
    SocketApi::TSocket Listener = SocketApi::NoSocket;
    std::unique_ptr<SocketApi::TWakeChannel> StopSignal;
    std::thread AcceptThread;

    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    std::list<TSession> Sessions;
    std::vector<TCommand> Received;
    std::function<void(const std::string&)> Sink;
    bool Stopping = false;
    bool SessionEnded = false;

    // The records have a lock of their own, so that building a large list reply never holds
    // up the log or the accept loop.
    mutable std::mutex RecordsMutex;
    // The LISTGAMES answer, built once per change of the records and then shared: sessions
    // send it without copying it, and a change makes a new one instead of touching it.
    std::shared_ptr<const std::string> ListReply;

    void Record(TCommand command, const std::string& peer)
    {
        std::function<void(const std::string&)> sink;
        {
            std::lock_guard lock(Mutex);
            sink = Sink;
        }
        // Logged before it counts as received: whoever waits for a command finds its line.
        if (sink)
            sink(peer + " " + Describe(command));
        {
            std::lock_guard lock(Mutex);
            Received.push_back(std::move(command));
        }
        Changed.notify_all();
    }

    std::shared_ptr<const std::string> SnapshotListReply()
    {
        std::lock_guard lock(RecordsMutex);
        if (!ListReply) {
            std::size_t size = 4;
            for (const auto& record : Options.Records)
                size += record.size() + 1;
            auto reply = std::make_shared<std::string>();
            reply->reserve(size);
            PutInteger(*reply, static_cast<std::int32_t>(Options.Records.size()));
            for (const auto& record : Options.Records)
                reply->append(record).append(1, '\n');
            ListReply = std::move(reply);
        }
        return ListReply;
    }

    void SetAvailable(std::string_view name, bool available)
    {
        std::lock_guard lock(RecordsMutex);
        for (auto& record : Options.Records) {
            const auto tab1 = record.find('\t');
            if (std::string_view(record).substr(0, tab1) != name)
                continue;
            const auto tab2 = tab1 == std::string::npos ? tab1 : record.find('\t', tab1 + 1);
            std::string head = record.substr(0, tab2);
            if (tab1 == std::string::npos)
                head += '\t';
            const auto tab3 = tab2 == std::string::npos ? tab2 : record.find('\t', tab2 + 1);
            const std::string tail = tab3 == std::string::npos ? "" : record.substr(tab3);
            record = head + "\t" + (available ? "1" : "0") + tail;
            ListReply.reset();
        }
    }

    void Serve(TSession& session)
    {
        auto& connection = session.Connection;
        try {
            const bool accepted = connection.ReadLn() == Options.Password;
            Record({ TCommand::TKind::Password, accepted, {}, 0 }, session.Peer);
            connection.WriteLn(accepted ? "OK" : "ERROR\tInvalid password");
            for (;;) {
                const std::string line = connection.ReadLn();
                if (!accepted) {
                    Record({ TCommand::TKind::Unknown, false, line, 0 }, session.Peer);
                } else if (line == "LISTGAMES") {
                    Record({ TCommand::TKind::ListGames, false, {}, 0 }, session.Peer);
                    const auto reply = SnapshotListReply();
                    connection.Write(*reply);
                } else if (line.starts_with("AVAILABLE\t")) {
                    std::string name = line.substr(10);
                    const std::int32_t value = connection.ReadInteger();
                    if (!Options.IgnoreAvailable)
                        SetAvailable(name, value == 1);
                    Record({ TCommand::TKind::Available, false, std::move(name), value },
                        session.Peer);
                } else {
                    Record({ TCommand::TKind::Unknown, false, line, 0 }, session.Peer);
                }
            }
        } catch (...) {
            // The client went away, broke the protocol or the server stops: the conversation
            // is over, and the client must see that rather than wait on an open connection.
        }
        connection.Disconnect();
        {
            std::lock_guard lock(Mutex);
            session.Done.store(true);
            SessionEnded = true;
        }
        Changed.notify_all();
    }

    // Joins the threads of conversations that have ended; called with Mutex held.
    void ReapSessions()
    {
        for (auto it = Sessions.begin(); it != Sessions.end();) {
            if (it->Done.load()) {
                it->Thread.join();
                it = Sessions.erase(it);
            } else {
                ++it;
            }
        }
    }

    // After a failed accept, typically for want of descriptors: frees what ended conversations
    // hold, then waits until another one ends, the server stops or a short pause is over. The
    // waiting client stays in the listen queue meanwhile, so retrying at once would only spin.
    void PauseAccepting()
    {
        std::unique_lock lock(Mutex);
        ReapSessions();
        SessionEnded = false;
        Changed.wait_for(
            lock, std::chrono::milliseconds(100), [this] { return Stopping || SessionEnded; });
    }

    void AcceptLoop()
    {
        // The next conversation is made before its client is accepted: its connection needs
        // descriptors of its own, and a client accepted without them would have to be dropped.
        std::list<TSession> next;
        for (;;) {
            try {
                if (SocketApi::Wait(Listener, false, *StopSignal) == SocketApi::TWait::Woken)
                    return;
            } catch (const EKivoError&) {
                PauseAccepting();
                continue;
            }
            if (next.empty()) {
                try {
                    next.emplace_back();
                } catch (const std::exception&) {
                    PauseAccepting();
                    continue;
                }
            }
            std::string peer;
            int error = 0;
            const auto socket = SocketApi::Accept(Listener, peer, error);
            if (socket == SocketApi::NoSocket) {
                // Anything but a failure for the one client would repeat at once.
                if (!SocketApi::AcceptFailedForClientOnly(error))
                    PauseAccepting();
                continue;
            }
            auto& session = next.front();
            session.Peer = std::move(peer);
            session.Connection.Attach(socket);
            try {
                session.Thread = std::thread([this, &session] { Serve(session); });
            } catch (const std::exception&) {
                next.clear(); // closes the client's connection
                PauseAccepting();
                continue;
            }
            std::lock_guard lock(Mutex);
            ReapSessions();
            Sessions.splice(Sessions.end(), next);
        }
    }
};

TAdminTestServer::TAdminTestServer(TOptions options)
    : FImpl(std::make_unique<TImpl>())
{
    FImpl->Options = std::move(options);
}

TAdminTestServer::~TAdminTestServer()
{
    Stop();
}

void TAdminTestServer::Start()
{
    auto& impl = *FImpl;
    if (impl.Listener != SocketApi::NoSocket)
        return;
    std::uint32_t address = 0;
    if (!SocketApi::ParseIPv4(impl.Options.Address, address))
        throw EKivoError("Not an IPv4 address: " + impl.Options.Address);
    int error = 0;
    const auto listener = SocketApi::Listen(address, impl.Options.Port, error);
    if (listener == SocketApi::NoSocket)
        throw EKivoError(SocketApi::SocketErrorText(error));
    impl.Listener = listener;
    {
        std::lock_guard lock(impl.Mutex);
        impl.Stopping = false;
    }
    impl.StopSignal = std::make_unique<SocketApi::TWakeChannel>();
    impl.AcceptThread = std::thread([&impl] { impl.AcceptLoop(); });
}

void TAdminTestServer::SetAddress(std::string address)
{
    FImpl->Options.Address = std::move(address);
}

void TAdminTestServer::Stop()
{
    auto& impl = *FImpl;
    if (impl.Listener == SocketApi::NoSocket)
        return;
    {
        std::lock_guard lock(impl.Mutex);
        impl.Stopping = true;
    }
    impl.Changed.notify_all();
    impl.StopSignal->Signal();
    impl.AcceptThread.join();
    SocketApi::Close(impl.Listener);
    impl.Listener = SocketApi::NoSocket;
    std::list<TImpl::TSession> sessions;
    {
        std::lock_guard lock(impl.Mutex);
        sessions.splice(sessions.end(), impl.Sessions);
    }
    for (auto& session : sessions)
        session.Connection.Interrupt();
    for (auto& session : sessions)
        session.Thread.join();
}

std::vector<TAdminTestServer::TCommand> TAdminTestServer::Commands() const
{
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Received;
}

std::size_t TAdminTestServer::ListReplyBytes() const
{
    return FImpl->SnapshotListReply()->size();
}

std::vector<std::string> TAdminTestServer::Records() const
{
    std::lock_guard lock(FImpl->RecordsMutex);
    return FImpl->Options.Records;
}

bool TAdminTestServer::WaitForCommands(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(FImpl->Mutex);
    return FImpl->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
        [&] { return FImpl->Received.size() >= count; });
}

void TAdminTestServer::SetLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Sink = std::move(sink);
}

std::string TAdminTestServer::Describe(const TCommand& command)
{
    switch (command.Kind) {
    case TCommand::TKind::Password:
        return command.Accepted ? "password (accepted)" : "password (rejected)";
    case TCommand::TKind::ListGames:
        return "LISTGAMES";
    case TCommand::TKind::Available:
        return "AVAILABLE\\t" + Printable(command.Argument) + " " + std::to_string(command.Value);
    case TCommand::TKind::Unknown:
        break;
    }
    return "unknown command: " + Printable(command.Argument);
}

std::vector<std::string> TAdminTestServer::GenerateRecords(long count)
{
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    char buffer[64];
    for (long i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "stream-%07ld\t%ld\t%d", i, (i * 7919) % 5000,
            static_cast<int>(i % 3 != 0));
        records.emplace_back(buffer);
    }
    return records;
}
