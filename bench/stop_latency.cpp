// SPDX-License-Identifier: MIT
// stop_latency: how long the owner's stop (request, then wait for the thread) takes in each
// state the admin thread can be in: connecting to a host that never answers, authorizing with
// a server that never replies, reading a list that stops halfway, polling, and sending a command
// queued just before the stop. This is what Disconnect, Connect-while-connected and closing the
// window wait for on the window thread.
//   stop_latency [RUNS]          (default: 10 runs per state)
#include "support/AdminRun.h"
#include "support/Loopback.h"
#include "support/ScriptedServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TState
{
    const char* Name;
    // Starts a run in the state and returns once the thread is in it; false when it never got
    // there.
    std::function<double()> Measure;
};

double StopMs(TAdminRun& run)
{
    const auto start = TClock::now();
    run.Stop();
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

std::string Count(std::int32_t count)
{
    return BigEndian(count);
}

// A server that authorizes, then plays script after the list request.
double WithServer(const std::function<void(TScriptedPeer&, TSignal&)>& script,
    const std::function<bool(TAdminRun&, TSignal&)>& inState)
{
    TSignal reached;
    TSignal done;
    TScriptedServer server([&](TScriptedPeer& peer) {
        script(peer, reached);
        done.Wait(20000);
    });
    double ms = -1;
    {
        TAdminRun run(server.Address(), "pw");
        run.Start();
        if (run.PumpUntil([&] { return inState(run, reached); }))
            ms = StopMs(run);
        else
            run.Stop();
    }
    done.Set();
    server.Join();
    return ms;
}

double Connecting()
{
    const TUnansweredAddress address;
    TAdminRun run(address.Address, "pw");
    run.Start();
    run.PumpUntil([] { return false; }, 100); // well inside the connect
    return run.Statuses.empty() ? StopMs(run) : -1;
}

double Authorizing()
{
    return WithServer(
        [](TScriptedPeer& peer, TSignal& reached) {
            peer.ReadLine();
            reached.Set();
        },
        [](TAdminRun&, TSignal& reached) { return reached.IsSet(); });
}

double ReadingTheList()
{
    return WithServer(
        [](TScriptedPeer& peer, TSignal& reached) {
            peer.ReadLine();
            peer.Send("OK\n");
            peer.ReadLine();
            peer.Send(Count(3) + "first\t1\t1\nsec");
            reached.Set();
        },
        [](TAdminRun&, TSignal& reached) { return reached.IsSet(); });
}

// Answers the password and the list request with one stream, "news".
void AuthorizeAndListNews(TScriptedPeer& peer)
{
    peer.ReadLine();
    peer.Send("OK\n");
    peer.ReadLine();
    peer.Send(Count(1) + "news\t1\t1\n");
}

double Polling()
{
    return WithServer([](TScriptedPeer& peer, TSignal&) { AuthorizeAndListNews(peer); },
        [](TAdminRun& run, TSignal&) { return run.Thread->GetPolling(); });
}

double Sending()
{
    return WithServer(
        [](TScriptedPeer& peer, TSignal&) {
            AuthorizeAndListNews(peer);
            peer.ReadFor(3000);
        },
        [](TAdminRun& run, TSignal&) {
            if (!run.Thread->GetPolling())
                return false;
            // Queued right before the stop: the stop still sends and reports it.
            run.Thread->SetToggleStream("news");
            run.Thread->SetToggleAvailable(false);
            run.Thread->SetTogglePending(true);
            return true;
        });
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::vector<TState> states { { "connecting", Connecting }, { "authorizing", Authorizing },
        { "reading the list", ReadingTheList }, { "polling", Polling }, { "sending", Sending } };
    std::printf("stop_latency: the owner's stop in each state of the admin thread, %d runs each "
                "(goal: at most 50 ms)\n",
        runs);
    for (const TState& state : states) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const double ms = state.Measure();
            if (ms < 0) {
                std::fprintf(stderr, "stop_latency: never reached the state: %s\n", state.Name);
                return 1;
            }
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-17s median %6.2f ms  worst %6.2f ms  %s\n", state.Name,
            times[times.size() / 2], times.back(),
            times.back() <= 50 ? "within 50 ms" : "OVER 50 ms");
    }
    return 0;
}
