// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A keyring that hangs, for window tests: a private session bus whose Secret Service is
// kivo-secret-service-gate. Shut, every call to the keyring waits unanswered; opened, the held
// calls and all later ones pass on to the test session's own keyring, until it is shut again. The
// process's session bus becomes the private one while this lives, so it must come before anything
// in the process has used the keyring (each window test case runs in a process of its own).
// A private session bus that becomes this process's session bus while it lives. Alone, it is a
// desktop without any Secret Service; given a program, the bus starts that program as the
// Secret Service when it is first called (one that exits at once: a keyring that cannot
// start). It must come before anything in the process has used the session bus.
class TPrivateSessionBus final
{
public:
    // Throws std::runtime_error with the reason when the bus cannot be started.
    explicit TPrivateSessionBus(const QString& secretServiceProgram = {});
    ~TPrivateSessionBus();

    TPrivateSessionBus(const TPrivateSessionBus&) = delete;
    TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;

    const QByteArray& Address() const { return FAddress; }
    // The session bus this process had before.
    const QByteArray& Outer() const { return FOuter; }

private:
    QTemporaryDir FFolder;
    QProcess FBus;
    QByteArray FAddress;
    QByteArray FOuter;
    void* FConnection = nullptr;
};

class TGatedKeyring final
{
public:
    // Throws std::runtime_error with the reason when the bus or the gate cannot be started.
    TGatedKeyring();
    ~TGatedKeyring();

    TGatedKeyring(const TGatedKeyring&) = delete;
    TGatedKeyring& operator=(const TGatedKeyring&) = delete;

    void Open();
    // Holds calls again; calls passed on already are answered.
    void Shut();
    // How many replies to calls of member (e.g. "CreateItem") the gate has passed back so far.
    int Passed(const QString& member);

private:
    TPrivateSessionBus FBus;
    QProcess FGate;
    QStringList FPassed;
};
