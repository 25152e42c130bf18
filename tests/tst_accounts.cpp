#include "firebase.h"
#include "jsonfetch.h"
#include "outcome.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Maps each operation to the accounts path the client posts to; CheckVerifiedEmail leaves the
// switch and gets the lookup path.
QString pathOf(AccountOperation operation)
{
    switch (operation) {
    case RegisterAccount:
        return QStringLiteral("/v1/accounts:signUp");
    case Login:
        return QStringLiteral("/v1/accounts:signInWithPassword");
    case SendVerificationEmail:
        return QStringLiteral("/v1/accounts:sendOobCode");
    case CheckVerifiedEmail:
        break;
    }
    return QStringLiteral("/v1/accounts:lookup");
}

// Produces compact JSON bytes, because forced replies are sent as raw bytes.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The error shape the accounts service answers with: an error object holding code 400 and the
// message.
QJsonObject accountsError(const QString &message)
{
    return {{QStringLiteral("error"),
        QJsonObject {{QStringLiteral("code"), 400}, {QStringLiteral("message"), message}}}};
}

const QStringList earlierState {QStringLiteral("earlier-uid"), QStringLiteral("earlier@x.it"),
    QStringLiteral("earlier-token"), QStringLiteral("earlier-refresh")};

} // namespace

class AccountsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sendsRequestsAsPassed_data();
    void sendsRequestsAsPassed();
    void refusesWithoutTokenBeforeSending_data();
    void refusesWithoutTokenBeforeSending();
    void successReplacesWholeSignInState_data();
    void successReplacesWholeSignInState();
    void failureAfterSuccessKeepsSignInState_data();
    void failureAfterSuccessKeepsSignInState();
    void lookupAnswersBecomeBooleans_data();
    void lookupAnswersBecomeBooleans();
    void failedLookupGivesNull_data();
    void failedLookupGivesNull();
    void verificationEmailAnswerPassesUnchanged_data();
    void verificationEmailAnswerPassesUnchanged();

    void standInRefusesOtherApiKeys();
    void standInRefusesExpiredIdTokens();
    void standInKeepsAccountsInItsDataFolder();

private:
    void restartStandIn(const StandInServer::Options &options);

    std::unique_ptr<StandInServer> server;
    bool ownOptions = false;
};

void AccountsTest::initTestCase()
{
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
}

void AccountsTest::cleanup()
{
    server->testRoutes()->clearReplies();
    if (ownOptions) {
        // restartStandIn() sets ownOptions itself, so the flag can only be cleared after the
        // restart.
        restartStandIn(TestEnvironment::standInOptions());
        ownOptions = false;
    }
}

void AccountsTest::restartStandIn(const StandInServer::Options &options)
{
    server.reset();
    server = TestEnvironment::startStandIn(options);
    ownOptions = true;
    QVERIFY(server);
}

void AccountsTest::sendsRequestsAsPassed_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("body");

    // Leading and trailing blanks, mixed case and a non-ASCII letter check that the client sends
    // both fields exactly as given.
    const QString email = QStringLiteral("  Anna.Rossi@Example.it ");
    const QString password = QStringLiteral(" pass wörd ");
    const QJsonObject credentials {{QStringLiteral("email"), email},
        {QStringLiteral("password"), password}, {QStringLiteral("returnSecureToken"), true}};
    QTest::newRow("sign-up keeps blanks and case")
        << int(RegisterAccount) << email << password << credentials;
    QTest::newRow("sign-in keeps blanks and case")
        << int(Login) << email << password << credentials;
    // Operations that use a token send the held idToken in place of the address and password.
    QTest::newRow("verification e-mail")
        << int(SendVerificationEmail) << QString() << QString()
        << QJsonObject {{QStringLiteral("requestType"), QStringLiteral("VERIFY_EMAIL")},
               {QStringLiteral("idToken"), QStringLiteral("held-token")}};
    QTest::newRow("lookup") << int(CheckVerifiedEmail) << QString() << QString()
                            << QJsonObject {
                                   {QStringLiteral("idToken"), QStringLiteral("held-token")}};
}

