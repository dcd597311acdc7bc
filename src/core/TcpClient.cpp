// SPDX-License-Identifier: MIT
#include "core/TcpClient.h"

#include "core/KivoError.h"
#include "core/SocketApi.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Runs one TCP connection over a non-blocking socket and cuts the received bytes into lines and
// four-byte integers. The read methods take bytes from one shared buffer, call Fill when it runs
// short and move past what they used with Consume. Writes bypass the buffer and go out through
// SendAll. Connect or Attach must supply a socket first; before that, reads and writes report a
// closed connection. Interrupt, called from another thread, turns a blocked wait into
// TStopRequested.
constexpr std::size_t BufferSize = 128 * 1024;
// Below this much free tail space, unread bytes move to the front before the next receive.
constexpr std::size_t MinReceive = 32 * 1024;

[[noreturn]] void ThrowClosed()
{
    throw EKivoError("Connection Closed Gracefully.");
}

} // namespace

struct TTcpClient::TImpl
{
    SocketApi::TWakeChannel Wake;
    // Set by Interrupt and never cleared, so an interrupted client cannot connect or receive
    // again.
    std::atomic<bool> Interrupted { false };
    SocketApi::TSocket Socket = SocketApi::NoSocket;
    // Unread bytes are Buffer[Start, End); Buffer[Start, Scanned) is known to hold no LF.
    std::vector<char> Buffer = std::vector<char>(BufferSize);
    std::size_t Start = 0;
    std::size_t End = 0;
    std::size_t Scanned = 0;

    void CheckInterrupted() const
    {
        // Checked before every socket call, not only before waits: a peer that sends without
        // pause would otherwise never let a wait happen.
        if (Interrupted.load(std::memory_order_acquire))
            throw TStopRequested {};
    }

    // Leaves the buffer alone, so lines that arrived before a close can still be read. A second
    // call does nothing.
    void Release() noexcept
    {
        if (Socket != SocketApi::NoSocket) {
            SocketApi::Close(Socket);
            Socket = SocketApi::NoSocket;
        }
    }

    // The socket goes before the throw, so Connected is already false when the caller handles the
    // error.
    [[noreturn]] void Fail(int error)
    {
        Release();
        throw EKivoError(SocketApi::SocketErrorText(error));
    }

    void Wait(bool forWrite)
    {
        if (SocketApi::Wait(Socket, forWrite, Wake) == SocketApi::TWait::Woken)
            throw TStopRequested {};
    }

    // Receives more bytes; returns false when the peer has closed the connection.
    bool Fill()
    {
        if (Socket == SocketApi::NoSocket)
            return false;
        // Callers come here with at most MaxLineLength unread bytes, so after the move there is
        // always room to receive. A full buffer would ask for zero bytes, and the resulting 0
        // would look like a close by the peer.
        if (BufferSize - End < MinReceive && Start > 0) {
            std::memmove(Buffer.data(), Buffer.data() + Start, End - Start);
            End -= Start;
            Scanned -= Start;
            Start = 0;
        }
        for (;;) {
            CheckInterrupted();
            int error = 0;
            const long n = SocketApi::Receive(Socket, Buffer.data() + End, BufferSize - End, error);
            if (n > 0) {
                End += static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0) {
                Release();
                return false;
            }
            if (!SocketApi::WouldBlock(error))
                Fail(error);
            // Waiting comes only after a receive found nothing, and the loop then tries again, so
            // a wake-up without data does no harm.
            Wait(false);
        }
    }

    // The count must not exceed End - Start. Only the indices change, so a view of the consumed
    // bytes stays good until Fill next moves or overwrites them.
    void Consume(std::size_t count) noexcept
    {
        Start += count;
        if (Scanned < Start)
            Scanned = Start;
        if (Start == End)
            Start = End = Scanned = 0;
    }

    void SendAll(const char* data, std::size_t size)
    {
        if (Socket == SocketApi::NoSocket)
            ThrowClosed();
        // No stop check before sending: a command queued before a stop still goes out. Only
        // a write that would have to wait for the peer gives way to the stop.
        while (size > 0) {
            int error = 0;
            const long n = SocketApi::Send(Socket, data, size, error);
            // A send may take only part of the data: if 4 of 10 bytes go out, the next pass offers
            // the remaining 6.
            if (n >= 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
            } else if (SocketApi::WouldBlock(error)) {
                Wait(true);
            } else {
                Fail(error);
            }
        }
    }
};

TTcpClient::TTcpClient()
    : FImpl(std::make_unique<TImpl>())
{ }

TTcpClient::~TTcpClient()
{
    Disconnect();
}

void TTcpClient::Connect()
{
    auto& impl = *FImpl;
    impl.CheckInterrupted();
    std::uint32_t address = 0;
    int error = 0;
    if (SocketApi::Resolve(Host, address, error, impl.Wake) == SocketApi::TWait::Woken)
        throw TStopRequested {};
    if (error != 0)
        throw EKivoError(SocketApi::ResolveErrorText(error));

    // The old connection is kept until the new host name has resolved. Its unread bytes are then
    // dropped, or they would be read as the new peer's first reply.
    impl.Release();
    impl.Start = impl.End = impl.Scanned = 0;
    impl.Socket = SocketApi::OpenStream(error);
    if (impl.Socket == SocketApi::NoSocket)
        throw EKivoError(SocketApi::SocketErrorText(error));
    error = SocketApi::StartConnect(impl.Socket, address, Port);
    if (error == SocketApi::InProgress()) {
        try {
            impl.Wait(true);
        } catch (...) {
            // Without this, a stop during the wait would leave a half-made connection that
            // Connected reports as open.
            impl.Release();
            throw;
        }
        error = SocketApi::ConnectResult(impl.Socket);
    }
    if (error != 0)
        impl.Fail(error);
}

