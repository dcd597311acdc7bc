// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include "core/KLVersionInfo.h"
#include "window/FormMainDesign.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Turns the arguments into one action, then answers that action as text and an exit code.
// ParseCommandLine reads left to right, gathers its finding in a TCommandLine and stops at the
// first argument it cannot place; AnswerCommandLine takes that result and prints to the stream
// that fits it. The tables of Qt names decide which foreign options are let by; argv itself is not
// changed, so they are still there for QApplication.
constexpr int ExitSuccess = 0;
constexpr int ExitUsage = 2;

const char* const Program = FormMainDesign::ProgramName;

const char* const Usage = R"(Usage: KivoAdmin [OPTION]...
The Kivo streaming server's admin window: connect to a server's admin port (TCP 28400) with
its admin password, see its streams and switch their availability.

Options:
  -h, --help     print this help and exit
  -v, --version  print the version and exit
)"
#ifndef _WIN32
                          R"(
Qt's standard options (for example -platform NAME, -style NAME, -reverse) are passed on to Qt.)"
#endif
                          R"(
Host and password are typed in the window, never given on the command line.
For scripts, see kivoadmin-cli(1).
)";

// Qt's own options (QGuiApplication, QApplication and the X11 platform), which QApplication
// takes out of the arguments later. Qt also accepts each with two dashes. The Windows window
// has no Qt, and so none of them.
#ifndef _WIN32
constexpr std::array<std::string_view, 15> QtOptionsWithValue = { "platform", "platformpluginpath",
    "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style",
    "stylesheet", "display", "geometry", "name", "title", "icon" };
// Matched whole and without a value: the argument after one of these is parsed on its own.
constexpr std::array<std::string_view, 5> QtFlags
    = { "reverse", "widgetcount", "nograb", "dograb", "sync" };
// Names that may carry "=": "-style=fusion" passes, but "-platform=xcb" is refused, since platform
// is only in the first table.
constexpr std::array<std::string_view, 5> QtOptionsWithEquals
    = { "style", "stylesheet", "qmljsdebugger", "dialogs", "fontengine" };
#else
// With empty tables each lookup misses, so "-style" ends as an unknown option and the parser needs
// no branch for the platform.
constexpr std::array<std::string_view, 0> QtOptionsWithValue {};
constexpr std::array<std::string_view, 0> QtFlags {};
constexpr std::array<std::string_view, 0> QtOptionsWithEquals {};
#endif

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    TCommandLine result;
    // Overwrites an action found earlier: "--help --bogus" is a usage error, not a request for
    // help.
    auto fail = [&](std::string error) {
        result.Action = TCommandLine::TAction::UsageError;
        result.Error = std::move(error);
        return result;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            result.Action = TCommandLine::TAction::Help;
            continue;
        }
        if (argument == "-v" || argument == "--version") {
            // Help wins in either order: "-h -v" and "-v -h" both print the help.
            if (result.Action != TCommandLine::TAction::Help)
                result.Action = TCommandLine::TAction::Version;
            continue;
        }
        // The size test comes first, so an empty argument never reaches argument[0]; a lone "-" is
        // refused here too.
        if (argument.size() < 2 || argument[0] != '-')
            return fail("unexpected argument '" + std::string(argument) + "'");
        // A bare "--" leaves an empty name, which no table holds, so it falls through to the last
        // error.
        std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        const auto equals = name.find('=');
        if (equals != std::string_view::npos) {
            if (!Contains(QtOptionsWithEquals, name.substr(0, equals)))
                return fail("unknown option '" + std::string(argument) + "'");
            continue;
        }
        if (Contains(QtFlags, name))
            continue;
        if (Contains(QtOptionsWithValue, name)) {
            // The value is skipped unread: in "-title --help" the second word is a title, not a
            // request for help.
            if (i + 1 >= argc)
                return fail("option '" + std::string(argument) + "' needs a value");
            ++i;
            continue;
        }
        return fail("unknown option '" + std::string(argument) + "'");
    }
    return result;
}

int AnswerCommandLine(const TCommandLine& commandLine, std::FILE* out, std::FILE* err)
{
    switch (commandLine.Action) {
    case TCommandLine::TAction::Help:
        std::fputs(Usage, out);
        return ExitSuccess;
    case TCommandLine::TAction::Version: {
        // The reader starts out describing the running program, as the About box reads it.
        TKLVersionInfo versionInfo;
        // The strings returned by GetValue must outlive their c_str() pointers; as temporaries
        // they last until the whole fprintf call is done.
        std::fprintf(out, "%s %s\n%s\n%s\n", Program, versionInfo.GetValue("FileVersion").c_str(),
            versionInfo.GetValue("FileDescription").c_str(),
            versionInfo.GetValue("LegalCopyright").c_str());
        return ExitSuccess;
    }
    case TCommandLine::TAction::UsageError:
        std::fprintf(err, "%s: %s (see %s --help)\n", Program, commandLine.Error.c_str(), Program);
        return ExitUsage;
    case TCommandLine::TAction::Run:
        break;
    }
    return ExitSuccess;
}
