#include "firebase.h"
#include "functionsservice.h"
#include "outcome.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Status stays 0 and body stays an empty object when the request times out, so any comparison
// against a real status then fails.
struct RawAnswer
{
    int status = 0;
    QJsonObject body;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A request the console would never make, to meet the functions service's own checks.
RawAnswer rawRequest(
    const QByteArray &method, const QString &path, const Headers &headers, const QByteArray &body)
{
    // Replies are children of this manager, so one left unfinished after a timeout is still freed
    // when the manager goes out of scope.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(TestEnvironment::baseUrl() + path));
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    // `sendCustomRequest` takes any verb with a body, which lets the malformed-call rows send GET
    // and PUT as well as POST.
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    RawAnswer answer;
    // Spins the event loop for up to 10000 ms so the reply can finish without a separate loop.
    if (!QTest::qWaitFor([reply]() { return reply->isFinished(); }, 10000))
        return answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not JSON, or is a JSON array, yields an empty object here, so callers can
    // compare bodies without checking the parse.
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

// Builds the `{"error":{"message":…,"status":…}}` envelope that the service is expected to answer
// with; it also makes the 403 body in `readsAnswers_data`.
QJsonObject callableError(const QString &status, const QString &message)
{
    return QJsonObject {{QStringLiteral("error"),
        QJsonObject {{QStringLiteral("message"), message}, {QStringLiteral("status"), status}}}};
}

// Flips upper case to lower and the rest to upper, leaving digits and symbols as they are: "aB3"
// gives "Ab3". Used to make a uid that differs from the admin's only in case.
QString swapCase(const QString &text)
{
    QString swapped;
    for (const QChar character : text)
        swapped += character.isUpper() ? character.toLower() : character.toUpper();
    return swapped;
}

// Both texts are compared exactly against the service's answers, so they must match its messages
// character for character.
const QString unauthenticated = QStringLiteral("Unauthenticated");
const QString notTheAdministrator
    = QStringLiteral("Solo l'amministratore del server può vederne gli utenti.");

} // namespace

class ServerFunctionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void postsTheArgumentsAsCompactData();
    void refusesWithoutTokenBeforeReturning();
    void readsAnswers_data();
    void readsAnswers();
    void destructionDropsCallsInFlight();

    void listsMembersToTheAdministrator();
    void refusesCallersWhoMayNotList_data();
    void refusesCallersWhoMayNotList();
    void refusesMalformedCalls_data();
    void refusesMalformedCalls();
    void answersUnknownFunctionsLikeTheHost();

private:
    // Shared by all test functions; created once in `initTestCase` and reached through
    // `testRoutes()`, `state()`, `tokens()` and `functionsService()`.
    std::unique_ptr<StandInServer> server;
    Firebase administrator; // signed up through the accounts service, administers "alpha"
};

void ServerFunctionsTest::initTestCase()
{
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
    QVERIFY(server->testRoutes());
    // An empty error text means registration succeeded and the account's `localId` is filled in,
    // which the next check requires.
    QCOMPARE(finishAccountOperation(administrator, RegisterAccount,
                 QStringLiteral("admin@alpha.example"), QStringLiteral("segreto-alpha"))
                 .error,
        QString());
    QVERIFY(!administrator.localId.isEmpty());
    // Makes the registered account the admin of "alpha", which the listing and refusal tests rely
    // on.
    server->state().setValue(
        {QStringLiteral("serversData"), QStringLiteral("alpha"), QStringLiteral("adminUid")},
        administrator.localId);
    // "beta" gets an admin uid that belongs to no registered account; its token is used to show
    // that administering one server gives no rights over another.
    server->state().setValue(
        {QStringLiteral("serversData"), QStringLiteral("beta"), QStringLiteral("adminUid")},
        QStringLiteral("admin-beta"));
}

// Qt Test calls this after every test function and data row, so a reply set with `setReply` or
// `holdReplies` never reaches a later test.
void ServerFunctionsTest::cleanup()
{
    server->testRoutes()->clearReplies();
}

