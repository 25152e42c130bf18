/*
 * Tests the Firebase client's request path against a local HTTPS test server. Replies are decoded
 * into a QJsonValue plus an error text, and both go once to a callback that Outcome counts.
 * Non-HTTPS addresses and unsupported operations are refused before send() returns, and bodies go
 * out as compact JSON. Oversized or endless answers are cut off at a settable answer limit, and
 * stalled transfers end after a settable transfer timeout. Requests either go straight through
 * send() to /__test/ routes, which let the test pick status, content type and body, or through one
 * public operation per service via startRequest(). initTestCase registers one account and keeps
 * its sign-in state plus a small PNG, and cleanup clears per-route replies after every test.
 */
#include "adminworkspace.h"
#include "buildsettings.h"
#include "firebase.h"
#include "outcome.h"
#include "replyrecord.h"
#include "testdeployment.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

// Each value is percent-encoded first, so that a JSON or HTML body containing delimiters such as
// &, = or + reaches the route as a single value.
QUrl testRoute(const QString &route, const QList<QPair<QString, QString>> &items = {})
{
    QUrl url(TestEnvironment::baseUrl() + QStringLiteral("/__test/") + route);
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, QString::fromUtf8(QUrl::toPercentEncoding(item.second)));
    url.setQuery(query);
    return url;
}

// The four hosted services, each met through one operation of the client.
enum Service { Accounts, Database, Storage, Functions };

// Where the request of startRequest() goes on the stand-in.
const QString servicePaths[] = {QStringLiteral("/v1/accounts:signInWithPassword"),
    QStringLiteral("/publicTrips.json"), QStringLiteral("/v0/b/yorn-test.appspot.com/o"),
    QStringLiteral("/functions/listYornServerUsers")};

// The text the client reports when an answer passes the limit. Service operations may put a prefix
// in front of it, so most checks use endsWith.
const QString cutOff = QStringLiteral("Risposta del servizio troppo grande: lettura interrotta.");

// Sends one request through the named service's public operation, recording the callback into
// outcome. Storage uploads the picture file.
void startRequest(Firebase &firebase, int service, const QString &picture, Outcome &outcome)
{
    switch (service) {
    case Accounts:
        firebase.login(
            QStringLiteral("writer@x.it"), QStringLiteral("secret1"), recordInto(outcome));
        break;
    case Database:
        firebase.get(QStringLiteral("publicTrips"), recordInto(outcome));
        break;
    case Storage:
        firebase.uploadTripImage(picture, recordInto(outcome));
        break;
    case Functions:
        firebase.callServerFunction(QStringLiteral("listYornServerUsers"),
            QJsonObject {{QStringLiteral("serverId"), QStringLiteral("viaggi-parma")}},
            recordInto(outcome));
        break;
    }
}

// Shared data rows. The service is carried as int, so no metatype has to be declared for the enum.
void addServiceRows()
{
    QTest::addColumn<int>("service");
    QTest::newRow("accounts") << int(Accounts);
    QTest::newRow("database") << int(Database);
    QTest::newRow("storage") << int(Storage);
    QTest::newRow("functions") << int(Functions);
}

} // namespace

class TransportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesReplies_data();
    void decodesReplies();
    void refusesNonHttpsAddressesBeforeReturning_data();
    void refusesNonHttpsAddressesBeforeReturning();
    void refusesUnsupportedOperations();
    void sendsBodiesAsJsonText_data();
    void sendsBodiesAsJsonText();
    void reportsBrokenReplies_data();
    void reportsBrokenReplies();
    void destructionDropsRequestsInFlight();
    void keepsTheQueryOutOfNetworkErrorTexts();
    void cutsOffAnswersPastTheLimit_data();
    void cutsOffAnswersPastTheLimit();
    void cutsOffAnAnswerWithoutEnd();
    void cutsOffEndlessAnswersAsTheyArrive_data();
    void cutsOffEndlessAnswersAsTheyArrive();
    void givesEveryRequestTheDefaultTimeOut_data();
    void givesEveryRequestTheDefaultTimeOut();
    void endsRequestsThatStall_data();
    void endsRequestsThatStall();
    void endsRequestsToAListenerThatSaysNothing();
    void signInPageRecoversFromAStalledService();
    void sendsNothingToServicesWithoutHttps_data();
    void sendsNothingToServicesWithoutHttps();
    void cleanup();

