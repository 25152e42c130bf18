/*
 * Exercises the two callable functions that issue and check a server code. A request from a
 * verified account leaves a code in the backend's outbox, and a check with that code writes the
 * server record and its public marker. Each test drives the functions through `call`, which posts
 * raw JSON over HTTP with an optional bearer token. It then inspects `backend` directly: the code
 * sent, the stored database values and the services file. initTestCase must run first, since it
 * starts the backend and signs up the shared verified and unverified accounts, and init restores a
 * fifteen-minute code lifetime before every test.
 */
#include "firebase.h"
#include "functionsservice.h"
#include "jsonfetch.h"
#include "outcome.h"
#include "registrationbackend.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Function names that `call` appends to the base URL after "/functions/".
const QString requestFunction = QStringLiteral("requestYornServerCode");
const QString verifyFunction = QStringLiteral("verifyYornServerCode");

// One reply of a callable function. If the reply does not finish within `call`'s wait, status
// stays 0 and body stays empty, so any status comparison fails.
struct Answer
{
    int status = 0;
    QJsonObject body;

    // Reads body.error.status, and gives an empty string when there is no error object, as on
    // success, where the body holds "result" instead.
    QString errorStatus() const
    {
        return body.value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("status"))
            .toString();
    }
    // Reads body.error.message the same way, so a successful reply yields an empty string.
    QString message() const
    {
        return body.value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("message"))
            .toString();
    }
};

// Data for the request function, which carries only the server name.
QJsonObject codeRequest(const QString &serverId)
{
    return QJsonObject {{QStringLiteral("serverId"), serverId}};
}

// Data for the check function. The code is taken as any JSON value and is inserted under "code" as
// given.
QJsonObject codeCheck(const QString &serverId, const QJsonValue &code)
{
    return QJsonObject {{QStringLiteral("serverId"), serverId}, {QStringLiteral("code"), code}};
}

} // namespace

class ServerCodesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void refusesCodeRequests_data();
    void refusesCodeRequests();
    void verifiedCodeCreatesTheServer();
    void wrongTriesVoidTheCode();
    void codeBelongsToOneAccountAndServer();
    void expiredCodeIsVoid();
    void serverTakenMeanwhile();
    void refusesMalformedChecks_data();
    void refusesMalformedChecks();
    void unwritableOutboxSendsNothing();

private:
    // A callable request as any client could make it, token and data as given.
    Answer call(const QString &function, const QString &token, const QJsonValue &data);
    // Signs up an account, and opens its verification link when asked to.
    QString account(const QString &email, bool verified, QString *uid = nullptr);

    // Shared by every test, so accounts, stored records and the outbox carry over from one test to
    // the next. This is why each test uses its own server name.
    RegistrationBackend backend;
    QNetworkAccessManager network; // one for every call, so its connection is reused
    // ID token of the account whose e-mail was verified in initTestCase, which fails the run if it
    // is empty.
    QString verified;
    // Address under which the verified account's codes are looked up with backend.serverCode.
    QString verifiedEmail = QStringLiteral("verificato@codici.it");
    // ID token of the account that never opened its verification link.
    QString unverified;
};

