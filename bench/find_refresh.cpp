// SPDX-License-Identifier: MIT
// find_refresh: the stream table's filter and Refresh on a large list, in the real window.
// For each keystroke in the filter: the time until the filtered rows are in the view (the
// model's reset) and until the view knows every one of them, and the window thread's longest
// absence from its event loop (a 5 ms heartbeat's worst lateness); the heap the filter adds
// per row when it keeps every row. For Refresh: the time until the new list shows (filter,
// selection and place kept), and the longest absence meanwhile. Last, a list of names as long
// as a line may carry, half of them not plain ASCII (the face's fold), filtered by a text that
// each name almost matches at every byte.
//   find_refresh [ROWS]        (default: 1000000 rows)
#include "ProcessFigures.h"
#include "WindowBench.h"
#include "ui/StreamTableModel.h"

#include <QLabel>
#include <QTableView>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace bench;

constexpr double FilterGoalMs = 100;
constexpr double StretchGoalMs = 16;
constexpr long LongNameRows = 2000;
constexpr std::size_t LongNameBytes = 16000;

void Fail(const char* what)
{
    std::fprintf(stderr, "find_refresh: %s\n", what);
    std::exit(1);
}

struct TTimes
{
    double Filtered = 0; // the view was reset to the filtered rows
    double AllKnown = 0; // and knows every one of them
    double Worst = 0;
};

// Types more of the filter's text and waits for its rows.
TTimes Type(TFormMain& form, THeartbeat& heartbeat, const QString& keys)
{
    TTimes times;
    QElapsedTimer clock;
    bool reset = false;
    const auto connection
        = QObject::connect(&form.StreamTable(), &QAbstractItemModel::modelReset, [&] {
              if (!reset)
                  times.Filtered = clock.nsecsElapsed() / 1e6;
              reset = true;
          });
    heartbeat.TakeWorst();
    clock.start();
    form.EditFilter->insert(keys);
    if (!RunUntil([&] { return reset && form.StreamTable().AllRowsShown(); }, 60000))
        Fail("the filtered rows never came");
    times.AllKnown = clock.nsecsElapsed() / 1e6;
    times.Worst = heartbeat.TakeWorst();
    QObject::disconnect(connection);
    return times;
}

// Refresh, until the count no longer shows the old list's time.
TTimes Refresh(TFormMain& form, THeartbeat& heartbeat)
{
    TTimes times;
    heartbeat.TakeWorst();
    QElapsedTimer clock;
    clock.start();
    form.ActionRefresh->Run();
    if (!form.LabelCount->text().contains(u"as of"))
        Fail("Refresh did not keep the old rows");
    if (!RunUntil([&] { return !form.LabelCount->text().contains(u"as of"); }, 300000))
        Fail("the refreshed list never came");
    times.Filtered = clock.nsecsElapsed() / 1e6;
    if (!RunUntil([&] { return form.StreamTable().AllRowsShown(); }, 60000))
        Fail("the refreshed rows were never all shown");
    times.AllKnown = clock.nsecsElapsed() / 1e6;
    times.Worst = heartbeat.TakeWorst();
    return times;
}

// Names of one letter but for a number at the end, every other one with a byte that is not
// plain ASCII in front.
TAdminTestServer::TOptions LongNameOptions()
{
    TAdminTestServer::TOptions options;
    options.Password = Password;
    for (long i = 0; i < LongNameRows; ++i) {
        const std::string number = std::to_string(i);
        std::string record(1, i % 2 == 0 ? '\xE9' : 'a');
        record.append(LongNameBytes - 1 - number.size(), 'a');
        record += number;
        options.Records.push_back(record + "\t1\t1");
    }
    return options;
}

