/*
 * Checks how FirebaseConfiguration reads a JSON file into an API key, database address and storage
 * bucket, and how it judges whether a key and address pair is usable. Data-driven rows write each
 * file into a temporary folder before loading it. A last test loads the configuration built into
 * the program as a Qt resource and checks that a Firebase object built without arguments reports
 * itself ready.
 */
#include "firebase.h"
#include "firebaseconfiguration.h"
#include "testenvironment.h"

#include <QTemporaryDir>

class ConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsFiles_data();
    void loadsFiles();
    void decidesUsability_data();
    void decidesUsability();
    void embeddedConfigurationIsUsable();
};

void ConfigurationTest::loadsFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QString>("databaseUrl");
    QTest::addColumn<QString>("storageBucket");

    QTest::newRow("complete") << QByteArray(
        "{\n  \"apiKey\": \"AIzaKey\",\n  \"databaseUrl\": "
        "\"https://x.firebaseio.com\",\n  \"storageBucket\": \"x.appspot.com\"\n}")
                              << "AIzaKey"
                              << "https://x.firebaseio.com"
                              << "x.appspot.com";
    // Only the address loses its trailing slashes and keeps its leading blank, and the key is kept
    // as written. The bucket is trimmed on both sides, and the unknown member "other" is ignored.
    QTest::newRow("trailing slashes go, key and address stay untrimmed, bucket is trimmed")
        << QByteArray("{\"apiKey\": \" k \", \"databaseUrl\": \" https://x.io///\", "
                      "\"storageBucket\": \"  b  \", \"other\": 1}")
        << " k "
        << " https://x.io"
        << "b";
    // A member that is a number, null or an array reads as empty text, just like a member that is
    // absent.
    QTest::newRow("members that are no text")
        << QByteArray("{\"apiKey\": 12, \"databaseUrl\": null, \"storageBucket\": []}") << ""
        << ""
        << "";
    // A top-level array, a truncated document and an empty file all give an empty configuration
    // rather than an error.
    QTest::newRow("not an object") << QByteArray("[\"apiKey\"]") << ""
                                   << ""
                                   << "";
    QTest::newRow("broken json") << QByteArray("{\"apiKey\": \"k\", ") << ""
                                 << ""
                                 << "";
    QTest::newRow("empty file") << QByteArray() << ""
                                << ""
                                << "";
}

void ConfigurationTest::loadsFiles()
{
    QFETCH(QByteArray, content);
    // The folder and the file written into it are removed when the test returns, so each row
    // starts with a fresh file.
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("firebase.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const FirebaseConfiguration configuration = FirebaseConfiguration::load(file.fileName());
    QTEST(configuration.apiKey, "apiKey");
    QTEST(configuration.databaseUrl, "databaseUrl");
    QTEST(configuration.storageBucket, "storageBucket");

    // A path that does not exist must also load, giving an empty key and address instead of
    // failing.
    const FirebaseConfiguration missing
        = FirebaseConfiguration::load(folder.filePath(QStringLiteral("missing.json")));
    QVERIFY(missing.apiKey.isEmpty() && missing.databaseUrl.isEmpty());
}

void ConfigurationTest::decidesUsability_data()
{
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QString>("databaseUrl");
    QTest::addColumn<bool>("usable");

    const QString address = QStringLiteral("https://yorn.europe-west1.firebasedatabase.app");
    QTest::newRow("usable") << "AIzaSyA1" << address << true;
    // Blanks around a key are not trimmed before the check, so " AIza " counts as a key.
    QTest::newRow("key with blanks is kept usable") << " AIza " << address << true;
    QTest::newRow("empty key") << "" << address << false;
    QTest::newRow("blank key") << "  \t" << address << false;
    // The rows show that only the exact upper-case placeholder at the start of the key is refused.
    // The lower-case word and a placeholder preceded by a blank both pass.
    QTest::newRow("placeholder key") << "INSERISCI_API_KEY" << address << false;
    QTest::newRow("placeholder in lower case is a key") << "inserisci" << address << true;
    QTest::newRow("placeholder after a blank is a key") << " INSERISCI" << address << true;
    QTest::newRow("http address") << "AIza"
                                  << "http://yorn.firebaseio.com" << false;
    QTest::newRow("address without host") << "AIza"
                                          << "https://" << false;
    QTest::newRow("no address") << "AIza"
                                << "" << false;
    QTest::newRow("host only") << "AIza"
                               << "yorn.firebaseio.com" << false;
}

void ConfigurationTest::decidesUsability()
{
    QFETCH(QString, apiKey);
    QFETCH(QString, databaseUrl);
    QTEST(FirebaseConfiguration::usable(apiKey, databaseUrl), "usable");
}

void ConfigurationTest::embeddedConfigurationIsUsable()
{
    // This program embeds a usable configuration whose address ends in slashes.
    Firebase firebase;
    QVERIFY(firebase.ready());
    const FirebaseConfiguration embedded
        = FirebaseConfiguration::load(QStringLiteral(":/branding/firebase.json"));
    QCOMPARE(embedded.databaseUrl, TestEnvironment::baseUrl());
    QCOMPARE(embedded.storageBucket, QStringLiteral("yorn-test.appspot.com"));
}

YORN_TEST_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