void AccountsTest::sendsRequestsAsPassed()
{
    QFETCH(int, operation);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QJsonObject, body);

    Firebase firebase;
    firebase.idToken = QStringLiteral("held-token");
    finishAccountOperation(firebase, AccountOperation(operation), email, password);
    // received.last() is the request the operation just made, and its target must carry the API
    // key as a query item.
    const StandInServer::ReceivedRequest request = server->received.last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target,
        pathOf(AccountOperation(operation)) + QStringLiteral("?key=test-web-api-key"));
    // The bodies are compared as parsed objects, so member order and spacing in the sent body do
    // not matter.
    QCOMPARE(QJsonDocument::fromJson(request.body).object(), body);
}

void AccountsTest::refusesWithoutTokenBeforeSending_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("verification e-mail")
        << int(SendVerificationEmail) << QStringLiteral("Effettua prima l'accesso.");
    QTest::newRow("lookup") << int(CheckVerifiedEmail)
                            << QStringLiteral("Sessione scaduta. Accedi nuovamente.");
}

void AccountsTest::refusesWithoutTokenBeforeSending()
{
    QFETCH(int, operation);
    QFETCH(QString, message);

    Firebase firebase;
    // An account id without a token still counts as signed out.
    const QStringList state {
        QStringLiteral("uid-1"), QStringLiteral("a@x.it"), QString(), QStringLiteral("refresh-1")};
    setSignInState(firebase, state);
    const qint64 sentBefore = server->receivedCount;
    Outcome outcome;
    // startAccountOperation is used so the callback count can be read right after the call: the
    // refusal arrives before the call returns, and no request is sent.
    startAccountOperation(firebase, AccountOperation(operation), outcome);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.result.isNull());
    QCOMPARE(outcome.error, message);
    // A further tenth of a second shows neither a second callback nor a late request.
    QTest::qWait(100);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(server->receivedCount, sentBefore);
    QCOMPARE(signInState(firebase), state);
}

void AccountsTest::successReplacesWholeSignInState_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("state");

    // A complete answer; the variants below drop or spoil members to show that each member is read
    // on its own.
    const QJsonObject complete {{QStringLiteral("localId"), QStringLiteral("uid-new")},
        {QStringLiteral("email"), QStringLiteral("new@x.it")},
        {QStringLiteral("idToken"), QStringLiteral("token-new")},
        {QStringLiteral("refreshToken"), QStringLiteral("refresh-new")},
        {QStringLiteral("expiresIn"), QStringLiteral("3600")}};
    QJsonObject withoutRefreshToken = complete;
    withoutRefreshToken.remove(QStringLiteral("refreshToken"));
    QJsonObject withoutLocalId = complete;
    withoutLocalId.remove(QStringLiteral("localId"));
    const QJsonObject notTexts {{QStringLiteral("localId"), 42},
        {QStringLiteral("email"), QJsonValue()}, {QStringLiteral("idToken"), true},
        {QStringLiteral("refreshToken"), QJsonObject {{QStringLiteral("a"), 1}}}};

    // Each row runs for both sign-up and sign-in, with names such as "sign-in: empty body".
    for (const int operation : {int(RegisterAccount), int(Login)}) {
        const char *name = operation == RegisterAccount ? "sign-up" : "sign-in";
        QTest::addRow("%s: complete answer", name)
            << operation << json(complete)
            << QStringList {"uid-new", "new@x.it", "token-new", "refresh-new"};
        // A missing member gives an empty text rather than the earlier value, so the state is
        // replaced as a whole, and "earlier-refresh" does not survive.
        QTest::addRow("%s: no refreshToken", name)
            << operation << json(withoutRefreshToken)
            << QStringList {"uid-new", "new@x.it", "token-new", ""};
        QTest::addRow("%s: no localId reads as signed out", name)
            << operation << json(withoutLocalId)
            << QStringList {"", "new@x.it", "token-new", "refresh-new"};
        // Members of any other JSON type are treated as if they were missing.
        QTest::addRow("%s: members that are not texts", name)
            << operation << json(notTexts) << QStringList {"", "", "", ""};
        // A 200 answer with no usable object is still a success, and the state ends up empty.
        QTest::addRow("%s: empty body", name)
            << operation << QByteArray() << QStringList {"", "", "", ""};
        QTest::addRow("%s: an array", name)
            << operation << QByteArray("[\"uid-new\"]") << QStringList {"", "", "", ""};
    }
}

