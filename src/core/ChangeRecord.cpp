// SPDX-License-Identifier: MIT
#include "core/ChangeRecord.h"

#include "core/Base64.h"
#include "core/ChangeRecordFiles.h"
#include "core/ClockText.h"
#include "core/KivoError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The outcomes FromLine can recognise, matched through OutcomeName. A new enumerator must be added
// here as well, or ToLine would write lines that FromLine refuses and ReadAll skips.
constexpr TChangeOutcome Outcomes[] = { TChangeOutcome::Sent, TChangeOutcome::NotSent,
    TChangeOutcome::Confirmed, TChangeOutcome::Contradicted };

std::string UtcNow()
{
    // The clock is read once for both parts. Two readings could straddle a second and pair the old
    // second with the new fraction.
    const auto now = std::chrono::system_clock::now();
    // The remainder is the part below one second: a count ending in 5007 ms leaves 7, printed as
    // ".007Z". The zero padding keeps the width that IsRecordTime expects.
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
        % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(ms));
    return ClockText(now, "%Y-%m-%dT%H:%M:%S", true) + fraction;
}

// Text where the line keeps text; bytes that are not UTF-8 show with U+FFFD there, and go
// exactly as they are beside it, in base64.
void PutText(json& object, const char* key, std::string_view bytes)
{
    json& text = object[key] = std::string(bytes);
    // This dump is run just for its check: nlohmann's default handler throws type_error on bytes
    // that are not UTF-8, and the same throw in ToLine would lose the whole line.
    try {
        (void)text.dump();
    } catch (const json::type_error&) {
        // Dumping with replacement and parsing the result back leaves valid UTF-8 in the member,
        // so the dump of the whole object goes through later.
        text = json::parse(text.dump(-1, ' ', false, json::error_handler_t::replace));
        object[std::string(key) + "_base64"] = EncodeBase64(bytes);
    }
}

std::optional<std::string> GetText(const json& object, const char* key)
{
    const std::string raw = std::string(key) + "_base64";
    // The base64 form comes first because it holds the exact bytes. If it is a string that does
    // not decode, the result is empty, with no falling back to the readable text, which may differ
    // from what was recorded.
    if (const auto found = object.find(raw); found != object.end() && found->is_string())
        return DecodeBase64(found->get<std::string>());
    if (const auto found = object.find(key); found != object.end() && found->is_string())
        return found->get<std::string>();
    return std::nullopt;
}

// A member the record writes as plain text only: absent (empty), or a string with no base64
// form beside it. Any other form makes the line one that would not write back as it reads.
bool GetPlainText(const json& object, const char* key, std::string& text)
{
    if (object.contains(std::string(key) + "_base64"))
        return false;
    const auto found = object.find(key);
    // An absent member leaves text as the caller had it.
    if (found == object.end())
        return true;
    if (!found->is_string())
        return false;
    text = found->get<std::string>();
    return true;
}

// The shape UtcNow writes.
bool IsRecordTime(std::string_view text)
{
    // A 'd' stands for one digit and any other character for itself. Ranges are not looked at, so
    // a month of 13 passes.
    constexpr std::string_view Shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != Shape.size())
        return false;
    for (std::size_t i = 0; i < Shape.size(); ++i)
        if (Shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != Shape[i])
            return false;
    return true;
}

} // namespace

std::string ChangeRecordFiles::ErrnoText(int code)
{
    return std::generic_category().message(code);
}

fs::path ChangeRecordFiles::RolledFile(const fs::path& folder, int number)
{
    return folder / ("changes." + std::to_string(number) + ".jsonl");
}

void ChangeRecordFiles::ThrowRecordError(
    const fs::path& file, TAccess access, const std::string& reason)
{
    throw EKivoError("The change record " + file.string()
        + (access == TAccess::Write ? " cannot be written: " : " cannot be read: ") + reason);
}

std::string_view OutcomeName(TChangeOutcome outcome) noexcept
{
    switch (outcome) {
    case TChangeOutcome::Sent:
        return "sent";
    case TChangeOutcome::NotSent:
        return "not sent";
    case TChangeOutcome::Confirmed:
        return "confirmed";
    case TChangeOutcome::Contradicted:
        return "contradicted";
    }
    // Reached by a value outside the enumerators. With no default label above, compilers that
    // check switches can warn when a new enumerator has no name.
    return {};
}

TChangeRecord::TChangeRecord(fs::path folder, std::string program, std::string version)
    : FFolder(std::move(folder))
    , FProgram(std::move(program))
    , FVersion(std::move(version))
{ }

fs::path TChangeRecord::DefaultFolder()
{
    return ChangeRecordFiles::DefaultFolder();
}

std::string TChangeRecord::ToLine(const TChangeEntry& entry)
{
    json object = json::object();
    object["time"] = entry.Time;
    PutText(object, "user", entry.User);
    // Program and version go in without PutText, as does the time, so they must be UTF-8 or the
    // dump below throws. FromLine reads these three with GetPlainText to match.
    object["program"] = entry.Program;
    object["version"] = entry.Version;
    PutText(object, "host", entry.Host);
    PutText(object, "stream", entry.Stream);
    object["available"] = entry.Available;
    object["outcome"] = std::string(OutcomeName(entry.Outcome));
    if (!entry.Reason.empty())
        PutText(object, "reason", entry.Reason);
    // A dump without indentation stays on one line and escapes newlines inside strings, so the
    // "\n" added here is the entry's one line break, which ReadAll splits on.
    return object.dump() + "\n";
}

