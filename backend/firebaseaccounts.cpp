/*
 * Signs accounts up and in, asks for a verification mail and checks whether the address is
 * verified. Each of these is one JSON POST through send to the accounts address. Sign-up and
 * sign-in wrap their callback so that a successful answer first stores the account id, address and
 * both tokens in the client's public fields. The two verification calls need the stored idToken,
 * so they only work after a sign-up or sign-in has succeeded.
 */
#include "buildsettings.h"
#include "firebase.h"

#include <QJsonArray>
#include <QJsonObject>

// The path is joined to the build's base address with nothing in between, so it must start with a
// slash, as every caller's path does.
QUrl Firebase::accountUrl(const QString &path) const
{
    // The key goes in exactly as stored: the service rejects a wrong one itself.
    return QUrl(
        QString::fromUtf8(BuildSettings::accountsBaseUrl) + path + QStringLiteral("?key=") + apiKey,
        QUrl::TolerantMode);
}

ResultCallback Firebase::storeSignInState(ResultCallback callback)
{
    // The wrapper captures this, so the client must outlive the request; the destructor's
    // disconnect keeps a later reply from reaching it. On failure the stored fields keep their old
    // values, so a failed sign-in leaves the previous account signed in.
    return [this, callback = std::move(callback)](QJsonValue result, QString error) {
        if (error.isEmpty()) {
            const QJsonObject answer = result.toObject();
            localId = answer.value(QStringLiteral("localId")).toString();
            email = answer.value(QStringLiteral("email")).toString();
            idToken = answer.value(QStringLiteral("idToken")).toString();
            refreshToken = answer.value(QStringLiteral("refreshToken")).toString();
        }
        callback(result, error);
    };
}

void Firebase::registerAccount(
    const QString &email, const QString &password, ResultCallback callback)
{
    // ready checks the database address as well as the key, so a missing database address also
    // stops an account request.
    if (!ready()) {
        callback(QJsonValue(), QStringLiteral("Configurazione Firebase non valida."));
        return;
    }
    const QJsonObject body {{QStringLiteral("email"), email},
        {QStringLiteral("password"), password}, {QStringLiteral("returnSecureToken"), true}};
    send(QNetworkAccessManager::PostOperation, accountUrl(QStringLiteral("/v1/accounts:signUp")),
        body, storeSignInState(std::move(callback)));
}

void Firebase::login(const QString &email, const QString &password, ResultCallback callback)
{
    if (!ready()) {
        callback(QJsonValue(),
            QStringLiteral("Configurazione Firebase incorporata mancante o non valida. "
                           "Rigenera EXE dopo aver aggiornato firebase.json."));
        return;
    }
    const QJsonObject body {{QStringLiteral("email"), email},
        {QStringLiteral("password"), password}, {QStringLiteral("returnSecureToken"), true}};
    send(QNetworkAccessManager::PostOperation,
        accountUrl(QStringLiteral("/v1/accounts:signInWithPassword")), body,
        storeSignInState(std::move(callback)));
}

void Firebase::sendVerificationEmail(ResultCallback callback)
{
    if (idToken.isEmpty()) {
        callback(QJsonValue(), QStringLiteral("Effettua prima l'accesso."));
        return;
    }
    const QJsonObject body {{QStringLiteral("requestType"), QStringLiteral("VERIFY_EMAIL")},
        {QStringLiteral("idToken"), idToken}};
    send(QNetworkAccessManager::PostOperation,
        accountUrl(QStringLiteral("/v1/accounts:sendOobCode")), body, std::move(callback));
}

void Firebase::checkVerifiedEmail(ResultCallback callback)
{
    if (idToken.isEmpty()) {
        callback(QJsonValue(), QStringLiteral("Sessione scaduta. Accedi nuovamente."));
        return;
    }
    const QJsonObject body {{QStringLiteral("idToken"), idToken}};
    // An error is passed on with a null result. On success the result becomes a bare bool, which
    // is false when the answer lists no user or the first user has no emailVerified member.
    auto lookup = [callback = std::move(callback)](QJsonValue result, QString error) {
        if (!error.isEmpty()) {
            callback(QJsonValue(), error);
            return;
        }
        const QJsonArray users = result.toObject().value(QStringLiteral("users")).toArray();
        const bool verified = !users.isEmpty()
            && users.first().toObject().value(QStringLiteral("emailVerified")).toBool(false);
        callback(verified, QString());
    };
    send(QNetworkAccessManager::PostOperation, accountUrl(QStringLiteral("/v1/accounts:lookup")),
        body, std::move(lookup));
}