// Wraps the data under a "data" key and sets the Authorization header only for a non-empty token,
// so the "no token" row sends none. It then waits up to ten seconds for the reply and parses its
// body as a JSON object.
Answer ServerCodesTest::call(const QString &function, const QString &token, const QJsonValue &data)
{
    QNetworkRequest request(
        QUrl(TestEnvironment::baseUrl() + QStringLiteral("/functions/") + function));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.post(
        request, QJsonDocument(QJsonObject {{QStringLiteral("data"), data}}).toJson());
    Answer answer;
    // qWaitFor keeps the event loop running, so the reply can progress while the test waits.
    if (!QTest::qWaitFor([reply]() { return reply->isFinished(); }, 10000))
        return answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object parses to an empty object, so errorStatus and message then
    // return empty strings.
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

// Registers the address with a fixed password and returns its ID token, or an empty string if any
// step fails. With verification, it sends the e-mail and opens the link the backend captured. The
// uid is written only on success.
QString ServerCodesTest::account(const QString &email, bool verify, QString *uid)
{
    Firebase firebase;
    if (!finishAccountOperation(firebase, RegisterAccount, email, QStringLiteral("segreto1"))
             .error.isEmpty())
        return QString();
    // Short-circuits when no verification is asked for, so no e-mail is sent and the link is never
    // opened.
    if (verify
        && (!finishAccountOperation(firebase, SendVerificationEmail).error.isEmpty()
            || !backend.openLink(backend.verificationLink(email))))
        return QString();
    if (uid)
        *uid = firebase.localId;
    return firebase.idToken;
}

// The backend must start before any account exists. Both tokens are checked only after both
// sign-ups, so a failure of either stops the whole test case.
void ServerCodesTest::initTestCase()
{
    QVERIFY(backend.start());
    verified = account(verifiedEmail, true);
    unverified = account(QStringLiteral("nonverificato@codici.it"), false);
    QVERIFY(!verified.isEmpty());
    QVERIFY(!unverified.isEmpty());
}

// expiredCodeIsVoid sets the lifetime to zero, and this reset keeps that setting from reaching the
// tests that follow it.
void ServerCodesTest::init()
{
    backend.server().functionsService().setCodeLifetimeSeconds(15 * 60);
}

// The token column holds the names "verified" or "unverified", which refusesCodeRequests swaps for
// the real tokens, or else a literal token. An empty token means the request carries no
// Authorization header.
void ServerCodesTest::refusesCodeRequests_data()
{
    QTest::addColumn<QString>("token"); // "verified", "unverified" or the token itself
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorStatus");
    QTest::addColumn<QString>("message");

    const QString invalid = QStringLiteral(
        "Nome server non valido: usa 3-32 caratteri, lettere minuscole, numeri o trattini.");
    // Every malformed server name expects the same 400 reply and message, so rows differ only in
    // the value sent.
    const auto invalidRow = [&invalid](const char *name, const QJsonValue &serverId) {
        QTest::newRow(name) << QStringLiteral("verified")
                            << QJsonValue(QJsonObject {{QStringLiteral("serverId"), serverId}})
                            << 400 << QStringLiteral("INVALID_ARGUMENT") << invalid;
    };

    QTest::newRow("no token") << QString() << QJsonValue(codeRequest(QStringLiteral("libero")))
                              << 401 << QStringLiteral("UNAUTHENTICATED")
                              << QStringLiteral("Unauthenticated");
    QTest::newRow("forged token") << QStringLiteral("a.b.c")
                                  << QJsonValue(codeRequest(QStringLiteral("libero"))) << 401
                                  << QStringLiteral("UNAUTHENTICATED")
                                  << QStringLiteral("Unauthenticated");
    // A token issued by the backend for a uid with no account is still refused as unauthenticated.
    QTest::newRow("account that does not exist")
        << backend.server().tokens().issue(QStringLiteral("nessuno"), QString())
        << QJsonValue(codeRequest(QStringLiteral("libero"))) << 401
        << QStringLiteral("UNAUTHENTICATED") << QStringLiteral("Unauthenticated");
    invalidRow("two characters", QStringLiteral("ab"));
    invalidRow("upper case", QStringLiteral("Libero"));
    invalidRow("blanks around", QStringLiteral(" libero "));
    invalidRow("control character", QStringLiteral("lib\x01ero"));
    invalidRow("right-to-left mark", QStringLiteral("libero\u200F"));
    invalidRow("emoji", QStringLiteral("libero-😀"));
    invalidRow("ten thousand characters", QString(10000, QLatin1Char('a')));
    invalidRow("path", QStringLiteral("../users"));
    // Non-text names, a number here and null in the next row, fall under the same message as bad
    // text.
    invalidRow("number", 42);
    invalidRow("null", QJsonValue());
    // Here the whole data value is null, so there is no serverId key at all.
    QTest::newRow("no arguments") << QStringLiteral("verified") << QJsonValue() << 400
                                  << QStringLiteral("INVALID_ARGUMENT") << invalid;
    QTest::newRow("e-mail not verified")
        << QStringLiteral("unverified") << QJsonValue(codeRequest(QStringLiteral("libero"))) << 400
        << QStringLiteral("FAILED_PRECONDITION")
        << QStringLiteral("Verifica prima l'indirizzo email dell'account.");
    // The two taken names are seeded by refusesCodeRequests: one only under serversData, the other
    // only under publicServers, with the value false. Either place blocks the request, and a
    // stored false still counts as taken.
    QTest::newRow("held in serversData")
        << QStringLiteral("verified") << QJsonValue(codeRequest(QStringLiteral("preso-dati")))
        << 409 << QStringLiteral("ALREADY_EXISTS")
        << QStringLiteral("Il server preso-dati esiste già.");
    QTest::newRow("held only in publicServers")
        << QStringLiteral("verified") << QJsonValue(codeRequest(QStringLiteral("preso-pubblico")))
        << 409 << QStringLiteral("ALREADY_EXISTS")
        << QStringLiteral("Il server preso-pubblico esiste già.");
}

void ServerCodesTest::refusesCodeRequests()
{
    QFETCH(QString, token);
    QFETCH(QJsonValue, data);
    QFETCH(int, status);
    QFETCH(QString, errorStatus);
    QFETCH(QString, message);
    // Re-seeded before every row. Writing the same values again leaves the tree unchanged.
    backend.store(QStringLiteral("serversData/preso-dati/adminUid"), QStringLiteral("altro"));
    backend.store(QStringLiteral("publicServers/preso-pubblico"), false);
    if (token == QStringLiteral("verified"))
        token = verified;
    else if (token == QStringLiteral("unverified"))
        token = unverified;

    // A refused request must send nothing, so the outbox is compared with its state before the
    // call.
    const QString outboxBefore = backend.outbox();
    const Answer answer = call(requestFunction, token, data);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.errorStatus(), errorStatus);
    QCOMPARE(answer.message(), message);
    // The body holds the error object alone, with no "result" beside it.
    QCOMPARE(answer.body.size(), 1);
    QCOMPARE(backend.outbox(), outboxBefore);
    // The console hands the function's own message on.
    if (token.isEmpty())
        return;
    // Calls the same function through the client class with only the token set. Its recorded error
    // must equal the function's message word for word.
    Firebase firebase;
    firebase.idToken = token;
    Outcome outcome;
    firebase.callServerFunction(requestFunction, data.toObject(), recordInto(outcome));
    // QTRY_COMPARE spins the event loop until the callback has run once.
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error, message);
}

