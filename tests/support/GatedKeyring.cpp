// SPDX-License-Identifier: MIT
#include "support/GatedKeyring.h"

#include "support/SessionBus.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace {

// A session bus of its own, whose only service to start, if any, is the one in its service
// folder: org.freedesktop.secrets is nobody's, that one's, or the gate's.
const char* const BusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <servicedir>%1/services</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Returns the child's next full line without its line end. The 10 seconds apply to each wait for
// output, not to the whole call; a child that exits first also ends the wait, and its error output
// goes into the exception.
QByteArray ReadLine(QProcess& process, const char* what)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000)) {
            throw std::runtime_error(std::string(what)
                + " did not start: " + process.readAllStandardError().toStdString());
        }
    }
    return process.readLine().trimmed();
}

// Kills outright, so a child that hangs cannot hold up the test, then waits until it is gone.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

TPrivateSessionBus::TPrivateSessionBus(const QString& secretServiceProgram)
{
    if (!FFolder.isValid() || !QDir(FFolder.path()).mkdir(QStringLiteral("services")))
        throw std::runtime_error("no temporary folder for the private bus");
    // Without a program the service folder stays empty, so the bus has nothing to start for the
    // Secret Service's name.
    if (!secretServiceProgram.isEmpty()) {
        QFile service(FFolder.filePath(QStringLiteral("services/org.freedesktop.secrets.service")));
        if (!service.open(QIODevice::WriteOnly)
            || service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec="
                   + QFile::encodeName(secretServiceProgram) + "\n")
                < 0)
            throw std::runtime_error("cannot write the private bus's service file");
    }
    const QString config = FFolder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // arg() replaces both %1 marks, so the socket and the service folder lie in the same temporary
    // folder.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QString::fromLatin1(BusConfig).arg(FFolder.path()).toUtf8()) < 0)
        throw std::runtime_error("cannot write the private bus's configuration");
    // Closing flushes the buffered text; the daemon reads this file as soon as it starts.
    file.close();

    // The address comes out on standard output for ReadLine, and --nofork keeps the daemon this
    // QProcess's own child, so Stop reaches it.
    FBus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
            QStringLiteral("--nofork"), QStringLiteral("--nopidfile") });
    FAddress = ReadLine(FBus, "dbus-daemon");

    // Must be saved before the variable is overwritten: the destructor restores it and the gate
    // connects to it.
    FOuter = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress);
    std::string why;
    FConnection = HoldSessionBus(FAddress.toStdString(), why);
    // A constructor that throws gets no destructor call, so the environment and the daemon are put
    // back here.
    if (!FConnection) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", FOuter);
        Stop(FBus);
        throw std::runtime_error("the private session bus is not this process's: " + why);
    }
}

TPrivateSessionBus::~TPrivateSessionBus()
{
    Stop(FBus);
    ReleaseSessionBus(FConnection);
    qputenv("DBUS_SESSION_BUS_ADDRESS", FOuter);
}

TGatedKeyring::TGatedKeyring()
{
    // The gate passes calls on to the keyring of the session bus the process had before.
    FGate.start(QStringLiteral(KIVO_SECRET_SERVICE_GATE),
        { QString::fromUtf8(FBus.Address()), QString::fromUtf8(FBus.Outer()) });
    // The gate prints this line only once it owns the name, so calls made after this constructor
    // reach the gate.
    if (ReadLine(FGate, "kivo-secret-service-gate") != "ready")
        throw std::runtime_error("kivo-secret-service-gate did not take the Secret Service's name");
}

TGatedKeyring::~TGatedKeyring()
{
    Stop(FGate);
}

// Returns once the command is written to the pipe, which may be before the gate has acted on it.
void TGatedKeyring::Open()
{
    FGate.write("open\n");
    FGate.waitForBytesWritten(5000);
}

void TGatedKeyring::Shut()
{
    FGate.write("shut\n");
    FGate.waitForBytesWritten(5000);
}

int TGatedKeyring::Passed(const QString& member)
{
    // The gate reports a reply before it relays it, so whatever the test has seen answered is
    // in the pipe already.
    while (FGate.waitForReadyRead(0) || FGate.canReadLine()) {
        while (FGate.canReadLine())
            FPassed << QString::fromUtf8(FGate.readLine().trimmed());
    }
    // FPassed keeps the lines of earlier calls, so the count covers the gate's whole life. The dot
    // makes the full member name match: "CreateItem" fits a line ending in ".CreateItem", while
    // "Item" does not.
    int count = 0;
    for (const QString& line : FPassed)
        count += line.endsWith(u'.' + member) ? 1 : 0;
    return count;
}
