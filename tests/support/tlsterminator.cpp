/*
 * Terminates TLS for a loopback peer. listen() loads the build's server certificate and EC key
 * into a QSslServer bound to the loopback address. Each connection the server makes available
 * reaches forward(), which opens a plain TCP socket to the target port and copies bytes both ways
 * between the two sockets until either side closes.
 */
#include "tlsterminator.h"

#include "testenvironment.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be read yields empty bytes, which listen() then sees as a null
    // certificate or a null key.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TlsTerminator::TlsTerminator(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , targetPort(targetPort)
{
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, &TlsTerminator::forward);
}

bool TlsTerminator::listen(quint16 port)
{
    const QSslCertificate certificate(
        readFile(TestEnvironment::tlsFile(QStringLiteral("server.pem"))), QSsl::Pem);
    // The key is read as an EC key, so a key of any other type comes out null, and listen()
    // returns false.
    const QSslKey key(
        readFile(TestEnvironment::tlsFile(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // Clients are not asked for certificates of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(configuration);
    return server.listen(QHostAddress::LocalHost, port);
}

void TlsTerminator::forward()
{
    // Every connection that is waiting now is taken in turn.
    while (QTcpSocket *client = server.nextPendingConnection()) {
        // The upstream connection lives as long as the client's and buffers what the client
        // sends before it is connected.
        auto *upstream = new QTcpSocket(client);
        const auto toUpstream = [client, upstream]() { upstream->write(client->readAll()); };
        connect(client, &QIODevice::readyRead, upstream, toUpstream);
        connect(upstream, &QIODevice::readyRead, client,
            [client, upstream]() { client->write(upstream->readAll()); });
        connect(upstream, &QAbstractSocket::disconnected, client,
            [client]() { client->disconnectFromHost(); });
        connect(upstream, &QAbstractSocket::errorOccurred, client,
            [client]() { client->disconnectFromHost(); });
        // Once the client has disconnected, it deletes itself, and the upstream socket it owns
        // goes with it.
        connect(client, &QAbstractSocket::disconnected, client, [client, upstream]() {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, targetPort);
        // Bytes that arrived before readyRead was connected raise no new signal, so this first
        // call passes them on.
        toUpstream();
    }
}
