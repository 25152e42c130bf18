/*
 * Sorts a percent-encoded path into the database, storage or callable route, then pairs that
 * route's byte limit with its 413 refusal, or shapes any status and message the way the route's
 * service answers.
 */
#include "bodylimits.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace BodyLimits {

namespace {

// Every path ending in .json is the database's; routes of no service answer as it does.
enum class Route { Database, Storage, Callable };

Route routeOf(const QString &encodedPath)
{
    // The ending is tested first, so a storage or callable path that ends in .json still counts as
    // the database's.
    if (encodedPath.endsWith(QStringLiteral(".json")))
        return Route::Database;
    if (encodedPath.startsWith(QStringLiteral("/v0/b/")))
        return Route::Storage;
    if (encodedPath.startsWith(QStringLiteral("/functions/")))
        return Route::Callable;
    return Route::Database;
}

} // namespace

Limit forPath(const QString &encodedPath)
{
    qint64 bytes = databaseWrite;
    switch (routeOf(encodedPath)) {
    case Route::Storage:
        bytes = storageUpload;
        break;
    case Route::Callable:
        bytes = callableRequest;
        break;
    case Route::Database:
        break;
    }
    // The refusal text is built on every call, whether or not the body turns out too large.
    return {bytes, refusal(encodedPath, 413, QStringLiteral("Payload Too Large"))};
}

QByteArray refusal(const QString &encodedPath, int status, const QString &message)
{
    QJsonObject answer;
    // For 413 and "Payload Too Large", the database gives {"error":"Payload Too Large"} and
    // storage nests the code and message; the callable route always sets "INVALID_ARGUMENT",
    // whatever the status.
    switch (routeOf(encodedPath)) {
    case Route::Database:
        answer.insert(QStringLiteral("error"), message);
        break;
    case Route::Storage:
        answer.insert(QStringLiteral("error"),
            QJsonObject {{QStringLiteral("code"), status}, {QStringLiteral("message"), message}});
        break;
    case Route::Callable:
        answer.insert(QStringLiteral("error"),
            QJsonObject {{QStringLiteral("message"), message},
                {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")}});
        break;
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace BodyLimits
