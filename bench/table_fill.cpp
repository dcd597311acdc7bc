// SPDX-License-Identifier: MIT
// table_fill: how long the window thread is busy when a stream list of 10k, 100k and 1M rows
// arrives (swap, model reset, first paint, offscreen; then the passes that show the rest of the
// rows), and the client's CPU use while it sits connected and idle. Runs the real window against
// an in-process admin server.
//   table_fill [COUNT...]        (default counts: 10000 100000 1000000)
// Settings and the password go to a private session (scripts/test-session).
#include "ProcessFigures.h"
#include "WindowBench.h"
#include "core/CallQueue.h"
#include "core/KivoError.h"
#include "test-server/AdminTestServer.h"
#include "ui/StreamTableModel.h"
#include "ui/UnitFormMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

// Times every event the window thread handles from the outside (nested events are part of
// theirs): the longest one is the longest the window did not answer.
class TTimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool Collecting = false;
    double Longest = 0;
    double Total = 0;
    long Events = 0;

    void Collect()
    {
        Collecting = true;
        Longest = Total = 0;
        Events = 0;
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (FDepth > 0 || !Collecting)
            return Nested(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool result = Nested(receiver, event);
        const double ms = timer.nsecsElapsed() / 1e6;
        Longest = std::max(Longest, ms);
        Total += ms;
        ++Events;
        return result;
    }

private:
    int FDepth = 0;

    bool Nested(QObject* receiver, QEvent* event)
    {
        ++FDepth;
        const bool result = QApplication::notify(receiver, event);
        --FDepth;
        return result;
    }
};

TTimedApplication* App = nullptr;

double CpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The window thread's work for one delivery: the pass of queued calls that brings the list,
// then, right after it and before the event loop gets to anything else, the work the view
// deferred (layout) and its first paint. From that pass on, every event until the last batch of
// rows has been shown and painted is timed too.
struct TDeliveryTimes
{
    double Delivery = 0;
    double Paint = 0;
    bool Shown = false;
};

void MeasureFill(long count, const char* label = "")
{
    TAdminTestServer server(ServerOptions(count));
    const std::string address = StartServer(server);

    const double payload = static_cast<double>(server.ListReplyBytes());

    TFormMain form;
    form.show();
    RunFor(50);
    const long residentBefore = RssKiB("VmRSS:") * 1024;
    TDeliveryTimes times;
    form.CallQueue().SetWakeHook([&times, &form, count] {
        QMetaObject::invokeMethod(
            &form,
            [&times, &form, count] {
                QElapsedTimer timer;
                timer.start();
                form.CallQueue().RunPending();
                const double pass = timer.nsecsElapsed() / 1e6;
                if (!times.Shown && form.StreamTable().Shown().Count() == std::size_t(count)) {
                    times.Shown = true;
                    App->Collect(); // this pass is counted once it ends
                    times.Delivery = pass;
                    timer.restart();
                    QCoreApplication::sendPostedEvents();
                    form.ListViewMain->viewport()->repaint();
                    times.Paint = timer.nsecsElapsed() / 1e6;
                }
                form.UpdateToolbarActions();
            },
            Qt::QueuedConnection);
    });

    Connect(form, address);
    if (!RunUntil([&] { return times.Shown && form.StreamTable().AllRowsShown(); }, 300000)) {
        std::fprintf(stderr, "table_fill: the list of %ld rows never arrived\n", count);
        std::exit(1);
    }
    RunFor(100); // the last batch's layout and paint
    App->Collecting = false;
    const double growth = static_cast<double>(RssKiB("VmRSS:") * 1024 - residentBefore);

    QElapsedTimer disconnect;
    disconnect.start();
    form.ActionDisconnect->trigger();
    const double disconnectMs = disconnect.nsecsElapsed() / 1e6;

    const double first = times.Delivery + times.Paint;
    // The first pass is timed on its own; App counts the events after it.
    std::printf("%9ld rows  first pass: swap + reset %6.2f ms, layout + paint %5.2f ms  "
                "longest event %6.2f ms  %s  busy in all %7.2f ms (%ld later events)  "
                "(disconnect %.0f ms)%s\n",
        count, times.Delivery, times.Paint, std::max(first, App->Longest),
        std::max(first, App->Longest) <= 10 ? "within 10 ms" : "OVER 10 ms", first + App->Total,
        App->Events, disconnectMs, label);
    std::printf("%9s       memory growth %.1f MiB = %.2f x payload (the thread's list, the "
                "table's copy and the view's rows; goal at 1M: at most 2.5 x)\n",
        "", growth / 1048576, growth / payload);
    std::fflush(stdout);
}

void MeasureIdleCpu()
{
    TAdminTestServer server(ServerOptions(1000));
    const std::string address = StartServer(server);
    TFormMain form;
    form.show();
    Connect(form, address);
    if (!RunUntil([&] { return form.StreamTable().rowCount() == 1000; }, 30000)) {
        std::fprintf(stderr, "table_fill: no list for the idle measurement\n");
        std::exit(1);
    }
    RunFor(500);
    const double before = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunFor(10000);
    const double cpu = CpuSeconds() - before;
    const double seconds = wall.nsecsElapsed() / 1e9;
    std::printf("idle while connected: %.3f s CPU in %.1f s = %.3f%%  %s "
                "(whole process, the idle in-process server included)\n",
        cpu, seconds, 100 * cpu / seconds, 100 * cpu / seconds < 0.5 ? "under 0.5%" : "OVER 0.5%");
    form.ActionDisconnect->trigger();
}

} // namespace

int main(int argc, char** argv)
{
    StartWindowBench(argc, argv);
    TTimedApplication application(argc, argv);
    App = &application;
    const TWindowBenchSettings settings("table_fill");

    std::vector<long> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atol(argv[i]));
    if (counts.empty())
        counts = { 10000, 100000, 1000000 };
    std::printf("table_fill: the longest the window thread is busy at once per delivery "
                "(goal: at most 10 ms at 1M rows), and all its events until every row is shown\n");
    // The program's first paint of text loads its fonts; that is start-up, not a delivery.
    MeasureFill(100, "  warm-up: the first paint");
    for (const long count : counts)
        MeasureFill(count);
    MeasureIdleCpu();
    return 0;
}
