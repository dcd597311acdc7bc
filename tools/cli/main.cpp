// SPDX-License-Identifier: MIT
// kivoadmin-cli: lists a Kivo server's streams and switches their availability from scripts,
// over the same admin connection and with the same bytes on the wire as the KivoAdmin window.
#include "AdminSession.h"
#include "RememberedLogin.h"
#include "StreamOutput.h"
#include "SystemIo.h"
#include "core/Base64.h"
#include "core/ChangeRecord.h"
#include "core/KivoError.h"
#include "core/MemoryTuning.h"
#include "core/SocketApi.h"
#include "core/StreamRecord.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The exit codes are part of the program's interface: the help text and the man page list them.
enum TExitCode : int {
    ExitSuccess = 0,
    ExitFailure = 1, // a local failure: password file, settings, keyring, output
    ExitUsage = 2,
    ExitConnection = 3, // the server could not be reached, or the connection failed
    ExitRejected = 4, // the server rejected the password
    ExitNoSuchStream = 5,
    ExitTimeout = 6,
    ExitNotConfirmed = 7, // --verify: the server's list does not show the new value
};

const char* const Program = "kivoadmin-cli";
const char* const PasswordVariable = "KIVO_ADMIN_PASSWORD";
constexpr double DefaultTimeoutSeconds = 10;
constexpr double MaxTimeoutSeconds = 86400;
// A longer line is certainly neither a password nor a stream name.
constexpr std::size_t MaxLine = 1 << 20;
// --verify lists again this often, a moment apart: the server may apply a change a little
// after it has arrived.
constexpr int VerifyAttempts = 3;
constexpr auto VerifyPause = std::chrono::milliseconds(300);

// Where the window keeps its password, as the help names it.
#if defined(_WIN32)
#define RememberedPasswordPlace "in the registry, protected for the user"
#else
#define RememberedPasswordPlace "in the Secret Service"
#endif

const char* const Usage = R"(usage: kivoadmin-cli [OPTIONS] list [--format table|tsv|json]
       kivoadmin-cli [OPTIONS] set [--name-base64] [--verify] NAME... on|off
       kivoadmin-cli [OPTIONS] set [--name-base64] [--verify] --names-from FILE on|off
       kivoadmin-cli --host HOST PASSWORD-SOURCE remember
       kivoadmin-cli history [--since TIME] [--host HOST]... [--format tsv|json]

Lists the streams of a Kivo streaming server, or makes one available (on) or not (off),
through the server's admin port 28400, exactly as the KivoAdmin window does.

Commands:
  list                 print every stream: name, viewers, available
  set NAME... on|off   switch the availability of one stream or several, in the order given,
                       one change per second as quick clicks in the window would; every NAME
                       must be in the server's list, else nothing is sent
  remember             keep HOST and the password as the KivoAdmin window's Connect does,
                       for its next start (and this program's); contacts no server
  history              print the local record of every availability change this user's
                       KivoAdmin and kivoadmin-cli asked for, oldest first: time (UTC),
                       user, program, version, host, stream, value, outcome (sent, not sent,
                       confirmed, contradicted) and why one was not sent; contacts no server

Options:
  --host HOST          the server (default: the host the KivoAdmin window remembers); give
                       it more than once for several servers, up to 16 at once
  --hosts-file FILE    more servers, one host per line (empty lines skipped; - for standard
                       input)
  --password-file FILE read the admin password from the first line of FILE
  --password-stdin     read the admin password from the first line of standard input
  --timeout SECONDS    give up after SECONDS in all (default 10, and for set one more
                       per stream)
  --format FORMAT      list: table (default on a terminal), tsv (default otherwise), json
  --name-base64        set: NAME is the base64 of the name's bytes (as json's name_base64)
  --names-from FILE    set: the names, one per line (empty lines skipped); - for standard
                       input; with --name-base64 each line is base64
  --verify             set: connect again and list to confirm the new values
  --since TIME         history: from TIME on (UTC, 2026-12-14 or 2026-12-14T09:30[:00])
  -q, --quiet          print only errors to standard error (no status, no progress)
  -h, --help           print this help
  --version            print the version

