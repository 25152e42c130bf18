/*
 * Turns a slash-separated database path into a REST address under the configured database and
 * sends the request with the signed-in token as its auth query. A path with any unusable key is
 * refused. Answers come back as data even when they hold an error member, so a stored record named
 * error is not taken for a failure.
 */
#include "firebase.h"

#include "firebaseconfiguration.h"

#include <QUrlQuery>

void Firebase::database(QNetworkAccessManager::Operation operation, QString path, QJsonValue body,
    ResultCallback callback)
{
    if (!isHttpsAddress(QUrl(databaseUrl, QUrl::TolerantMode))) {
        callback(QJsonValue(),
            QStringLiteral("databaseUrl Firebase incorporato mancante o non valido."));
        return;
    }
    // A key from outside data could otherwise leave its place: the network layer resolves "."
    // and "..", and an empty key moves the path one level up.
    const QStringList keys = path.split(QLatin1Char('/'));
    QStringList pieces;
    for (const QString &key : keys) {
        if (!isDatabaseKey(key)) {
            callback(QJsonValue(), QStringLiteral("Percorso database non valido: ") + path);
            return;
        }
        // Each key is percent-encoded on its own, so the slashes between keys stay while
        // everything inside a key is escaped: "Città bella" becomes "Citt%C3%A0%20bella".
        pieces.append(QString::fromLatin1(key.toUtf8().toPercentEncoding()));
    }
    QUrl url(
        databaseUrl + QLatin1Char('/') + pieces.join(QLatin1Char('/')) + QStringLiteral(".json"),
        QUrl::TolerantMode);
    if (!idToken.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("auth"), idToken);
        url.setQuery(query);
    }
    startRequest(operation, url, body, std::move(callback), ErrorMember::IsData);
}

bool Firebase::isDatabaseKey(const QString &key)
{
    // The character loop cannot catch these whole-key cases, so they are checked first. An empty
    // key comes from a leading, trailing or doubled slash in the path.
    if (key.isEmpty() || key == QStringLiteral(".") || key == QStringLiteral(".."))
        return false;
    for (const QChar character : key) {
        const char16_t code = character.unicode();
        if (code < 32 || code == 127 || QStringLiteral(".$#[]/").contains(character))
            return false;
    }
    return true;
}

void Firebase::get(QString path, ResultCallback callback)
{
    database(
        QNetworkAccessManager::GetOperation, std::move(path), QJsonValue(), std::move(callback));
}

void Firebase::put(QString path, QJsonValue value, ResultCallback callback)
{
    database(QNetworkAccessManager::PutOperation, std::move(path), std::move(value),
        std::move(callback));
}
