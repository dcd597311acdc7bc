#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// A keyring that hangs, for window tests: a private session bus whose Secret Service is
// kivo-secret-service-gate. Shut, every call to the keyring waits unanswered; opened, the held
// calls and all later ones pass on to the test session's own keyring, until it is shut again. The
// process's session bus becomes the private one while this lives, so it must come before anything
// in the process has used the keyring (each window test case runs in a process of its own).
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
    QTemporaryDir FFolder;
    QProcess FBus;
    QProcess FGate;
    std::optional<QByteArray> FSessionBus;
    void* FConnection = nullptr;
    QStringList FPassed;
};
