// SPDX-License-Identifier: MIT
#pragma once

#include "core/UnitAdminThread.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What became of one availability request.
enum class TChangeOutcome {
    Sent, // written to the server
    NotSent, // given up; Reason says why
    Confirmed, // a later list showed the value asked for
    Contradicted, // a later list showed the other value
};

// One line of the change record.
struct TChangeEntry
{
    std::string Time; // UTC, to the millisecond: 2026-12-14T22:35:01.123Z
    std::string User; // the operating system's user
    std::string Program; // KivoAdmin or kivoadmin-cli
    std::string Version;
    std::string Host;
    std::string Stream; // the name's bytes, exactly as the server sent them
    bool Available = false; // the value asked for
    TChangeOutcome Outcome = TChangeOutcome::Sent;
    std::string Reason; // NotSent: the status text that said why
};

std::string_view OutcomeName(TChangeOutcome outcome) noexcept;

// The operator's local record of every availability request either program made: one JSON
// object per line, appended whole and flushed to disk before the program goes on, in a folder
// of the user's own (0700, the files 0600; a link, another kind of file or another user's file
// in their place is refused). Rolls over at a size, a few older files kept. Holds no password
// in any form: nothing of the login reaches it.
class TChangeRecord final
{
public:
    static constexpr std::uintmax_t RollBytes = 1 << 20;
    static constexpr int KeptFiles = 3;
    static constexpr char FileName[] = "changes.jsonl";
    // How long a write or a read waits for another program's: one of ours holds the record for
    // one line and its flush, so a longer hold is a program stuck or hostile, and the caller (the
    // window, a command line with its own --timeout) must not wait on it.
    static constexpr std::chrono::milliseconds LockWait { 2000 };

    TChangeRecord(std::filesystem::path folder, std::string program, std::string version);

    // $XDG_STATE_HOME/Kivo (default ~/.local/state/Kivo); on Windows the user's local
    // application data folder's Kivo. Empty when the system does not say where the user's home
    // is: every Append then fails with a message saying so.
    static std::filesystem::path DefaultFolder();

    const std::filesystem::path& Folder() const noexcept { return FFolder; }
    std::filesystem::path File() const { return FFolder / FileName; }

    // Appends one entry with the time, user, program and version filled in. Throws EKivoError
    // with the reason when it cannot be written whole.
    void Append(const std::string& host, std::string_view stream, bool available,
        TChangeOutcome outcome, std::string_view reason = {});

    // Every entry of the current and the kept files, oldest first, as they stood at one moment;
    // lines that do not read as an entry are skipped. None when there is no record yet; throws
    // EKivoError with the reason when it cannot be read.
    std::vector<TChangeEntry> ReadAll() const;

    static std::string ToLine(const TChangeEntry& entry);
    static std::optional<TChangeEntry> FromLine(std::string_view line);

private:
    std::filesystem::path FFolder;
    std::string FProgram;
    std::string FVersion;
    std::optional<std::string> FUser;
};

// Turns a conversation's requests and statuses into entries: what was raised, then "sent" on
// its "toggled", or "not sent" with the failure's text when the conversation ended first. A
// record that cannot be written never stops a change: Append's failure goes to onError.
class TChangeRecorder final
{
public:
    using TOnError = std::function<void(const std::string& message)>;
    // Writes one entry, as TChangeRecord::Append takes it, its own way (off the calling
    // thread, say), reporting its own failures.
    using TAppend = std::function<void(const std::string& host, std::string_view stream,
        bool available, TChangeOutcome outcome, std::string_view reason)>;

    // Appends to record as the entries come; none when record is null.
    TChangeRecorder(TChangeRecord* record, std::string host, TOnError onError);
    TChangeRecorder(TAppend append, std::string host)
        : FAppend(std::move(append))
        , FHost(std::move(host))
    { }

    // A request has been handed to the admin thread.
    void Raised(std::string_view stream, bool available);
    // Every status of the conversation, in order.
    void Status(const std::string& text, TStatusKind kind);
    // A request that was never handed over (a queue stopped or cancelled).
    void NotSent(std::string_view stream, bool available, std::string_view reason);
    // What a later list showed for a request.
    void Checked(std::string_view stream, bool available, bool confirmed);

    // The text a "not sent" carries when the operator cancelled.
    static constexpr char CancelledReason[] = "Cancelled by the operator";

private:
    void Append(std::string_view stream, bool available, TChangeOutcome outcome,
        std::string_view reason = {});

    TAppend FAppend;
    std::string FHost;
    std::optional<std::pair<std::string, bool>> FRaised;
    std::string FLastFailure;
};