void AccountsTest::successReplacesWholeSignInState()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, state);

    // The forced reply answers the operation's path with status 200 and the row's raw bytes.
    server->testRoutes()->setReply(pathOf(AccountOperation(operation)), 200, answer);
    Firebase firebase;
    // The earlier state is set so that any leftover value would show in the comparison.
    setSignInState(firebase, earlierState);
    const Outcome outcome = finishAccountOperation(firebase, AccountOperation(operation),
        QStringLiteral("new@x.it"), QStringLiteral("secret1"));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(signInState(firebase), state);
    // The callback already finds the new state in place.
    QCOMPARE(outcome.stateInCallback, state);
}

void AccountsTest::failureAfterSuccessKeepsSignInState_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");

    QTest::newRow("wrong password")
        << int(Login) << "wrong-password" << 0 << QByteArray() << "INVALID_LOGIN_CREDENTIALS";
    QTest::newRow("address taken")
        << int(RegisterAccount) << "secret1" << 0 << QByteArray() << "EMAIL_EXISTS";
    // An HTML error page must still produce an error text that mentions Service Unavailable.
    QTest::newRow("error page") << int(Login) << "secret1" << 503
                                << QByteArray("<html>Service Unavailable</html>")
                                << "Service Unavailable";
    // A 200 status with an error member still counts as a failure, and the localId in that answer
    // is not taken.
    QTest::newRow("success status with an error member")
        << int(Login) << "secret1" << 200
        << json({{QStringLiteral("localId"), QStringLiteral("intruder")},
               {QStringLiteral("error"),
                   QJsonObject {{QStringLiteral("message"), "QUOTA_EXCEEDED"}}}})
        << "QUOTA_EXCEEDED";
}

void AccountsTest::failureAfterSuccessKeepsSignInState()
{
    QFETCH(int, operation);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);

    const QString email = QStringLiteral("keep-%1@x.it").arg(QTest::currentDataTag()).remove(' ');
    Firebase firebase;
    const Outcome signedUp
        = finishAccountOperation(firebase, RegisterAccount, email, QStringLiteral("secret1"));
    QCOMPARE(signedUp.error, QString());
    const QStringList state = signInState(firebase);
    QVERIFY(!firebase.localId.isEmpty());

    // Forced replies get their content type from their first byte: text/html for a page, and
    // application/json otherwise.
    if (status != 0)
        server->testRoutes()->setReply(pathOf(AccountOperation(operation)), status, answer,
            answer.startsWith('<') ? QByteArray("text/html") : QByteArray("application/json"));
    const Outcome failed
        = finishAccountOperation(firebase, AccountOperation(operation), email, password);
    QCOMPARE(failed.calls, 1);
    // The test only requires that the error text contain the expected message.
    QVERIFY2(failed.error.contains(error), qPrintable(failed.error));
    QCOMPARE(signInState(firebase), state);
    QCOMPARE(failed.stateInCallback, state);
}

void AccountsTest::lookupAnswersBecomeBooleans_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("verified");

    // Wraps a list of users in a lookup answer.
    const auto users = [](const QJsonArray &list) {
        return json(
            {{QStringLiteral("kind"), QStringLiteral("identitytoolkit#GetAccountInfoResponse")},
                {QStringLiteral("users"), list}});
    };
    const QJsonObject verified {
        {QStringLiteral("localId"), QStringLiteral("u1")}, {QStringLiteral("emailVerified"), true}};
    const QJsonObject unverified {{QStringLiteral("localId"), QStringLiteral("u1")},
        {QStringLiteral("emailVerified"), false}};
    QTest::newRow("verified") << users({verified}) << true;
    QTest::newRow("not verified") << users({unverified}) << false;
    QTest::newRow("empty users") << users({}) << false;
    QTest::newRow("no users") << json({{QStringLiteral("kind"), QStringLiteral("x")}}) << false;
    QTest::newRow("users not an array") << json({{QStringLiteral("users"), verified}}) << false;
    QTest::newRow("emailVerified missing")
        << users({QJsonObject {{QStringLiteral("localId"), QStringLiteral("u1")}}}) << false;
    // Only a JSON true in the first user's emailVerified counts as verified. The text "true", the
    // number 1, a missing member and a users member that is not an array all read as not verified.
    QTest::newRow("emailVerified as text")
        << users({QJsonObject {{QStringLiteral("emailVerified"), QStringLiteral("true")}}})
        << false;
    QTest::newRow("emailVerified as number")
        << users({QJsonObject {{QStringLiteral("emailVerified"), 1}}}) << false;
    QTest::newRow("only the first account counts") << users({unverified, verified}) << false;
    QTest::newRow("empty body") << QByteArray() << false;
}

