#ifndef AUTHEMULATOR_H
#define AUTHEMULATOR_H

#include "portreservation.h"
#include "tlsterminator.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The accounts service of the Firebase Local Emulator Suite (tests/emulator, installed by
// npm ci), run by one test program for its own use: a demo project, no UI, ports that the
// operating system chose, and e-mail enumeration protection on, as new projects have it.
// The client reaches it over https on the program's port, through a TlsTerminator; it serves
// the accounts API under /identitytoolkit.googleapis.com. Stopping it ends its whole process
// group.
class AuthEmulator
{
public:
    static constexpr const char *projectId = "demo-yorn";

    // Whether tests/emulator's packages and a node program are there.
    static bool installed();

    AuthEmulator() = default;
    ~AuthEmulator();
    AuthEmulator(const AuthEmulator &) = delete;
    AuthEmulator &operator=(const AuthEmulator &) = delete;

    // Starts it and waits until it answers; returns what went wrong, or an empty text.
    QString start(quint16 httpsPort);
    void stop();

private:
    QString configure();

    QTemporaryDir folder;
    QProcess process;
    PortReservation reservations[3]; // its accounts service, hub and log
    quint16 httpPort = 0;
    std::unique_ptr<TlsTerminator> terminator;
};

#endif
