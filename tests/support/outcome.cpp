/*
 * Records what a client callback receives into an Outcome and waits for it with the Qt test event
 * loop. recordInto captures the outcome, and the client too when asked, by reference, so both must
 * outlive the callback. databaseRequest and finishAccountOperation start a call and wait for its
 * first callback. signInState and setSignInState pass the four sign-in fields as a list in one
 * fixed order.
 */
#include "outcome.h"

#include <QTest>

ResultCallback recordInto(Outcome &outcome)
{
    return [&outcome](QJsonValue result, QString error) {
        // A callback run twice counts two calls and keeps only the latest result and error.
        ++outcome.calls;
        outcome.result = result;
        outcome.error = error;
    };
}

ResultCallback recordInto(Outcome &outcome, const Firebase &firebase)
{
    return [&outcome, &firebase](QJsonValue result, QString error) {
        ++outcome.calls;
        outcome.result = result;
        outcome.error = error;
        // The state is read at the moment the callback runs, before any later code can change the
        // client.
        outcome.stateInCallback = signInState(firebase);
    };
}

bool waitFor(Outcome &outcome, int timeoutMs)
{
    // Returns as soon as the first call is recorded; a callback that never runs leaves calls at 0
    // and sets the error.
    if (QTest::qWaitFor([&outcome]() { return outcome.calls > 0; }, timeoutMs))
        return true;
    outcome.error = QStringLiteral("no answer");
    return false;
}

Outcome databaseRequest(Firebase &firebase, QNetworkAccessManager::Operation operation,
    const QString &path, const QJsonValue &body)
{
    Outcome outcome;
    firebase.database(operation, path, body, recordInto(outcome));
    waitFor(outcome);
    return outcome;
}

QStringList signInState(const Firebase &firebase)
{
    return {firebase.localId, firebase.email, firebase.idToken, firebase.refreshToken};
}

void setSignInState(Firebase &firebase, const QStringList &state)
{
    // Expects at least four entries in the order signInState gives: local id, e-mail, id token,
    // refresh token.
    firebase.localId = state.at(0);
    firebase.email = state.at(1);
    firebase.idToken = state.at(2);
    firebase.refreshToken = state.at(3);
}

void startAccountOperation(Firebase &firebase, AccountOperation operation, Outcome &outcome,
    const QString &email, const QString &password)
{
    ResultCallback callback = recordInto(outcome, firebase);
    // Email and password are used only by registration and login; the other two operations ignore
    // them.
    switch (operation) {
    case RegisterAccount:
        firebase.registerAccount(email, password, std::move(callback));
        break;
    case Login:
        firebase.login(email, password, std::move(callback));
        break;
    case SendVerificationEmail:
        firebase.sendVerificationEmail(std::move(callback));
        break;
    case CheckVerifiedEmail:
        firebase.checkVerifiedEmail(std::move(callback));
        break;
    }
}

Outcome finishAccountOperation(
    Firebase &firebase, AccountOperation operation, const QString &email, const QString &password)
{
    Outcome outcome;
    startAccountOperation(firebase, operation, outcome, email, password);
    waitFor(outcome);
    return outcome;
}
