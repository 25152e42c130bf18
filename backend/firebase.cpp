#include "firebase.h"

#include "firebaseanswer.h"
#include "firebaseconfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <memory>

namespace {

QByteArray encodeBody(const QJsonValue &body)
{
    switch (body.type()) {
    case QJsonValue::Object:
        return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    case QJsonValue::Array:
        return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    case QJsonValue::Bool:
        return body.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QJsonValue::String:
        return QJsonDocument(QJsonArray {body}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    case QJsonValue::Null:
        return QByteArrayLiteral("null");
    default:
        return {};
    }
}

QJsonValue decodeBody(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    // Bare scalars (null, true, 42, "text") only parse inside an array.
    QJsonParseError parseError;
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body.trimmed() + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || wrapped.array().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return wrapped.array().first();
}

// The network layer names the address in its texts, and the query of an address holds the
// sign-in token or the API key: neither may reach the status line.
QString networkErrorText(const QNetworkReply *reply)
{
    QString description = reply->errorString();
    const QUrl url = reply->url();
    if (!url.hasQuery())
        return description;
    const QString withoutQuery = url.toString(QUrl::RemoveQuery);
    for (const QString &form :
        {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        description.replace(form, withoutQuery);
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        if (!item.second.isEmpty())
            description.replace(item.second, QStringLiteral("***"));
    }
    return description;
}

// How much of an answer the network layer reads ahead of the client.
const qint64 readAhead = 256 * 1024;

// Set on a reply that was aborted because its answer grew past the limit.
const char *const cutOffProperty = "yornAnswerCutOff";

QString errorText(const QJsonValue &result, const QString &networkError)
{
    const QJsonValue error = result.toObject().value(QStringLiteral("error"));
    const QString message = error.toObject().value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        return message;
    if (!error.toString().isEmpty())
        return error.toString();
    return networkError;
}

} // namespace

Firebase::Firebase(QObject *parent)
    : QObject(parent)
{
    const FirebaseConfiguration configuration
        = FirebaseConfiguration::load(QStringLiteral(":/branding/firebase.json"));
    apiKey = configuration.apiKey;
    databaseUrl = configuration.databaseUrl;
    storageBucket = configuration.storageBucket;
    // A service that accepts and then says nothing would otherwise leave its page waiting
    // for good.
    network.setTransferTimeout(defaultTransferTimeout);
}

Firebase::~Firebase()
{
    // Replies die with the network manager; none of them may reach a callback from here on.
    const auto replies = network.findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        disconnect(reply, nullptr, this, nullptr);
}

bool Firebase::ready() const
{
    return FirebaseConfiguration::usable(apiKey, databaseUrl);
}

void Firebase::setTransferTimeout(int milliseconds)
{
    network.setTransferTimeout(milliseconds);
}

void Firebase::setAnswerLimit(qint64 bytes)
{
    answerLimit = bytes;
}

void Firebase::send(
    QNetworkAccessManager::Operation operation, QUrl url, QJsonValue body, ResultCallback callback)
{
    startRequest(
        operation, std::move(url), std::move(body), std::move(callback), ErrorMember::MeansFailure);
}

void Firebase::startRequest(QNetworkAccessManager::Operation operation, QUrl url, QJsonValue body,
    ResultCallback callback, ErrorMember errorMember)
{
    if (!isHttpsAddress(url)) {
        callback(QJsonValue(), notHttpsAddressText(url));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    QNetworkReply *reply = nullptr;
    switch (operation) {
    case QNetworkAccessManager::GetOperation:
        reply = network.get(request);
        break;
    case QNetworkAccessManager::PutOperation:
        reply = network.put(request, encodeBody(body));
        break;
    case QNetworkAccessManager::PostOperation:
        reply = network.post(request, encodeBody(body));
        break;
    case QNetworkAccessManager::DeleteOperation:
        reply = network.deleteResource(request);
        break;
    default:
        callback(QJsonValue(), QStringLiteral("Operazione non supportata"));
        return;
    }
    receive(reply, [callback = std::move(callback), errorMember](const ServiceAnswer &answer) {
        decodeReply(answer, callback, errorMember);
    });
}

void Firebase::decodeReply(
    const ServiceAnswer &answer, ResultCallback callback, ErrorMember errorMember)
{
    const QJsonValue result = decodeBody(answer.body);
    QString error;
    if (answer.failed
        || (errorMember == ErrorMember::MeansFailure
            && result.toObject().contains(QStringLiteral("error"))))
        error = errorText(result, answer.description);
    callback(result, error);
}

void Firebase::receive(
    QNetworkReply *reply, std::function<void(const ServiceAnswer &answer)> handler)
{
    // The network layer reads on a thread of its own and emits readyRead only when nothing more
    // waits to be handed over; unbounded, it reads on meanwhile, and behind a busy window an
    // endless answer was counted only gigabytes later. Bounded, it waits until what it read has
    // been taken, so every byte is counted here as it arrives. A request with a body starts from
    // the event loop, and a bound set before it starts never reaches the network layer: it is
    // set again once it has.
    reply->setReadBufferSize(readAhead);
    QMetaObject::invokeMethod(
        reply, [reply]() { reply->setReadBufferSize(readAhead); }, Qt::QueuedConnection);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, limit = answerLimit]() {
        body->append(reply->readAll());
        if (body->size() <= limit)
            return;
        body->clear();
        reply->setProperty(cutOffProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, handler = std::move(handler)]() {
        ServiceAnswer answer;
        if (reply->property(cutOffProperty).toBool()) {
            answer.failed = true;
            answer.description
                = QStringLiteral("Risposta del servizio troppo grande: lettura interrotta.");
        } else {
            body->append(reply->readAll());
            answer.body = std::move(*body);
            answer.failed = reply->error() != QNetworkReply::NoError;
            answer.description = networkErrorText(reply);
        }
        reply->deleteLater();
        handler(answer);
    });
}
