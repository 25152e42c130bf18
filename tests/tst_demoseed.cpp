#include "adminworkspace.h"
#include "testenvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>

// The stand-in program as the demo command runs it, with a data folder of its own.
class DemoSeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signingInOpensTheSeededDashboard_data();
    void signingInOpensTheSeededDashboard();

private:
    QTemporaryDir data;
};

void DemoSeedTest::initTestCase()
{
    QVERIFY(data.isValid());
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
}

void DemoSeedTest::signingInOpensTheSeededDashboard_data()
{
    QTest::addColumn<bool>("seeds");

    // The rows share the data folder: the second start finds the workspace already there.
    QTest::newRow("new data folder") << true;
    QTest::newRow("seeded data folder") << false;
}

void DemoSeedTest::signingInOpensTheSeededDashboard()
{
    QFETCH(bool, seeds);
    QProcess standIn;
    standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM),
        {QStringLiteral("--port"), QString::number(TestEnvironment::port()),
            QStringLiteral("--data"), data.path(), QStringLiteral("--certificate"),
            TestEnvironment::tlsFile(QStringLiteral("server.pem")), QStringLiteral("--key"),
            TestEnvironment::tlsFile(QStringLiteral("server.key")), QStringLiteral("--api-key"),
            QStringLiteral("test-web-api-key"), QStringLiteral("--seed-demo")});
    QVERIFY(standIn.waitForStarted(10000));
    QByteArray output;
    const QByteArray made = "demo workspace viaggi-parma made; sign in as " YORN_DEMO_ADMIN_EMAIL
                            " with the password " YORN_DEMO_ADMIN_PASSWORD;
    QVERIFY(QTest::qWaitFor(
        [&]() {
            output += standIn.readAllStandardOutput();
            return output.contains(seeds ? made : QByteArray("serving"));
        },
        30000));
    QCOMPARE(output.contains("demo workspace"), seeds);

    AdminWindow window;
    window.show();
    Screen::signIn(
        window, QStringLiteral(YORN_DEMO_ADMIN_EMAIL), QStringLiteral(YORN_DEMO_ADMIN_PASSWORD));
    QTRY_VERIFY_WITH_TIMEOUT(
        Screen::pageLabel(window, QStringLiteral("Viaggi: 3     Utenti: ")), 10000);
    QCOMPARE(Screen::pageLabel(window, QStringLiteral("Viaggi: "))->text(),
        QStringLiteral("Viaggi: 3     Utenti: 4"));
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server viaggi-parma riuscito."));
    QCOMPARE(window.tripsCache.size(), 3);
    for (auto trip = window.tripsCache.begin(); trip != window.tripsCache.end(); ++trip) {
        const QJsonObject record = trip.value().toObject();
        QCOMPARE(record.value(QStringLiteral("id")).toString(), trip.key());
        QCOMPARE(record.value(QStringLiteral("serverName")).toString(), AdminWorkspace::server);
        QVERIFY(QDate::fromString(
            record.value(QStringLiteral("startDate")).toString(), QStringLiteral("dd-MM-yyyy"))
                    .isValid());
        QVERIFY(record.value(QStringLiteral("pricePP")).isDouble());
    }

    standIn.terminate();
    QVERIFY(standIn.waitForFinished(10000));
}

YORN_TEST_MAIN(DemoSeedTest)
#include "tst_demoseed.moc"
