#include "firebase.h"
#include "idtokens.h"
#include "outcome.h"
#include "testenvironment.h"

#include <QJsonObject>

namespace {

// Registers a new account with a fixed password and returns its Outcome; an empty error means the
// sign-up worked, and the tests then read the same Firebase object's idToken and localId as that
// account's.
Outcome signUp(Firebase &firebase, const QString &email)
{
    return finishAccountOperation(firebase, RegisterAccount, email, QStringLiteral("secret1"));
}

} // namespace

// Each slot with a _data partner runs once per row the partner adds; the server and the writer
// state last across all slots.
class DatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pathsBecomeAddresses_data();
    void pathsBecomeAddresses();
    void refusesPathsThatAreNoKeys_data();
    void refusesPathsThatAreNoKeys();
    void readsStoredErrorKeysAsData_data();
    void readsStoredErrorKeysAsData();
    void operationsSendTheirMethodAndBody_data();
    void operationsSendTheirMethodAndBody();
    void authItemOnlyWhenSignedIn();
    void missingNodeGivesNullWithoutError();
    void refusesTokensItDidNotIssue_data();
    void refusesTokensItDidNotIssue();
    void refusesExpiredTokens();

private:
    std::unique_ptr<StandInServer> server;
    // Set only by a test that started the server with its own options, so cleanup knows a default
    // one must be put back.
    bool ownOptions = false;
    QStringList writer; // sign-in state of an account that may write trips
};

void DatabaseTest::initTestCase()
{
    // One server serves every test; if it fails to start here, no test slot runs.
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
    Firebase firebase;
    QCOMPARE(signUp(firebase, QStringLiteral("writer@x.it")).error, QString());
    // Kept after the local Firebase object is gone, so each test can sign a fresh object in as the
    // writer without a new sign-up; writer.at(0) serves as the account id in paths.
    writer = signInState(firebase);
}

void DatabaseTest::cleanup()
{
    if (ownOptions) {
        server.reset();
        server = TestEnvironment::startStandIn();
        QVERIFY(server);
        ownOptions = false;
    }
}

void DatabaseTest::pathsBecomeAddresses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target");
    // Where the stand-in keeps a value written there; empty where the database refuses the key.
    QTest::addColumn<QStringList>("keys");

    // The writer's own profile, which it may write, so every path below can be written back.
    const QString own = QStringLiteral("users/") + writer.at(0);
    const QStringList nested {"users", writer.at(0), "abc", "destination"};
    QTest::newRow("nested path") << own + "/abc/destination"
                                 << "/" + own + "/abc/destination.json" << nested;
    QTest::newRow("space") << own + "/a b"
                           << "/" + own + "/a%20b.json"
                           << QStringList {"users", writer.at(0), "a b"};
    QTest::newRow("question mark")
        << own + "/a?b"
        << "/" + own + "/a%3Fb.json" << QStringList {"users", writer.at(0), "a?b"};
    // The address carries the UTF-8 bytes percent-encoded while keys keep the raw text: à is the
    // bytes C3 A0, giving %C3%A0, just as a space gives %20.
    QTest::newRow("accented letter")
        << own + QStringLiteral("/città") << "/" + own + "/citt%C3%A0.json"
        << QStringList {"users", writer.at(0), QStringLiteral("città")};
    QTest::newRow("emoji") << own + QStringLiteral("/\U0001F600")
                           << "/" + own + "/%F0%9F%98%80.json"
                           << QStringList {"users", writer.at(0), QStringLiteral("\U0001F600")};
    // The percent sign is itself encoded as %25, so a key that looks like an escape is not read as
    // one.
    QTest::newRow("percent sign") << own + "/100%"
                                  << "/" + own + "/100%25.json"
                                  << QStringList {"users", writer.at(0), "100%"};
    // +, & and = are encoded, so they cannot be read as query separators next to ?auth=.
    QTest::newRow("query characters")
        << own + "/a+b&c=d"
        << "/" + own + "/a%2Bb%26c%3Dd.json" << QStringList {"users", writer.at(0), "a+b&c=d"};
    QTest::newRow("colon and at sign")
        << own + "/a:b@c"
        << "/" + own + "/a%3Ab%40c.json" << QStringList {"users", writer.at(0), "a:b@c"};
    // Letters, digits, hyphen, underscore and tilde go through as written.
    QTest::newRow("unreserved characters stay")
        << own + "/A-z_09~"
        << "/" + own + "/A-z_09~.json" << QStringList {"users", writer.at(0), "A-z_09~"};
}

