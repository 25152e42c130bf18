/*
 * Makes requests from outside the client and waits for their answers. fetchJson does a GET and
 * keeps the body only if it is a JSON object; rawRequest sends any method, with an optional
 * Authorization header, to the https loopback port and keeps any JSON value. Each uses a manager
 * of its own that lives for the call, and status 0 means no answer came in time.
 */
#include "jsonfetch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

FetchedJson fetchJson(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    FetchedJson fetched;
    // Ten seconds at most; on timeout the default status 0 and an empty body are returned.
    if (!QTest::qWaitFor([reply]() { return reply->isFinished(); }, 10000))
        return fetched;
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object, or not JSON at all, leaves an empty object.
    fetched.body = QJsonDocument::fromJson(reply->readAll()).object();
    return fetched;
}

RawAnswer rawRequest(quint16 port, const QByteArray &method, const QString &target,
    const QByteArray &body, const QByteArray &authorization, const QByteArray &contentType)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port) + target));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    RawAnswer answer;
    // Twenty seconds for the finished signal, otherwise status 0.
    if (!finished.wait(20000))
        return answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Wrapping in brackets lets a bare scalar such as 42 or "text" parse too: the array's first
    // element is the body itself.
    answer.body = QJsonDocument::fromJson("[" + reply->readAll() + "]").array().at(0);
    return answer;
}