// The arguments hold a quote, an accented letter, spaces and a newline, to prove they are escaped
// and UTF-8 encoded but never trimmed.
void ServerFunctionsTest::postsTheArgumentsAsCompactData()
{
    server->testRoutes()->setReply(
        QStringLiteral("/functions/verifyYornServerCode"), 200, "{\"result\":true}");
    Firebase firebase;
    firebase.idToken = QStringLiteral("token");
    Outcome outcome;
    const QJsonObject arguments {{QStringLiteral("serverId"), QStringLiteral("città \"uno\"")},
        {QStringLiteral("code"), QStringLiteral(" 12 34\n")}};
    firebase.callServerFunction(
        QStringLiteral("verifyYornServerCode"), arguments, recordInto(outcome));
    // With a token present the callback must not run before `callServerFunction` returns;
    // `QTRY_COMPARE` then waits for the single deferred call.
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.result, QJsonValue(true));

    const StandInServer::ReceivedRequest &request = server->received.last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QStringLiteral("/functions/verifyYornServerCode"));
    // `QJsonObject` orders keys, so "code" precedes "serverId"; the body is compact, and the
    // arguments sit under "data".
    QCOMPARE(request.body,
        QByteArray(
            "{\"data\":{\"code\":\" 12 34\\n\",\"serverId\":\"citt\xc3\xa0 \\\"uno\\\"\"}}"));
}

// A `localId` without an `idToken` is not enough: the call is refused at once, so `calls` is
// already 1 when `callServerFunction` returns.
void ServerFunctionsTest::refusesWithoutTokenBeforeReturning()
{
    Firebase firebase;
    firebase.localId = administrator.localId;
    const qint64 before = server->receivedCount;
    Outcome outcome;
    firebase.callServerFunction(QStringLiteral("listYornServerUsers"),
        QJsonObject {{QStringLiteral("serverId"), QStringLiteral("alpha")}}, recordInto(outcome));
    QCOMPARE(outcome.calls, 1);
    // This refusal gives a null result, unlike the undefined result of answers that carry none.
    QVERIFY(outcome.result.isNull());
    QCOMPARE(outcome.error, QStringLiteral("Effettua prima l'accesso."));
    // The wait shows that the callback does not fire a second time and that no request reached the
    // server.
    QTest::qWait(100);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(server->receivedCount, before);
}

