#include "coverpictures.h"
#include "firebase.h"
#include "outcome.h"
#include "testenvironment.h"

#include <QTemporaryDir>

// A deployment whose firebase.json names no storage bucket.
class TripUploadWithoutBucketTest : public QObject
{
    Q_OBJECT

private slots:
    void signInIsTestedBeforeTheBucket_data();
    void signInIsTestedBeforeTheBucket();
};

void TripUploadWithoutBucketTest::signInIsTestedBeforeTheBucket_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("error");

    QTest::newRow("signed out") << QString()
                                << QStringLiteral("Accedi prima di caricare l'immagine.");
    QTest::newRow("signed in") << QStringLiteral("any-token")
                               << QStringLiteral("storageBucket mancante in firebase.json. Imposta "
                                                 "il bucket Firebase Storage e ricompila.");
}

void TripUploadWithoutBucketTest::signInIsTestedBeforeTheBucket()
{
    QFETCH(QString, token);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString path = CoverPictures::write(
        folder, QStringLiteral("copertina.png"), CoverPictures::encoded(QSize(32, 32), "png"));
    Firebase firebase;
    setSignInState(
        firebase, {QStringLiteral("uid-1"), QStringLiteral("a@b.test"), token, QString()});

    Outcome outcome;
    firebase.uploadTripImage(path, recordInto(outcome));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error, error);
    QVERIFY(outcome.result.isNull());
}

YORN_TEST_MAIN(TripUploadWithoutBucketTest)
#include "tst_tripupload_nobucket.moc"
