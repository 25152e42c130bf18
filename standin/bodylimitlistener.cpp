#include "bodylimitlistener.h"

#include "bodylimits.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// The HTTP server would keep a longer head whole, however long it grows.
const qsizetype longestHead = 64 * 1024;

// A page opens a connection per cover, hundreds at once. Their handshakes run a few at a time,
// so that the first covers arrive, and are shown, while the others wait, rather than all of them
// at the end. A client that stalls in its handshake gives up its turn after a while, and so holds
// the others back no longer.
const int concurrentHandshakes = 30;
const int handshakeTurnMilliseconds = 1000;

// The path of a head's request line, as far as it has arrived; still percent-encoded.
QString requestPath(const QByteArray &head)
{
    const qsizetype lineEnd = head.indexOf('\n');
    const QByteArray target = (lineEnd < 0 ? head : head.left(lineEnd)).split(' ').value(1);
    return QString::fromLatin1(target.split('?').first());
}

// Watches one connection's requests, seeing every piece that arrives before the HTTP server
// takes it, and closes the connection when a request is refused or the client goes quiet.
class RequestWatch : public QObject
{
    Q_OBJECT

public:
    RequestWatch(
        QSslSocket *socket, QObject *httpServer, const BodyLimitListener::Timeouts &timeouts)
        : QObject(socket)
        , socket(socket)
        , httpServer(httpServer)
        , timeouts(timeouts)
    {
        // Connected before the HTTP server takes the connection and connects its own reader, so
        // it runs first.
        connect(socket, &QIODevice::readyRead, this, &RequestWatch::look);
        connect(socket, &QSslSocket::encryptedBytesWritten, this, &RequestWatch::answerTaken);
        quiet.setSingleShot(true);
        connect(&quiet, &QTimer::timeout, this, &RequestWatch::quietTooLong);
        enter(Head, timeouts.head);
    }

    void restart() { enter(Idle, timeouts.idle); }

private:
    enum Phase { Idle, Head, Body, Refused, Closing };

    void enter(Phase next, int milliseconds)
    {
        phase = next;
        quiet.start(milliseconds);
    }

    void look()
    {
        // Before its handshake the connection carries no request.
        if (!socket->isEncrypted())
            return;
        if (phase == Refused || phase == Closing) {
            socket->readAll();
            if (phase == Refused)
                quiet.start(int(qMin<qint64>(timeouts.linger, lingerEnd.remainingTime())));
            return;
        }
        // The HTTP server reads everything whenever it is told: what is there is new.
        const qint64 fresh = socket->bytesAvailable();
        if (fresh <= 0)
            return;
        if (phase == Idle)
            enter(Head, timeouts.head);
        if (phase == Head) {
            // Counted as it arrives, so a head that never ends is refused all the same.
            const qsizetype searchFrom = qMax<qsizetype>(0, head.size() - 3);
            head += socket->peek(fresh);
            const qsizetype end = head.indexOf("\r\n\r\n", searchFrom);
            if ((end < 0 ? head.size() : end + 4) > longestHead) {
                refuse("431 Request Header Fields Too Large",
                    BodyLimits::refusal(
                        requestPath(head), 431, QStringLiteral("Request Header Fields Too Large")));
                return;
            }
            if (end < 0)
                return;
            readHead(head.left(end));
            bodyBytes = head.size() - end - 4;
            head.clear();
            enter(Body, timeouts.body);
        } else {
            bodyBytes += fresh;
            quiet.start(timeouts.body);
        }
        // Without a length, the chunks' framing counts too: a body close to the limit may be
        // refused a little early.
        if (bodyBytes > limit.bytes || (!chunked && announcedBytes > limit.bytes))
            refuse("413 Payload Too Large", limit.refusal);
    }

    void readHead(const QByteArray &text)
    {
        const QList<QByteArray> lines = text.split('\n');
        limit = BodyLimits::forPath(requestPath(text));
        announcedBytes = 0;
        chunked = false;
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

    void refuse(const QByteArray &status, const QByteArray &answer)
    {
        // The HTTP server takes nothing more from this connection; what it holds is dropped.
        disconnect(socket, &QIODevice::readyRead, httpServer, nullptr);
        if (socket->isTransactionStarted())
            socket->commitTransaction();
        socket->readAll();
        head.clear();
        socket->write("HTTP/1.1 " + status
            + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
        // A client that never stops sending is not read for longer than a body may pause.
        lingerEnd.setRemainingTime(timeouts.body);
        enter(Refused, timeouts.linger);
    }

    void answerTaken()
    {
        if (phase == Idle)
            quiet.start(timeouts.idle);
    }

    void quietTooLong()
    {
        // A client still in its handshake waits for no answer; one that takes nothing more would
        // keep the connection closing for ever.
        if (phase == Closing || !socket->isEncrypted()) {
            socket->abort();
            return;
        }
        enter(Closing, timeouts.linger);
        socket->disconnectFromHost();
    }

    QSslSocket *socket;
    QObject *httpServer;
    const BodyLimitListener::Timeouts timeouts;
    Phase phase = Head;
    QTimer quiet;
    QDeadlineTimer lingerEnd;
    QByteArray head;
    bool chunked = false;
    qint64 announcedBytes = 0;
    qint64 bodyBytes = 0;
    BodyLimits::Limit limit;
};

} // namespace

BodyLimitListener::BodyLimitListener(const Timeouts &timeouts, QObject *httpServer)
    : QSslServer(httpServer)
    , timeouts(timeouts)
    , httpServer(httpServer)
{ }

void BodyLimitListener::incomingConnection(qintptr descriptor)
{
    // The handshakes are run here rather than by QSslServer, which counts a connection closed
    // before its handshake as one in progress for good, and stops accepting once as many are in
    // progress as it allows.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(sslConfiguration());
    new RequestWatch(socket, httpServer, timeouts);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(
        socket, &QSslSocket::encrypted, this, [this, socket]() { addPendingConnection(socket); });
    // A connection waits for a turn once its client has spoken: one that says nothing takes none.
    connect(
        socket, &QIODevice::readyRead, this,
        [this, socket]() {
            waitingForHandshake.append(socket);
            startHandshakes();
        },
        Qt::SingleShotConnection);
}

void BodyLimitListener::startHandshakes()
{
    while (handshakes < concurrentHandshakes && !waitingForHandshake.isEmpty()) {
        const QPointer<QSslSocket> socket = waitingForHandshake.takeFirst();
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        ++handshakes;
        const auto turnEnded = [this, ended = std::make_shared<bool>(false)]() {
            if (std::exchange(*ended, true))
                return;
            --handshakes;
            startHandshakes();
        };
        connect(socket, &QSslSocket::encrypted, this, turnEnded);
        connect(socket, &QAbstractSocket::disconnected, this, turnEnded);
        QTimer::singleShot(handshakeTurnMilliseconds, this, turnEnded);
        socket->startServerEncryption();
    }
}

void BodyLimitListener::requestAnswered(QTcpSocket *socket)
{
    if (auto *watch = socket->findChild<RequestWatch *>(QString(), Qt::FindDirectChildrenOnly))
        watch->restart();
}

#include "bodylimitlistener.moc"
