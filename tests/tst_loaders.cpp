#include "adminwindow.h"
#include "functionsservice.h"
#include "outcome.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {

const QString tripsPath = QStringLiteral("/publicTrips.json");
const QString membersPath = QStringLiteral("/functions/listYornServerUsers");
// Marker text that init puts in the status label; finding it still there shows a loader wrote no
// status.
const QString untouched = QStringLiteral("untouched");
const QString adminEmail = QStringLiteral("admin@alpha.example");
const QString adminPassword = QStringLiteral(" segreto alpha ");
// Error text the members loader gives when result.members is neither an array nor an object.
const QString invalidMembers = QStringLiteral(
    "Risposta backend non valida: members deve essere un array o un oggetto. Controlla la "
    "versione pubblicata della Cloud Function.");

// Wraps the text in brackets so that any JSON value, including a scalar or null, can be read as
// the first element of an array. For example, parse("[true]") yields an array holding true, and
// parse("5") yields the number 5.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().first();
}

// Builds the full text the members loader reports for a failed call. For example, the error
// "Quota" gives "Cloud Function listYornServerUsers: Quota. Pubblica la funzione inclusa nel
// progetto.".
QString functionFailure(const QString &error)
{
    return QStringLiteral("Cloud Function listYornServerUsers: ") + error
        + QStringLiteral(". Pubblica la funzione inclusa nel progetto.");
}

// What one trips callback delivered; calls counts invocations so the helpers can require exactly
// one.
struct Trips
{
    int calls = 0;
    QJsonObject trips;
};

// What one members callback delivered: the members, the error text, and how many times it ran.
struct Members
{
    int calls = 0;
    QJsonObject members;
    QString error;
};

} // namespace

class LoadersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keepsTheServersTrips_data();
    void keepsTheServersTrips();
    void keepsTheLastTripsAfterAFailedLoad_data();
    void keepsTheLastTripsAfterAFailedLoad();

    void listsTheMembersTheFunctionKeeps();
    void readsMembersAnswers_data();
    void readsMembersAnswers();
    void reportsMissingTokenBeforeReturning();

    void countsOnlyTrueAsMembership_data();
    void countsOnlyTrueAsMembership();

    void closingTheWindowDropsLoadsInFlight();

private:
    void loadTrips(Trips &outcome);
    void loadMembers(Members &outcome);

    // Started once in initTestCase and shared by every case; cleanup resets its forced replies and
    // trips.
    std::unique_ptr<StandInServer> server;
    // Rebuilt for each case in init and destroyed in cleanup, so caches and pending loads never
    // carry over.
    std::unique_ptr<AdminWindow> window;
    // Filled by the registration in initTestCase; init copies its tokens into each new window.
    Firebase administrator;
};

void LoadersTest::initTestCase()
{
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
    // Registration must end with an empty error and yield a localId, because every later case
    // signs in with it.
    QCOMPARE(
        finishAccountOperation(administrator, RegisterAccount, adminEmail, adminPassword).error,
        QString());
    QVERIFY(!administrator.localId.isEmpty());
    server->state().setValue(
        {QStringLiteral("serversData"), QStringLiteral("alpha"), QStringLiteral("adminUid")},
        administrator.localId);
}

void LoadersTest::init()
{
    // The window is replaced in every case, so tripsCache and the status label always start from
    // known values.
    window = std::make_unique<AdminWindow>();
    // The sign-in state the accounts service gave the administrator, and the server identifier
    // that a granted sign-in admits: all the loaders read of a signed-in window.
    window->firebase.localId = administrator.localId;
    window->firebase.email = administrator.email;
    window->firebase.idToken = administrator.idToken;
    window->firebase.refreshToken = administrator.refreshToken;
    window->serverName = QStringLiteral("alpha");
    // Set after the sign-in fields, so any other text here at the end of a case came from a
    // loader.
    window->statusLabel->setText(untouched);
}

void LoadersTest::cleanup()
{
    // Destroyed first, so its loads still in flight are dropped before the forced replies go away.
    window.reset();
    server->testRoutes()->clearReplies();
    // A null value empties the trips node that the trip cases seed.
    server->state().setValue({QStringLiteral("publicTrips")}, QJsonValue());
}

void LoadersTest::loadTrips(Trips &outcome)
{
    window->loadTrips([&outcome](QJsonObject trips) {
        ++outcome.calls;
        outcome.trips = trips;
    });
    // Still zero right after the call: the callback must not run before loadTrips returns.
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE(outcome.calls, 1);
}