// Each row maps one reply to the expected result and error. A result is taken whenever the body is
// an object with a "result" member, even under a failure status. The error text is "error.message"
// only when that is a non-empty string; an "error" member without one, or a failure status, falls
// back to the network layer's text.
void ServerFunctionsTest::readsAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonValue>("result");
    // Either the exact error text, or, after "network:", words from the network layer's text.
    QTest::addColumn<QString>("error");

    const QByteArray json = "application/json";
    // `QJsonValue()` is null, not undefined; the rows keep the two apart so that a JSON null
    // result differs from a missing one.
    const QJsonValue undefined(QJsonValue::Undefined);
    QTest::newRow("result object")
        << 200 << json << QByteArray("{\"result\":{\"members\":[]}}")
        << QJsonValue(QJsonObject {{"members", QJsonArray()}}) << QString();
    QTest::newRow("result null") << 200 << json << QByteArray("{\"result\":null}") << QJsonValue()
                                 << QString();
    QTest::newRow("no result") << 200 << json << QByteArray("{}") << undefined << QString();
    QTest::newRow("empty body") << 200 << json << QByteArray() << undefined << QString();
    QTest::newRow("text that is no json")
        << 200 << QByteArray("text/plain") << QByteArray("ok") << undefined << QString();
    QTest::newRow("bare value is no answer")
        << 200 << json << QByteArray("42") << undefined << QString();
    QTest::newRow("array is no answer")
        << 200 << json << QByteArray("[{\"result\":1}]") << undefined << QString();
    QTest::newRow("message under a success status")
        << 200 << json << QByteArray("{\"error\":{\"message\":\"Codice scaduto\"},\"result\":5}")
        << QJsonValue(5) << QStringLiteral("Codice scaduto");
    // Under status 200, an "error" member that is not an object still marks the call failed, with
    // the network layer's generic text.
    QTest::newRow("text error under a success status")
        << 200 << json << QByteArray("{\"error\":\"Codice scaduto\"}") << undefined
        << QStringLiteral("network:Unknown error");
    QTest::newRow("null error under a success status")
        << 200 << json << QByteArray("{\"error\":null,\"result\":1}") << QJsonValue(1)
        << QStringLiteral("network:Unknown error");
    QTest::newRow("message under a failure status")
        << 403 << json
        << QJsonDocument(callableError(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("No")))
               .toJson()
        << undefined << QStringLiteral("No");
    QTest::newRow("result beside a failure")
        << 500 << json << QByteArray("{\"result\":[1],\"error\":{\"message\":\"x\"}}")
        << QJsonValue(QJsonArray {1}) << QStringLiteral("x");
    QTest::newRow("text error under a failure status")
        << 500 << json << QByteArray("{\"error\":\"boom\"}") << undefined
        << QStringLiteral("network:Internal Server Error");
    QTest::newRow("error without message")
        << 500 << json << QByteArray("{\"error\":{\"status\":\"INTERNAL\"}}") << undefined
        << QStringLiteral("network:Internal Server Error");
    QTest::newRow("empty message") << 400 << json << QByteArray("{\"error\":{\"message\":\"\"}}")
                                   << undefined << QStringLiteral("network:Bad Request");
    QTest::newRow("numeric message") << 400 << json << QByteArray("{\"error\":{\"message\":42}}")
                                     << undefined << QStringLiteral("network:Bad Request");
    QTest::newRow("failure page in html")
        << 404 << QByteArray("text/html") << QByteArray("<html><b>Not Found</b></html>")
        << undefined << QStringLiteral("network:Not Found");
    // A failure status without an error message still passes the result on, paired with the HTTP
    // reason phrase.
    QTest::newRow("failure status with a result only")
        << 503 << json << QByteArray("{\"result\":\"late\"}") << QJsonValue("late")
        << QStringLiteral("network:Service Unavailable");
}

void ServerFunctionsTest::readsAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(QJsonValue, result);
    QFETCH(QString, error);

    // The content type is set per row so that non-JSON bodies can be served as text or HTML.
    server->testRoutes()->setReply(QStringLiteral("/functions/answer"), status, body, type);
    Firebase firebase;
    firebase.idToken = QStringLiteral("token");
    Outcome outcome;
    firebase.callServerFunction(QStringLiteral("answer"), QJsonObject(), recordInto(outcome));
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result, result);
    // Checks outright that an undefined result and a null one are not confused.
    QCOMPARE(outcome.result.isUndefined(), result.isUndefined());
    // `mid(8)` drops the 8-character "network:" prefix: "network:Not Found" gives "Not Found",
    // which need only appear inside the longer network text.
    if (error.startsWith(QStringLiteral("network:")))
        QVERIFY2(outcome.error.contains(error.mid(8)), qPrintable(outcome.error));
    else
        QCOMPARE(outcome.error, error);
    // The short wait catches a second callback for the same call.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

// `outcome` outlives the `firebase` block, so any callback fired after destruction would still be
// counted.
void ServerFunctionsTest::destructionDropsCallsInFlight()
{
    // Requests to this path get no reply, so all three calls are still in flight when `firebase`
    // is destroyed.
    server->testRoutes()->holdReplies(QStringLiteral("/functions/held"));
    Outcome outcome;
    {
        Firebase firebase;
        firebase.idToken = QStringLiteral("token");
        const qint64 before = server->receivedCount;
        for (int call = 0; call < 3; ++call)
            firebase.callServerFunction(QStringLiteral("held"), QJsonObject(), recordInto(outcome));
        // Waiting until all three requests have reached the server makes sure they were really
        // sent before destruction.
        QTRY_COMPARE(server->receivedCount, before + 3);
    }
    QTest::qWait(200);
    QCOMPARE(outcome.calls, 0);
}