std::optional<TChangeEntry> TChangeRecord::FromLine(std::string_view line)
{
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object and so fails the next check.
    const json object = json::parse(line, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    TChangeEntry entry;
    const auto host = GetText(object, "host");
    const auto stream = GetText(object, "stream");
    const auto outcome = GetText(object, "outcome");
    const auto available = object.find("available");
    // A missing time is refused here, since an empty text does not have the record's shape, while
    // a missing program or version passes and stays empty.
    if (!GetPlainText(object, "time", entry.Time) || !IsRecordTime(entry.Time)
        || !GetPlainText(object, "program", entry.Program)
        || !GetPlainText(object, "version", entry.Version) || !host || !stream || !outcome
        || available == object.end() || !available->is_boolean())
        return std::nullopt;
    entry.Host = *host;
    entry.Stream = *stream;
    entry.Available = available->get<bool>();
    bool known = false;
    for (const TChangeOutcome candidate : Outcomes)
        if (OutcomeName(candidate) == *outcome) {
            entry.Outcome = candidate;
            known = true;
        }
    if (!known)
        return std::nullopt;
    // User and reason are optional: absent or undecodable, they read as empty and the entry is
    // kept. ToLine leaves out an empty reason.
    entry.User = GetText(object, "user").value_or("");
    entry.Reason = GetText(object, "reason").value_or("");
    return entry;
}

void TChangeRecord::Append(const std::string& host, std::string_view stream, bool available,
    TChangeOutcome outcome, std::string_view reason)
{
    // Looked up at the first entry, not at the window's start: the user database may be a
    // directory service on the network.
    if (!FUser)
        FUser = ChangeRecordFiles::CurrentUser();
    const std::string line = ToLine({ UtcNow(), *FUser, FProgram, FVersion, host,
        std::string(stream), available, outcome, std::string(reason) });
    if (FFolder.empty())
        throw EKivoError("The change record has no folder: the user's home is unknown.");
    ChangeRecordFiles::Append(FFolder, line);
}

std::vector<TChangeEntry> TChangeRecord::ReadAll() const
{
    // Reading with no folder counts as having no record yet, whereas Append throws in the same
    // case.
    if (FFolder.empty())
        return {};
    // The bytes of every file, oldest first, under the writers' lock (a roll between two files
    // would show some lines twice or not at all), which is let go before the slower parse.
    const std::vector<std::string> contents = ChangeRecordFiles::ReadFiles(FFolder);
    std::vector<TChangeEntry> entries;
    for (const std::string& bytes : contents) {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            // A last line without a newline makes find return npos, which min turns into the
            // remaining length. For "ab\ncd", end is 2 and three characters go; then "cd" gives
            // end 2, and the second min removes two, not three, as remove_prefix must not pass the
            // end.
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            if (auto entry = FromLine(rest.substr(0, end)))
                entries.push_back(std::move(*entry));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return entries;
}

TChangeRecorder::TChangeRecorder(TChangeRecord* record, std::string host, TOnError onError)
    : FHost(std::move(host))
{
    // A null record leaves FAppend empty, and the private Append then does nothing.
    if (!record)
        return;
    // The function keeps the bare pointer, so the record must outlive this recorder.
    FAppend
        = [record, onError = std::move(onError)](const std::string& host, std::string_view stream,
              bool available, TChangeOutcome outcome, std::string_view reason) {
              try {
                  record->Append(host, stream, available, outcome, reason);
              } catch (const std::exception& error) {
                  if (onError)
                      onError(error.what());
              }
          };
}

void TChangeRecorder::Append(
    std::string_view stream, bool available, TChangeOutcome outcome, std::string_view reason)
{
    if (FAppend)
        FAppend(FHost, stream, available, outcome, reason);
}

void TChangeRecorder::Raised(std::string_view stream, bool available)
{
    // One request is held at a time: a second one raised before the first is settled by a status
    // would replace it, and the first would get no entry.
    FRaised.emplace(std::string(stream), available);
}

void TChangeRecorder::Status(const std::string& text, TStatusKind kind)
{
    switch (kind) {
    case TStatusKind::Toggled:
        if (FRaised) {
            Append(FRaised->first, FRaised->second, TChangeOutcome::Sent);
            // Cleared once recorded, so that a later Disconnected does not also write the same
            // request as not sent.
            FRaised.reset();
        }
        break;
    case TStatusKind::Failed:
        // A failure is just remembered here. The request stays held until Toggled or Disconnected
        // settles it.
        FLastFailure = text;
        break;
    case TStatusKind::Disconnected:
        // The conversation's end says why what was still to go never went.
        if (FLastFailure.empty())
            FLastFailure = text;
        if (FRaised) {
            Append(FRaised->first, FRaised->second, TChangeOutcome::NotSent, FLastFailure);
            FRaised.reset();
        }
        break;
    default:
        break;
    }
}

void TChangeRecorder::NotSent(std::string_view stream, bool available, std::string_view reason)
{
    // Without a reason of its own, the entry takes the last failure: after Failed with "timeout",
    // a call with an empty reason records "timeout".
    Append(stream, available, TChangeOutcome::NotSent,
        reason.empty() ? std::string_view(FLastFailure) : reason);
}

void TChangeRecorder::Checked(std::string_view stream, bool available, bool confirmed)
{
    // The entry keeps the value asked for, even when contradicted: true was asked and the list
    // showed false, so available is written as true.
    Append(stream, available, confirmed ? TChangeOutcome::Confirmed : TChangeOutcome::Contradicted);
}
