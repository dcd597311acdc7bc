// SPDX-License-Identifier: MIT
// soak: whether the window keeps its memory, descriptors and threads flat over long use. Two
// runs, each measured after a warm-up and at its end:
//  1. Connect/Disconnect cycles of the real window, through its Connect and Disconnect actions,
//     the server's small list shown in between;
//  2. availability toggles, each one sent to the server and its status reported back.
// At the end nothing may be left behind: no admin thread, no descriptor, no file in the
// configuration folder but the settings file.
//   soak SERVER_BINARY [--cycles N] [--toggles N]      (default: 10000 each, warm-up 100 each)
//
// The admin thread sends at most one toggle per poll of its connection, a second apart, so
// 10,000 toggles on the window's one connection would take close to three hours. They run on
// 100 connections at once instead: the window's own, toggled through its Available action on a
// selected row, and 99 more admin threads, each toggled the way the window does it
// (RaiseToggleRequest) and reporting through the window's call queue. Every toggle is one pass
// through the same code (the request, the write, the status through the queue), so what one
// leaves behind, 10,000 leave 10,000 times, in under two minutes. One kivoadmin-cli process per
// toggle would tell nothing: each process ends and takes what it leaked with it.
//
// The server is kivo-test-server in a process of its own: one in this process would keep every
// command it receives and a thread per conversation, and they would count as the client's. The
// private session, and with it the configuration folder, lies in /dev/shm unless TMPDIR says
// otherwise: every Connect makes the settings file durable, and on a disk its syncs take three
// quarters of a cycle; memory, descriptors and threads are the same either way.
// The log pane keeps every status line (three a cycle). It is emptied before the start figures,
// and the heap is read again at the end with the log emptied, as an operator could empty it, so
// its growth shows apart from the rest; Qt keeps the size of the log's undo list through that.
// Within 1% is the goal; the program reports, and never fails on a figure.
#include "ProcessFigures.h"
#include "ServerProcess.h"
#include "WindowBench.h"
#include "core/StreamTable.h"
#include "core/UnitAdminThread.h"
#include "ui/StreamTableModel.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr long Streams = 100;
constexpr long WarmUp = 100;
constexpr int Connections = 100;

pid_t ServerPid = -1;

void StopServer()
{
    if (ServerPid > 0)
        StopServerProcess(ServerPid);
    ServerPid = -1;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "soak: %s\n", what.c_str());
    std::exit(1);
}

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// "socket:[4711]" and "pipe:[4712]" name one object each; what kind it is, is what compares.
// "anon_inode:[eventfd]" names its kind already.
std::string KindOf(const std::string& target)
{
    const auto bracket = target.find(":[");
    if (bracket == std::string::npos
        || target.find_first_not_of("0123456789]", bracket + 2) != std::string::npos)
        return target;
    return target.substr(0, bracket) + ":[]";
}

struct TFigures
{
    long Resident = 0;
    long Heap = 0;
    std::vector<std::string> Descriptors;
    long Threads = 0;
    std::vector<std::string> ThreadNames;

    static TFigures Take()
    {
        // Deferred deletions first, at every reading alike.
        RunFor(100);
        TFigures figures;
        figures.Resident = RssKiB("VmRSS:") * 1024;
        figures.Heap = HeapInUse();
        for (const std::string& target : DescriptorTargets())
            figures.Descriptors.push_back(KindOf(target));
        std::sort(figures.Descriptors.begin(), figures.Descriptors.end());
        figures.Threads = StatusNumber("Threads:");
        figures.ThreadNames = bench::ThreadNames();
        return figures;
    }
};

// What after has more of than before, as "+2 socket:[]", and less, as "-1 KeyringThread".
std::string Difference(
    const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    std::map<std::string, long> count;
    for (const auto& item : before)
        --count[item];
    for (const auto& item : after)
        ++count[item];
    std::string text;
    for (const auto& [item, n] : count)
        if (n != 0)
            text += (text.empty() ? "" : ", ") + std::string(n > 0 ? "+" : "") + std::to_string(n)
                + " " + item;
    return text;
}

// One figure at start and end, its change, and for memory the change per cycle or toggle.
void Row(const char* what, double start, double end, double unit, const char* format,
    long count = 0, const char* each = "")
{
    const double change = start == 0 ? 0 : 100 * (end - start) / start;
    char startText[32];
    char endText[32];
    std::snprintf(startText, sizeof startText, format, start / unit);
    std::snprintf(endText, sizeof endText, format, end / unit);
    std::printf("  %-30s %12s %12s %+8.2f%%  %-13s", what, startText, endText, change,
        std::fabs(change) <= 1 ? "within 1%"
            : change > 0       ? "GREW over 1%"
                               : "fell over 1%");
    if (count > 0)
        std::printf("  %+.0f bytes a %s", (end - start) / double(count), each);
    std::printf("\n");
}