// Same rules as loadTrips: the callback must not run synchronously and must arrive exactly once.
void LoadersTest::loadMembers(Members &outcome)
{
    window->loadServerMembers([&outcome](QJsonObject members, QString error) {
        ++outcome.calls;
        outcome.members = members;
        outcome.error = error;
    });
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE(outcome.calls, 1);
}

// Columns: the window's server name, the value stored as the publicTrips node, and the trip keys
// the loader should keep.
void LoadersTest::keepsTheServersTrips_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QJsonValue>("node");
    QTest::addColumn<QStringList>("kept");

    // Names match after trimming blanks and tabs and ignoring letter case, but only as whole
    // names: "alphabet" and "al pha" are dropped. An inner "id" that differs from the key does not
    // matter.
    QTest::newRow("blanks and letter case")
        << "alpha"
        << parse("{\"t1\":{\"serverName\":\"  Alpha \\t\",\"destination\":\"Roma\",\"pricePP\":10},"
                 "\"t2\":{\"serverName\":\"beta\"},\"t3\":{\"serverName\":\"alphabet\"},"
                 "\"t4\":{\"serverName\":\"ALPHA\",\"id\":\"other\"},\"t5\":{\"serverName\":\"al "
                 "pha\"}}")
        << QStringList {"t1", "t4"};
    // Only string names match: the numbers 123 and 123.0 are dropped, while " 123" is trimmed to
    // "123" and kept.
    QTest::newRow("numeric server identifier")
        << "123"
        << parse("{\"n1\":{\"serverName\":123},\"n2\":{\"serverName\":\" 123\"},"
                 "\"n3\":{\"serverName\":123.0}}")
        << QStringList {"n2"};
    // Entries that are not objects, or whose serverName is missing, null, empty or not a string,
    // are all dropped.
    QTest::newRow("values that name no server")
        << "alpha"
        << parse("{\"m1\":{},\"m2\":{\"serverName\":null},\"m3\":{\"serverName\":true},"
                 "\"m4\":{\"serverName\":{\"name\":\"alpha\"}},\"m5\":{\"serverName\":[\"alpha\"]},"
                 "\"m6\":\"alpha\",\"m7\":5,\"m8\":{\"serverName\":\"\"}}")
        << QStringList();
    // Keys that cannot name a database node are dropped even though their server matches: the
    // empty key, keys holding '.' or '#', and a control character. Only ok_1 survives.
    QTest::newRow("ids that are no keys")
        << "alpha"
        << parse("{\"\":{\"serverName\":\"alpha\"},\"..\":{\"serverName\":\"alpha\"},"
                 "\"a.b\":{\"serverName\":\"alpha\"},\"a#b\":{\"serverName\":\"alpha\"},"
                 "\"a\\u0001b\":{\"serverName\":\"alpha\"},\"ok_1\":{\"serverName\":\"alpha\"}}")
        << QStringList {"ok_1"};
    // A trip keyed "error" is kept like any other, so the loader does not mistake it for a failure
    // reply.
    QTest::newRow("a trip whose id is error")
        << "alpha"
        << parse("{\"error\":{\"serverName\":\"alpha\",\"destination\":\"Parma\"},"
                 "\"t1\":{\"serverName\":\"alpha\"}}")
        << QStringList {"error", "t1"};
    // A null node gives an empty result, not a failure.
    QTest::newRow("no trips at all") << "alpha" << QJsonValue() << QStringList();
    // A list is not read as trips, even though its elements name the server.
    QTest::newRow("node that is a list")
        << "alpha" << parse("[{\"serverName\":\"alpha\"},{\"serverName\":\"alpha\"}]")
        << QStringList();
}

void LoadersTest::keepsTheServersTrips()
{
    QFETCH(QString, serverName);
    QFETCH(QJsonValue, node);
    QFETCH(QStringList, kept);

    server->state().setValue({QStringLiteral("publicTrips")}, node);
    window->serverName = serverName;
    // Pre-filled with an "old" entry, so the comparison proves that a successful load replaces the
    // cache rather than merging into it.
    window->tripsCache = QJsonObject {{QStringLiteral("old"), QJsonObject()}};
    Trips outcome;
    loadTrips(outcome);

    QJsonObject expected;
    // Kept trips are expected unchanged, as stored. For a node that is not an object, toObject
    // gives an empty object, and kept is empty anyway.
    for (const QString &key : kept)
        expected.insert(key, node.toObject().value(key));
    QCOMPARE(outcome.trips, expected);
    QCOMPARE(window->tripsCache, expected);
    // A successful load writes no status.
    QCOMPARE(window->statusLabel->text(), untouched);
}