The password never comes from the command line. Sources, first found wins:
--password-file or --password-stdin, then the environment variable KIVO_ADMIN_PASSWORD,
then the password the KivoAdmin window remembers )" RememberedPasswordPlace R"( (read only).

Output: the list goes to standard output; status texts of the connection and errors go to
standard error, each line after the host's name when there are several servers. With several
servers list puts each stream's host first (tsv: a first field, json: "host", table: Host).
  tsv    name TAB viewers TAB 1|0, one line per stream, the server's bytes unchanged
  json   [{"name":..,"viewers":..,"available":true|false},..]; a name or viewers text that
         is not UTF-8 also comes as "name_base64" or "viewers_base64" with its exact bytes
  table  aligned columns for a terminal

Exit codes:
  0  success
  1  local failure (password file, remembered settings, keyring, writing the output)
  2  usage error
  3  connection failure
  4  password rejected
  5  no such stream
  6  timeout
  7  set --verify: the server's list does not show the new value
With several servers the exit code is the most severe of theirs, in this order:
2, 1, 4, 3, 6, 5, 7, 0.
)";

class EUsage final : public EKivoError
{
public:
    using EKivoError::EKivoError;
};

// A failure that ends the program with its own exit code; the text goes to standard error.
class EExit final : public EKivoError
{
public:
    EExit(TExitCode code, const std::string& text)
        : EKivoError(text)
        , Code(code)
    { }
    TExitCode Code;
};

enum class TCommand {
    None,
    List,
    Set,
    Remember,
    History,
};

struct TOptions
{
    TCommand Command = TCommand::None;
    std::vector<std::string> Hosts;
    std::optional<std::string> HostsFile;
    std::optional<std::string> PasswordFile;
    bool PasswordStdin = false;
    double TimeoutSeconds = DefaultTimeoutSeconds;
    bool TimeoutGiven = false;
    std::optional<std::string> NamesFrom;
    std::optional<std::string> Since;
    std::optional<TListFormat> Format;
    bool NameBase64 = false;
    bool Verify = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Operands;
};

// A UTC time as the record writes it, cut anywhere after the day: 2026-12-14, 2026-12-14T09:30,
// 2026-12-14T09:30:00; a Z at the end is allowed. Compared as text with the record's times.
bool ValidSince(const std::string& text)
{
    const std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    std::string_view time = text;
    if (time.ends_with('Z'))
        time.remove_suffix(1);
    if (time.size() != 10 && time.size() != 16 && time.size() != 19)
        return false;
    for (std::size_t i = 0; i < time.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(time[i]))
                            : time[i] != shape[i])
            return false;
    return true;
}

double ParseTimeout(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds <= 0
        || seconds > MaxTimeoutSeconds)
        throw EUsage("--timeout needs a number of seconds above 0, at most 86400: " + text);
    return seconds;
}

