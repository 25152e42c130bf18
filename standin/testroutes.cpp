/*
 * Serves test-only answers ahead of the real services. A reply set for the request's exact path
 * wins first; after that, any path under /__test/ is claimed, and every other path returns false
 * so other services can take it. Set replies live in a hash keyed by path, and each setter
 * replaces whatever that path held. Endless bodies report into one shared counter object, which
 * the sockets' handlers keep alive even after the routes are gone.
 */
#include "testroutes.h"

#include <QHttpServerRequest>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

// Answers with a body of no stated length, written on as fast as the client reads it, a little
// ahead, until it hangs up.
void sendWithoutEnd(
    QHttpServerResponder &responder, std::shared_ptr<TestRoutes::EndlessAnswers> answers)
{
    responder.writeStatusLine();
    responder.writeHeader("Content-Type", "application/octet-stream");
    // No length: the body ends with the connection.
    responder.writeBody(QByteArray());
    QTcpSocket *socket = responder.socket();
    ++answers->open;
    const QByteArray piece(64 * 1024, 'x');
    auto *secure = qobject_cast<QSslSocket *>(socket);
    // Encrypted bytes wait in a queue of their own.
    const auto queued = [socket, secure]() {
        return socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
    };
    // Keeps writing while less than two pieces wait in the queues, so just under three pieces can
    // be queued at most. From empty it writes 64 KiB, then 128 KiB, then stops, and each drain
    // signal below tops it up again. The connected-state check stops the writing once the client
    // hangs up.
    const auto more = [socket, answers, piece, queued]() {
        while (socket->state() == QAbstractSocket::ConnectedState && queued() < 2 * piece.size()) {
            socket->write(piece);
            answers->bytesSent += piece.size();
        }
    };
    // The socket is the context, so these handlers go away together with the socket.
    QObject::connect(socket, &QIODevice::bytesWritten, socket, more);
    if (secure)
        QObject::connect(secure, &QSslSocket::encryptedBytesWritten, socket, more);
    QObject::connect(
        socket, &QAbstractSocket::disconnected, socket, [answers]() { --answers->open; });
    more();
}

} // namespace

bool TestRoutes::answerAsSet(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const auto reply = replies.constFind(request.url().path());
    if (reply == replies.constEnd())
        return false;
    // A held path (status 0, not endless) still returns true, so no other service answers it
    // either.
    if (reply->endless)
        sendWithoutEnd(responder, endless);
    else if (reply->status != 0)
        responder.write(reply->body, reply->type, QHttpServerResponder::StatusCode(reply->status));
    return true;
}

bool TestRoutes::handle(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    if (answerAsSet(request, responder))
        return true;
    const QString path = request.url().path();
    if (!path.startsWith(QStringLiteral("/__test/")))
        return false;
    const QUrlQuery query(request.url());

    if (path == QStringLiteral("/__test/reply")) {
        // A missing or non-numeric status gives 0, which is answered as 200; an empty type falls
        // back to JSON.
        const int status = query.queryItemValue(QStringLiteral("status")).toInt();
        const QByteArray type = query.queryItemValue(QStringLiteral("type")).toUtf8();
        const QByteArray body
            = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toUtf8();
        responder.write(body, type.isEmpty() ? QByteArrayLiteral("application/json") : type,
            QHttpServerResponder::StatusCode(status == 0 ? 200 : status));
    } else if (path == QStringLiteral("/__test/truncated")) {
        responder.writeStatusLine();
        responder.writeHeader("Content-Type", "application/json");
        responder.writeHeader("Content-Length", "1000");
        // Sends eleven bytes against the 1000 announced and then drops the connection, so the
        // client sees a cut-off JSON text.
        responder.writeBody("{\"cut\": \"of");
        responder.socket()->disconnectFromHost();
    } else if (path == QStringLiteral("/__test/huge")) {
        const int bytes = query.queryItemValue(QStringLiteral("bytes")).toInt();
        // Builds a JSON string of exactly N bytes: N=10 gives a quote, eight x and a quote. Any N
        // below 2 still gives the two quotes alone.
        QByteArray body = "\"" + QByteArray(qMax(0, bytes - 2), 'x') + "\"";
        responder.write(body, QByteArrayLiteral("application/json"));
    } else if (path == QStringLiteral("/__test/endless")) {
        sendWithoutEnd(responder, endless);
    }
    // /__test/hold: no answer at all.
    return true;
}

void TestRoutes::setReply(
    const QString &path, int status, const QByteArray &body, const QByteArray &type)
{
    replies.insert(path, {status, type, body});
}

void TestRoutes::holdReplies(const QString &path)
{
    // A default Reply has status 0 and is not endless, which answerAsSet claims without answering.
    replies.insert(path, {});
}

void TestRoutes::answerWithoutEnd(const QString &path)
{
    replies.insert(path, {0, {}, {}, true});
}

void TestRoutes::clearReplies()
{
    replies.clear();
}
