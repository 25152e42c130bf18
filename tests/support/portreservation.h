#ifndef PORTRESERVATION_H
#define PORTRESERVATION_H

#include <QString>
#include <QtGlobal>

// A loopback port that the operating system chose, held for as long as this object lives: the
// socket is bound with address reuse but never listens, so the system hands the port to no
// other socket (no outgoing connection either), a connection to it is refused while nothing
// listens, and a server of ours that also reuses addresses (QTcpServer does) can listen on it,
// close and listen again.
class PortReservation
{
public:
    PortReservation();
    ~PortReservation();
    PortReservation(const PortReservation &) = delete;
    PortReservation &operator=(const PortReservation &) = delete;

    // 0 when no port could be had; errorString() says why.
    quint16 port() const { return reservedPort; }
    QString errorString() const { return error; }

private:
    int descriptor = -1;
    quint16 reservedPort = 0;
    QString error;
};

#endif