private:
    // One server for the whole test case, started in initTestCase and used by every test.
    std::unique_ptr<StandInServer> server;
    // Sign-in state saved once and put back with setSignInState, so tests never sign in again.
    QStringList signedIn;
    // Holds the picture, and is removed together with it when the test object is destroyed.
    QTemporaryDir folder;
    QString picture;
};

void TransportTest::initTestCase()
{
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
    Firebase firebase;
    // An empty error means registration succeeded.
    QCOMPARE(finishAccountOperation(firebase, RegisterAccount, QStringLiteral("writer@x.it"),
                 QStringLiteral("secret1"))
                 .error,
        QString());
    signedIn = signInState(firebase);
    picture = folder.filePath(QStringLiteral("cover.png"));
    // An 8x8 image; QImage::save picks PNG from the .png extension.
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    QVERIFY(cover.save(picture));
}

void TransportTest::cleanup()
{
    // Runs after every test function and data row, so replies set by one test never reach the
    // next.
    server->testRoutes()->clearReplies();
}

void TransportTest::decodesReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QJsonValue>("result");
    QTest::addColumn<QString>("error");

    const QString json = QStringLiteral("application/json");
    const QJsonObject accountsError {{QStringLiteral("error"),
        QJsonObject {{QStringLiteral("code"), 400},
            {QStringLiteral("message"), QStringLiteral("EMAIL_EXISTS")}}}};
    // A JSON null body decodes to a null value and no error.
    QTest::newRow("body null") << 200 << json << "null" << QJsonValue() << QString();
    QTest::newRow("empty body") << 200 << json << "" << QJsonValue(QJsonValue::Undefined)
                                << QString();
    // Blanks around a scalar are accepted.
    QTest::newRow("number") << 200 << json << " 42 " << QJsonValue(42) << QString();
    QTest::newRow("boolean") << 200 << json << "false" << QJsonValue(false) << QString();
    QTest::newRow("json string") << 200 << json << "\"ciao\"" << QJsonValue("ciao") << QString();
    QTest::newRow("array") << 200 << json << "[1,2]" << QJsonValue(QJsonArray {1, 2}) << QString();
    QTest::newRow("object") << 200 << json << "{\"name\":\"-Nabc\"}"
                            << QJsonValue(QJsonObject {{"name", "-Nabc"}}) << QString();
    // An error object carrying a message member yields that message as the error text.
    QTest::newRow("accounts error object")
        << 400 << json << QString::fromUtf8(QJsonDocument(accountsError).toJson())
        << QJsonValue(accountsError) << "EMAIL_EXISTS";
    // A database error given as plain text becomes the error text as it stands.
    QTest::newRow("database error text")
        << 401 << json << "{\n  \"error\" : \"Permission denied\"\n}\n"
        << QJsonValue(QJsonObject {{"error", "Permission denied"}}) << "Permission denied";
    // An error member counts as an error even with status 200.
    QTest::newRow("success status with error member")
        << 200 << json << "{\"error\":\"Quota exceeded\"}"
        << QJsonValue(QJsonObject {{"error", "Quota exceeded"}}) << "Quota exceeded";
    QTest::newRow("error object without message falls back to the network text")
        << 500 << json << "{\"error\":{\"status\":\"INTERNAL\"}}"
        << QJsonValue(QJsonObject {{"error", QJsonObject {{"status", "INTERNAL"}}}}) << "network";
}

