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
    QStringList pieces;
    const QStringList keys = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &key : keys)
        pieces.append(QString::fromLatin1(key.toUtf8().toPercentEncoding()));
    QUrl url(
        databaseUrl + QLatin1Char('/') + pieces.join(QLatin1Char('/')) + QStringLiteral(".json"),
        QUrl::TolerantMode);
    if (!idToken.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("auth"), idToken);
        url.setQuery(query);
    }
    send(operation, url, body, std::move(callback));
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
