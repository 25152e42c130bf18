#include "bodylimitlistener.h"

#include "bodylimits.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Longer heads are the HTTP server's to refuse.
const qsizetype longestHead = 64 * 1024;
// After a refusal the rest of the body is read and dropped until the client has been quiet this
// long: closing while it still sends would reset the connection before it read the answer.
const int lingerMilliseconds = 2000;

// Watches one connection's requests, seeing every piece that arrives before the HTTP server
// takes it.
class RequestWatch : public QObject
{
    Q_OBJECT

public:
    RequestWatch(QTcpSocket *socket, QObject *httpServer)
        : QObject(socket)
        , socket(socket)
        , httpServer(httpServer)
    {
        // Connected before the HTTP server connects its own reader, so it runs first.
        connect(socket, &QIODevice::readyRead, this, &RequestWatch::look);
        look();
        unreadSeen = socket->bytesAvailable();
    }

    void restart()
    {
        head.clear();
        headEnded = false;
        givenUp = false;
        chunked = false;
        bodyBytes = 0;
    }

private:
    void look()
    {
        if (refused) {
            socket->readAll();
            linger.start();
            return;
        }
        // The HTTP server reads everything whenever it is told: what is left is new.
        const qint64 fresh = socket->bytesAvailable() - unreadSeen;
        unreadSeen = 0;
        if (fresh <= 0 || givenUp)
            return;
        if (headEnded) {
            bodyBytes += fresh;
        } else {
            head += socket->peek(socket->bytesAvailable()).right(fresh);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                givenUp = head.size() > longestHead;
                return;
            }
            bodyBytes = head.size() - end - 4;
            headEnded = true;
            readHead(head.left(end));
            head.clear();
        }
        // Without a length, the chunks' framing counts too: a body close to the limit may be
        // refused a little early.
        if (bodyBytes > limit.bytes || (!chunked && announcedBytes > limit.bytes))
            refuse();
    }

    void readHead(const QByteArray &text)
    {
        const QList<QByteArray> lines = text.split('\n');
        const QByteArray target = lines.first().split(' ').value(1);
        limit = BodyLimits::forPath(QString::fromLatin1(target.split('?').first()));
        announcedBytes = 0;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                announcedBytes = value.toLongLong();
            else if (name == "transfer-encoding")
                chunked = value.toLower().contains("chunked");
        }
    }

    void refuse()
    {
        refused = true;
        // The HTTP server takes nothing more from this connection; what it holds is dropped.
        disconnect(socket, &QIODevice::readyRead, httpServer, nullptr);
        if (socket->isTransactionStarted())
            socket->commitTransaction();
        socket->readAll();
        socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
                      "Content-Length: "
            + QByteArray::number(limit.refusal.size()) + "\r\nConnection: close\r\n\r\n"
            + limit.refusal);
        linger.setSingleShot(true);
        linger.setInterval(lingerMilliseconds);
        connect(&linger, &QTimer::timeout, socket, &QAbstractSocket::disconnectFromHost);
        linger.start();
    }

    QTcpSocket *socket;
    QObject *httpServer;
    qint64 unreadSeen = 0;
    QByteArray head;
    bool headEnded = false;
    bool givenUp = false;
    bool chunked = false;
    bool refused = false;
    qint64 announcedBytes = 0;
    qint64 bodyBytes = 0;
    BodyLimits::Limit limit;
    QTimer linger;
};

} // namespace

BodyLimitListener::BodyLimitListener(QObject *httpServer)
    : QSslServer(httpServer)
    , httpServer(httpServer)
{ }

QTcpSocket *BodyLimitListener::nextPendingConnection()
{
    QTcpSocket *socket = QSslServer::nextPendingConnection();
    if (socket)
        new RequestWatch(socket, httpServer);
    return socket;
}

void BodyLimitListener::requestAnswered(QTcpSocket *socket)
{
    if (auto *watch = socket->findChild<RequestWatch *>(QString(), Qt::FindDirectChildrenOnly))
        watch->restart();
}

#include "bodylimitlistener.moc"