// Columns: the status, content type and body forced on the trips route, and the expected start and
// end of the status line.
void LoadersTest::keepsTheLastTripsAfterAFailedLoad_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    // The status line begins with the first text and ends with the second.
    QTest::addColumn<QString>("statusStart");
    QTest::addColumn<QString>("statusEnd");

    // A JSON error body is shown as "Viaggi: " followed by its error text; the empty end text
    // matches any ending.
    QTest::newRow("permission denied") << 401 << QByteArray("application/json")
                                       << QByteArray("{\n  \"error\" : \"Permission denied\"\n}\n")
                                       << QStringLiteral("Viaggi: Permission denied") << QString();
    // A non-JSON page reports the network error text. Only its ends are checked, because the
    // request URL sits between them.
    QTest::newRow("service page") << 503 << QByteArray("text/html")
                                  << QByteArray("<html>Unavailable</html>")
                                  << QStringLiteral("Viaggi: Error transferring ")
                                  << QStringLiteral("server replied: Service Unavailable");
}

void LoadersTest::keepsTheLastTripsAfterAFailedLoad()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, statusStart);
    QFETCH(QString, statusEnd);

    const QJsonObject trip {{QStringLiteral("serverName"), QStringLiteral("alpha")},
        {QStringLiteral("destination"), QStringLiteral("Lisbona")}};
    // The first load reads the real state, so the cache holds t1 before the failure.
    server->state().setValue({QStringLiteral("publicTrips"), QStringLiteral("t1")}, trip);
    Trips first;
    loadTrips(first);
    const QJsonObject loaded {{QStringLiteral("t1"), trip}};
    QCOMPARE(first.trips, loaded);
    QCOMPARE(window->statusLabel->text(), untouched);

    // Forced only after the first load, so that load succeeded and only the second one fails.
    server->testRoutes()->setReply(tripsPath, status, body, type);
    Trips second;
    loadTrips(second);
    // A failed load hands the callback an empty object, yet the cache keeps the last good result
    // and the failure goes to the status line.
    QCOMPARE(second.trips, QJsonObject());
    QCOMPARE(window->tripsCache, loaded);
    const QString statusText = window->statusLabel->text();
    // Prints the actual status text when the check fails.
    QVERIFY2(statusText.startsWith(statusStart) && statusText.endsWith(statusEnd),
        qPrintable(statusText));
}

void LoadersTest::listsTheMembersTheFunctionKeeps()
{
    FunctionsService &functions = server->functionsService();
    // Two members for alpha and one for beta. user-b is stored with active and verified set to
    // false.
    functions.addServerMember(QStringLiteral("alpha"), administrator.localId,
        QJsonObject {{QStringLiteral("displayName"), QStringLiteral("Amministratore")}});
    functions.addServerMember(QStringLiteral("alpha"), QStringLiteral("user-b"),
        QJsonObject {{QStringLiteral("email"), QStringLiteral("b@example.com")},
            {QStringLiteral("active"), false}, {QStringLiteral("verified"), false}});
    functions.addServerMember(QStringLiteral("beta"), QStringLiteral("user-c"), QJsonObject());

    Members outcome;
    loadMembers(outcome);
    QCOMPARE(server->received.last().body, QByteArray("{\"data\":{\"serverId\":\"alpha\"}}"));
    QCOMPARE(outcome.error, QString());
    // Each listed member comes back keyed by its uid, with a uid field and active set to true,
    // even user-b, which was stored inactive. Its verified flag stays false, and beta's member is
    // absent.
    const QJsonObject listedAdministrator {{QStringLiteral("uid"), administrator.localId},
        {QStringLiteral("displayName"), QStringLiteral("Amministratore")},
        {QStringLiteral("active"), true}};
    const QJsonObject expected {{administrator.localId, listedAdministrator},
        {QStringLiteral("user-b"),
            parse("{\"uid\":\"user-b\",\"email\":\"b@example.com\",\"active\":true,"
                  "\"verified\":false}")}};
    QCOMPARE(outcome.members, expected);
    QCOMPARE(window->statusLabel->text(), untouched);
}

