#include "databaseservice.h"

#include "standinstate.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

void writeError(QHttpServerResponder &responder, const QString &message, StatusCode status)
{
    writeJson(responder, QJsonObject {{QStringLiteral("error"), message}}, status);
}

// Keys may hold neither the characters the database reserves nor control characters.
bool isValidKey(const QString &key)
{
    for (const QChar character : key) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f
            || QStringLiteral(".$#[]/").contains(character))
            return false;
    }
    return true;
}

bool parseBody(const QByteArray &body, QJsonValue &value)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return false;
    value = document.array().first();
    return true;
}

} // namespace

DatabaseService::DatabaseService(StandInState &state)
    : state(state)
{ }

bool DatabaseService::handle(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const QString encodedPath = request.url().path(QUrl::FullyEncoded);
    if (!encodedPath.endsWith(QStringLiteral(".json")))
        return false;

    QStringList keys;
    const QStringList pieces = encodedPath.chopped(5).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(piece.toUtf8()));
        if (!isValidKey(key)) {
            writeError(responder, QStringLiteral("Invalid path: Invalid token in path"),
                StatusCode::BadRequest);
            return true;
        }
        keys.append(key);
    }

    const QUrlQuery query(request.url());
    if (query.hasQueryItem(QStringLiteral("auth")) && authCheck) {
        const QString refusal
            = authCheck(query.queryItemValue(QStringLiteral("auth"), QUrl::FullyDecoded));
        if (!refusal.isEmpty()) {
            writeError(responder, refusal, StatusCode::Unauthorized);
            return true;
        }
    }

    QJsonValue body;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        writeJson(responder, state.value(keys));
        return true;
    case QHttpServerRequest::Method::Delete:
        state.setValue(keys, QJsonValue());
        writeJson(responder, QJsonValue());
        return true;
    case QHttpServerRequest::Method::Put:
    case QHttpServerRequest::Method::Post:
        break;
    default:
        writeError(responder, QStringLiteral("Method not allowed."), StatusCode::MethodNotAllowed);
        return true;
    }

    if (!parseBody(request.body(), body)) {
        writeError(responder,
            QStringLiteral("Invalid data; couldn't parse JSON object, array, or value."),
            StatusCode::BadRequest);
        return true;
    }
    if (request.method() == QHttpServerRequest::Method::Post) {
        const QString key = pushKeys.next();
        keys.append(key);
        state.setValue(keys, body);
        writeJson(responder, QJsonObject {{QStringLiteral("name"), key}});
        return true;
    }
    state.setValue(keys, body);
    writeJson(responder, body);
    return true;
}