// Empties the log, reading the heap before and after.
long HeapWithoutLog(TFormMain& form)
{
    form.MemoInfo->clear();
    RunFor(100);
    return HeapInUse();
}

// The figures at the end of a run against those at its start, also with the log emptied (the
// start's log was emptied before its figures).
void Report(const TFigures& start, TFormMain& form, long count, const char* each)
{
    const TFigures end = TFigures::Take();
    const long logLines = LogLines(form);
    const int undoSteps = form.MemoInfo->document()->availableUndoSteps();
    const long heapWithoutLog = HeapWithoutLog(form);
    std::printf("  %-30s %12s %12s %9s\n", "", "start", "end", "change");
    Row("resident memory (RSS), MiB", double(start.Resident), double(end.Resident), 1048576, "%.2f",
        count, each);
    Row("heap in use, MiB", double(start.Heap), double(end.Heap), 1048576, "%.2f", count, each);
    Row("  the same, the log emptied", double(start.Heap), double(heapWithoutLog), 1048576, "%.2f",
        count, each);
    Row("open descriptors", double(start.Descriptors.size()), double(end.Descriptors.size()), 1,
        "%.0f");
    Row("threads", double(start.Threads), double(end.Threads), 1, "%.0f");
    std::printf("  the log: %ld lines at the end, %d undo steps", logLines, undoSteps);
    if (logLines >= 100)
        std::printf(", %.0f bytes of heap a line given back when emptied",
            double(end.Heap - heapWithoutLog) / double(logLines));
    std::printf("\n");
    const std::string descriptors = Difference(start.Descriptors, end.Descriptors);
    const std::string threads = Difference(start.ThreadNames, end.ThreadNames);
    if (!descriptors.empty())
        std::printf("  descriptors that came or went: %s\n", descriptors.c_str());
    if (!threads.empty())
        std::printf("  threads that came or went: %s\n", threads.c_str());
    std::fflush(stdout);
}

void Progress(const char* what, long done, const QElapsedTimer& timer, const TFormMain& form)
{
    std::printf("    %6ld %s  %7.1f s  RSS %7.2f MiB  heap %7.2f MiB  %3zu descriptors  %3ld "
                "threads  %6ld log lines\n",
        done, what, Seconds(timer), double(RssKiB("VmRSS:")) / 1024, double(HeapInUse()) / 1048576,
        DescriptorTargets().size(), StatusNumber("Threads:"), LogLines(form));
    std::fflush(stdout);
}

// One cycle: Connect, the list shown, Disconnect (which returns once the thread has ended).
void ConnectCycle(TFormMain& form, const std::string& address)
{
    Connect(form, address);
    if (!RunUntil(
            [&] {
                return form.ActionDisconnect->isEnabled()
                    && form.StreamTable().rowCount() == Streams;
            },
            30000))
        Fail("a Connect never showed the list; the log's last line: "
            + form.MemoInfo->document()->lastBlock().text().toStdString());
    form.ActionDisconnect->trigger();
    if (form.StreamTable().rowCount() != 0)
        Fail("Disconnect left the table filled");
}

TFigures ConnectCycles(TFormMain& form, const std::string& address, long cycles)
{
    std::printf("1. Connect/Disconnect cycles of the window against a list of %ld streams: "
                "%ld, after %ld of warm-up\n",
        Streams, cycles, WarmUp);
    std::fflush(stdout);
    for (long i = 0; i < WarmUp; ++i)
        ConnectCycle(form, address);
    form.MemoInfo->clear();
    const TFigures start = TFigures::Take();
    QElapsedTimer timer;
    timer.start();
    for (long i = 1; i <= cycles; ++i) {
        ConnectCycle(form, address);
        if (i % std::max(1L, cycles / 5) == 0 && i != cycles)
            Progress("cycles", i, timer, form);
    }
    const double seconds = Seconds(timer);
    std::printf("    %6ld cycles  %7.1f s  (%.2f ms a cycle)\n", cycles, seconds,
        1000 * seconds / double(std::max(1L, cycles)));
    Report(start, form, cycles, "cycle");
    return start;
}

// An admin thread of the window's kind that toggles one stream, each toggle once the one before
// has been reported.
struct TToggler
{
    std::unique_ptr<TAdminThread> Thread;
    std::size_t Index = 0;
    std::string Name;
    bool Available = false;
    bool Listed = false;
    bool Stopping = false;
    long Raised = 0;
    long Toggled = 0;
    std::string Failure;