// Each row forces the function's reply and gives the members and the error text the loader should
// report.
void LoadersTest::readsMembersAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonObject>("members");
    QTest::addColumn<QString>("error");

    // Wraps a members value in the {"result":{"members":...}} reply shape.
    const auto answer = [](const char *members) {
        return QByteArray("{\"result\":{\"members\":") + members + "}}";
    };
    // An array entry is keyed by its trimmed uid ("  u1 " becomes "u1"), but the object keeps the
    // untrimmed uid, gains active true and keeps its other fields even when they have odd types.
    QTest::newRow("array member with blanks around its id")
        << 200
        << answer("[{\"uid\":\"  u1 \",\"active\":false,\"verified\":false,\"displayName\":7}]")
        << parse(
               "{\"u1\":{\"uid\":\"  u1 \",\"active\":true,\"verified\":false,\"displayName\":7}}")
               .toObject()
        << QString();
    // Array entries without a non-blank string uid are dropped, as are entries that are not
    // objects; only u4 is kept.
    QTest::newRow("array members without a usable id")
        << 200
        << answer("[{\"displayName\":\"x\"},{\"uid\":\"\"},{\"uid\":\"   \"},{\"uid\":42},"
                  "{\"uid\":null},{\"uid\":[\"u9\"]},\"u2\",7,null,true,[{\"uid\":\"u3\"}],"
                  "{\"uid\":\"u4\"}]")
        << parse("{\"u4\":{\"uid\":\"u4\",\"active\":true}}").toObject() << QString();
    // Two entries that trim to the same key: the later one wins, both its uid and its email.
    QTest::newRow("later array member with the same id")
        << 200 << answer("[{\"uid\":\"u1\",\"email\":\"a\"},{\"uid\":\" u1\",\"email\":\"b\"}]")
        << parse("{\"u1\":{\"uid\":\" u1\",\"email\":\"b\",\"active\":true}}").toObject()
        << QString();
    // Array uids that cannot name a database node ('.', '$', '[', '/', a path or DEL) are dropped.
    QTest::newRow("array member ids that are no keys")
        << 200
        << answer("[{\"uid\":\"../serversData/alpha\"},{\"uid\":\".\"},{\"uid\":\"a.b\"},"
                  "{\"uid\":\"a$b\"},{\"uid\":\"a[b\"},{\"uid\":\"a/b\"},{\"uid\":\"a\\u007fb\"},"
                  "{\"uid\":\"u4\"}]")
        << parse("{\"u4\":{\"uid\":\"u4\",\"active\":true}}").toObject() << QString();
    // Object-shaped members have their keys filtered the same way; the values stay as they are.
    QTest::newRow("object member ids that are no keys")
        << 200
        << answer("{\"\":true,\"..\":true,\"../serversData/alpha\":true,\"a]b\":true,"
                  "\"a\\u001fb\":true,\"u1\":true}")
        << parse("{\"u1\":true}").toObject() << QString();
    QTest::newRow("empty array") << 200 << answer("[]") << QJsonObject() << QString();
    // The object shape passes every value through unchanged, whatever its type; isServerMember
    // decides membership later.
    QTest::newRow("object members of every kind")
        << 200
        << answer("{\"u1\":true,\"u2\":{\"active\":false,\"verified\":true},\"u3\":\"yes\","
                  "\"u4\":{\"active\":\"true\"},\"u5\":null,\"u6\":false,\"u7\":1,\"u8\":[true]}")
        << parse("{\"u1\":true,\"u2\":{\"active\":false,\"verified\":true},\"u3\":\"yes\","
                 "\"u4\":{\"active\":\"true\"},\"u5\":null,\"u6\":false,\"u7\":1,\"u8\":[true]}")
               .toObject()
        << QString();
    QTest::newRow("empty object") << 200 << answer("{}") << QJsonObject() << QString();

    // These rows lack a usable members value: it is missing, under a result that is missing or a
    // list, or a scalar or null. Each gives the fixed invalid-members error and no members.
    QTest::newRow("no members") << 200 << QByteArray("{\"result\":{}}") << QJsonObject()
                                << invalidMembers;
    QTest::newRow("no result") << 200 << QByteArray("{}") << QJsonObject() << invalidMembers;
    QTest::newRow("result that is a list")
        << 200 << QByteArray("{\"result\":[{\"members\":[]}]}") << QJsonObject() << invalidMembers;
    QTest::newRow("members null") << 200 << answer("null") << QJsonObject() << invalidMembers;
    QTest::newRow("members text") << 200 << answer("\"u1\"") << QJsonObject() << invalidMembers;
    QTest::newRow("members number") << 200 << answer("3") << QJsonObject() << invalidMembers;
    QTest::newRow("members boolean") << 200 << answer("true") << QJsonObject() << invalidMembers;

    // error.message from a failure reply is reported inside the function-failure text.
    QTest::newRow("refused by the function")
        << 403
        << QByteArray("{\"error\":{\"message\":\"Non sei l'amministratore.\","
                      "\"status\":\"PERMISSION_DENIED\"}}")
        << QJsonObject() << functionFailure(QStringLiteral("Non sei l'amministratore."));
    // An error field wins over a members list in the same reply, so no members are returned.
    QTest::newRow("failure despite a members list")
        << 200
        << QByteArray(
               "{\"result\":{\"members\":[{\"uid\":\"u1\"}]},\"error\":{\"message\":\"Quota\"}}")
        << QJsonObject() << functionFailure(QStringLiteral("Quota"));
    // A non-JSON 404 reports the network error, which includes the full request URL.
    QTest::newRow("function not published")
        << 404 << QByteArray("<html>404 Page not found</html>") << QJsonObject()
        << functionFailure(QStringLiteral("Error transferring ") + TestEnvironment::baseUrl()
               + QStringLiteral("/functions/listYornServerUsers - server replied: Not Found"));
}

