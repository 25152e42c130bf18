#ifndef ACCOUNTSSERVICE_H
#define ACCOUNTSSERVICE_H

#include "standinservice.h"

#include <QJsonObject>
#include <QString>

class IdTokens;
class StandInState;

// The accounts REST service (v1): POST /v1/accounts:signUp, :signInWithPassword, :sendOobCode
// (VERIFY_EMAIL) and :lookup with ?key=. Where the real service and the Local Emulator Suite's
// accounts emulator agree, it answers as they do; it also serves the emulator's own routes for
// the verification e-mails it would have sent:
//   GET /emulator/v1/projects/<project>/oobCodes   the links not yet opened
//   GET /emulator/action?mode=verifyEmail&oobCode=  the link itself: marks the address verified
// With a data folder every link is also written to outbox.txt there; a link that cannot be
// written there is not sent.
class AccountsService : public StandInService
{
public:
    AccountsService(StandInState &state, const IdTokens &tokens, const QString &apiKey);

    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

    // What the backend's other services know of an account.
    struct Account
    {
        bool exists = false;
        QString email;
        bool emailVerified = false;
    };
    static Account account(const StandInState &state, const QString &localId);
    // The id of the account with the address, as stored (lower case); empty when there is none.
    static QString accountWithEmail(const StandInState &state, const QString &email);

private:
    QJsonObject signUp(const QJsonObject &body);
    QJsonObject signInWithPassword(const QJsonObject &body);
    QJsonObject sendOobCode(const QJsonObject &body, const QString &origin);
    QJsonObject lookup(const QJsonObject &body) const;
    void listOobCodes(QHttpServerResponder &responder) const;
    void openLink(const QHttpServerRequest &request, QHttpServerResponder &responder);

    QJsonObject tokensFor(const QString &localId, const QString &email) const;
    // The account that a valid id token names; empty with the error's message otherwise.
    QString accountOf(const QJsonValue &idToken, QString &error) const;
    QJsonObject users() const;
    static QJsonObject storedUsers(const StandInState &state);
    // False, with nothing changed, when the change could not be saved.
    bool storeUser(const QString &localId, const QJsonObject &user);

    StandInState &state;
    const IdTokens &tokens;
    QString apiKey;
};

#endif
