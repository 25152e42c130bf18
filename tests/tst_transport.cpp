#include "firebase.h"
#include "outcome.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

QUrl testRoute(const QString &route, const QList<QPair<QString, QString>> &items = {})
{
    QUrl url(TestEnvironment::baseUrl() + QStringLiteral("/__test/") + route);
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, QString::fromUtf8(QUrl::toPercentEncoding(item.second)));
    url.setQuery(query);
    return url;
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

private:
    std::unique_ptr<StandInServer> server;
    QStringList signedIn;
};

void TransportTest::initTestCase()
{
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
    Firebase firebase;
    QCOMPARE(finishAccountOperation(firebase, RegisterAccount, QStringLiteral("writer@x.it"),
                 QStringLiteral("secret1"))
                 .error,
        QString());
    signedIn = signInState(firebase);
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
    QTest::newRow("body null") << 200 << json << "null" << QJsonValue() << QString();
    QTest::newRow("empty body") << 200 << json << "" << QJsonValue(QJsonValue::Undefined)
                                << QString();
    QTest::newRow("number") << 200 << json << " 42 " << QJsonValue(42) << QString();
    QTest::newRow("boolean") << 200 << json << "false" << QJsonValue(false) << QString();
    QTest::newRow("json string") << 200 << json << "\"ciao\"" << QJsonValue("ciao") << QString();
    QTest::newRow("array") << 200 << json << "[1,2]" << QJsonValue(QJsonArray {1, 2}) << QString();
    QTest::newRow("object") << 200 << json << "{\"name\":\"-Nabc\"}"
                            << QJsonValue(QJsonObject {{"name", "-Nabc"}}) << QString();
    QTest::newRow("accounts error object")
        << 400 << json << QString::fromUtf8(QJsonDocument(accountsError).toJson())
        << QJsonValue(accountsError) << "EMAIL_EXISTS";
    QTest::newRow("database error text")
        << 401 << json << "{\n  \"error\" : \"Permission denied\"\n}\n"
        << QJsonValue(QJsonObject {{"error", "Permission denied"}}) << "Permission denied";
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
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.result.isNull());
    QCOMPARE(outcome.error, QStringLiteral("URL HTTPS non valido: ") + url.toString());
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TransportTest::refusesUnsupportedOperations()
{
    Firebase firebase;
    const int before = server->received.size();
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
    QCOMPARE(server->received.size(), before);
}

void TransportTest::sendsBodiesAsJsonText_data()
{
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("object is compact")
        << QJsonValue(QJsonObject {{"a", 1}, {"b", QJsonArray {true, "x"}}})
        << QByteArray("{\"a\":1,\"b\":[true,\"x\"]}");
    QTest::newRow("true") << QJsonValue(true) << QByteArray("true");
    QTest::newRow("false") << QJsonValue(false) << QByteArray("false");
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
    setSignInState(firebase, signedIn);
    Outcome outcome;
    firebase.send(QNetworkAccessManager::PutOperation,
        QUrl(TestEnvironment::baseUrl() + QStringLiteral("/users/") + firebase.localId
            + QStringLiteral("/body.json?auth=") + firebase.idToken),
        body, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(server->received.last().body, sent);
    QCOMPARE(outcome.result, body);
}

void TransportTest::reportsBrokenReplies_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("failed");
    QTest::newRow("html error page") << testRoute(QStringLiteral("reply"),
        {{QStringLiteral("status"), QStringLiteral("404")},
            {QStringLiteral("type"), QStringLiteral("text/html")},
            {QStringLiteral("body"), QStringLiteral("<html><b>Not Found</b></html>")}})
                                     << true;
    QTest::newRow("plain text with success status")
        << testRoute(QStringLiteral("reply"), {{QStringLiteral("body"), QStringLiteral("ok")}})
        << false;
    QTest::newRow("truncated body") << testRoute(QStringLiteral("truncated")) << true;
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
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 30000);
    QCOMPARE(!outcome.error.isEmpty(), failed);
    if (url.path().endsWith(QStringLiteral("huge")))
        QCOMPARE(outcome.result.toString().size(), 30000000 - 2);
    else
        QVERIFY(outcome.result.isUndefined());
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TransportTest::destructionDropsRequestsInFlight()
{
    Outcome outcome;
    {
        Firebase firebase;
        for (int request = 0; request < 3; ++request)
            firebase.send(QNetworkAccessManager::GetOperation, testRoute(QStringLiteral("hold")),
                QJsonValue(), recordInto(outcome));
        QTRY_COMPARE(server->received.size() > 0
                && server->received.last().target.startsWith(QStringLiteral("/__test/hold")),
            true);
    }
    QTest::qWait(200);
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
    query.addQueryItem(QStringLiteral("auth"), QStringLiteral("eyJ.secret-token.sig"));
    url.setQuery(query);

    Firebase firebase;
    Outcome outcome;
    firebase.send(QNetworkAccessManager::GetOperation, url, QJsonValue(), recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY2(
        outcome.error.contains(QStringLiteral("Service Unavailable")), qPrintable(outcome.error));
    QVERIFY2(!outcome.error.contains(QStringLiteral("secret-token")), qPrintable(outcome.error));
    QVERIFY2(outcome.error.contains(QStringLiteral("/__test/reply")), qPrintable(outcome.error));
}

YORN_TEST_MAIN(TransportTest)
#include "tst_transport.moc"