TOptions ParseArguments(int argc, char** argv)
{
    TOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.Operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" or "--name value".
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const auto equals = arg.find('=');
            arg.starts_with("--") && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw EUsage(name + " needs a value");
            return argv[++i];
        };
        const auto flag = [&](bool& target) {
            if (inlineValue)
                throw EUsage(name + " takes no value");
            target = true;
        };
        if (name == "--host") {
            options.Hosts.push_back(value());
            if (options.Hosts.back().empty())
                throw EUsage("--host needs a host name or address");
        } else if (name == "--hosts-file") {
            options.HostsFile = value();
        } else if (name == "--password-file") {
            options.PasswordFile = value();
        } else if (name == "--password-stdin") {
            flag(options.PasswordStdin);
        } else if (name == "--timeout") {
            options.TimeoutSeconds = ParseTimeout(value());
            options.TimeoutGiven = true;
        } else if (name == "--names-from") {
            options.NamesFrom = value();
        } else if (name == "--format") {
            const std::string format = value();
            options.Format = ListFormatNamed(format);
            if (!options.Format)
                throw EUsage("--format must be table, tsv or json: " + format);
        } else if (name == "--since") {
            options.Since = value();
        } else if (name == "--name-base64") {
            flag(options.NameBase64);
        } else if (name == "--verify") {
            flag(options.Verify);
        } else if (name == "-q" || name == "--quiet") {
            flag(options.Quiet);
        } else if (name == "-h" || name == "--help") {
            flag(options.Help);
        } else if (name == "--version") {
            flag(options.Version);
        } else if (name == "--password") {
            throw EUsage("the password is never taken from the command line, where other users "
                         "can read it: use --password-file, --password-stdin or "
                + std::string(PasswordVariable));
        } else {
            throw EUsage("unknown option " + name);
        }
    }
    if (options.Help || options.Version)
        return options;

    if (options.Operands.empty())
        throw EUsage("no command: give list or set");
    const std::string command = options.Operands.front();
    options.Operands.erase(options.Operands.begin());
    if (command == "list") {
        options.Command = TCommand::List;
        if (!options.Operands.empty())
            throw EUsage("list takes no operands: " + options.Operands.front());
        if (options.NameBase64 || options.Verify || options.NamesFrom)
            throw EUsage("--name-base64, --names-from and --verify belong to set");
    } else if (command == "set") {
        options.Command = TCommand::Set;
        if (options.NamesFrom && options.Operands.size() != 1)
            throw EUsage("set --names-from FILE takes on|off alone");
        if (options.Operands.size() < 2 && !options.NamesFrom)
            throw EUsage("set needs NAME and on|off");
        const std::string& value = options.Operands.back();
        if (value != "on" && value != "off")
            throw EUsage("set needs on or off after the names, not: " + value);
        if (options.Format)
            throw EUsage("--format belongs to list");
    } else if (command == "remember") {
        options.Command = TCommand::Remember;
        if (!options.Operands.empty())
            throw EUsage("remember takes no operands: " + options.Operands.front());
        if (options.Hosts.size() != 1 || options.HostsFile)
            throw EUsage("remember needs one --host HOST");
        if (options.Format || options.NameBase64 || options.Verify || options.NamesFrom)
            throw EUsage(
                "--format, --name-base64, --names-from and --verify do not belong to remember");
    } else if (command == "history") {
        options.Command = TCommand::History;
        if (!options.Operands.empty())
            throw EUsage("history takes no operands: " + options.Operands.front());
        if (options.Format == TListFormat::Table)
            throw EUsage("history prints tsv or json");
        if (options.Since && !ValidSince(*options.Since))
            throw EUsage("--since needs a UTC time as 2026-12-14 or 2026-12-14T09:30[:00]: "
                + *options.Since);
        if (options.HostsFile || options.NameBase64 || options.Verify || options.NamesFrom
            || options.PasswordFile || options.PasswordStdin)
            throw EUsage("history takes --since, --host and --format only");
    } else {
        throw EUsage("unknown command " + command);
    }
    if (options.Since && options.Command != TCommand::History)
        throw EUsage("--since belongs to history");
    if (options.PasswordFile && options.PasswordStdin)
        throw EUsage("give either --password-file or --password-stdin, not both");
    const int standardInputUsers = int(options.PasswordStdin) + int(options.NamesFrom == "-")
        + int(options.HostsFile == "-");
    if (standardInputUsers > 1)
        throw EUsage("standard input can carry only one of the password, the names and the hosts");
    return options;
}

// The lines of input without their line ends (LF, and one CR before it or at the very end), as
// kivo-test-server reads its password file, so one file serves both; at most maxLines of them,
// and no empty last line. Waits no longer than the deadline for a writer that is slow to send.
std::vector<std::string> ReadLines(TInput& input, const std::string& source,
    TClock::time_point deadline, std::size_t maxLines, const std::string& what)
{
    std::vector<std::string> lines;
    std::string line;
    const auto endLine = [&] {
        if (line.ends_with('\r'))
            line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
    };
    char buffer[4096];
    try {
        while (lines.size() < maxLines) {
            const auto n = input.Read(buffer, sizeof buffer, deadline);
            if (!n)
                throw EExit(ExitTimeout, "no " + what + " from " + source + " in time");
            if (*n == 0) {
                if (!line.empty())
                    endLine();
                break;
            }
            std::string_view piece(buffer, *n);
            for (auto lf = piece.find('\n');
                 lf != std::string_view::npos && lines.size() < maxLines; lf = piece.find('\n')) {
                line.append(piece.substr(0, lf));
                endLine();
                piece.remove_prefix(lf + 1);
            }
            line.append(piece);
            if (line.size() > MaxLine)
                throw EExit(ExitFailure, "a line of " + source + " is too long");
        }
    } catch (const EInputError& error) {
        throw EExit(ExitFailure, "cannot read " + source + ": " + error.what());
    }
    return lines;
}

