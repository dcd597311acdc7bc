// SPDX-License-Identifier: MIT
// kivoadmin-cli: lists a Kivo server's streams and switches their availability from scripts,
// over the same admin connection and with the same bytes on the wire as the KivoAdmin window.
#include "AdminSession.h"
#include "RememberedLogin.h"
#include "StreamOutput.h"
#include "SystemIo.h"
#include "core/KivoError.h"
#include "core/MemoryTuning.h"
#include "core/SocketApi.h"
#include "core/StreamRecord.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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

Lists the streams of a Kivo streaming server, or makes one available (on) or not (off),
through the server's admin port 28400, exactly as the KivoAdmin window does.

Commands:
  list                 print every stream: name, viewers, available
  set NAME... on|off   switch the availability of one stream or several, in the order given,
                       one change per second as quick clicks in the window would; every NAME
                       must be in the server's list, else nothing is sent
  remember             keep HOST and the password as the KivoAdmin window's Connect does,
                       for its next start (and this program's); contacts no server

Options:
  --host HOST          the server (default: the host the KivoAdmin window remembers)
  --password-file FILE read the admin password from the first line of FILE
  --password-stdin     read the admin password from the first line of standard input
  --timeout SECONDS    give up after SECONDS in all (default 10, and for set one more
                       per stream)
  --format FORMAT      list: table (default on a terminal), tsv (default otherwise), json
  --name-base64        set: NAME is the base64 of the name's bytes (as json's name_base64)
  --names-from FILE    set: the names, one per line (empty lines skipped); - for standard
                       input; with --name-base64 each line is base64
  --verify             set: connect again and list to confirm the new values
  -q, --quiet          print only errors to standard error (no status, no progress)
  -h, --help           print this help
  --version            print the version

The password never comes from the command line. Sources, first found wins:
--password-file or --password-stdin, then the environment variable KIVO_ADMIN_PASSWORD,
then the password the KivoAdmin window remembers )" RememberedPasswordPlace R"( (read only).

Output: the list goes to standard output; status texts of the connection and errors go to
standard error.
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
};

struct TOptions
{
    TCommand Command = TCommand::None;
    std::optional<std::string> Host;
    std::optional<std::string> PasswordFile;
    bool PasswordStdin = false;
    double TimeoutSeconds = DefaultTimeoutSeconds;
    bool TimeoutGiven = false;
    std::optional<std::string> NamesFrom;
    std::optional<TListFormat> Format;
    bool NameBase64 = false;
    bool Verify = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Operands;
};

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
            options.Host = value();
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
        if (options.NamesFrom == "-" && options.PasswordStdin)
            throw EUsage("standard input cannot carry both the names and the password");
        if (options.Format)
            throw EUsage("--format belongs to list");
    } else if (command == "remember") {
        options.Command = TCommand::Remember;
        if (!options.Operands.empty())
            throw EUsage("remember takes no operands: " + options.Operands.front());
        if (!options.Host)
            throw EUsage("remember needs --host HOST");
        if (options.Format || options.NameBase64 || options.Verify || options.NamesFrom)
            throw EUsage(
                "--format, --name-base64, --names-from and --verify do not belong to remember");
    } else {
        throw EUsage("unknown command " + command);
    }
    if (options.PasswordFile && options.PasswordStdin)
        throw EUsage("give either --password-file or --password-stdin, not both");
    if (options.Host && options.Host->empty())
        throw EUsage("--host needs a host name or address");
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

std::string ResolvePassword(const TOptions& options, const std::string& host,
    TRememberedOnDemand& remembered, TClock::time_point deadline)
{
    if (auto given = GivenPassword(options, deadline))
        return std::move(*given);
    // The window's password goes only to the host it was remembered with.
    if (!(*remembered).HoldsPassword())
        throw EUsage("no password: give --password-file FILE, --password-stdin or "
            + std::string(PasswordVariable) + " (the KivoAdmin window remembers none)");
    const std::string rememberedHost = (*remembered).Host();
    if (host != rememberedHost) {
        throw EUsage("no password for " + host
            + ": the password the KivoAdmin window remembers is for another host (" + rememberedHost
            + "); give --password-file FILE, --password-stdin or " + std::string(PasswordVariable));
    }
    return (*remembered).Password(host, deadline);
}

std::string ResolveHost(const TOptions& options, TRememberedOnDemand& remembered)
{
    if (options.Host)
        return *options.Host;
    std::string host = (*remembered).Host();
    if (host.empty())
        throw EUsage("no host: give --host HOST (the KivoAdmin window remembers none)");
    return host;
}