// Runs the whole path from request to creation. The code read from the outbox is 8 characters
// long, it does not appear in the services file, and no record exists before the check. After a
// check with the right code, serversData holds the caller's uid and publicServers holds true. A
// second check with the same code finds no active code, and a new request finds the server taken.
void ServerCodesTest::verifiedCodeCreatesTheServer()
{
    QString uid;
    const QString token = account(QStringLiteral("nuovo@server.it"), true, &uid);
    QVERIFY(!token.isEmpty());
    const Answer requested
        = call(requestFunction, token, codeRequest(QStringLiteral("nuovo-server")));
    QCOMPARE(requested.status, 200);
    QVERIFY(requested.body.contains(QStringLiteral("result")));
    const QString code
        = backend.serverCode(QStringLiteral("nuovo@server.it"), QStringLiteral("nuovo-server"));
    QCOMPARE(code.size(), 8);
    // Only a salted hash of the code is kept.
    QFile services(backend.folder() + QStringLiteral("/services.json"));
    QVERIFY(services.open(QIODevice::ReadOnly));
    QVERIFY(!services.readAll().contains(code.toUtf8()));
    // Requesting a code does not yet create the server record.
    QCOMPARE(backend.stored(QStringLiteral("serversData/nuovo-server")), QJsonValue());

    const Answer accepted
        = call(verifyFunction, token, codeCheck(QStringLiteral("nuovo-server"), code));
    QCOMPARE(accepted.status, 200);
    QVERIFY(accepted.body.contains(QStringLiteral("result")));
    QCOMPARE(backend.stored(QStringLiteral("serversData/nuovo-server")),
        QJsonValue(QJsonObject {{QStringLiteral("adminUid"), uid}}));
    QCOMPARE(backend.stored(QStringLiteral("publicServers/nuovo-server")), QJsonValue(true));

    // The code is spent by the successful check and cannot be used again.
    const Answer spent
        = call(verifyFunction, token, codeCheck(QStringLiteral("nuovo-server"), code));
    QCOMPARE(spent.status, 400);
    QCOMPARE(spent.errorStatus(), QStringLiteral("FAILED_PRECONDITION"));
    QCOMPARE(spent.message(),
        QStringLiteral("Nessun codice attivo per il server nuovo-server: richiedine uno nuovo."));
    const Answer again = call(requestFunction, token, codeRequest(QStringLiteral("nuovo-server")));
    QCOMPARE(again.errorStatus(), QStringLiteral("ALREADY_EXISTS"));
}

