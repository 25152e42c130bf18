#include "firebase.h"
#include "outcome.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

namespace { } // namespace

class StandInTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storesAndReadsNodes();
    void pushKeysSortInCreationOrder();
    void refusesBadRequests_data();
    void refusesBadRequests();
    void keepsDataInItsFolderAcrossRestarts();

private:
    std::unique_ptr<StandInServer> server;
};

void StandInTest::initTestCase()
{
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
}

void StandInTest::storesAndReadsNodes()
{
    Firebase firebase;
    const QJsonObject trip {{"destination", "Parma"}, {"pricePP", 199}};

    QCOMPARE(
        databaseRequest(firebase, QNetworkAccessManager::GetOperation, "publicTrips/t1").result,
        QJsonValue());
    Outcome written
        = databaseRequest(firebase, QNetworkAccessManager::PutOperation, "publicTrips/t1", trip);
    QCOMPARE(written.error, QString());
    QCOMPARE(written.result, QJsonValue(trip));

    Outcome leaf
        = databaseRequest(firebase, QNetworkAccessManager::GetOperation, "publicTrips/t1/pricePP");
    QCOMPARE(leaf.result, QJsonValue(199));
    Outcome parent = databaseRequest(firebase, QNetworkAccessManager::GetOperation, "publicTrips");
    QCOMPARE(parent.result, QJsonValue(QJsonObject {{"t1", trip}}));

    QCOMPARE(
        databaseRequest(firebase, QNetworkAccessManager::DeleteOperation, "publicTrips/t1").error,
        QString());
    Outcome gone = databaseRequest(firebase, QNetworkAccessManager::GetOperation, "publicTrips");
    QCOMPARE(gone.error, QString());
    QVERIFY(gone.result.isNull());
}

void StandInTest::pushKeysSortInCreationOrder()
{
    Firebase firebase;
    QStringList keys;
    for (int message = 0; message < 30; ++message) {
        Outcome pushed = databaseRequest(firebase, QNetworkAccessManager::PostOperation,
            "tripChats/t1/messages", QJsonObject {{"text", message}});
        QCOMPARE(pushed.error, QString());
        keys.append(pushed.result.toObject().value("name").toString());
        QCOMPARE(keys.last().size(), 20);
    }
    QStringList sorted = keys;
    sorted.sort();
    QCOMPARE(sorted, keys);

    const QJsonObject messages
        = databaseRequest(firebase, QNetworkAccessManager::GetOperation, "tripChats/t1/messages")
              .result.toObject();
    QCOMPARE(messages.keys(), keys);
    QCOMPARE(messages.value(keys.last()).toObject().value("text").toInt(), 29);
}

void StandInTest::refusesBadRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("body that is no json")
        << QByteArray("PUT") << "/x.json" << QByteArray("{broken")
        << "Invalid data; couldn't parse JSON object, array, or value.";
    QTest::newRow("two values") << QByteArray("POST") << "/x.json" << QByteArray("1 2")
                                << "Invalid data; couldn't parse JSON object, array, or value.";
    QTest::newRow("reserved character in a key") << QByteArray(
        "GET") << "/a%23b.json" << QByteArray() << "Invalid path: Invalid token in path";
}

void StandInTest::refusesBadRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    // Raw requests: the console's client never sends these, other peers might.
    QNetworkAccessManager network;
    QNetworkRequest raw(QUrl(TestEnvironment::baseUrl() + target));
    raw.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.sendCustomRequest(raw, method, body);
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("error").toString(), error);
    delete reply;
}

void StandInTest::keepsDataInItsFolderAcrossRestarts()
{
    QTemporaryDir data;
    const QStringList arguments {QStringLiteral("--port"),
        QString::number(TestEnvironment::port() + 1000), QStringLiteral("--data"), data.path(),
        QStringLiteral("--certificate"), TestEnvironment::tlsFile(QStringLiteral("server.pem")),
        QStringLiteral("--key"), TestEnvironment::tlsFile(QStringLiteral("server.key"))};
    const QString address = QStringLiteral("https://127.0.0.1:%1/servers/demo.json")
                                .arg(TestEnvironment::port() + 1000);

    for (int run = 0; run < 2; ++run) {
        QProcess standIn;
        standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM), arguments);
        QVERIFY(standIn.waitForReadyRead(10000));
        QVERIFY(standIn.readAllStandardOutput().contains("serving"));

        Firebase firebase;
        QJsonValue seen;
        bool answered = false;
        auto remember = [&](QJsonValue result, QString error) {
            QCOMPARE(error, QString());
            seen = result;
            answered = true;
        };
        if (run == 0)
            firebase.send(QNetworkAccessManager::PutOperation, QUrl(address),
                QJsonObject {{"adminUid", "u1"}}, remember);
        else
            firebase.send(
                QNetworkAccessManager::GetOperation, QUrl(address), QJsonValue(), remember);
        QTRY_VERIFY(answered);
        QCOMPARE(seen, QJsonValue(QJsonObject {{"adminUid", "u1"}}));
        standIn.terminate();
        QVERIFY(standIn.waitForFinished(10000));
    }
    QVERIFY(QFile::exists(data.filePath(QStringLiteral("database.json"))));
}

YORN_TEST_MAIN(StandInTest)
#include "tst_standin.moc"
