#include "adminwindow.h"

#include "serverdata.h"

#include <QJsonArray>
#include <QLabel>

void AdminWindow::loadTrips(std::function<void(QJsonObject trips)> callback)
{
    firebase.database(QNetworkAccessManager::GetOperation, ServerData::publicTripsPath(),
        QJsonValue(), [this, callback = std::move(callback)](QJsonValue result, QString error) {
            if (!error.isEmpty()) {
                // The last good list stays: the chat page still names its trips from it.
                statusLabel->setText(QStringLiteral("Viaggi: ") + error);
                callback(QJsonObject());
                return;
            }
            QJsonObject trips;
            const QJsonObject all = result.toObject();
            for (auto trip = all.begin(); trip != all.end(); ++trip) {
                // A trip whose id is no usable key could not be opened, deleted or booked.
                if (Firebase::isDatabaseKey(trip.key())
                    && ServerData::Trip::belongsToServer(trip.value(), serverName))
                    trips.insert(trip.key(), trip.value());
            }
            tripsCache = trips;
            callback(trips);
        });
}

void AdminWindow::loadServerMembers(
    std::function<void(QJsonObject members, QString error)> callback)
{
    firebase.callServerFunction(QStringLiteral("listYornServerUsers"),
        QJsonObject {{QStringLiteral("serverId"), serverName}},
        [callback = std::move(callback)](QJsonValue result, QString error) {
            if (!error.isEmpty()) {
                callback(QJsonObject(),
                    QStringLiteral("Cloud Function listYornServerUsers: ") + error
                        + QStringLiteral(". Pubblica la funzione inclusa nel progetto."));
                return;
            }
            const QJsonValue listed = result.toObject().value(QStringLiteral("members"));
            // An account id is a key of the profiles' paths: one that is no key is nobody.
            QJsonObject members;
            if (listed.isObject()) {
                const QJsonObject entries = listed.toObject();
                for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
                    if (Firebase::isDatabaseKey(entry.key()))
                        members.insert(entry.key(), entry.value());
                }
                callback(members, QString());
                return;
            }
            if (!listed.isArray()) {
                callback(QJsonObject(),
                    QStringLiteral("Risposta backend non valida: members deve essere un "
                                   "array o un oggetto. Controlla la versione pubblicata "
                                   "della Cloud Function."));
                return;
            }
            const QJsonArray entries = listed.toArray();
            for (const QJsonValue &entry : entries) {
                if (!entry.isObject())
                    continue;
                QJsonObject member = entry.toObject();
                const QString uid = member.value(QStringLiteral("uid")).toString().trimmed();
                if (!Firebase::isDatabaseKey(uid))
                    continue;
                // Whoever the function lists by id is an active member of the server.
                member.insert(QStringLiteral("active"), true);
                members.insert(uid, member);
            }
            callback(members, QString());
        });
}

bool AdminWindow::isServerMember(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (!value.isObject())
        return false;
    const QJsonObject member = value.toObject();
    // Only the JSON boolean true counts: 1 or "true" do not.
    return member.value(QStringLiteral("active")) == QJsonValue(true)
        || member.value(QStringLiteral("verified")) == QJsonValue(true);
}