void DatabaseTest::pathsBecomeAddresses()
{
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(QStringList, keys);

    Firebase firebase;
    const Outcome read = databaseRequest(firebase, QNetworkAccessManager::GetOperation, path);
    // calls counts how many times the callback ran; exactly one rules out both a lost and a
    // doubled result.
    QCOMPARE(read.calls, 1);
    QCOMPARE(server->received.last().target, target);
    if (keys.isEmpty())
        return;

    // The data tag makes each row's value differ, so a value left by an earlier row cannot make
    // this row pass.
    const QJsonValue marker(QStringLiteral("marker ") + QString::fromUtf8(QTest::currentDataTag()));
    setSignInState(firebase, writer);
    QCOMPARE(databaseRequest(firebase, QNetworkAccessManager::PutOperation, path, marker).error,
        QString());
    QCOMPARE(server->received.last().target, target + QStringLiteral("?auth=") + firebase.idToken);
    QCOMPARE(server->state().value(keys), marker);
    QCOMPARE(databaseRequest(firebase, QNetworkAccessManager::GetOperation, path).result, marker);
}

void DatabaseTest::refusesPathsThatAreNoKeys_data()
{
    QTest::addColumn<QString>("path");
    // An account id from outside data, placed as the pages place one.
    QTest::newRow("parent key") << "users/../serversData/viaggi-parma";
    QTest::newRow("parent key in the middle") << "users/../serversData/viaggi-parma/displayName";
    QTest::newRow("current key") << "users/./displayName";
    QTest::newRow("empty key") << "users//displayName";
    QTest::newRow("empty last key") << "users/";
    QTest::newRow("empty first key") << "/users/abc";
    QTest::newRow("empty path") << "";
    QTest::newRow("only slashes") << "///";
    // Full stop, hash, dollar and both brackets are refused inside a key, as are the control
    // character 0x01, a line break and 0x7f.
    QTest::newRow("full stop") << "users/a.b";
    QTest::newRow("hash") << "users/a#b";
    QTest::newRow("dollar") << "users/a$b";
    QTest::newRow("opening bracket") << "users/a[b";
    QTest::newRow("closing bracket") << "users/a]b";
    QTest::newRow("control character") << QStringLiteral("users/a\x01b");
    QTest::newRow("line break") << QStringLiteral("users/a\nb");
    QTest::newRow("delete character") << QStringLiteral("users/a\x7f");
}

// Each of the four operations must refuse the path before database() returns: the callback has
// already run once, with a null result and the path quoted in the error.
void DatabaseTest::refusesPathsThatAreNoKeys()
{
    QFETCH(QString, path);
    Firebase firebase;
    setSignInState(firebase, writer);
    const qint64 before = server->receivedCount;
    for (auto operation : {QNetworkAccessManager::GetOperation, QNetworkAccessManager::PutOperation,
             QNetworkAccessManager::PostOperation, QNetworkAccessManager::DeleteOperation}) {
        Outcome outcome;
        firebase.database(
            operation, path, QJsonObject {{QStringLiteral("a"), 1}}, recordInto(outcome));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result.isNull());
        QCOMPARE(outcome.error, QStringLiteral("Percorso database non valido: ") + path);
    }
    // Gives a request sent despite the refusal time to reach the server; receivedCount must not
    // have moved.
    QTest::qWait(100);
    QCOMPARE(server->receivedCount, before);
}

void DatabaseTest::readsStoredErrorKeysAsData_data()
{
    QTest::addColumn<QJsonValue>("stored");
    // What an account that may write a trip can store under the trip id "error".
    QTest::newRow("a trip") << QJsonValue(QJsonObject {{QStringLiteral("destination"), "Parma"}});
    QTest::newRow("a text") << QJsonValue(QStringLiteral("Servizio sospeso"));
    QTest::newRow("an error object")
        << QJsonValue(QJsonObject {{QStringLiteral("message"), "Servizio sospeso"}});
}