// Sends the lower-cased code as each wrong try. After try t, the message reports codeTries minus t
// tries left, so the loop runs codeTries minus 1 times. A last wrong "X" then uses up the tries.
void ServerCodesTest::wrongTriesVoidTheCode()
{
    const QString server = QStringLiteral("tentativi");
    QCOMPARE(call(requestFunction, verified, codeRequest(server)).status, 200);
    const QString code = backend.serverCode(verifiedEmail, server);
    QVERIFY(!code.isEmpty());
    for (int tried = 1; tried < FunctionsService::codeTries; ++tried) {
        const Answer wrong = call(verifyFunction, verified, codeCheck(server, code.toLower()));
        QCOMPARE(wrong.status, 400);
        QCOMPARE(wrong.errorStatus(), QStringLiteral("INVALID_ARGUMENT"));
        QCOMPARE(wrong.message(),
            QStringLiteral("Codice errato. Tentativi rimasti: %1.")
                .arg(FunctionsService::codeTries - tried));
    }
    const Answer last = call(verifyFunction, verified, codeCheck(server, QStringLiteral("X")));
    QCOMPARE(last.message(),
        QStringLiteral("Codice errato. Tentativi esauriti: richiedi un nuovo codice."));
    // Once the tries are used up, even the right code finds no active code, and no record is
    // written.
    const Answer voided = call(verifyFunction, verified, codeCheck(server, code));
    QCOMPARE(voided.errorStatus(), QStringLiteral("FAILED_PRECONDITION"));
    QCOMPARE(backend.stored(QStringLiteral("serversData/tentativi")), QJsonValue());
}