// Status texts on standard error, one line each as in the window's log: only a socket error's
// own CR LF breaks its line, and control characters from the server (in a stream's name, say)
// show escaped, as in the table, so that they cannot act on a terminal.
class TStatusPrinter final
{
public:
    explicit TStatusPrinter(bool quiet)
        : FQuiet(quiet)
    { }

    void Status(const std::string& text, bool progress)
    {
        if (FQuiet && progress)
            return;
        std::string lines;
        if (const auto parts = SocketApi::SplitSocketErrorText(text))
            lines = TerminalText(parts->first) + "\n" + TerminalText(parts->second);
        else
            lines = TerminalText(text);
        lines += '\n';
        std::fwrite(lines.data(), 1, lines.size(), stderr);
    }

    // Every status of a conversation; only its failures are news in quiet mode.
    TStatusEvent Sink()
    {
        return [this](const std::string& text, TStatusKind kind) {
            Status(text, kind != TStatusKind::Failed && kind != TStatusKind::Rejected);
        };
    }

    void Note(const std::string& text) { Status(std::string(Program) + ": " + text, true); }
    // A failure's detail: shown even in quiet mode.
    void Error(const std::string& text) { Status(std::string(Program) + ": " + text, false); }

private:
    bool FQuiet;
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

int RunList(const TOptions& options, const std::string& host, const std::string& password,
    TClock::time_point deadline, TStatusPrinter& printer)
{
    const TListFormat format = options.Format.value_or(
        StandardOutputIsTerminal() ? TListFormat::Table : TListFormat::Tsv);
    CheckOutcome(RunAdminSession(host, password, deadline, printer.Sink(),
                     [&](const TStrings& records) {
                         WriteStreamList(stdout, records, format);
                         return std::vector<TAvailabilityRequest>();
                     })
                     .Outcome,
        options);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw EExit(ExitFailure, std::string("writing the list failed: ") + std::strerror(errno));
    return ExitSuccess;
}

// The names set is to change, in order, as bytes.
std::vector<std::string> NamesToSet(const TOptions& options, TClock::time_point deadline)
{
    std::vector<std::string> names;
    if (options.NamesFrom) {
        const bool standardInput = *options.NamesFrom == "-";
        const std::string source
            = standardInput ? "standard input" : "the names file " + *options.NamesFrom;
        std::optional<TInput> input;
        try {
            if (standardInput)
                input.emplace();
            else
                input.emplace(*options.NamesFrom);
        } catch (const EInputError& error) {
            throw EExit(ExitFailure, "cannot read " + source + ": " + error.what());
        }
        names = ReadLines(*input, source, deadline, SIZE_MAX, "stream names");
        std::erase_if(names, [](const std::string& name) { return name.empty(); });
    } else {
        names.assign(options.Operands.begin(), options.Operands.end() - 1);
    }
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

int RunSet(const TOptions& options, const std::string& host, const std::string& password,
    TClock::time_point deadline, TStatusPrinter& printer)
{
    const std::vector<std::string> names = NamesToSet(options, deadline);
    const bool available = options.Operands.back() == "on";
    // A script's empty selection is nothing to do, not a mistake.
    if (names.empty()) {
        printer.Note("no names: nothing to send");
        return ExitSuccess;
    }
    // The thread sends one change per poll: the default time allows for each of them.
    if (!options.TimeoutGiven)
        deadline += PollInterval * (names.size() - 1);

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
        });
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

    TStatusPrinter printer(options.Quiet);
    const auto deadline = started
        + std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double>(options.TimeoutSeconds));
    try {
        TRememberedOnDemand remembered;
        const std::string host = ResolveHost(options, remembered);
        if (options.Command == TCommand::Remember)
            return RunRemember(options, host, deadline, printer);
        const std::string password = ResolvePassword(options, host, remembered, deadline);
        if (options.Command == TCommand::List)
            return RunList(options, host, password, deadline, printer);
        return RunSet(options, host, password, deadline, printer);
    } catch (const EUsage& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, error.what(), Program);
        return ExitUsage;
    } catch (const EExit& error) {
        std::fprintf(stderr, "%s: %s\n", Program, error.what());
        return error.Code;
    } catch (const ERememberedTimeout& error) {
        std::fprintf(stderr, "%s: %s\n", Program, error.what());
        return ExitTimeout;
    } catch (const EKivoError& error) {
        // The remembered settings' failures carry the window's texts.
        std::fprintf(stderr, "%s: %s\n", Program, error.what());
        return ExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", Program, error.what());
        return ExitFailure;
    }
}
