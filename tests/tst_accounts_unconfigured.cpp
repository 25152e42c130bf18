#include "firebase.h"
#include "testenvironment.h"

// Built with the repository's unfilled firebase.json: sign-up and sign-in refuse at once.
class AccountsUnconfiguredTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesBeforeSending_data();
    void refusesBeforeSending();

private:
    std::unique_ptr<StandInServer> server;
};

void AccountsUnconfiguredTest::initTestCase()
{
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
}

void AccountsUnconfiguredTest::refusesBeforeSending_data()
{
    QTest::addColumn<bool>("signUp");
    QTest::addColumn<QString>("message");
    QTest::newRow("sign-up") << true << QStringLiteral("Configurazione Firebase non valida.");
    QTest::newRow("sign-in") << false
                             << QStringLiteral("Configurazione Firebase incorporata mancante o non "
                                               "valida. Rigenera EXE dopo aver aggiornato "
                                               "firebase.json.");
}

void AccountsUnconfiguredTest::refusesBeforeSending()
{
    QFETCH(bool, signUp);
    QFETCH(QString, message);

    Firebase firebase;
    QVERIFY(!firebase.ready());
    firebase.localId = QStringLiteral("uid-1");
    firebase.idToken = QStringLiteral("token-1");
    int calls = 0;
    // Starts as a string, so isNull() can only pass if the callback overwrote it.
    QJsonValue result(QStringLiteral("untouched"));
    QString error;
    const ResultCallback callback = [&](QJsonValue value, QString text) {
        ++calls;
        result = value;
        error = text;
    };
    if (signUp)
        firebase.registerAccount(QStringLiteral("a@x.it"), QStringLiteral("secret1"), callback);
    else
        firebase.login(QStringLiteral("a@x.it"), QStringLiteral("secret1"), callback);
    // calls is already 1 before any event loop runs, so the refusal reaches the callback
    // synchronously.
    QCOMPARE(calls, 1);
    QVERIFY(result.isNull());
    QCOMPARE(error, message);
    // The 100 ms wait gives any queued or network reply time to show up as a second call.
    QTest::qWait(100);
    QCOMPARE(calls, 1);
    QVERIFY(server->received.isEmpty());
    QCOMPARE(firebase.localId, QStringLiteral("uid-1"));
    QCOMPARE(firebase.idToken, QStringLiteral("token-1"));
}

YORN_TEST_MAIN(AccountsUnconfiguredTest)
#include "tst_accounts_unconfigured.moc"