    // queue: the window's, whose rules run its calls as they run their own thread's.
    void Start(const std::string& address, TCallQueue& queue)
    {
        Thread = std::make_unique<TAdminThread>(address, Password, queue);
        Thread->SetOnStreamList([this](const TStrings& streams) {
            TStreamTable table;
            table.Assign(streams);
            if (Index < table.Count()) {
                Name = table.Row(Index).Name;
                Available = table.Row(Index).Available;
                Listed = true;
            }
        });
        Thread->SetOnStatus([this](const std::string& text, TStatusKind kind) {
            if (Listed && kind == TStatusKind::Toggled)
                ++Toggled;
            else if (kind == TStatusKind::Failed || kind == TStatusKind::Rejected
                || (!Stopping && kind == TStatusKind::Disconnected))
                Failure = text;
        });
        Thread->Start();
    }

    bool Raise()
    {
        if (Raised != Toggled || !RaiseToggleRequest(*Thread, Name, !Available))
            return false;
        Available = !Available;
        ++Raised;
        return true;
    }
};

// The window's own toggles: the Available action on a selected row, done once the log shows its
// status.
struct TWindowToggler
{
    TFormMain& Form;
    long Raised = 0;
    long Toggled = 0;
    qsizetype LogSize = 0;

    bool Raise()
    {
        if (Raised != Toggled)
            return false;
        const int row = static_cast<int>(Raised % Streams);
        Form.ListViewMain->selectRow(row);
        const bool before = Form.StreamTable().Shown().Row(std::size_t(row)).Available;
        LogSize = Form.MemoInfo->document()->characterCount();
        Form.ActionAvailable->Run();
        const TStreamRow after = Form.StreamTable().Shown().Row(std::size_t(row));
        if (after.Available == before)
            return false; // a request still pending: tried again on the next pass
        ++Raised;
        return true;
    }

    void See()
    {
        // The window's connection reports nothing but its toggles here, so what the log gains
        // next is this one's status; after a failure the connection is gone, no toggle is raised
        // any more, and the run gives up showing the log's last line.
        if (Raised != Toggled && Form.MemoInfo->document()->characterCount() > LogSize)
            ++Toggled;
    }
};

// Raises toggles on every connection whose last one was reported, until count more have been
// raised and reported.
void RunToggles(
    std::vector<std::unique_ptr<TToggler>>& togglers, TWindowToggler& window, long count)
{
    long raised = 0;
    const auto toggled = [&] {
        long sum = window.Toggled;
        for (const auto& toggler : togglers) {
            if (!toggler->Failure.empty())
                Fail("an admin thread reported: " + toggler->Failure);
            sum += toggler->Toggled;
        }
        return sum;
    };
    const long target = toggled() + count;
    const bool done = RunUntil(
        [&] {
            window.See();
            if (raised < count && window.Raise())
                ++raised;
            for (auto& toggler : togglers)
                if (raised < count && toggler->Raise())
                    ++raised;
            return toggled() >= target;
        },
        60000 + 1000 * (count / Connections + 1) * 3);
    if (!done)
        Fail("toggles were not reported in time; the log's last line: "
            + window.Form.MemoInfo->document()->lastBlock().text().toStdString());
}

void Toggles(TFormMain& form, const std::string& address, long toggles)
{
    std::printf("\n2. availability toggles, each sent and reported, on %d connections at once "
                "(the window's, through its Available action, and %d admin threads): %ld, after "
                "%ld of warm-up\n",
        Connections, Connections - 1, toggles, WarmUp);
    std::fflush(stdout);
    Connect(form, address);
    if (!RunUntil([&] { return form.StreamTable().rowCount() == Streams; }, 30000))
        Fail("the window's list never arrived");
    TWindowToggler window { form, 0, 0, 0 };
    std::vector<std::unique_ptr<TToggler>> togglers;
    for (int i = 1; i < Connections; ++i) {
        togglers.push_back(std::make_unique<TToggler>());
        togglers.back()->Index = std::size_t(i) % Streams;
        togglers.back()->Start(address, form.CallQueue());
    }
    if (!RunUntil(
            [&] {
                for (const auto& toggler : togglers)
                    if (!toggler->Listed)
                        return false;
                return true;
            },
            30000))
        Fail("an admin thread's list never arrived");

    RunToggles(togglers, window, WarmUp);
    form.MemoInfo->clear();
    const TFigures start = TFigures::Take();
    QElapsedTimer timer;
    timer.start();
    const long step = std::max(1L, toggles / 5);
    for (long done = 0; done < toggles;) {
        const long batch = std::min(step, toggles - done);
        RunToggles(togglers, window, batch);
        done += batch;
        if (done != toggles)
            Progress("toggles", done, timer, form);
    }
    const double seconds = Seconds(timer);
    std::printf("    %6ld toggles %7.1f s  (%ld through the window's action; %.1f a second)\n",
        toggles, seconds, window.Toggled, double(toggles) / seconds);
    Report(start, form, toggles, "toggle");

    for (auto& toggler : togglers) {
        toggler->Stopping = true;
        toggler->Thread->Terminate();
    }
    for (auto& toggler : togglers)
        toggler->Thread->WaitFor();
    togglers.clear();
    form.ActionDisconnect->trigger();
}

