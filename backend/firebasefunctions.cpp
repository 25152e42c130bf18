#include "buildsettings.h"
#include "firebase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

void Firebase::callServerFunction(
    const QString &name, const QJsonObject &arguments, ResultCallback callback)
{
    if (idToken.isEmpty()) {
        callback(QJsonValue(), QStringLiteral("Effettua prima l'accesso."));
        return;
    }
    QNetworkRequest request(
        QUrl(QString::fromUtf8(BuildSettings::functionsBaseUrl) + name, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
    QJsonObject body;
    body.insert(QStringLiteral("data"), arguments);

    QNetworkReply *reply
        = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, callback = std::move(callback)]() {
        // Only an object counts as an answer: a bare value or broken text is an empty answer.
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        QString error;
        if (reply->error() != QNetworkReply::NoError || answer.contains(QStringLiteral("error"))) {
            error = answer.value(QStringLiteral("error"))
                        .toObject()
                        .value(QStringLiteral("message"))
                        .toString();
            if (error.isEmpty())
                error = reply->errorString();
        }
        reply->deleteLater();
        callback(answer.value(QStringLiteral("result")), error);
    });
}
