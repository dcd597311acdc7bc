// SPDX-License-Identifier: MIT
#pragma once

// What the window benchmarks share: a private session to run in, an in-process admin server on
// a free loopback address, and running the event loop while waiting.
#include "ServerProcess.h"
#include "TestSession.h"
#include "core/KivoError.h"
#include "core/MemoryTuning.h"
#include "test-server/AdminTestServer.h"
#include "ui/ErrorBox.h"
#include "ui/UnitFormMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// Before the application object: the private session, the allocator as the program sets it up
// at start, and the offscreen platform unless another is asked for.
inline void StartWindowBench(int argc, char** argv)
{
    RunInTestSession(argc, argv);
    MapLargeBlocks();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// After the application object: no cursor blinking to wake the event loop, settings in a
// folder of the run's own, and an error box ends the run with its text.
class TWindowBenchSettings final
{
public:
    explicit TWindowBenchSettings(const char* program)
    {
        QApplication::setCursorFlashTime(0);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
        static const char* name = program;
        TErrorBox::SetHandler([](const QString&, const QString& text) {
            std::fprintf(stderr, "%s: error box: %s\n", name, qPrintable(text));
            std::exit(1);
        });
    }

    // The run's own configuration folder, where the window keeps its settings file.
    QString ConfigFolder() const { return FConfig.path(); }

private:
    QTemporaryDir FConfig;
};

// A server of count made-up streams with the benchmark's password.
inline TAdminTestServer::TOptions ServerOptions(long count)
{
    TAdminTestServer::TOptions options;
    options.Password = Password;
    options.Records = TAdminTestServer::GenerateRecords(count);
    return options;
}

// Starts the server on the first free loopback address of a few.
inline std::string StartServer(TAdminTestServer& server)
{
    for (int host = 0; host < 200; ++host) {
        const std::string address = "127.0.93." + std::to_string(2 + host);
        server.SetAddress(address);
        try {
            server.Start();
            return address;
        } catch (const EKivoError&) { }
    }
    std::fprintf(stderr, "no free loopback address\n");
    std::exit(1);
}

// Ticks every 5 ms; a tick's lateness is how much later than 5 ms after the one before it came:
// the longest the window thread stayed away from its event loop.
class THeartbeat final
{
public:
    static constexpr int IntervalMs = 5;

    THeartbeat()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(IntervalMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const double gap = FSinceTick.nsecsElapsed() / 1e6;
            FSinceTick.restart();
            FWorst = std::max(FWorst, gap - IntervalMs);
        });
        FSinceTick.start();
        FTimer.start();
    }

    // The worst lateness since the last call, the wait still running included.
    double TakeWorst()
    {
        const double worst = std::max(FWorst, FSinceTick.nsecsElapsed() / 1e6 - IntervalMs);
        FWorst = 0;
        return worst;
    }

private:
    QTimer FTimer;
    QElapsedTimer FSinceTick;
    double FWorst = 0;
};

inline void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        RunFor(2);
    }
    return true;
}

// Types host and password and presses Connect once the window has read the remembered password.
// The lines in the window's log: each status the window shows is one.
inline long LogLines(const TFormMain& form)
{
    const QTextDocument* log = form.MemoInfo->document();
    return log->isEmpty() ? 0 : log->blockCount();
}

inline void Connect(TFormMain& form, const std::string& address, const char* password = Password)
{
    if (!RunUntil([&] { return form.ActionConnect->isEnabled(); }, 30000)) {
        std::fprintf(stderr, "Connect was never enabled\n");
        std::exit(1);
    }
    form.EditHost->setText(QString::fromStdString(address));
    form.EditPassword->setText(QString::fromLatin1(password));
    form.ActionConnect->trigger();
}

} // namespace bench