std::string ReadFirstLine(TInput& input, const std::string& source, TClock::time_point deadline)
{
    auto lines = ReadLines(input, source, deadline, 1, "password line");
    return lines.empty() ? std::string() : std::move(lines.front());
}

std::string ReadPasswordFile(const std::string& path, TClock::time_point deadline)
{
    std::optional<TInput> file;
    try {
        file.emplace(path);
    } catch (const EInputError& error) {
        throw EExit(ExitFailure, "cannot read the password file " + path + ": " + error.what());
    }
    return ReadFirstLine(*file, "the password file " + path, deadline);
}

// The password given to this run: a file, standard input or the environment; empty when none.
std::optional<std::string> GivenPassword(const TOptions& options, TClock::time_point deadline)
{
    if (options.PasswordFile)
        return ReadPasswordFile(*options.PasswordFile, deadline);
    if (options.PasswordStdin) {
        TInput standardInput;
        return ReadFirstLine(standardInput, "standard input", deadline);
    }
    if (const char* password = std::getenv(PasswordVariable))
        return password;
    return std::nullopt;
}

// What the window remembers, opened once and only when something must come from it.
class TRememberedOnDemand final
{
public:
    TRememberedLogin& operator*()
    {
        if (!FLogin)
            FLogin.emplace();
        return *FLogin;
    }

private:
    std::optional<TRememberedLogin> FLogin;
};

// The password for host: the one given to this run, else the one the window remembers with
// its last Connect or among the hosts it connected to before; each goes only to the host it
// was remembered with.
std::string PasswordFor(const std::optional<std::string>& given, const std::string& host,
    TRememberedOnDemand& remembered, TClock::time_point deadline)
{
    if (given)
        return *given;
    // Each of these reads the settings file: once each.
    const bool holds = (*remembered).HoldsPassword();
    const std::string rememberedHost = holds ? (*remembered).Host() : std::string();
    if (holds && rememberedHost == host)
        return (*remembered).Password(host, deadline);
    if (auto recent = (*remembered).RecentPassword(host, deadline))
        return std::move(*recent);
    if (!holds)
        throw EUsage("no password: give --password-file FILE, --password-stdin or "
            + std::string(PasswordVariable) + " (the KivoAdmin window remembers none)");
    throw EUsage("no password for " + host
        + ": the password the KivoAdmin window remembers is for another host (" + rememberedHost
        + "); give --password-file FILE, --password-stdin or " + std::string(PasswordVariable));
}

// The lines of a file, or of standard input for "-", empty ones skipped.
std::vector<std::string> ReadListFile(
    const std::string& path, const std::string& what, TClock::time_point deadline)
{
    const bool standardInput = path == "-";
    const std::string source = standardInput ? "standard input" : "the " + what + " file " + path;
    std::optional<TInput> input;
    try {
        if (standardInput)
            input.emplace();
        else
            input.emplace(path);
    } catch (const EInputError& error) {
        throw EExit(ExitFailure, "cannot read " + source + ": " + error.what());
    }
    auto lines = ReadLines(*input, source, deadline, SIZE_MAX, what);
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

// The servers, in the order given, each once.
std::vector<std::string> ResolveHosts(
    const TOptions& options, TRememberedOnDemand& remembered, TClock::time_point deadline)
{
    std::vector<std::string> given = options.Hosts;
    if (options.HostsFile) {
        const auto listed = ReadListFile(*options.HostsFile, "hosts", deadline);
        given.insert(given.end(), listed.begin(), listed.end());
    }
    std::vector<std::string> hosts;
    for (auto& host : given)
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end())
            hosts.push_back(std::move(host));
    if (!hosts.empty())
        return hosts;
    if (options.HostsFile)
        throw EUsage("no host in " + *options.HostsFile);
    std::string host = (*remembered).Host();
    if (host.empty())
        throw EUsage("no host: give --host HOST (the KivoAdmin window remembers none)");
    return { host };
}