bool TTcpClient::Connected() const noexcept
{
    return FImpl->Socket != SocketApi::NoSocket;
}

void TTcpClient::WriteLn(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    FImpl->SendAll(line.data(), line.size());
}

void TTcpClient::WriteInteger(std::int32_t value)
{
    // Most significant byte first: 258 goes out as 0, 0, 1, 2. Shifting the unsigned copy keeps
    // negative values well defined.
    const auto bits = static_cast<std::uint32_t>(value);
    const char bytes[4] = { static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
        static_cast<char>(bits >> 8), static_cast<char>(bits) };
    FImpl->SendAll(bytes, sizeof bytes);
}

std::string_view TTcpClient::ReadLnView()
{
    auto& impl = *FImpl;
    for (;;) {
        const char* base = impl.Buffer.data();
        const auto* lf = static_cast<const char*>(
            std::memchr(base + impl.Scanned, '\n', impl.End - impl.Scanned));
        if (lf) {
            // Counted from Start, with any CR included: for "OK\r\n" the length is 3, Consume
            // takes 4 and the caller gets "OK".
            std::size_t length = static_cast<std::size_t>(lf - base) - impl.Start;
            if (length > MaxLineLength)
                throw EKivoError("Max line length exceeded.");
            const std::string_view line(base + impl.Start, length);
            impl.Consume(length + 1);
            return line.ends_with('\r') ? line.substr(0, length - 1) : line;
        }
        // After the next Fill, the search resumes at the new bytes instead of rescanning a long
        // partial line.
        impl.Scanned = impl.End;
        if (impl.End - impl.Start > MaxLineLength)
            throw EKivoError("Max line length exceeded.");
        const bool partial = impl.End > impl.Start;
        if (!impl.Fill()) {
            if (!partial)
                ThrowClosed();
            // What arrived of the last line before the close is dropped; it reads as empty.
            impl.Consume(impl.End - impl.Start);
            return {};
        }
    }
}

bool TTcpClient::ReadLines(TStrings& list, std::int32_t count, std::size_t maxBytes)
{
    auto& impl = *FImpl;
    const auto fits
        = [&](std::string_view line) { return list.ByteSize() + line.size() <= maxBytes; };
    // A zero or negative count reads nothing and returns true.
    while (count > 0) {
        // Every complete line already in the buffer, without a call per line.
        const char* base = impl.Buffer.data();
        const char* begin = base + impl.Start;
        const char* scan = base + impl.Scanned;
        const char* const end = base + impl.End;
        while (count > 0) {
            const auto* lf = static_cast<const char*>(std::memchr(scan, '\n', end - scan));
            if (!lf)
                break;
            const auto length = static_cast<std::size_t>(lf - begin);
            if (length > MaxLineLength)
                break; // ReadLnView below reports it
            // The length test stops an empty line from looking at the byte before it, which
            // belongs to earlier data or lies outside the buffer.
            const std::string_view line(begin, length - (length > 0 && lf[-1] == '\r'));
            begin = scan = lf + 1;
            if (!fits(line)) {
                impl.Consume(static_cast<std::size_t>(begin - (base + impl.Start)));
                return false;
            }
            list.Add(line);
            --count;
        }
        // Lines taken in the pass are consumed together here, so ReadLnView starts at the first
        // one not yet taken.
        impl.Consume(static_cast<std::size_t>(begin - (base + impl.Start)));
        if (count == 0)
            return true;
        // The rest of the rules (waiting, limits, a close) as for a single line.
        const std::string_view line = ReadLnView();
        if (!fits(line))
            return false;
        list.Add(line);
        --count;
    }
    return true;
}

std::int32_t TTcpClient::ReadInteger()
{
    auto& impl = *FImpl;
    while (impl.End - impl.Start < 4) {
        if (!impl.Fill()) {
            // A close after one to three bytes discards them, so no later read mistakes them for
            // data.
            impl.Consume(impl.End - impl.Start);
            ThrowClosed();
        }
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(impl.Buffer.data() + impl.Start);
    const std::uint32_t bits = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16)
        | (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    impl.Consume(4);
    return static_cast<std::int32_t>(bits);
}

void TTcpClient::Write(std::string_view bytes)
{
    FImpl->SendAll(bytes.data(), bytes.size());
}

// Takes ownership: the socket is closed by Release like one that Connect opened.
void TTcpClient::Attach(SocketApi::TSocket socket)
{
    FImpl->Release();
    FImpl->Start = FImpl->End = FImpl->Scanned = 0;
    SocketApi::MakeNonBlocking(socket);
    FImpl->Socket = socket;
}

void TTcpClient::Disconnect() noexcept
{
    if (FImpl->Socket != SocketApi::NoSocket) {
        SocketApi::ShutdownSend(FImpl->Socket);
        FImpl->Release();
    }
}

void TTcpClient::Interrupt() noexcept
{
    // The flag stops a thread that is busy receiving at its next check; the signal reaches one
    // already blocked in a wait.
    FImpl->Interrupted.store(true, std::memory_order_release);
    FImpl->Wake.Signal();
}