// Plants a value under publicTrips/error and reads the parent node: the client must return the
// child named error as data, not take it as a failed response, even when it looks like an error
// object.
void DatabaseTest::readsStoredErrorKeysAsData()
{
    QFETCH(QJsonValue, stored);
    server->state().setValue({QStringLiteral("publicTrips"), QStringLiteral("error")}, stored);
    Firebase firebase;
    setSignInState(firebase, writer);
    const Outcome read
        = databaseRequest(firebase, QNetworkAccessManager::GetOperation, "publicTrips");
    // Cleared before the checks, because a failing QCOMPARE returns at once and would leave the
    // key behind for later tests.
    server->state().setValue(
        {QStringLiteral("publicTrips"), QStringLiteral("error")}, QJsonValue());
    QCOMPARE(read.error, QString());
    QCOMPARE(read.result.toObject().value(QStringLiteral("error")), stored);
}

// shorthand picks get() or put() in place of database(); GET and DELETE send no body even when a
// body is given, while PUT and POST send the record as compact JSON.
void DatabaseTest::operationsSendTheirMethodAndBody_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("shorthand");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("sent");

    const QJsonValue record(QJsonObject {{QStringLiteral("destination"), QStringLiteral("Parma")}});
    const QByteArray recordText("{\"destination\":\"Parma\"}");
    QTest::newRow("get") << int(QNetworkAccessManager::GetOperation) << true << QJsonValue()
                         << QByteArray("GET") << QByteArray();
    QTest::newRow("put") << int(QNetworkAccessManager::PutOperation) << true << record
                         << QByteArray("PUT") << recordText;
    QTest::newRow("database get") << int(QNetworkAccessManager::GetOperation) << false << record
                                  << QByteArray("GET") << QByteArray();
    QTest::newRow("database put") << int(QNetworkAccessManager::PutOperation) << false << record
                                  << QByteArray("PUT") << recordText;
    QTest::newRow("database post") << int(QNetworkAccessManager::PostOperation) << false << record
                                   << QByteArray("POST") << recordText;
    QTest::newRow("database delete") << int(QNetworkAccessManager::DeleteOperation) << false
                                     << record << QByteArray("DELETE") << QByteArray();
}

void DatabaseTest::operationsSendTheirMethodAndBody()
{
    QFETCH(int, operation);
    QFETCH(bool, shorthand);
    QFETCH(QJsonValue, body);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, sent);

    Firebase firebase;
    setSignInState(firebase, writer);
    const QString path = QStringLiteral("users/") + writer.at(0) + QStringLiteral("/t1");
    Outcome outcome;
    if (!shorthand)
        firebase.database(
            QNetworkAccessManager::Operation(operation), path, body, recordInto(outcome));
    else if (operation == QNetworkAccessManager::GetOperation)
        firebase.get(path, recordInto(outcome));
    else
        firebase.put(path, body, recordInto(outcome));
    // On a valid path the callback must not have run yet: database(), get() and put() report only
    // once the server answers.
    QCOMPARE(outcome.calls, 0);
    QVERIFY(waitFor(outcome));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(server->received.last().method, method);
    // Signed in, every method puts the token after the .json suffix.
    QCOMPARE(server->received.last().target,
        QLatin1Char('/') + path + QStringLiteral(".json?auth=") + firebase.idToken);
    QCOMPARE(server->received.last().body, sent);
}

void DatabaseTest::authItemOnlyWhenSignedIn()
{
    // A server record, which anyone may read.
    Firebase firebase;
    const QString path = QStringLiteral("serversData/abc/adminUid");
    QCOMPARE(databaseRequest(firebase, QNetworkAccessManager::GetOperation, path).error, QString());
    QCOMPARE(server->received.last().target, QStringLiteral("/serversData/abc/adminUid.json"));

    // Signing up on the same object leaves it holding a token, which the next read must send as
    // auth.
    QCOMPARE(signUp(firebase, QStringLiteral("reader@x.it")).error, QString());
    QVERIFY(!firebase.idToken.isEmpty());
    QCOMPARE(databaseRequest(firebase, QNetworkAccessManager::GetOperation, path).error, QString());
    QCOMPARE(server->received.last().target,
        QStringLiteral("/serversData/abc/adminUid.json?auth=") + firebase.idToken);

    // Only the token counts: an account id alone sends no auth item.
    firebase.idToken.clear();
    QCOMPARE(databaseRequest(firebase, QNetworkAccessManager::GetOperation, path).error, QString());
    QCOMPARE(server->received.last().target, QStringLiteral("/serversData/abc/adminUid.json"));
}