// Status texts on standard error, one line each as in the window's log: only a socket error's
// own CR LF breaks its line, and control characters from the server (in a stream's name, say)
// show escaped, as in the table, so that they cannot act on a terminal. With several servers
// each line names its server; each goes out in one write, whole beside the other servers'.
class TStatusPrinter final
{
public:
    explicit TStatusPrinter(bool quiet, const std::string& host = {})
        : FQuiet(quiet)
        , FPrefix(host.empty() ? std::string() : TerminalText(host) + ": ")
    { }

    void Status(const std::string& text, bool progress) { Write(FPrefix, text, progress); }

    // Every status of a conversation; only its failures are news in quiet mode.
    TStatusEvent Sink()
    {
        return [this](const std::string& text, TStatusKind kind) {
            Status(text, kind != TStatusKind::Failed && kind != TStatusKind::Rejected);
        };
    }

    void Note(const std::string& text) { Write(std::string(Program) + ": " + FPrefix, text, true); }
    // A failure's detail: shown even in quiet mode.
    void Error(const std::string& text)
    {
        Write(std::string(Program) + ": " + FPrefix, text, false);
    }

private:
    void Write(const std::string& prefix, const std::string& text, bool progress)
    {
        if (FQuiet && progress)
            return;
        std::string lines;
        if (const auto parts = SocketApi::SplitSocketErrorText(text))
            lines
                = prefix + TerminalText(parts->first) + "\n" + prefix + TerminalText(parts->second);
        else
            lines = prefix + TerminalText(text);
        lines += '\n';
        std::fwrite(lines.data(), 1, lines.size(), stderr);
    }

    bool FQuiet;
    std::string FPrefix;
};

// Maps how a conversation ended to the program's exit, for every way but success.
void CheckOutcome(TSessionOutcome outcome, const TOptions& options)
{
    switch (outcome) {
    case TSessionOutcome::Completed:
        return;
    case TSessionOutcome::Rejected:
        throw EExit(ExitRejected, "the server rejected the password");
    case TSessionOutcome::Failed:
        throw EExit(ExitConnection, "the connection failed");
    case TSessionOutcome::TimedOut: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.TimeoutSeconds);
        throw EExit(ExitTimeout, std::string("timed out after ") + seconds + " s");
    }
    }
}

TListFormat ListFormatOf(const TOptions& options)
{
    return options.Format.value_or(
        StandardOutputIsTerminal() ? TListFormat::Table : TListFormat::Tsv);
}

void FlushList()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw EExit(ExitFailure, std::string("writing the list failed: ") + std::strerror(errno));
}

// Hands the server's list, lent for the call, to take.
int RunList(const TOptions& options, const std::string& host, const std::string& password,
    TClock::time_point deadline, TStatusPrinter& printer,
    const std::function<void(const TStrings&)>& take)
{
    CheckOutcome(RunAdminSession(host, password, deadline, printer.Sink(),
                     [&](const TStrings& records) {
                         take(records);
                         return std::vector<TAvailabilityRequest>();
                     })
                     .Outcome,
        options);
    return ExitSuccess;
}

// The names set is to change, in order, as bytes.
std::vector<std::string> NamesToSet(const TOptions& options, TClock::time_point deadline)
{
    std::vector<std::string> names;
    if (options.NamesFrom)
        names = ReadListFile(*options.NamesFrom, "names", deadline);
    else
        names.assign(options.Operands.begin(), options.Operands.end() - 1);
    if (options.NameBase64) {
        for (auto& name : names) {
            auto decoded = DecodeBase64(name);
            if (!decoded)
                throw EUsage("NAME is not base64: " + name);
            name = std::move(*decoded);
        }
    }
    return names;
}

// For each name, in order, the availability of the records that carry it, as the window's
// table would name them; none when the server does not list it.
std::vector<std::vector<bool>> AvailabilityOf(
    const TStrings& records, const std::vector<std::string>& names)
{
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t i = 0; i < names.size(); ++i)
        first.try_emplace(names[i], i);
    std::vector<std::vector<bool>> found(names.size());
    for (std::size_t i = 0; i < records.Count(); ++i) {
        const TStreamRecord record = SplitStreamRecord(records[i]);
        if (const auto at = first.find(record.Name); at != first.end())
            found[at->second].push_back(record.IsAvailable());
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        found[i] = found[first[names[i]]];
    return found;
}

