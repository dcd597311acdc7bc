// SPDX-License-Identifier: MIT
#include "SystemIo.h"
#include "core/SystemError.h"

#include <cerrno>
#include <cwchar>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Waits for input with poll before each read, so a slow writer cannot hold the caller past its
// deadline; failed system calls become EInputError built from errno.
EInputError LastError()
{
    return EInputError(SystemErrorDescription(errno));
}

} // namespace

TInput::TInput()
    : FHandle(STDIN_FILENO)
    , FOwned(false)
{ }

TInput::TInput(const std::string& path)
    // Non-blocking, so that opening a named pipe without a writer cannot hang.
    : FHandle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    , FOwned(true)
{
    if (FHandle < 0)
        throw LastError();
}

TInput::~TInput()
{
    // Standard input is borrowed and stays open.
    if (FOwned)
        ::close(static_cast<int>(FHandle));
}

std::optional<std::size_t> TInput::Read(
    char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    const int fd = static_cast<int>(FHandle);
    for (;;) {
        // Rounded up: 0.4 ms left becomes a 1 ms wait, where truncation would give 0 and end
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd readable { fd, POLLIN, 0 };
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            throw LastError();
        // A timeout or a signal goes back to the clock, so interruptions never extend the
        // deadline.
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        // EAGAIN means the non-blocking descriptor had nothing after all, so wait again.
        if (errno != EINTR && errno != EAGAIN)
            throw LastError();
    }
}

bool StandardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO);
}

void PrepareStandardStreams() { }

int TerminalColumns(char32_t character)
{
    // Depends on LC_CTYPE, which main sets beforehand; -1 for a nonprintable character.
    return ::wcwidth(static_cast<wchar_t>(character));
}