void TransportTest::decodesReplies()
{
    QFETCH(int, status);
    QFETCH(QString, type);
    QFETCH(QString, body);
    QFETCH(QJsonValue, result);
    QFETCH(QString, error);

    Firebase firebase;
    Outcome outcome;
    firebase.send(QNetworkAccessManager::GetOperation,
        testRoute(QStringLiteral("reply"),
            {{QStringLiteral("status"), QString::number(status)}, {QStringLiteral("type"), type},
                {QStringLiteral("body"), body}}),
        QJsonValue(), recordInto(outcome));
    // The callback has not run when send() returns, because the reply only arrives from the event
    // loop.
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result, result);
    QCOMPARE(outcome.result.isUndefined(), result.isUndefined());
    if (error == QStringLiteral("network"))
        QVERIFY2(outcome.error.contains(QStringLiteral("Internal Server Error")),
            qPrintable(outcome.error));
    else
        QCOMPARE(outcome.error, error);
}

void TransportTest::refusesNonHttpsAddressesBeforeReturning_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1:1/x.json"));
    QTest::newRow("no host") << QUrl(QStringLiteral("https:///x.json"));
    QTest::newRow("relative") << QUrl(QStringLiteral("users/abc.json"));
    QTest::newRow("empty") << QUrl();
}

void TransportTest::refusesNonHttpsAddressesBeforeReturning()
{
    QFETCH(QUrl, url);
    Firebase firebase;
    Outcome outcome;
    firebase.send(QNetworkAccessManager::GetOperation, url, QJsonValue(), recordInto(outcome));
    // Refusal is synchronous: the callback has already run once when send() returns.
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.result.isNull());
    // The error text ends with the refused address in full.
    QCOMPARE(outcome.error, QStringLiteral("URL HTTPS non valido: ") + url.toString());
    // Waits briefly to make sure no second callback follows later.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TransportTest::refusesUnsupportedOperations()
{
    Firebase firebase;
    // Baseline for the server's request counter, which keeps counting across tests.
    const qint64 before = server->receivedCount;
    // HEAD and custom operations are both refused at once, with a null result.
    for (auto operation :
        {QNetworkAccessManager::HeadOperation, QNetworkAccessManager::CustomOperation}) {
        Outcome outcome;
        firebase.send(operation, QUrl(TestEnvironment::baseUrl() + QStringLiteral("/x.json")),
            QJsonValue(), recordInto(outcome));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result.isNull());
        QCOMPARE(outcome.error, QStringLiteral("Operazione non supportata"));
    }
    QTest::qWait(50);
    // Nothing reached the server.
    QCOMPARE(server->receivedCount, before);
}

void TransportTest::sendsBodiesAsJsonText_data()
{
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QByteArray>("sent");
    // Objects are written compact, without blanks.
    QTest::newRow("object is compact")
        << QJsonValue(QJsonObject {{"a", 1}, {"b", QJsonArray {true, "x"}}})
        << QByteArray("{\"a\":1,\"b\":[true,\"x\"]}");
    QTest::newRow("true") << QJsonValue(true) << QByteArray("true");
    QTest::newRow("false") << QJsonValue(false) << QByteArray("false");
    // Non-ASCII characters are sent as UTF-8, and quotes and newlines are escaped.
    QTest::newRow("string with quotes and accents") << QJsonValue(
        QStringLiteral("città \"bella\"\n")) << QByteArray("\"citt\xc3\xa0 \\\"bella\\\"\\n\"");
    QTest::newRow("null") << QJsonValue() << QByteArray("null");
}

void TransportTest::sendsBodiesAsJsonText()
{
    QFETCH(QJsonValue, body);
    QFETCH(QByteArray, sent);
    // Written in the account's own profile, so the stand-in echoes what it stored.
    Firebase firebase;
    // A user may write in their own profile, users/<localId>, with the token in the auth query, so
    // the server stores the body and echoes it back.
    setSignInState(firebase, signedIn);
    Outcome outcome;
    firebase.send(QNetworkAccessManager::PutOperation,
        QUrl(TestEnvironment::baseUrl() + QStringLiteral("/users/") + firebase.localId
            + QStringLiteral("/body.json?auth=") + firebase.idToken),
        body, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error, QString());
    // The raw bytes the server received, compared exactly.
    QCOMPARE(server->received.last().body, sent);
    QCOMPARE(outcome.result, body);
}

