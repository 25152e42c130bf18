/*
 * Calls a named server function with the signed-in token in a bearer header, wraps the arguments
 * in a data member and hands back the answer's result member.
 */
#include "buildsettings.h"
#include "firebase.h"
#include "firebaseanswer.h"
#include "firebaseconfiguration.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

void Firebase::callServerFunction(
    const QString &name, const QJsonObject &arguments, ResultCallback callback)
{
    if (idToken.isEmpty()) {
        callback(QJsonValue(), QStringLiteral("Effettua prima l'accesso."));
        return;
    }
    const QUrl url(QString::fromUtf8(BuildSettings::functionsBaseUrl) + name, QUrl::TolerantMode);
    // The token rides in a header: it must never travel in clear.
    if (!isHttpsAddress(url)) {
        callback(QJsonValue(), notHttpsAddressText(url));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
    QJsonObject body;
    body.insert(QStringLiteral("data"), arguments);

    receive(network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)),
        [callback = std::move(callback)](const ServiceAnswer &reply) {
            // Only an object counts as an answer: a bare value or broken text is an empty answer.
            const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
            QString error;
            // A failed reply and an answer with an error member both count as failures. The text
            // comes from error.message when there is one, otherwise from the reply's description,
            // which for an answer past the limit is the limit's own text.
            if (reply.failed || answer.contains(QStringLiteral("error"))) {
                error = answer.value(QStringLiteral("error"))
                            .toObject()
                            .value(QStringLiteral("message"))
                            .toString();
                if (error.isEmpty())
                    error = reply.description;
            }
            // The result member goes to the callback on failure too, and it is undefined when the
            // answer lacks it, so the error text is what decides.
            callback(answer.value(QStringLiteral("result")), error);
        });
}
