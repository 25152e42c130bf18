#ifndef BODYLIMITLISTENER_H
#define BODYLIMITLISTENER_H

#include <QList>
#include <QPointer>
#include <QSslServer>

// The stand-in's TLS listener. The HTTP server keeps a whole request in memory before anyone
// sees it, so each request is measured here, on the connection, as its bytes arrive: a head
// longer than 64 KiB is answered with the route's refusal under 431, and a body larger than its
// route takes (known from the head's length or, without one, as the body arrives) with the
// route's refusal under 413; either way the connection is closed before more is kept anywhere.
// A connection that goes quiet is closed too. The TLS handshakes are run here, a few at a time.
class BodyLimitListener : public QSslServer
{
public:
    // How long a connection may take before it is closed, in milliseconds.
    struct Timeouts
    {
        // From the connection, or from a later request's first byte, to the end of the request's
        // head; the TLS handshake counts towards the first.
        int head = 30000;
        // Between two pieces of a request's body.
        int body = 30000;
        // From a request to the first byte of the next; each piece of an answer that the client
        // takes starts it again.
        int idle = 60000;
        // After a refusal, the rest of the request is read and dropped until the client has been
        // quiet this long: closing while it still sends would reset the connection before it read
        // the answer. A closing connection whose client takes nothing more is dropped after as
        // long.
        int linger = 2000;
    };

    BodyLimitListener(const Timeouts &timeouts, QObject *httpServer);

    // The request on the connection was answered: what arrives next is a new request.
    static void requestAnswered(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Starts the handshakes of the connections that wait, while turns are free.
    void startHandshakes();

    Timeouts timeouts;
    QObject *httpServer;
    QList<QPointer<QSslSocket>> waitingForHandshake; // oldest first
    int handshakes = 0; // in progress, each holding a turn
};

#endif