void TransportTest::reportsBrokenReplies_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("failed");
    // An HTML 404 is an error, and the result stays undefined because the body is not JSON.
    QTest::newRow("html error page") << testRoute(QStringLiteral("reply"),
        {{QStringLiteral("status"), QStringLiteral("404")},
            {QStringLiteral("type"), QStringLiteral("text/html")},
            {QStringLiteral("body"), QStringLiteral("<html><b>Not Found</b></html>")}})
                                     << true;
    // Plain text with status 200 is no error, even though the result is undefined.
    QTest::newRow("plain text with success status")
        << testRoute(QStringLiteral("reply"), {{QStringLiteral("body"), QStringLiteral("ok")}})
        << false;
    QTest::newRow("truncated body") << testRoute(QStringLiteral("truncated")) << true;
    // 30,000,000 bytes arrive without error, so the default answer limit lets this much through.
    // The expected size of 30000000 - 2 fits a JSON string body whose two quotes are not part of
    // the value.
    QTest::newRow("huge body") << testRoute(
        QStringLiteral("huge"), {{QStringLiteral("bytes"), QStringLiteral("30000000")}})
                               << false;
}

void TransportTest::reportsBrokenReplies()
{
    QFETCH(QUrl, url);
    QFETCH(bool, failed);
    Firebase firebase;
    Outcome outcome;
    firebase.send(QNetworkAccessManager::GetOperation, url, QJsonValue(), recordInto(outcome));
    // Up to 30 seconds, to allow time for the huge body.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 30000);
    QCOMPARE(!outcome.error.isEmpty(), failed);
    if (url.path().endsWith(QStringLiteral("huge")))
        QCOMPARE(outcome.result.toString().size(), 30000000 - 2);
    else
        QVERIFY(outcome.result.isUndefined());
    // No late second callback.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TransportTest::destructionDropsRequestsInFlight()
{
    Outcome outcome;
    {
        Firebase firebase;
        // Three requests to a route that never answers.
        for (int request = 0; request < 3; ++request)
            firebase.send(QNetworkAccessManager::GetOperation, testRoute(QStringLiteral("hold")),
                QJsonValue(), recordInto(outcome));
        // Waits until the server has seen a hold request, so the requests are really in flight.
        QTRY_COMPARE(server->received.size() > 0
                && server->received.last().target.startsWith(QStringLiteral("/__test/hold")),
            true);
    }
    QTest::qWait(200);
    // Not one callback ran after destruction.
    QCOMPARE(outcome.calls, 0);
}

void TransportTest::keepsTheQueryOutOfNetworkErrorTexts()
{
    // The token rides in the query of database addresses; a failure text must not show it.
    QUrl url = testRoute(QStringLiteral("reply"),
        {{QStringLiteral("status"), QStringLiteral("503")},
            {QStringLiteral("type"), QStringLiteral("text/html")},
            {QStringLiteral("body"), QStringLiteral("<html>busy</html>")}});
    QUrlQuery query(url);
    // The auth query item carries the token, as it does on database addresses.
    query.addQueryItem(QStringLiteral("auth"), QStringLiteral("eyJ.secret-token.sig"));
    url.setQuery(query);

    Firebase firebase;
    Outcome outcome;
    firebase.send(QNetworkAccessManager::GetOperation, url, QJsonValue(), recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    // The network layer's text for 503 is kept.
    QVERIFY2(
        outcome.error.contains(QStringLiteral("Service Unavailable")), qPrintable(outcome.error));
    // The query is left out of the error text while the path stays in.
    QVERIFY2(!outcome.error.contains(QStringLiteral("secret-token")), qPrintable(outcome.error));
    QVERIFY2(outcome.error.contains(QStringLiteral("/__test/reply")), qPrintable(outcome.error));
}

void TransportTest::cutsOffAnswersPastTheLimit_data()
{
    addServiceRows();
}

void TransportTest::cutsOffAnswersPastTheLimit()
{
    QFETCH(int, service);
    // About 1 MiB of JSON: the string plus its wrapper.
    const QByteArray answer = "{\"result\":\"" + QByteArray(1024 * 1024, 'x') + "\"}";
    server->testRoutes()->setReply(servicePaths[service], 200, answer);

    Firebase firebase;
    setSignInState(firebase, signedIn);
    // A 64 KiB limit is far below the answer, so reading must stop.
    firebase.setAnswerLimit(64 * 1024);
    Outcome outcome;
    startRequest(firebase, service, picture, outcome);
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY2(outcome.error.endsWith(cutOff), qPrintable(outcome.error));

    // Under the limit the same answer is read whole.
    firebase.setAnswerLimit(2 * 1024 * 1024);
    Outcome whole;
    startRequest(firebase, service, picture, whole);
    QTRY_COMPARE(whole.calls, 1);
    QVERIFY2(!whole.error.endsWith(cutOff), qPrintable(whole.error));
    // The first request never calls back a second time.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TransportTest::cutsOffAnAnswerWithoutEnd()
{
    Firebase firebase;
    // A 4 MiB limit on a route that sends without end.
    firebase.setAnswerLimit(4 * 1024 * 1024);
    Outcome outcome;
    firebase.send(QNetworkAccessManager::GetOperation, testRoute(QStringLiteral("endless")),
        QJsonValue(), recordInto(outcome));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 30000);
    // Through send() directly the text has no prefix.
    QCOMPARE(outcome.error, cutOff);
    QVERIFY(outcome.result.isUndefined());
    // No further callback while the route keeps sending.
    QTest::qWait(100);
    QCOMPARE(outcome.calls, 1);
}

void TransportTest::cutsOffEndlessAnswersAsTheyArrive_data()
{
    addServiceRows();
}

// Behind a busy window the network layer reads on: the answer is still cut off once the limit
// has arrived, not once the window gets round to it.
void TransportTest::cutsOffEndlessAnswersAsTheyArrive()
{
    QFETCH(int, service);
    server->testRoutes()->answerWithoutEnd(servicePaths[service]);
    const TestRoutes &routes = *server->testRoutes();
    // The route's byte counter is cumulative, so only the growth from this baseline counts.
    const qint64 sentBefore = routes.endlessAnswers().bytesSent;
    const qint64 limit = 1024 * 1024;
    // More than the limit and all the sockets hold on the way: a client that reads on.
    const qint64 runaway = 64 * 1024 * 1024;

    const ReplyRecord replies(1);
    Firebase firebase;
    setSignInState(firebase, signedIn);
    firebase.setAnswerLimit(limit);
    Outcome outcome;
    startRequest(firebase, service, picture, outcome);
    // The wait ends either on the callback or once the server has pushed runaway bytes, so a
    // client that never cuts off fails quickly instead of waiting 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        outcome.calls == 1 || routes.endlessAnswers().bytesSent - sentBefore > runaway, 60000);
    QCOMPARE(outcome.calls, 1);
    QVERIFY2(outcome.error.endsWith(cutOff), qPrintable(outcome.error));
    // The limit and no more than what was on its way as it was passed.
    QVERIFY2(replies.arrived > limit && replies.arrived <= 2 * limit,
        qPrintable(QString::number(replies.arrived)));
}

void TransportTest::givesEveryRequestTheDefaultTimeOut_data()
{
    addServiceRows();
}

// Read back from the request itself: waiting the minute out would cost a minute a row.
void TransportTest::givesEveryRequestTheDefaultTimeOut()
{
    QFETCH(int, service);
    // Records the transfer timeout set on each request made while it lives.
    const ReplyRecord replies;
    Firebase firebase;
    setSignInState(firebase, signedIn);
    Outcome outcome;
    startRequest(firebase, service, picture, outcome);
    QTRY_COMPARE(outcome.calls, 1);
    // Exactly one request, carrying the default of 60,000 ms.
    QCOMPARE(replies.transferTimeouts, QList<int> {60000});
}

void TransportTest::endsRequestsThatStall_data()
{
    addServiceRows();
}

void TransportTest::endsRequestsThatStall()
{
    QFETCH(int, service);
    // This service's path receives no answer at all.
    server->testRoutes()->holdReplies(servicePaths[service]);

    Firebase firebase;
    setSignInState(firebase, signedIn);
    // A 300 ms transfer timeout, so the stall ends quickly.
    firebase.setTransferTimeout(300);
    Outcome outcome;
    startRequest(firebase, service, picture, outcome);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 20000);
    // The network layer's own text, behind the operation's prefix where it has one.
    QVERIFY2(
        outcome.error.endsWith(QStringLiteral("Operation canceled")), qPrintable(outcome.error));
}

void TransportTest::endsRequestsToAListenerThatSaysNothing()
{
    // Accepts the connection and never starts the TLS handshake.
    QTcpServer silent;
    // Listens on a free local port chosen by the system.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    Firebase firebase;
    firebase.setTransferTimeout(300);
    Outcome outcome;
    firebase.send(QNetworkAccessManager::GetOperation,
        QUrl(QStringLiteral("https://127.0.0.1:%1/x.json").arg(silent.serverPort())), QJsonValue(),
        recordInto(outcome));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 20000);
    // The connection was accepted, so the timeout also covers the handshake phase.
    QVERIFY(silent.hasPendingConnections());
    // Raw send, so the exact network text with no prefix.
    QCOMPARE(outcome.error, QStringLiteral("Operation canceled"));
}