void AccountsTest::lookupAnswersBecomeBooleans()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, verified);

    server->testRoutes()->setReply(pathOf(CheckVerifiedEmail), 200, answer);
    Firebase firebase;
    firebase.idToken = QStringLiteral("held-token");
    const Outcome outcome = finishAccountOperation(firebase, CheckVerifiedEmail);
    QCOMPARE(outcome.error, QString());
    // In every row, a successful lookup must yield a boolean, never null.
    QVERIFY(outcome.result.isBool());
    QCOMPARE(outcome.result.toBool(), verified);
}

void AccountsTest::failedLookupGivesNull_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");

    QTest::newRow("token refused by the stand-in") << 0 << QByteArray() << "INVALID_ID_TOKEN";
    QTest::newRow("accounts error")
        << 400 << json(accountsError(QStringLiteral("USER_NOT_FOUND"))) << "USER_NOT_FOUND";
    // An error member wins even with status 200 and a verified user in the same answer, and an
    // error given as plain text is taken as the message.
    QTest::newRow("error member with success status")
        << 200
        << json({{QStringLiteral("error"), QStringLiteral("boom")},
               {QStringLiteral("users"),
                   QJsonArray {QJsonObject {{QStringLiteral("emailVerified"), true}}}}})
        << "boom";
    QTest::newRow("error page") << 502 << QByteArray("<html>Bad Gateway</html>") << "Bad Gateway";
}

void AccountsTest::failedLookupGivesNull()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);

    if (status != 0)
        server->testRoutes()->setReply(pathOf(CheckVerifiedEmail), status, answer);
    Firebase firebase;
    firebase.idToken = QStringLiteral("not-a-token");
    const Outcome outcome = finishAccountOperation(firebase, CheckVerifiedEmail);
    QCOMPARE(outcome.calls, 1);
    QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
    QVERIFY(outcome.result.isNull());
}

void AccountsTest::verificationEmailAnswerPassesUnchanged_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("error");

    QTest::newRow("sent")
        << 200
        << QJsonObject {{QStringLiteral("kind"),
                            QStringLiteral("identitytoolkit#GetOobConfirmationCodeResponse")},
               {QStringLiteral("email"), QStringLiteral("a@x.it")}}
        << QString();
    QTest::newRow("refused") << 400 << accountsError(QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"))
                             << "TOO_MANY_ATTEMPTS_TRY_LATER";
}

void AccountsTest::verificationEmailAnswerPassesUnchanged()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, error);

    // The answer is forced with the row's status, so both a success and a refusal can be compared
    // as a whole.
    server->testRoutes()->setReply(pathOf(SendVerificationEmail), status, json(answer));
    Firebase firebase;
    firebase.idToken = QStringLiteral("held-token");
    const Outcome outcome = finishAccountOperation(firebase, SendVerificationEmail);
    QCOMPARE(outcome.error, error);
    // In both rows, the result is the answer object exactly as received; the error text is empty
    // only when the email was sent.
    QCOMPARE(outcome.result, QJsonValue(answer));
}

void AccountsTest::standInRefusesOtherApiKeys()
{
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.apiKey = QStringLiteral("another-projects-key");
    restartStandIn(options);

    Firebase firebase;
    for (const AccountOperation operation : {RegisterAccount, Login, SendVerificationEmail}) {
        // The state is reset on each pass because every refused request must leave it exactly as
        // it was.
        setSignInState(firebase, earlierState);
        const Outcome outcome = finishAccountOperation(
            firebase, operation, QStringLiteral("key@x.it"), QStringLiteral("secret1"));
        QCOMPARE(outcome.error, QStringLiteral("API key not valid. Please pass a valid API key."));
        const QJsonObject error
            = outcome.result.toObject().value(QStringLiteral("error")).toObject();
        QCOMPARE(error.value(QStringLiteral("code")), QJsonValue(400));
        QCOMPARE(error.value(QStringLiteral("status")), QJsonValue("INVALID_ARGUMENT"));
        QCOMPARE(signInState(firebase), earlierState);
    }
}

