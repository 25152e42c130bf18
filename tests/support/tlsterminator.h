#ifndef TLSTERMINATOR_H
#define TLSTERMINATOR_H

#include <QObject>
#include <QSslServer>

// Takes HTTPS connections on a loopback port, with the build's server certificate, and passes
// their bytes, decrypted, to a plain-HTTP server on another loopback port and back: the client
// only speaks https, peers such as the accounts emulator only http.
class TlsTerminator : public QObject
{
public:
    explicit TlsTerminator(quint16 targetPort, QObject *parent = nullptr);

    // Returns false when the port or the TLS material is unusable.
    bool listen(quint16 port);

private:
    void forward();

    QSslServer server;
    quint16 targetPort;
};

#endif