// Nothing of either run may remain: compared with the start of the cycles, taken while the
// window was disconnected, as it is now. Admin threads have no name of their own, so they carry
// the program's; the workers of Qt's and GLib's thread pools are named, and start and end with
// use.
void CheckLeftBehind(TFormMain& form, const TFigures& rest, const QString& configFolder)
{
    std::printf("\nleft behind, against the start of the cycles (disconnected both times):\n");
    if (!RunUntil([&] { return form.ActionConnect->isEnabled(); }, 10000))
        Fail("Connect is not enabled again");
    const TFigures now = TFigures::Take();
    const std::string descriptors = Difference(rest.Descriptors, now.Descriptors);
    const std::string threads = Difference(rest.ThreadNames, now.ThreadNames);
    std::printf("  descriptors: %zu, then %zu%s%s\n", rest.Descriptors.size(),
        now.Descriptors.size(), descriptors.empty() ? "" : ": ", descriptors.c_str());
    std::printf("  threads: %ld, then %ld%s%s\n", rest.Threads, now.Threads,
        threads.empty() ? "" : ": ", threads.c_str());
    std::string names;
    for (const auto& name : now.ThreadNames)
        names += (names.empty() ? "" : ", ") + name;
    std::printf("  threads now: %s\n", names.c_str());

    bool extraDescriptors = false;
    for (const auto& item : now.Descriptors)
        if (std::count(now.Descriptors.begin(), now.Descriptors.end(), item)
            > std::count(rest.Descriptors.begin(), rest.Descriptors.end(), item))
            extraDescriptors = true;
    std::ifstream comm("/proc/self/comm");
    std::string program;
    std::getline(comm, program);
    const auto unnamed = [&](const std::vector<std::string>& names) {
        return std::count(names.begin(), names.end(), program);
    };
    const long adminThreads = long(unnamed(now.ThreadNames) - unnamed(rest.ThreadNames));
    const bool connected = form.ActionDisconnect->isEnabled();
    std::printf("  admin threads alive: %ld more than at the start%s\n", adminThreads,
        connected ? ", and the window is STILL CONNECTED" : "");

    QStringList files;
    QDirIterator it(
        configFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(configFolder).relativeFilePath(it.next());
    files.sort();
    const bool onlySettings = files == QStringList { QStringLiteral("Kivo/KivoAdmin.conf") };
    std::printf("  configuration folder: %s\n", qPrintable(files.join(QStringLiteral(", "))));
    std::printf("  %s\n",
        !extraDescriptors && adminThreads <= 0 && onlySettings && !connected
            ? "nothing left behind"
            : "SOMETHING LEFT BEHIND (see above)");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("TMPDIR") && access("/dev/shm", W_OK) == 0)
        qputenv("TMPDIR", "/dev/shm");
    StartWindowBench(argc, argv);
    long cycles = 10000;
    long toggles = 10000;
    std::string binary;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cycles" && i + 1 < argc)
            cycles = std::atol(argv[++i]);
        else if (arg == "--toggles" && i + 1 < argc)
            toggles = std::atol(argv[++i]);
        else if (binary.empty() && arg.rfind("--", 0) != 0)
            binary = arg;
        else
            usage = true;
    }
    if (usage || binary.empty() || cycles < 1 || toggles < 1) {
        std::fprintf(stderr, "usage: soak SERVER_BINARY [--cycles N] [--toggles N]\n");
        return 2;
    }
    QApplication application(argc, argv);
    const TWindowBenchSettings settings("soak");
    QElapsedTimer total;
    total.start();

    std::string address;
    ServerPid = StartServerProcessOnFreeAddress(binary, Streams, address);
    if (ServerPid < 0)
        Fail("kivo-test-server did not start");
    std::atexit(StopServer);
    std::printf("soak: the window's memory, descriptors and threads over long use (goal: each "
                "within 1%% from start to end), kivo-test-server on %s in a process of its own\n",
        address.c_str());

    TFormMain form;
    form.show();
    RunFor(200);
    const TFigures rest = ConnectCycles(form, address, cycles);
    Toggles(form, address, toggles);
    CheckLeftBehind(form, rest, settings.ConfigFolder());
    std::printf("soak: %.0f s in all\n", Seconds(total));
    return 0;
}