void AccountsTest::standInRefusesExpiredIdTokens()
{
    StandInServer::Options options = TestEnvironment::standInOptions();
    // Expiry counts in whole seconds: two leave at least one for the first lookup.
    options.idTokenLifetimeSeconds = 2;
    restartStandIn(options);

    Firebase firebase;
    QCOMPARE(finishAccountOperation(
                 firebase, RegisterAccount, QStringLiteral("old@x.it"), QStringLiteral("secret1"))
                 .error,
        QString());
    // Within the token's lifetime, the lookup succeeds and reports the account as unverified.
    QCOMPARE(finishAccountOperation(firebase, CheckVerifiedEmail).result, QJsonValue(false));
    // 3.1 seconds passes the 2-second lifetime with a margin to spare.
    QTest::qWait(3100);
    for (const AccountOperation operation : {CheckVerifiedEmail, SendVerificationEmail}) {
        const Outcome outcome = finishAccountOperation(firebase, operation);
        QCOMPARE(outcome.error, QStringLiteral("INVALID_ID_TOKEN"));
    }
    // After expiry, the lookup's result is null, not false.
    QVERIFY(finishAccountOperation(firebase, CheckVerifiedEmail).result.isNull());
}

void AccountsTest::standInKeepsAccountsInItsDataFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.dataFolder = folder.path();
    restartStandIn(options);

    const QString password = QStringLiteral("same-secret");
    Firebase first;
    Firebase second;
    QCOMPARE(finishAccountOperation(first, RegisterAccount, QStringLiteral("first@x.it"), password)
                 .error,
        QString());
    QCOMPARE(
        finishAccountOperation(second, RegisterAccount, QStringLiteral("second@x.it"), password)
            .error,
        QString());
    QCOMPARE(finishAccountOperation(first, SendVerificationEmail).error, QString());

    // services.json holds the accounts under accounts.users, keyed by localId.
    QFile stored(folder.filePath(QStringLiteral("services.json")));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray storedText = stored.readAll();
    // The password must not appear in plain text anywhere in the stored file.
    QVERIFY(!storedText.contains(password.toUtf8()));
    const QJsonObject users = QJsonDocument::fromJson(storedText)
                                  .object()
                                  .value(QStringLiteral("accounts"))
                                  .toObject()
                                  .value(QStringLiteral("users"))
                                  .toObject();
    const QJsonObject firstUser = users.value(first.localId).toObject();
    const QJsonObject secondUser = users.value(second.localId).toObject();
    QVERIFY(!firstUser.value(QStringLiteral("passwordHash")).toString().isEmpty());
    // Salted: the same password leaves different hashes.
    QVERIFY(firstUser.value(QStringLiteral("salt")) != secondUser.value(QStringLiteral("salt")));
    QVERIFY(firstUser.value(QStringLiteral("passwordHash"))
        != secondUser.value(QStringLiteral("passwordHash")));

    // Only the first account asked for a verification mail, so the outbox, once trimmed, must be
    // exactly one line; the link in it is captured for later use.
    QFile outbox(folder.filePath(QStringLiteral("outbox.txt")));
    QVERIFY(outbox.open(QIODevice::ReadOnly | QIODevice::Text));
    const QRegularExpressionMatch line = QRegularExpression(
        QStringLiteral("^To verify the email address first@x\\.it, follow this "
                       "link: (https://127\\.0\\.0\\.1:\\d+/emulator/action\\?\\S+)$"))
                                             .match(QString::fromUtf8(outbox.readAll()).trimmed());
    QVERIFY(line.hasMatch());

    // A restart keeps the accounts, the unopened link and the tokens already handed out.
    restartStandIn(options);
    // The first client still holds the token it got before the restart, and the lookup accepts it.
    QCOMPARE(finishAccountOperation(first, CheckVerifiedEmail).result, QJsonValue(false));
    // The link from the outbox still opens after the restart, and opening it verifies the account.
    QCOMPARE(fetchJson(QUrl(line.captured(1))).status, 200);
    QCOMPARE(finishAccountOperation(first, CheckVerifiedEmail).result, QJsonValue(true));
    // A fresh sign-in reaches the second account under the same id it had before the restart.
    Firebase again;
    QCOMPARE(finishAccountOperation(again, Login, QStringLiteral("second@x.it"), password).error,
        QString());
    QCOMPARE(again.localId, second.localId);
}

YORN_TEST_MAIN(AccountsTest)
#include "tst_accounts.moc"