// A code is bound to the account and the server name it was requested for. A second request
// replaces it.
void ServerCodesTest::codeBelongsToOneAccountAndServer()
{
    QString otherUid;
    const QString other = account(QStringLiteral("altro@codici.it"), true, &otherUid);
    QVERIFY(!other.isEmpty());
    QCOMPARE(
        call(requestFunction, verified, codeRequest(QStringLiteral("mio-server"))).status, 200);
    const QString first = backend.serverCode(verifiedEmail, QStringLiteral("mio-server"));

    // The other account has no active code for this server, so it gets FAILED_PRECONDITION, not a
    // wrong-try error.
    const Answer byAnother
        = call(verifyFunction, other, codeCheck(QStringLiteral("mio-server"), first));
    QCOMPARE(byAnother.errorStatus(), QStringLiteral("FAILED_PRECONDITION"));
    // The same account has no code for a server it never asked about.
    const Answer forAnotherServer
        = call(verifyFunction, verified, codeCheck(QStringLiteral("tuo-server"), first));
    QCOMPARE(forAnotherServer.errorStatus(), QStringLiteral("FAILED_PRECONDITION"));

    // A new request replaces the earlier code.
    QCOMPARE(
        call(requestFunction, verified, codeRequest(QStringLiteral("mio-server"))).status, 200);
    const QString second = backend.serverCode(verifiedEmail, QStringLiteral("mio-server"));
    // The new code may equal the old one by chance. Only when they differ does the old one count
    // as a wrong try.
    if (second != first) {
        const Answer old
            = call(verifyFunction, verified, codeCheck(QStringLiteral("mio-server"), first));
        QCOMPARE(old.errorStatus(), QStringLiteral("INVALID_ARGUMENT"));
    }
    QCOMPARE(call(verifyFunction, verified, codeCheck(QStringLiteral("mio-server"), second)).status,
        200);
    // The server now has an administrator, and it is not the other account.
    QCOMPARE(backend.stored(QStringLiteral("serversData/mio-server/adminUid")).toString().isEmpty(),
        false);
    QVERIFY(
        backend.stored(QStringLiteral("serversData/mio-server/adminUid")) != QJsonValue(otherUid));
}

// With a lifetime of zero seconds, the code is already expired when it is checked. init puts the
// lifetime back for later tests.
void ServerCodesTest::expiredCodeIsVoid()
{
    backend.server().functionsService().setCodeLifetimeSeconds(0);
    QCOMPARE(call(requestFunction, verified, codeRequest(QStringLiteral("scaduto"))).status, 200);
    const QString code = backend.serverCode(verifiedEmail, QStringLiteral("scaduto"));
    const Answer expired
        = call(verifyFunction, verified, codeCheck(QStringLiteral("scaduto"), code));
    QCOMPARE(expired.status, 400);
    QCOMPARE(expired.errorStatus(), QStringLiteral("FAILED_PRECONDITION"));
    QCOMPARE(expired.message(), QStringLiteral("Il codice è scaduto: richiedine uno nuovo."));
    QCOMPARE(backend.stored(QStringLiteral("serversData/scaduto")), QJsonValue());
}

// Another administrator is written between the request and the check. The check must then give
// 409, keep the existing adminUid and write no public marker.
void ServerCodesTest::serverTakenMeanwhile()
{
    QCOMPARE(call(requestFunction, verified, codeRequest(QStringLiteral("conteso"))).status, 200);
    const QString code = backend.serverCode(verifiedEmail, QStringLiteral("conteso"));
    backend.store(QStringLiteral("serversData/conteso/adminUid"), QStringLiteral("il-primo"));

    const Answer taken = call(verifyFunction, verified, codeCheck(QStringLiteral("conteso"), code));
    QCOMPARE(taken.status, 409);
    QCOMPARE(taken.errorStatus(), QStringLiteral("ALREADY_EXISTS"));
    QCOMPARE(taken.message(), QStringLiteral("Il server conteso esiste già."));
    QCOMPARE(
        backend.stored(QStringLiteral("serversData/conteso/adminUid")), QJsonValue("il-primo"));
    QCOMPARE(backend.stored(QStringLiteral("publicServers/conteso")), QJsonValue());
}

