#ifndef BODYLIMITLISTENER_H
#define BODYLIMITLISTENER_H

#include <QSslServer>

// The stand-in's TLS listener. The HTTP server keeps a whole request in memory before anyone
// sees it, so the size of a body is checked here, on the connection, as soon as the request's
// head tells it (or, without a length, as the body arrives): a body larger than its route takes
// is answered with the route's refusal under 413 and the connection closed, before the body is
// kept anywhere.
class BodyLimitListener : public QSslServer
{
public:
    explicit BodyLimitListener(QObject *httpServer);

    QTcpSocket *nextPendingConnection() override;

    // The request on the connection was answered: what arrives next is a new request.
    static void requestAnswered(QTcpSocket *socket);

private:
    QObject *httpServer;
};

#endif