void TransportTest::signInPageRecoversFromAStalledService()
{
    // Sign-in requests get no answer.
    server->testRoutes()->holdReplies(servicePaths[Accounts]);
    AdminWindow window;
    window.firebase.setTransferTimeout(300);
    window.show();
    Screen::signIn(window, QStringLiteral("writer@x.it"), QStringLiteral("secret1"));
    QPushButton *signInButton = Screen::pageButton(window, QStringLiteral("Accedi"));
    QVERIFY(signInButton);
    // The button stays disabled while the sign-in request is pending.
    QVERIFY(!signInButton->isEnabled());
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Autenticazione in corso..."));
    // Re-enabled once the 300 ms timeout ends the request.
    QTRY_VERIFY_WITH_TIMEOUT(signInButton->isEnabled(), 20000);
    // The sign-in prefix followed by the network layer's text.
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Accesso: Operation canceled"));
    // No account id, so the window is not signed in.
    QVERIFY(window.firebase.localId.isEmpty());
}

void TransportTest::sendsNothingToServicesWithoutHttps_data()
{
    // The database's address is the embedded configuration's, tested before every request
    // (refusesNonHttpsAddressesBeforeReturning meets the same test in send).
    QTest::addColumn<int>("service");
    QTest::newRow("accounts") << int(Accounts);
    QTest::newRow("storage") << int(Storage);
    QTest::newRow("functions") << int(Functions);
}

