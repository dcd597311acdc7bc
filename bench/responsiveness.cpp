// SPDX-License-Identifier: MIT
// responsiveness: the longest the window thread did not run its event loop across a whole
// session, read off a 5 ms heartbeat timer's worst lateness: Connect, a 1M-row delivery, toggles,
// Disconnect, and a Connect whose keyring never answers (a Secret Service on the private bus that
// holds every call), given up by Disconnect.
//   responsiveness [ROWS]        (default: 1000000 rows)
#include "WindowBench.h"
#include "support/GatedKeyring.h"
#include "ui/StreamTableModel.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace bench;

constexpr double GoalMs = 50;

double Overall = 0;

void Report(THeartbeat& heartbeat, const char* phase)
{
    const double worst = heartbeat.TakeWorst();
    Overall = std::max(Overall, worst);
    std::printf("  %-54s worst lateness %7.2f ms\n", phase, worst);
    std::fflush(stdout);
}

void Fail(const char* what)
{
    std::fprintf(stderr, "responsiveness: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    StartWindowBench(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    // Before anything in the process uses the keyring: its calls go through the gate.
    TGatedKeyring keyring;
    keyring.Open();
    QApplication application(argc, argv);
    const TWindowBenchSettings settings("responsiveness");

    TAdminTestServer server(ServerOptions(rows));
    const std::string address = StartServer(server);

    std::printf("responsiveness: the window thread's longest absence from its event loop, as a "
                "%d ms heartbeat's worst lateness (goal: at most %.0f ms)\n",
        THeartbeat::IntervalMs, GoalMs);
    TFormMain form;
    form.show();
    RunFor(200); // start-up and the first paint are not part of a session
    THeartbeat heartbeat;

    Connect(form, address);
    if (!RunUntil([&] { return form.StreamTable().Shown().Count() == std::size_t(rows); }, 300000))
        Fail("the list never arrived");
    Report(heartbeat, "Connect, authorize, the list's transfer");
    if (!RunUntil([&] { return form.StreamTable().AllRowsShown(); }, 60000))
        Fail("the rows were never all shown");
    RunFor(200);
    Report(heartbeat, ("the delivery of " + std::to_string(rows) + " rows, shown").c_str());

    // Each toggle once the one before it has been sent: a request still pending takes none.
    std::size_t sent = server.Commands().size();
    for (const int row : { 0, 1, int(rows / 2), int(rows - 1) }) {
        const long lines = LogLines(form);
        form.ListViewMain->selectRow(row);
        form.ListViewMain->scrollTo(form.StreamTable().index(row, 0));
        form.ActionAvailable->Run();
        ++sent;
        if (!RunUntil([&] { return server.Commands().size() >= sent; }, 10000))
            Fail("a toggle never reached the server");
        // The thread lowers the request's flag right after its status has been shown (and
        // recorded): the next toggle waits for that line, and a moment more.
        if (!RunUntil([&] { return LogLines(form) > lines; }, 10000))
            Fail("a toggle's status never came");
        RunFor(20);
    }
    Report(heartbeat, "four toggles, sent");

    form.ActionDisconnect->trigger();
    RunFor(200);
    Report(heartbeat, "Disconnect");

    keyring.Shut();
    const std::size_t commands = server.Commands().size();
    // A pair other than the one kept, so that Connect must hand it to the keyring first.
    Connect(form, address, "another bench password");
    RunFor(2000);
    if (form.ActionConnect->isEnabled() || !form.ActionDisconnect->isEnabled())
        Fail("the stalled keyring did not hold the Connect");
    form.ActionDisconnect->trigger();
    RunFor(200);
    Report(heartbeat, "Connect with a keyring that never answers, Disconnect");
    if (!form.ActionConnect->isEnabled() || server.Commands().size() != commands)
        Fail("the stalled Connect was not given up");

    std::printf("  %-54s worst lateness %7.2f ms  %s\n", "the whole session", Overall,
        Overall <= GoalMs ? "within 50 ms" : "OVER 50 ms");
    return 0;
}
