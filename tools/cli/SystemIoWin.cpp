// SPDX-License-Identifier: MIT
#include "CallWithin.h"
#include "SystemIo.h"
#include "core/SystemError.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

EInputError LastError()
{
    return EInputError(SystemErrorDescription(static_cast<int>(GetLastError())));
}

HANDLE Native(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode);
}

// One ReadFile: up to size bytes, none at the end (a pipe's writer gone counts as the end).
std::string ReadOnce(HANDLE handle, std::size_t size)
{
    std::string bytes(std::min<std::size_t>(size, MAXDWORD), '\0');
    DWORD got = 0;
    if (!ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
        if (GetLastError() != ERROR_BROKEN_PIPE)
            throw LastError();
        got = 0;
    }
    bytes.resize(got);
    return bytes;
}

// The console's output code page before the program set it to UTF-8, put back at its end.
struct TConsoleCodePage
{
    UINT Before = GetConsoleOutputCP();
    ~TConsoleCodePage()
    {
        if (Before != 0)
            SetConsoleOutputCP(Before);
    }
};

} // namespace

TInput::TInput()
    : FHandle(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)))
    , FOwned(false)
{ }

TInput::TInput(const std::string& path)
    // Not inherited by child processes; others may go on writing or replacing the file.
    : FHandle(reinterpret_cast<std::intptr_t>(CreateFileA(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr)))
    , FOwned(true)
{
    if (Native(FHandle) == INVALID_HANDLE_VALUE)
        throw LastError();
}

TInput::~TInput()
{
    if (FOwned && !FAbandoned)
        CloseHandle(Native(FHandle));
}

std::optional<std::size_t> TInput::Read(
    char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    if (std::chrono::steady_clock::now() >= deadline)
        return std::nullopt;
    const HANDLE handle = Native(FHandle);
    std::optional<std::string> bytes;
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        bytes = ReadOnce(handle, size);
    } else {
        // Pipes, consoles and whatever else standard input may be have no read that ends at a
        // deadline (and under Wine a Unix pipe answers no PeekNamedPipe), so the read waits on
        // a thread of its own.
        bytes
            = CallWithin<std::string>([handle, size] { return ReadOnce(handle, size); }, deadline);
        if (!bytes) {
            FAbandoned = true;
            return std::nullopt;
        }
    }
    std::copy(bytes->begin(), bytes->end(), buffer);
    return bytes->size();
}

bool StandardOutputIsTerminal()
{
    // Not _isatty, which counts the NUL device too.
    return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

void PrepareStandardStreams()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) || IsConsole(GetStdHandle(STD_ERROR_HANDLE))) {
        static const TConsoleCodePage restored;
        SetConsoleOutputCP(CP_UTF8);
    }
}

// Windows has no call for a character's width in a console; each counts as one column.
int TerminalColumns(char32_t)
{
    return 1;
}