int RunHistory(const TOptions& options)
{
    const TChangeRecord record(TChangeRecord::DefaultFolder(), Program, PROJECT_VERSION);
    std::string since = options.Since.value_or("");
    if (since.ends_with('Z'))
        since.pop_back();
    const bool json = options.Format == TListFormat::Json;
    bool first = true;
    for (const TChangeEntry& entry : record.ReadAll()) {
        if (entry.Time < since)
            continue;
        if (!options.Hosts.empty()
            && std::find(options.Hosts.begin(), options.Hosts.end(), entry.Host)
                == options.Hosts.end())
            continue;
        // Texts from a server or a hand-edited record, escaped as list escapes a name.
        std::string line;
        if (json) {
            line = first ? "[\n{" : ",\n{";
            const std::pair<const char*, std::string_view> texts[] = { { "time", entry.Time },
                { "user", entry.User }, { "program", entry.Program }, { "version", entry.Version },
                { "host", entry.Host }, { "stream", entry.Stream } };
            for (const auto& [member, text] : texts)
                AppendJsonText(line, member, text) += ',';
            line += entry.Available ? "\"available\":true," : "\"available\":false,";
            AppendJsonText(line, "outcome", OutcomeName(entry.Outcome));
            if (!entry.Reason.empty())
                AppendJsonText(line += ',', "reason", entry.Reason);
            line += '}';
        } else {
            const std::string_view fields[]
                = { entry.Time, entry.User, entry.Program, entry.Version, entry.Host, entry.Stream,
                      entry.Available ? "1" : "0", OutcomeName(entry.Outcome), entry.Reason };
            for (std::size_t i = 0; i < std::size(fields); ++i)
                (line += TsvText(fields[i])) += i + 1 < std::size(fields) ? '\t' : '\n';
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        first = false;
    }
    if (json)
        std::fputs(first ? "[]\n" : "\n]\n", stdout);
    FlushList();
    return ExitSuccess;
}

int RunSet(const TOptions& options, const std::string& host, const std::string& password,
    const std::vector<std::string>& names, TClock::time_point deadline, TStatusPrinter& printer)
{
    const bool available = options.Operands.back() == "on";
    // The thread sends one change per poll: the default time allows for each of them.
    if (!options.TimeoutGiven)
        deadline += PollInterval * (names.size() - 1);

    // Every change, sent or not, goes to the operator's record; one it cannot take is said on
    // standard error and never stops the change.
    TChangeRecord record(TChangeRecord::DefaultFolder(), Program, PROJECT_VERSION);
    std::vector<std::string> unlisted;
    bool queued = false;
    const TSessionResult result = RunAdminSession(
        host, password, deadline, printer.Sink(),
        [&](const TStrings& records) {
            std::vector<TAvailabilityRequest> requests;
            const auto found = AvailabilityOf(records, names);
            for (std::size_t i = 0; i < names.size(); ++i)
                if (found[i].empty())
                    unlisted.push_back(names[i]);
            if (!unlisted.empty())
                return requests;
            for (const auto& name : names)
                requests.push_back({ name, available });
            queued = true;
            return requests;
        },
        [&](std::size_t sent, std::size_t total) {
            if (total > 1)
                printer.Note(std::to_string(sent) + " of " + std::to_string(total) + " sent");
        },
        &record, [&](const std::string& message) { printer.Error(message); });
    if (queued) {
        for (std::size_t i = result.Sent; i < names.size(); ++i)
            printer.Error("not sent: " + names[i]);
    }
    CheckOutcome(result.Outcome, options);
    if (!unlisted.empty()) {
        for (std::size_t i = 0; i + 1 < unlisted.size(); ++i)
            printer.Error("no such stream: " + unlisted[i]);
        throw EExit(ExitNoSuchStream, "no such stream: " + unlisted.back());
    }
    if (!options.Verify)
        return ExitSuccess;

    const char* wanted = available ? "available" : "not available";
    std::vector<std::string> gone;
    std::vector<std::string> unchanged;
    for (int attempt = 0; attempt < VerifyAttempts; ++attempt) {
        if (attempt > 0) {
            if (TClock::now() + VerifyPause >= deadline)
                break;
            std::this_thread::sleep_for(VerifyPause);
        }
        gone.clear();
        unchanged.clear();
        CheckOutcome(RunAdminSession(host, password, deadline, printer.Sink(),
                         [&](const TStrings& records) {
                             const auto found = AvailabilityOf(records, names);
                             for (std::size_t i = 0; i < names.size(); ++i) {
                                 if (found[i].empty())
                                     gone.push_back(names[i]);
                                 else if (!std::all_of(found[i].begin(), found[i].end(),
                                              [&](bool flag) { return flag == available; }))
                                     unchanged.push_back(names[i]);
                             }
                             return std::vector<TAvailabilityRequest>();
                         })
                         .Outcome,
            options);
        if (gone.empty() && unchanged.empty()) {
            printer.Note("confirmed: the server lists "
                + (names.size() == 1 ? names.front()
                                     : "all " + std::to_string(names.size()) + " streams")
                + " as " + wanted);
            return ExitSuccess;
        }
    }
    std::vector<std::string> failures;
    for (const auto& name : gone)
        failures.push_back("not confirmed: " + name + " is no longer in the server's list");
    for (const auto& name : unchanged)
        failures.push_back("not confirmed: the server does not list " + name + " as " + wanted);
    for (std::size_t i = 0; i + 1 < failures.size(); ++i)
        printer.Error(failures[i]);
    throw EExit(ExitNotConfirmed, failures.back());
}

// Writes host and password as one pair through the window's own settings code, exactly as its
// Connect would, so that a provisioning script (or the demo) leaves the window ready to
// connect. The remembered password is never a source here.
int RunRemember(const TOptions& options, const std::string& host, TClock::time_point deadline,
    TStatusPrinter& printer)
{
    const auto password = GivenPassword(options, deadline);
    if (!password)
        throw EUsage("remember needs the password from --password-file FILE, --password-stdin or "
            + std::string(PasswordVariable));
    if (const auto unremembered = RememberLogin(host, *password)) {
        printer.Note("The password is not remembered: " + *unremembered);
        return ExitFailure;
    }
    return ExitSuccess;
}

// Inside a handler: says what failed on standard error (after the host's name when there are
// several) and returns its exit code.
int ReportFailure(const std::string& host)
{
    const std::string prefix
        = std::string(Program) + ": " + (host.empty() ? std::string() : TerminalText(host) + ": ");
    const auto report = [&](const char* text) {
        const std::string line = prefix + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    };
    try {
        throw;
    } catch (const EUsage& error) {
        report((error.what() + std::string("\nTry '") + Program + " --help'.").c_str());
        return ExitUsage;
    } catch (const EExit& error) {
        report(error.what());
        return error.Code;
    } catch (const ERememberedTimeout& error) {
        report(error.what());
        return ExitTimeout;
    } catch (const std::exception& error) {
        // The remembered settings' failures carry the window's texts.
        report(error.what());
        return ExitFailure;
    }
}

// The exit code that says most of two: the run's own mistakes first, then what needs a person
// (a password), then what may pass (the network, time), then what a stream's state says.
int Worst(int a, int b)
{
    static constexpr int Severity[] = { ExitUsage, ExitFailure, ExitRejected, ExitConnection,
        ExitTimeout, ExitNoSuchStream, ExitNotConfirmed, ExitSuccess };
    const auto rank = [](int code) {
        return std::find(std::begin(Severity), std::end(Severity), code) - std::begin(Severity);
    };
    return rank(a) <= rank(b) ? a : b;
}

// Hosts worked on at once: each takes a connection and two threads (its worker and its admin
// thread), and a process may make only so many.
constexpr std::size_t MaxHostWorkers = 16;

// The command on every host, up to MaxHostWorkers at once, each over a connection and admin
// thread of its own; a host that fails is reported under its name and delays no other. list
// merges the lists, in the order the hosts were given, each stream after its host.
int RunOnHosts(const TOptions& options, const std::vector<std::string>& hosts,
    const std::optional<std::string>& given, TRememberedOnDemand& remembered,
    const std::vector<std::string>& names, TClock::time_point deadline)
{
    struct THostRun
    {
        std::string Host;
        std::optional<std::string> Password;
        std::optional<TStrings> Records;
        int Code = ExitSuccess;
    };
    std::vector<THostRun> runs;
    // Here, before the threads: the remembered password may wait on the keyring, and only its
    // own host gets it.
    for (const auto& host : hosts) {
        THostRun& run = runs.emplace_back();
        run.Host = host;
        try {
            run.Password = PasswordFor(given, host, remembered, deadline);
        } catch (...) {
            run.Code = ReportFailure(host);
        }
    }
    // Each host takes the next one left; the calling thread is one of the workers, so every host
    // runs however few threads the system gives us, and a host whose admin thread cannot be made
    // is reported under its name like any other failure.
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t at = next++; at < runs.size(); at = next++) {
            THostRun& run = runs[at];
            if (!run.Password)
                continue;
            TStatusPrinter printer(options.Quiet, run.Host);
            try {
                if (options.Command == TCommand::Set)
                    run.Code = RunSet(options, run.Host, *run.Password, names, deadline, printer);
                else
                    run.Code = RunList(options, run.Host, *run.Password, deadline, printer,
                        [&](const TStrings& records) { run.Records.emplace(records); });
            } catch (...) {
                run.Code = ReportFailure(run.Host);
            }
        }
    };
    std::vector<std::thread> workers;
    const std::size_t waiting = std::size_t(std::count_if(
        runs.begin(), runs.end(), [](const THostRun& run) { return run.Password.has_value(); }));
    try {
        while (workers.size() + 1 < std::min(waiting, MaxHostWorkers))
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers: the hosts wait their turn.
    }
    work();
    for (auto& worker : workers)
        worker.join();

    int code = ExitSuccess;
    for (const auto& run : runs)
        code = Worst(code, run.Code);
    if (options.Command == TCommand::List) {
        std::vector<THostList> lists;
        for (const auto& run : runs)
            if (run.Records)
                lists.push_back({ run.Host, &*run.Records });
        WriteHostStreamLists(stdout, lists, ListFormatOf(options));
        try {
            FlushList();
        } catch (...) {
            code = Worst(code, ReportFailure({}));
        }
    }
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    const auto started = TClock::now();
    MapLargeBlocks();
    PrepareStandardStreams();
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    TOptions options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const EUsage& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, error.what(), Program);
        return ExitUsage;
    }
    if (options.Help) {
        std::fputs(Usage, stdout);
        return ExitSuccess;
    }
    if (options.Version) {
        std::printf("%s %s\n", Program, PROJECT_VERSION);
        return ExitSuccess;
    }

    // Column widths in the table follow the terminal's idea of a character's width.
    if (options.Format == TListFormat::Table || !options.Format)
        std::setlocale(LC_CTYPE, "C.UTF-8");

    if (options.Command == TCommand::History) {
        try {
            return RunHistory(options);
        } catch (...) {
            return ReportFailure({});
        }
    }

    TStatusPrinter printer(options.Quiet);
    const auto deadline = started
        + std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double>(options.TimeoutSeconds));
    try {
        TRememberedOnDemand remembered;
        const std::vector<std::string> hosts = ResolveHosts(options, remembered, deadline);
        if (options.Command == TCommand::Remember)
            return RunRemember(options, hosts.front(), deadline, printer);
        const auto given = GivenPassword(options, deadline);
        std::vector<std::string> names;
        if (options.Command == TCommand::Set) {
            names = NamesToSet(options, deadline);
            // A script's empty selection is nothing to do, not a mistake.
            if (names.empty()) {
                printer.Note("no names: nothing to send");
                return ExitSuccess;
            }
        }
        if (hosts.size() > 1)
            return RunOnHosts(options, hosts, given, remembered, names, deadline);
        const std::string& host = hosts.front();
        const std::string password = PasswordFor(given, host, remembered, deadline);
        if (options.Command == TCommand::Set)
            return RunSet(options, host, password, names, deadline, printer);
        const TListFormat format = ListFormatOf(options);
        RunList(options, host, password, deadline, printer,
            [&](const TStrings& records) { WriteStreamList(stdout, records, format); });
        FlushList();
        return ExitSuccess;
    } catch (...) {
        return ReportFailure({});
    }
}