// Members are added as user-b, then user-a, plus one "beta" member. The expected answer lists only
// alpha's members, user-a first, each with its stored fields unchanged plus a "uid".
void ServerFunctionsTest::listsMembersToTheAdministrator()
{
    FunctionsService &functions = server->functionsService();
    const QJsonObject mario {{QStringLiteral("displayName"), QStringLiteral("Mario Rossi")},
        {QStringLiteral("email"), QStringLiteral("mario@example.com")},
        {QStringLiteral("verified"), true}};
    const QJsonObject anna {
        {QStringLiteral("displayName"), QStringLiteral("Anna")}, {QStringLiteral("active"), false}};
    functions.addServerMember(QStringLiteral("alpha"), QStringLiteral("user-b"), mario);
    functions.addServerMember(QStringLiteral("alpha"), QStringLiteral("user-a"), anna);
    functions.addServerMember(QStringLiteral("beta"), QStringLiteral("user-c"), mario);

    Outcome outcome;
    administrator.callServerFunction(QStringLiteral("listYornServerUsers"),
        QJsonObject {{QStringLiteral("serverId"), QStringLiteral("alpha")}}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error, QString());

    QJsonObject first = anna;
    first.insert(QStringLiteral("uid"), QStringLiteral("user-a"));
    QJsonObject second = mario;
    second.insert(QStringLiteral("uid"), QStringLiteral("user-b"));
    QCOMPARE(outcome.result,
        QJsonValue(QJsonObject {{QStringLiteral("members"), QJsonArray {first, second}}}));
}

// Rows expect 401 with the unauthenticated envelope for any unusable token. They expect 403 with
// the denied envelope for a valid token whose uid is not the named server's admin. Prefix, uid and
// server id are all compared case-sensitively, and an unknown server is refused with 403 as well.
void ServerFunctionsTest::refusesCallersWhoMayNotList_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("answer");

    IdTokens &tokens = server->tokens();
    const QString adminUid = administrator.localId;
    const QByteArray admin = tokens.issue(adminUid, QString()).toLatin1();
    const QJsonObject signInFirst
        = callableError(QStringLiteral("UNAUTHENTICATED"), unauthenticated);
    const QJsonObject denied
        = callableError(QStringLiteral("PERMISSION_DENIED"), notTheAdministrator);

    QTest::newRow("no token") << QByteArray() << "alpha" << 401 << signInFirst;
    QTest::newRow("token without bearer") << admin << "alpha" << 401 << signInFirst;
    QTest::newRow("lower-case bearer") << "bearer " + admin << "alpha" << 401 << signInFirst;
    QTest::newRow("garbage token") << QByteArray("Bearer a.b.c") << "alpha" << 401 << signInFirst;
    QTest::newRow("token of another stand-in")
        << "Bearer " + IdTokens("other secret").issue(adminUid, QString()).toLatin1() << "alpha"
        << 401 << signInFirst;
    const qint64 lifetime = tokens.lifetimeSeconds();
    // A lifetime of 0 makes the token already expired when issued. The lifetime is restored before
    // the member and other-server tokens below are issued, so those stay valid.
    tokens.setLifetimeSeconds(0);
    const QByteArray expired = tokens.issue(adminUid, QString()).toLatin1();
    tokens.setLifetimeSeconds(lifetime);
    QTest::newRow("expired token") << "Bearer " + expired << "alpha" << 401 << signInFirst;

    const QByteArray member = tokens.issue(QStringLiteral("user-b"), QString()).toLatin1();
    QTest::newRow("member, not administrator") << "Bearer " + member << "alpha" << 403 << denied;
    QTest::newRow("administrator of another server")
        << "Bearer " + tokens.issue(QStringLiteral("admin-beta"), QString()).toLatin1() << "alpha"
        << 403 << denied;
    QTest::newRow("account id differing in case")
        << "Bearer " + tokens.issue(swapCase(adminUid), QString()).toLatin1() << "alpha" << 403
        << denied;
    QTest::newRow("server that does not exist") << "Bearer " + admin << "gamma" << 403 << denied;
    QTest::newRow("server named in another case") << "Bearer " + admin << "Alpha" << 403 << denied;
}