void Print(const char* what, const TTimes& times)
{
    std::printf("  %-34s %8.1f ms shown %8.1f ms all rows known  longest stretch %6.2f ms\n", what,
        times.Filtered, times.AllKnown, times.Worst);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    StartWindowBench(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    QApplication application(argc, argv);
    const TWindowBenchSettings settings("find_refresh");

    TAdminTestServer server(ServerOptions(rows));
    const std::string address = StartServer(server);
    TFormMain form;
    form.show();
    RunFor(200);
    Connect(form, address);
    if (!RunUntil([&] { return form.StreamTable().Shown().Count() == std::size_t(rows); }, 300000))
        Fail("the list never arrived");
    if (!RunUntil([&] { return form.StreamTable().AllRowsShown(); }, 60000))
        Fail("the rows were never all shown");
    RunFor(200);
    THeartbeat heartbeat;

    std::printf("find_refresh: %ld rows (goals: filtered within %.0f ms of a keystroke, no stretch "
                "over %.0f ms)\n",
        rows, FilterGoalMs, StretchGoalMs);
    double worstFilter = 0;
    double worstStretch = 0;
    QString typed;
    for (const QChar key : QStringLiteral("stream-00012")) {
        typed += key;
        const TTimes times = Type(form, heartbeat, QString(key));
        worstFilter = std::max(worstFilter, times.Filtered);
        worstStretch = std::max(worstStretch, times.Worst);
        const std::string label = "\"" + typed.toStdString() + "\" ("
            + std::to_string(form.StreamTable().Shown().Count()) + " rows)";
        Print(label.c_str(), times);
    }
    std::printf("  keystrokes: slowest %.1f ms %s, longest stretch %.2f ms %s\n", worstFilter,
        worstFilter <= FilterGoalMs ? "(within goal)" : "(OVER GOAL)", worstStretch,
        worstStretch <= StretchGoalMs ? "(within goal)" : "(OVER GOAL)");

    // The filter's own memory: a filter that keeps every row, against none.
    form.EditFilter->clear();
    if (!RunUntil([&] { return !form.StreamTable().Shown().Filtered(); }, 60000))
        Fail("clearing the filter did not show every row");
    RunFor(100);
    const long before = HeapInUse();
    Type(form, heartbeat, QStringLiteral("-"));
    if (form.StreamTable().Shown().Count() != std::size_t(rows))
        Fail("the filter \"-\" did not keep every row");
    const long after = HeapInUse();
    std::printf("  filter memory: %.2f bytes per row (a filter that keeps all %ld rows)\n",
        double(after - before) / double(rows), rows);

    // Refresh with a filter and a selection, then with neither.
    form.EditFilter->setText(QStringLiteral("stream-00012"));
    if (!RunUntil([&] { return form.StreamTable().Shown().Count() < std::size_t(rows); }, 60000))
        Fail("the filter never applied");
    form.ListViewMain->selectRow(5);
    Print("Refresh, filtered, a row selected", Refresh(form, heartbeat));
    form.EditFilter->clear();
    RunUntil([&] { return !form.StreamTable().Shown().Filtered(); }, 60000);
    Print("Refresh, every row", Refresh(form, heartbeat));

    form.ActionDisconnect->trigger();
    TAdminTestServer longNames(LongNameOptions());
    Connect(form, StartServer(longNames));
    if (!RunUntil([&] { return form.StreamTable().Shown().Count() == std::size_t(LongNameRows); },
            300000))
        Fail("the list of long names never arrived");
    RunFor(200);
    const QString almost = QString(29, u'a') + u'b';
    const TTimes times = Type(form, heartbeat, almost);
    if (form.StreamTable().Shown().Count() != 0)
        Fail("a long name was taken for a match");
    std::printf("  %ld names of %zu bytes, a %lld-character filter that almost matches each:\n",
        LongNameRows, LongNameBytes, static_cast<long long>(almost.size()));
    Print("filtered", times);
    std::printf("  longest stretch %.2f ms %s\n", times.Worst,
        times.Worst <= StretchGoalMs ? "(within goal)" : "(OVER GOAL)");
    return 0;
}
