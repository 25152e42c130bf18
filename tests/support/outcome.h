#ifndef OUTCOME_H
#define OUTCOME_H

#include "firebase.h"

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QStringList>

// What a client call handed to its callback, and how often.
struct Outcome
{
    int calls = 0;
    QJsonValue result;
    QString error;
    QStringList stateInCallback; // sign-in state seen by the callback, when asked for
};

ResultCallback recordInto(Outcome &outcome);
// Also records the sign-in state the callback sees.
ResultCallback recordInto(Outcome &outcome, const Firebase &firebase);

// Waits for the first call; on timeout the error is "no answer".
bool waitFor(Outcome &outcome, int timeoutMs = 10000);

// Runs one database request and waits for its answer.
Outcome databaseRequest(Firebase &firebase, QNetworkAccessManager::Operation operation,
    const QString &path, const QJsonValue &body = QJsonValue());

QStringList signInState(const Firebase &firebase);
void setSignInState(Firebase &firebase, const QStringList &state);

enum AccountOperation { RegisterAccount, Login, SendVerificationEmail, CheckVerifiedEmail };

// Starts the operation with a callback that records into outcome, sign-in state included.
void startAccountOperation(Firebase &firebase, AccountOperation operation, Outcome &outcome,
    const QString &email = QString(), const QString &password = QString());
// Runs the operation to its callback.
Outcome finishAccountOperation(Firebase &firebase, AccountOperation operation,
    const QString &email = QString(), const QString &password = QString());

#endif