// Runs the read first signed out, then signed in on the same object: a node that does not exist
// must come back as a JSON null, not undefined, with no error.
void DatabaseTest::missingNodeGivesNullWithoutError()
{
    Firebase firebase;
    for (int signedIn = 0; signedIn < 2; ++signedIn) {
        if (signedIn)
            QCOMPARE(signUp(firebase, QStringLiteral("nothing@x.it")).error, QString());
        const Outcome outcome = databaseRequest(
            firebase, QNetworkAccessManager::GetOperation, QStringLiteral("serversData/nothing"));
        QCOMPARE(outcome.error, QString());
        QVERIFY(outcome.result.isNull());
        QVERIFY(!outcome.result.isUndefined());
    }
}

void DatabaseTest::refusesTokensItDidNotIssue_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("tamper");

    QTest::newRow("not a token") << QStringLiteral("not-a-token") << false;
    QTest::newRow("signed by someone else")
        << IdTokens(QByteArrayLiteral("another secret")).issue("uid-1", "a@x.it") << false;
    // Left empty here, because the token needs a fresh sign-up and is built inside the test.
    QTest::newRow("issued here, then altered") << QString() << true;
}

void DatabaseTest::refusesTokensItDidNotIssue()
{
    QFETCH(QString, token);
    QFETCH(bool, tamper);

    Firebase firebase;
    if (tamper) {
        QCOMPARE(signUp(firebase, QStringLiteral("tamper@x.it")).error, QString());
        // The token has three dot-separated parts; only the middle one is base64url-decoded, has
        // its e-mail swapped and is re-encoded without padding, so the signature no longer
        // matches.
        QStringList parts = firebase.idToken.split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        parts[1] = QString::fromLatin1(
            QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)
                .replace("tamper@x.it", "admin@x.it")
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        token = parts.join(QLatin1Char('.'));
    }
    firebase.idToken = token;
    const QString message = QStringLiteral("Could not parse auth token.");
    const QString path = QStringLiteral("refused/value");

    // The read and the write must both fail with the server's parse message; the read's result is
    // the server's error object, and the write must leave refused/value null.
    const Outcome read = databaseRequest(firebase, QNetworkAccessManager::GetOperation, path);
    QCOMPARE(read.error, message);
    QCOMPARE(read.result, QJsonValue(QJsonObject {{QStringLiteral("error"), message}}));
    const Outcome written
        = databaseRequest(firebase, QNetworkAccessManager::PutOperation, path, true);
    QCOMPARE(written.error, message);
    QVERIFY(server->state().value({"refused", "value"}).isNull());
}

void DatabaseTest::refusesExpiredTokens()
{
    StandInServer::Options options = TestEnvironment::standInOptions();
    // Expiry counts in whole seconds: two leave at least one for the write below.
    options.idTokenLifetimeSeconds = 2;
    // The shared server is reset before the one with the short lifetime starts.
    server.reset();
    server = TestEnvironment::startStandIn(options);
    // Set before the check, so cleanup restores the default server even when this start failed.
    ownOptions = true;
    QVERIFY(server);

    Firebase firebase;
    QCOMPARE(signUp(firebase, QStringLiteral("short@x.it")).error, QString());
    const QString path
        = QStringLiteral("users/") + firebase.localId + QStringLiteral("/serverName");
    QCOMPARE(
        databaseRequest(firebase, QNetworkAccessManager::PutOperation, path, QStringLiteral("demo"))
            .error,
        QString());
    // 3.1 seconds outlasts the 2-second lifetime with a margin, so the token is expired even
    // counted in whole seconds.
    QTest::qWait(3100);

    const QString message = QStringLiteral("Auth token is expired");
    const Outcome read = databaseRequest(firebase, QNetworkAccessManager::GetOperation, path);
    QCOMPARE(read.error, message);
    QCOMPARE(read.result, QJsonValue(QJsonObject {{QStringLiteral("error"), message}}));
    QCOMPARE(databaseRequest(
                 firebase, QNetworkAccessManager::PutOperation, path, QStringLiteral("other"))
                 .error,
        message);
    // The refused write left the value written while the token was still valid.
    QCOMPARE(server->state().value({"users", firebase.localId, "serverName"}), QJsonValue("demo"));

    // Without the token the rules alone decide: a profile is no one's to read signed out.
    firebase.idToken.clear();
    const Outcome anonymous = databaseRequest(firebase, QNetworkAccessManager::GetOperation, path);
    QCOMPARE(anonymous.error, QStringLiteral("Permission denied"));
}

YORN_TEST_MAIN(DatabaseTest)
#include "tst_database.moc"
