// SPDX-License-Identifier: MIT
// The program's command line: the real KivoAdmin run without any display, and the parser's
// treatment of Qt's own options.
#include "app/CommandLine.h"
#include "core/KLVersionInfo.h"

#include <QProcess>
#include <QTest>

namespace {

// Starts the built program as a child process with chosen arguments and checks its exit code and
// both output streams. The last test calls ParseCommandLine directly instead, since arguments left
// for Qt would lead on to opening a window. Qt Test fills each test's rows from the slot of the
// same name ending in _data, then runs the test once per row.
struct TRun
{
    // These defaults describe a run that did not finish. The tests that start the program compare
    // Status with NormalExit first, so such a run fails there.
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QByteArray Out;
    QByteArray Err;
};

// KivoAdmin with no way to a display: constructing QApplication there would abort the run.
TRun RunProgram(const QStringList& arguments)
{
    // Only the child's copy of the environment loses the display variables; the test process keeps
    // its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    // The arguments go over as a list with no shell between, so each string arrives as exactly one
    // argument.
    process.start(QStringLiteral(KIVOADMIN_PATH), arguments);
    TRun run;
    // False when the program could not be started as well as after 60 seconds; either way the
    // defaults are returned. The QProcess destructor kills a child that is still running.
    if (!process.waitForFinished(60000))
        return run;
    run.ExitCode = process.exitCode();
    run.Status = process.exitStatus();
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

} // namespace

class TCommandLineTest final : public QObject
{
    Q_OBJECT

private slots:
    void helpPrintsTheUsageAndExitsZero_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList { QStringLiteral("--help") };
        QTest::newRow("-h") << QStringList { QStringLiteral("-h") };
        // Help comes second here, so a parser that acted on the first option it met would print
        // the version and fail this row.
        QTest::newRow("help wins over version")
            << QStringList { QStringLiteral("--version"), QStringLiteral("--help") };
    }

    void helpPrintsTheUsageAndExitsZero()
    {
        QFETCH(QStringList, arguments);
        const TRun run = RunProgram(arguments);
        QCOMPARE(run.Status, QProcess::NormalExit);
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(run.Out.startsWith("Usage: KivoAdmin "), run.Out.constData());
        for (const char* option : { "--help", "--version" })
            QVERIFY2(run.Out.contains(option), option);
        // Help that was asked for is normal output, so standard error has to stay empty.
        QCOMPARE(run.Err, QByteArray());
    }

    void versionPrintsTheAboutBoxesVersionDataAndExitsZero_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("--version") << QStringLiteral("--version");
        QTest::newRow("-v") << QStringLiteral("-v");
        // One string holding two arguments: the test splits it at the space into -style=fusion and
        // --version. The version must still be found after an option that belongs to Qt.
        QTest::newRow("after a Qt option") << QStringLiteral("-style=fusion --version");
    }

    void versionPrintsTheAboutBoxesVersionDataAndExitsZero()
    {
        QFETCH(QString, option);
        // What the About box reads: the program file's own version resource.
        TKLVersionInfo versionInfo;
        versionInfo.SetFileName(KIVOADMIN_PATH);
        versionInfo.GetFileInfo();
        // Checked first, because the expected text is built from this resource and means nothing
        // if it could not be read.
        QVERIFY(versionInfo.HaveVersionInfo());
        const QByteArray expected = QByteArray("KivoAdmin ")
            + versionInfo.GetValue("FileVersion").c_str() + '\n'
            + versionInfo.GetValue("FileDescription").c_str() + '\n'
            + versionInfo.GetValue("LegalCopyright").c_str() + '\n';
        // Without this check, a placeholder for an absent value could stand in both the expected
        // and the printed text, and the two would still compare equal.
        QVERIFY(!expected.contains(TKLVersionInfo::NoSuchValue.data()));

        const TRun run = RunProgram(option.split(u' '));
        QCOMPARE(run.Status, QProcess::NormalExit);
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Out, expected);
        QCOMPARE(run.Err, QByteArray());
    }

    void aWrongArgumentPrintsOneLineAndExitsTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("unknown long option")
            << QStringList { QStringLiteral("--bogus") } << QByteArray("'--bogus'");
        QTest::newRow("unknown short option")
            << QStringList { QStringLiteral("-x") } << QByteArray("'-x'");
        QTest::newRow("unknown option with a value")
            << QStringList { QStringLiteral("--host=10.0.0.5") } << QByteArray("'--host=10.0.0.5'");
        // The unknown option must win over the valid one after it: exit code 2 and no version text
        // on standard output.
        QTest::newRow("before --version") << QStringList { QStringLiteral("--bogus"),
            QStringLiteral("--version") } << QByteArray("'--bogus'");
        QTest::newRow("an operand")
            << QStringList { QStringLiteral("10.0.0.5") } << QByteArray("'10.0.0.5'");
        // Nothing follows -platform, so the parser has to report the missing value itself rather
        // than pass the option on.
        QTest::newRow("a Qt option without its value")
            << QStringList { QStringLiteral("-platform") } << QByteArray("'-platform'");
    }

    void aWrongArgumentPrintsOneLineAndExitsTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, named);
        const TRun run = RunProgram(arguments);
        QCOMPARE(run.Status, QProcess::NormalExit);
        QCOMPARE(run.ExitCode, 2);
        QCOMPARE(run.Out, QByteArray());
        QVERIFY2(run.Err.startsWith("KivoAdmin: "), run.Err.constData());
        QVERIFY2(run.Err.contains(named), run.Err.constData());
        // One line feed in all, and the next check puts it at the end, so the message is exactly
        // one complete line.
        QCOMPARE(run.Err.count('\n'), 1);
        QVERIFY(run.Err.endsWith('\n'));
    }

    void qtsOwnOptionsAreLeftForTheWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList {};
        QTest::newRow("option and value")
            << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen") };
        QTest::newRow("two dashes")
            << QStringList { QStringLiteral("--style"), QStringLiteral("fusion") };
        QTest::newRow("with equals") << QStringList { QStringLiteral("-stylesheet=a.qss") };
        QTest::newRow("flag") << QStringList { QStringLiteral("-reverse") };
        // Here --version is the value of -qwindowtitle. A parser that did not skip the values of
        // Qt's options would take it for a request and return an action other than Run.
        QTest::newRow("a value that looks like our option")
            << QStringList { QStringLiteral("-qwindowtitle"), QStringLiteral("--version") };
    }

    void qtsOwnOptionsAreLeftForTheWindow()
    {
        QFETCH(QStringList, arguments);
        // The first entry of argv is the program's name, as main gets it, so the row's arguments
        // start at index 1.
        arguments.prepend(QStringLiteral("KivoAdmin"));
        // Owns the characters that argv points to: toLocal8Bit() returns a temporary, so its bytes
        // must be kept until the parser has returned.
        std::vector<QByteArray> bytes;
        for (const QString& argument : arguments)
            bytes.push_back(argument.toLocal8Bit());
        std::vector<const char*> argv;
        for (const QByteArray& argument : bytes)
            argv.push_back(argument.constData());
        // Unlike main's argv, this array has no null pointer after its last entry, so the count
        // alone tells the parser where to stop.
        const TCommandLine commandLine
            = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        QCOMPARE(commandLine.Action, TCommandLine::TAction::Run);
        QCOMPARE(commandLine.Error, std::string());
    }
};

// Makes a QCoreApplication rather than a QApplication, so the test process itself needs no display
// either.
QTEST_GUILESS_MAIN(TCommandLineTest)
#include "CommandLineTests.moc"