void TransportTest::sendsNothingToServicesWithoutHttps()
{
    QFETCH(int, service);
    // The configured addresses are saved so they can be put back afterwards.
    const QString accounts = QString::fromUtf8(BuildSettings::accountsBaseUrl);
    const QString storage = QString::fromUtf8(BuildSettings::storageBaseUrl);
    const QString functions = QString::fromUtf8(BuildSettings::functionsBaseUrl);
    // Plain http to the test server's own port, so any request that got through would be counted.
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(TestEnvironment::port());
    QVERIFY(TestDeployment::setServiceAddresses(
        origin, origin, origin + QStringLiteral("/functions/")));
    const qint64 before = server->receivedCount;

    Firebase firebase;
    setSignInState(firebase, signedIn);
    Outcome outcome;
    startRequest(firebase, service, picture, outcome);
    // Restored before any check that could end the test early, so later tests never see the http
    // addresses.
    QVERIFY(TestDeployment::setServiceAddresses(accounts, storage, functions));
    // Refused before startRequest returned.
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.result.isNull());
    QVERIFY2(outcome.error.startsWith(QStringLiteral("URL HTTPS non valido: ") + origin),
        qPrintable(outcome.error));
    QTest::qWait(100);
    // The server received nothing.
    QCOMPARE(server->receivedCount, before);
}

// The moc include below is needed because TransportTest declares Q_OBJECT inside this .cpp file.
YORN_TEST_MAIN(TransportTest)
#include "tst_transport.moc"
