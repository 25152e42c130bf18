#include "testroutes.h"

#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

bool TestRoutes::answerAsSet(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const auto reply = replies.constFind(request.url().path());
    if (reply == replies.constEnd())
        return false;
    if (reply->status != 0)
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
        responder.writeBody("{\"cut\": \"of");
        responder.socket()->disconnectFromHost();
    } else if (path == QStringLiteral("/__test/huge")) {
        const int bytes = query.queryItemValue(QStringLiteral("bytes")).toInt();
        QByteArray body = "\"" + QByteArray(qMax(0, bytes - 2), 'x') + "\"";
        responder.write(body, QByteArrayLiteral("application/json"));
    } else if (path == QStringLiteral("/__test/endless")) {
        // No length and no end: more text whenever the socket has sent what it held.
        responder.writeStatusLine();
        responder.writeHeader("Content-Type", "application/json");
        responder.writeBody("\"");
        QTcpSocket *socket = responder.socket();
        auto *pump = new QTimer(socket);
        QObject::connect(pump, &QTimer::timeout, socket, [socket, pump]() {
            if (socket->state() != QAbstractSocket::ConnectedState)
                pump->stop();
            else if (socket->bytesToWrite() < 1024 * 1024)
                socket->write(QByteArray(64 * 1024, 'x'));
        });
        pump->start(0);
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
    replies.insert(path, {});
}

void TestRoutes::clearReplies()
{
    replies.clear();
}