void LoadersTest::readsMembersAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QJsonObject, members);
    QFETCH(QString, error);

    // Forced with the default content type; the loader must read the body on its own.
    server->testRoutes()->setReply(membersPath, status, body);
    Members outcome;
    loadMembers(outcome);
    QCOMPARE(outcome.members, members);
    QCOMPARE(outcome.error, error);
    QCOMPARE(window->statusLabel->text(), untouched);
}

// Without an id token, the callback runs once before loadServerMembers returns, with empty members
// and a sign-in error. Waiting 100 ms then shows no second call, and the unchanged receivedCount
// shows that no request was sent.
void LoadersTest::reportsMissingTokenBeforeReturning()
{
    window->firebase.idToken.clear();
    const qint64 before = server->receivedCount;
    Members outcome;
    window->loadServerMembers([&outcome](QJsonObject members, QString error) {
        ++outcome.calls;
        outcome.members = members;
        outcome.error = error;
    });
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.members, QJsonObject());
    QCOMPARE(outcome.error, functionFailure(QStringLiteral("Effettua prima l'accesso.")));
    QTest::qWait(100);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(server->receivedCount, before);
    QCOMPARE(window->statusLabel->text(), untouched);
}

// Only boolean true, or an object whose active or verified field is boolean true, counts as
// membership.
void LoadersTest::countsOnlyTrueAsMembership_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("member");

    QTest::newRow("true") << QJsonValue(true) << true;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("null") << QJsonValue() << false;
    QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("number one") << QJsonValue(1) << false;
    QTest::newRow("text true") << QJsonValue("true") << false;
    QTest::newRow("list holding true") << parse("[true]") << false;
    QTest::newRow("empty object") << parse("{}") << false;
    // One flag set to true is enough; the other may be false or missing.
    QTest::newRow("active") << parse("{\"active\":true}") << true;
    QTest::newRow("active, not verified") << parse("{\"active\":true,\"verified\":false}") << true;
    QTest::newRow("verified, not active") << parse("{\"active\":false,\"verified\":true}") << true;
    QTest::newRow("neither") << parse("{\"active\":false,\"verified\":false}") << false;
    QTest::newRow("active as text") << parse("{\"active\":\"true\"}") << false;
    QTest::newRow("verified as number") << parse("{\"verified\":1}") << false;
    QTest::newRow("flags null") << parse("{\"active\":null,\"verified\":null}") << false;
    QTest::newRow("flags nested") << parse("{\"active\":{\"value\":true}}") << false;
}

void LoadersTest::countsOnlyTrueAsMembership()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, member);
    // Static, so no window state takes part.
    QCOMPARE(AdminWindow::isServerMember(value), member);
}

void LoadersTest::closingTheWindowDropsLoadsInFlight()
{
    server->testRoutes()->holdReplies(tripsPath);
    server->testRoutes()->holdReplies(membersPath);
    int calls = 0;
    const qint64 before = server->receivedCount;
    window->loadTrips([&calls](QJsonObject) { ++calls; });
    window->loadServerMembers([&calls](QJsonObject, QString) { ++calls; });
    QTRY_COMPARE(server->receivedCount, before + 2);
    window.reset();
    QTest::qWait(200);
    QCOMPARE(calls, 0);
}

YORN_TEST_MAIN(LoadersTest)
#include "tst_loaders.moc"