void ServerFunctionsTest::refusesCallersWhoMayNotList()
{
    QFETCH(QByteArray, authorization);
    QFETCH(QString, serverId);
    QFETCH(int, status);
    QFETCH(QJsonObject, answer);

    // The Authorization header is left out entirely when the row's value is empty, which is how
    // the "no token" row differs from the others.
    Headers headers {{"Content-Type", "application/json"}};
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const QByteArray body = QJsonDocument(
        QJsonObject {{QStringLiteral("data"),
            QJsonObject {{QStringLiteral("serverId"),
                serverId}}}}).toJson(QJsonDocument::Compact);
    const RawAnswer raw
        = rawRequest("POST", QStringLiteral("/functions/listYornServerUsers"), headers, body);
    QCOMPARE(raw.status, status);
    QCOMPARE(raw.body, answer);

    // The client hands on the function's own message.
    if (!authorization.startsWith("Bearer "))
        return;
    // `mid(7)` strips the 7-character "Bearer " to recover the token for the client.
    Firebase firebase;
    firebase.idToken = QString::fromLatin1(authorization.mid(7));
    Outcome outcome;
    firebase.callServerFunction(QStringLiteral("listYornServerUsers"),
        QJsonObject {{QStringLiteral("serverId"), serverId}}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    // The client's error must be the service's own message, read from the same envelope the raw
    // request returned.
    QCOMPARE(outcome.error,
        answer.value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("message"))
            .toString());
    QVERIFY(outcome.result.isUndefined());
}

// Each row breaks the call in one way only: verb, content type, a missing "data" envelope, an
// extra top-level member, or a body that is not JSON.
void ServerFunctionsTest::refusesMalformedCalls_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");

    const QByteArray data = "{\"data\":{\"serverId\":\"alpha\"}}";
    QTest::newRow("get") << QByteArray("GET") << QByteArray("application/json") << QByteArray();
    QTest::newRow("put") << QByteArray("PUT") << QByteArray("application/json") << data;
    QTest::newRow("form body") << QByteArray("POST")
                               << QByteArray("application/x-www-form-urlencoded") << data;
    QTest::newRow("no data member") << QByteArray("POST") << QByteArray("application/json")
                                    << QByteArray("{\"serverId\":\"alpha\"}");
    QTest::newRow("member beside data")
        << QByteArray("POST") << QByteArray("application/json")
        << QByteArray("{\"data\":{\"serverId\":\"alpha\"},\"extra\":1}");
    QTest::newRow("body is no json")
        << QByteArray("POST") << QByteArray("application/json") << QByteArray("data=alpha");
}

void ServerFunctionsTest::refusesMalformedCalls()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);

    // The administrator's own token: only the shape of the call is wrong.
    const QByteArray token = server->tokens().issue(administrator.localId, QString()).toLatin1();
    const RawAnswer raw = rawRequest(method, QStringLiteral("/functions/listYornServerUsers"),
        {{"Content-Type", type}, {"Authorization", "Bearer " + token}}, body);
    // Every malformed shape gets the same 400 answer, whatever the fault.
    QCOMPARE(raw.status, 400);
    QCOMPARE(
        raw.body, callableError(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Bad Request")));
}

// The function name is unknown to the service, while the token is valid for the admin; the client
// must report the host's "Not Found" and no result.
void ServerFunctionsTest::answersUnknownFunctionsLikeTheHost()
{
    Firebase firebase;
    firebase.idToken = server->tokens().issue(administrator.localId, QString());
    Outcome outcome;
    firebase.callServerFunction(QStringLiteral("listYornServerMembers"),
        QJsonObject {{QStringLiteral("serverId"), QStringLiteral("alpha")}}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(outcome.result.isUndefined());
    QVERIFY2(outcome.error.contains(QStringLiteral("Not Found")), qPrintable(outcome.error));
}

// The moc include below is needed because the `Q_OBJECT` class is declared in this .cpp file.
YORN_TEST_MAIN(ServerFunctionsTest)
#include "tst_serverfunctions.moc"