// Each row sends a bad code for a server with an active code. The row names tell which values are
// refused outright and which count as a wrong try. Both kinds reply INVALID_ARGUMENT.
void ServerCodesTest::refusesMalformedChecks_data()
{
    QTest::addColumn<QJsonValue>("code");
    QTest::addColumn<QString>("errorStatus");

    // Undefined means the "code" key is left out of the check, as refusesMalformedChecks shows.
    QTest::newRow("no code") << QJsonValue(QJsonValue::Undefined)
                             << QStringLiteral("INVALID_ARGUMENT");
    QTest::newRow("empty code") << QJsonValue(QString()) << QStringLiteral("INVALID_ARGUMENT");
    QTest::newRow("number") << QJsonValue(12345678) << QStringLiteral("INVALID_ARGUMENT");
    QTest::newRow("ten thousand characters count as a wrong try")
        << QJsonValue(QString(10000, QLatin1Char('A'))) << QStringLiteral("INVALID_ARGUMENT");
    QTest::newRow("emoji counts as a wrong try")
        << QJsonValue(QStringLiteral("😀😀😀😀")) << QStringLiteral("INVALID_ARGUMENT");
}

// Each row first requests a code for the same server. A new request replaces the earlier code, so
// every row checks against a fresh one.
void ServerCodesTest::refusesMalformedChecks()
{
    QFETCH(QJsonValue, code);
    QFETCH(QString, errorStatus);
    QCOMPARE(
        call(requestFunction, verified, codeRequest(QStringLiteral("malformato"))).status, 200);
    QJsonObject check = codeRequest(QStringLiteral("malformato"));
    if (!code.isUndefined())
        check.insert(QStringLiteral("code"), code);
    const Answer refused = call(verifyFunction, verified, check);
    QCOMPARE(refused.status, 400);
    QCOMPARE(refused.errorStatus(), errorStatus);
    QCOMPARE(backend.stored(QStringLiteral("serversData/malformato")), QJsonValue());
}

// Blocks the outbox while two messages are due: a verification e-mail and a server code. Both must
// fail, leave no link or pending out-of-band code for the address, and keep no code that could
// later be checked. The account stays unverified.
void ServerCodesTest::unwritableOutboxSendsNothing()
{
    Firebase firebase;
    QCOMPARE(finishAccountOperation(firebase, RegisterAccount, QStringLiteral("muto@codici.it"),
                 QStringLiteral("segreto1"))
                 .error,
        QString());
    // blockOutbox reports whether the block or unblock took effect.
    QVERIFY(backend.blockOutbox(true));
    const Outcome link = finishAccountOperation(firebase, SendVerificationEmail);
    const Answer code = call(requestFunction, verified, codeRequest(QStringLiteral("muto")));
    // Unblocked before any assertion, because a failing QCOMPARE returns early and would leave the
    // outbox blocked for the tests that follow.
    QVERIFY(backend.blockOutbox(false));

    QCOMPARE(link.error, QStringLiteral("INTERNAL_ERROR : the email could not be sent"));
    QVERIFY(backend.verificationLink(QStringLiteral("muto@codici.it")).isEmpty());
    // Lists the out-of-band codes the auth emulator holds, to make sure none was kept for the
    // silenced address.
    const QJsonArray pending = fetchJson(
        QUrl(TestEnvironment::baseUrl() + QStringLiteral("/emulator/v1/projects/p/oobCodes")))
                                   .body.value(QStringLiteral("oobCodes"))
                                   .toArray();
    for (const QJsonValue &entry : pending)
        QVERIFY(entry.toObject().value(QStringLiteral("email")) != QJsonValue("muto@codici.it"));
    QCOMPARE(code.status, 500);
    QCOMPARE(code.errorStatus(), QStringLiteral("INTERNAL"));
    QCOMPARE(code.message(), QStringLiteral("Il codice non è stato inviato: riprova più tardi."));
    // Nothing was kept that the owner never received.
    const Answer check = call(
        verifyFunction, verified, codeCheck(QStringLiteral("muto"), QStringLiteral("ABCDEFGH")));
    QCOMPARE(check.errorStatus(), QStringLiteral("FAILED_PRECONDITION"));
    // The account is still unverified, because its link was never sent.
    QCOMPARE(finishAccountOperation(firebase, CheckVerifiedEmail).result, QJsonValue(false));
}

YORN_TEST_MAIN(ServerCodesTest)
#include "tst_servercodes.moc"
