#ifndef JSONFETCH_H
#define JSONFETCH_H

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

// A plain GET outside the client, for what a person would open by hand: a verification link,
// the list of links a peer has sent.
struct FetchedJson
{
    int status = 0; // 0: no answer
    QJsonObject body;
};

FetchedJson fetchJson(const QUrl &url);

// A request to the stand-in on the loopback port as any peer makes it, whatever the console's
// client would make of the answer: the status and the body as JSON of any kind.
struct RawAnswer
{
    int status = 0; // 0: no answer
    QJsonValue body;
};

RawAnswer rawRequest(quint16 port, const QByteArray &method, const QString &target,
    const QByteArray &body = QByteArray(), const QByteArray &authorization = QByteArray(),
    const QByteArray &contentType = QByteArrayLiteral("application/json"));

#endif
