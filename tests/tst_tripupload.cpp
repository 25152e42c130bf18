#include "coverpictures.h"
#include "firebase.h"
#include "outcome.h"
#include "storageservice.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QColorSpace>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString bucket = QStringLiteral("yorn-test.appspot.com");
const QString uploadPath = QStringLiteral("/v0/b/yorn-test.appspot.com/o");
const QString accountId = QStringLiteral("Kq3ZpL9xWm2VtR8sYb4NcH7dJf1G"); // 28 characters
const qint64 largestPicture = 10485760;

struct Download
{
    int status = 0;
    QByteArray type;
    QByteArray body;
};

Download download(const QString &address)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(address)));
    if (!QTest::qWaitFor([reply]() { return reply->isFinished(); }, 10000))
        return {};
    Download result {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
        reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    delete reply;
    return result;
}

QList<StandInServer::ReceivedRequest> storageRequests(const StandInServer &server)
{
    QList<StandInServer::ReceivedRequest> requests;
    for (const auto &request : server.received) {
        if (request.target.startsWith(QStringLiteral("/v0/b/")))
            requests.append(request);
    }
    return requests;
}

} // namespace

class TripUploadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusesBeforeSending_data();
    void refusesBeforeSending();
    void uploadsEveryPictureAsJpeg_data();
    void uploadsEveryPictureAsJpeg();
    void uploadsWhatThePictureShows_data();
    void uploadsWhatThePictureShows();
    void namesTheObjectAfterTheAccount_data();
    void namesTheObjectAfterTheAccount();
    void readsTheStorageAnswer_data();
    void readsTheStorageAnswer();
    void refusesTokensTheAccountsServiceDidNotIssue_data();
    void refusesTokensTheAccountsServiceDidNotIssue();
    void noCallbackOnceTheClientIsGone();
    void servesObjectsOnlyWithTheirToken_data();
    void servesObjectsOnlyWithTheirToken();
    void objectsOutliveARestart();

private:
    void signIn(Firebase &firebase, const QString &uid = accountId);
    QString pictureFile(const QString &kind);

    std::unique_ptr<StandInServer> server;
    QTemporaryDir folder;
};

void TripUploadTest::initTestCase()
{
    QVERIFY(folder.isValid());
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
}

void TripUploadTest::init()
{
    if (!server)
        server = TestEnvironment::startStandIn();
    QVERIFY(server);
    server->received.clear();
}

void TripUploadTest::cleanup()
{
    if (server)
        server->testRoutes()->clearReplies();
}

void TripUploadTest::signIn(Firebase &firebase, const QString &uid)
{
    const QString email = QStringLiteral("admin@viaggi-parma.test");
    setSignInState(firebase,
        {uid, email, server->tokens().issue(uid, email), QStringLiteral("refresh-token")});
}

QString TripUploadTest::pictureFile(const QString &kind)
{
    QByteArray bytes;
    if (kind == QStringLiteral("png") || kind == QStringLiteral("webp")
        || kind == QStringLiteral("bmp") || kind == QStringLiteral("jpeg"))
        bytes = CoverPictures::encoded(QSize(320, 200), kind.toLatin1().constData());
    else if (kind == QStringLiteral("jpeg with a comment")) {
        QImage image(QSize(64, 48), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.setText(QStringLiteral("Description"), QStringLiteral("nota-privata-del-file"));
        bytes = CoverPictures::encoded(image, "jpeg");
    } else if (kind == QStringLiteral("exactly 10 MB"))
        bytes
            = CoverPictures::padded(CoverPictures::encoded(QSize(320, 200), "png"), largestPicture);
    else if (kind == QStringLiteral("one byte over 10 MB"))
        bytes = CoverPictures::padded(
            CoverPictures::encoded(QSize(320, 200), "png"), largestPicture + 1);
    else if (kind == QStringLiteral("text named jpg"))
        bytes = "Questo non è un'immagine.\n";
    else if (kind == QStringLiteral("declares 60000 by 60000"))
        bytes = CoverPictures::declaredPng(60000, 60000);
    else if (kind == QStringLiteral("too wide for JPEG"))
        bytes = CoverPictures::encoded(QSize(70000, 1), "png");
    if (kind == QStringLiteral("missing"))
        return folder.filePath(QStringLiteral("nessun-file.jpg"));
    const QString name = QString(kind).replace(QLatin1Char(' '), QLatin1Char('-'))
        + (kind == QStringLiteral("text named jpg") ? QStringLiteral(".jpg") : QString());
    return CoverPictures::write(folder, name, bytes);
}

void TripUploadTest::refusesBeforeSending_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    const QString length = QStringLiteral("L'immagine deve essere tra 1 byte e 10 MB.");
    const QString notAPicture = QStringLiteral("Il file selezionato non è un'immagine valida.");
    QTest::newRow("signed out") << false << "png"
                                << QStringLiteral("Accedi prima di caricare l'immagine.");
    QTest::newRow("signed out, missing file")
        << false << "missing" << QStringLiteral("Accedi prima di caricare l'immagine.");
    QTest::newRow("missing file") << true << "missing"
                                  << QStringLiteral("Impossibile leggere il file selezionato.");
    QTest::newRow("empty file") << true << "empty" << length;
    QTest::newRow("one byte over 10 MB") << true << "one byte over 10 MB" << length;
    QTest::newRow("text named .jpg") << true << "text named jpg" << notAPicture;
    QTest::newRow("header declaring 60000 by 60000")
        << true << "declares 60000 by 60000" << notAPicture;
    QTest::newRow("too wide for JPEG")
        << true << "too wide for JPEG"
        << QStringLiteral("Conversione dell'immagine JPEG non riuscita.");
}

void TripUploadTest::refusesBeforeSending()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, kind);
    QFETCH(QString, error);
    Firebase firebase;
    if (signedIn)
        signIn(firebase);
    const QString path = pictureFile(kind);

    Outcome outcome;
    firebase.uploadTripImage(path, recordInto(outcome));
    QCOMPARE(outcome.calls, 1); // before the operation returned
    QCOMPARE(outcome.error, error);
    QVERIFY(outcome.result.isNull());
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(storageRequests(*server).isEmpty());
}

void TripUploadTest::uploadsEveryPictureAsJpeg_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");

    QTest::newRow("PNG") << "png" << QSize(320, 200);
    QTest::newRow("WebP") << "webp" << QSize(320, 200);
    QTest::newRow("BMP") << "bmp" << QSize(320, 200);
    QTest::newRow("JPEG") << "jpeg" << QSize(320, 200);
    QTest::newRow("JPEG with a comment") << "jpeg with a comment" << QSize(64, 48);
    QTest::newRow("exactly 10 MB") << "exactly 10 MB" << QSize(320, 200);
}

void TripUploadTest::uploadsEveryPictureAsJpeg()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    Firebase firebase;
    signIn(firebase);
    const QString path = pictureFile(kind);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    Outcome outcome;
    firebase.uploadTripImage(path, recordInto(outcome));
    QCOMPARE(outcome.calls, 0);
    QVERIFY(waitFor(outcome));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(outcome.error, QString());

    const auto requests = storageRequests(*server);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("POST"));
    static const QRegularExpression target(
        QStringLiteral("^/v0/b/yorn-test\\.appspot\\.com/o\\?name=tripImages/"
                       "yorn_Kq3ZpL9xWm2V_([1-9][0-9]*)\\.jpg$"));
    const QRegularExpressionMatch named = target.match(requests.first().target);
    QVERIFY2(named.hasMatch(), qPrintable(requests.first().target));
    const qint64 time = named.captured(1).toLongLong();
    QVERIFY(time >= before && time <= after);

    QByteArray format;
    const QImage sent = CoverPictures::decode(requests.first().body, &format);
    QCOMPARE(format, QByteArray("jpeg"));
    QCOMPARE(sent.size(), size);
    QVERIFY(!requests.first().body.contains("nota-privata-del-file"));

    const QString address = outcome.result.toString();
    const QString expectedStart = TestEnvironment::baseUrl()
        + QStringLiteral("/v0/b/yorn-test.appspot.com/o/tripImages%2Fyorn_Kq3ZpL9xWm2V_")
        + named.captured(1) + QStringLiteral(".jpg?alt=media&token=");
    QVERIFY2(address.startsWith(expectedStart), qPrintable(address));
    QVERIFY(address.size() > expectedStart.size());

    const Download stored = download(address);
    QCOMPARE(stored.status, 200);
    QCOMPARE(stored.type, QByteArray("image/jpeg"));
    QCOMPARE(stored.body, requests.first().body);
}

void TripUploadTest::uploadsWhatThePictureShows_data()
{
    CoverPictures::addShownPictureRows();
}

void TripUploadTest::uploadsWhatThePictureShows()
{
    QFETCH(QByteArray, picture);
    QFETCH(CoverPictures::Marks, marks);
    Firebase firebase;
    signIn(firebase);

    Outcome outcome;
    firebase.uploadTripImage(
        CoverPictures::write(folder, QStringLiteral("mostrata"), picture), recordInto(outcome));
    QVERIFY(waitFor(outcome));
    QCOMPARE(outcome.error, QString());
    const QByteArray sent = storageRequests(*server).value(0).body;
    QByteArray format;
    const QImage shown = CoverPictures::decode(sent, &format);
    QCOMPARE(format, QByteArray("jpeg"));
    const QString missed = CoverPictures::missedMarks(shown, CoverPictures::shownSize, marks);
    QVERIFY2(missed.isEmpty(), qPrintable(missed));
    // Only the pixels: no tag to turn them again, no profile to read them by.
    QVERIFY(!sent.contains("Exif"));
    QVERIFY(!shown.colorSpace().isValid());
}

void TripUploadTest::namesTheObjectAfterTheAccount_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("namePart");

    QTest::newRow("8 characters, whole") << "Ab3dE6g8"
                                         << "yorn_Ab3dE6g8_";
    QTest::newRow("12 characters, whole") << "Ab3dE6g8Ij1L"
                                          << "yorn_Ab3dE6g8Ij1L_";
    QTest::newRow("28 characters, first 12") << accountId << "yorn_Kq3ZpL9xWm2V_";
}

void TripUploadTest::namesTheObjectAfterTheAccount()
{
    QFETCH(QString, uid);
    QFETCH(QString, namePart);
    Firebase firebase;
    signIn(firebase, uid);

    Outcome outcome;
    firebase.uploadTripImage(pictureFile(QStringLiteral("png")), recordInto(outcome));
    QVERIFY(waitFor(outcome));
    QCOMPARE(outcome.error, QString());
    const auto requests = storageRequests(*server);
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests.first().target.contains(QStringLiteral("?name=tripImages/") + namePart),
        qPrintable(requests.first().target));
    QVERIFY(outcome.result.toString().contains(QStringLiteral("/o/tripImages%2F") + namePart));
}

void TripUploadTest::readsTheStorageAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("token"); // of the download address; empty: failure expected
    QTest::addColumn<QString>("error"); // a start of the text when it ends in "..."

    const QString noToken = QStringLiteral(
        "Upload completato, ma Firebase Storage non ha restituito un download token.");
    const QString failed = QStringLiteral("Upload Firebase Storage fallito: ");
    QTest::newRow("one token") << 200 << QByteArray(R"({"downloadTokens":"tok-1"})") << "tok-1"
                               << QString();
    QTest::newRow("two tokens") << 200 << QByteArray(R"({"downloadTokens":"tok-1,tok-2"})")
                                << "tok-1" << QString();
    QTest::newRow("leading comma")
        << 200 << QByteArray(R"({"downloadTokens":",tok-2"})") << "tok-2" << QString();
    QTest::newRow("empty tokens") << 200 << QByteArray(R"({"downloadTokens":""})") << QString()
                                  << noToken;
    QTest::newRow("only commas") << 200 << QByteArray(R"({"downloadTokens":",,"})") << QString()
                                 << noToken;
    QTest::newRow("tokens not a text")
        << 200 << QByteArray(R"({"downloadTokens":["tok-1"]})") << QString() << noToken;
    QTest::newRow("no tokens") << 200 << QByteArray(R"({"name":"x"})") << QString() << noToken;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>ok</html>") << QString() << noToken;
    QTest::newRow("text error with success")
        << 200 << QByteArray(R"({"error":"ignorato","downloadTokens":"tok-3"})") << "tok-3"
        << QString();
    QTest::newRow("error object with success")
        << 200 << QByteArray(R"({"error":{"message":"Quota superata"},"downloadTokens":"t"})")
        << QString() << failed + QStringLiteral("Quota superata");
    QTest::newRow("failure with message")
        << 403 << QByteArray(R"({"error":{"code":403,"message":"Permission denied."}})")
        << QString() << failed + QStringLiteral("Permission denied.");
    QTest::newRow("failure without message")
        << 500 << QByteArray(R"({"error":{"code":500}})") << QString() << failed + "...";
    QTest::newRow("failure, markup body")
        << 502 << QByteArray("<html>Bad Gateway</html>") << QString() << failed + "...";
}

void TripUploadTest::readsTheStorageAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, token);
    QFETCH(QString, error);
    server->testRoutes()->setReply(uploadPath, status, body);
    Firebase firebase;
    signIn(firebase);

    Outcome outcome;
    firebase.uploadTripImage(pictureFile(QStringLiteral("png")), recordInto(outcome));
    QVERIFY(waitFor(outcome));
    QCOMPARE(outcome.calls, 1);
    if (token.isEmpty()) {
        QVERIFY(outcome.result.isNull());
        if (error.endsWith(QStringLiteral("..."))) {
            // The network layer's own description follows the prefix.
            QVERIFY2(outcome.error.startsWith(error.chopped(3)), qPrintable(outcome.error));
            QVERIFY(outcome.error.size() > error.size());
        } else {
            QCOMPARE(outcome.error, error);
        }
        return;
    }
    QCOMPARE(outcome.error, QString());
    const QString target = storageRequests(*server).first().target;
    const QString objectName = target.mid(target.indexOf(QLatin1Char('=')) + 1);
    QCOMPARE(outcome.result.toString(),
        TestEnvironment::baseUrl() + uploadPath + QLatin1Char('/')
            + QString(objectName).replace(QLatin1Char('/'), QStringLiteral("%2F"))
            + QStringLiteral("?alt=media&token=") + token);
}

void TripUploadTest::refusesTokensTheAccountsServiceDidNotIssue_data()
{
    QTest::addColumn<QString>("token");

    QTest::newRow("made up") << "token-inventato";
    QTest::newRow("shaped like a token") << "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJh";
}

void TripUploadTest::refusesTokensTheAccountsServiceDidNotIssue()
{
    QFETCH(QString, token);
    Firebase firebase;
    setSignInState(firebase, {accountId, QStringLiteral("a@b.test"), token, QString()});
    const QJsonObject stored = server->state().record(QStringLiteral("storage"));

    Outcome outcome;
    firebase.uploadTripImage(pictureFile(QStringLiteral("png")), recordInto(outcome));
    QVERIFY(waitFor(outcome));
    QCOMPARE(outcome.error,
        QStringLiteral("Upload Firebase Storage fallito: Invalid authentication credentials."));
    QVERIFY(outcome.result.isNull());
    QCOMPARE(server->state().record(QStringLiteral("storage")), stored);
}

void TripUploadTest::noCallbackOnceTheClientIsGone()
{
    server->testRoutes()->holdReplies(uploadPath);
    auto firebase = std::make_unique<Firebase>();
    signIn(*firebase);

    Outcome outcome;
    firebase->uploadTripImage(pictureFile(QStringLiteral("png")), recordInto(outcome));
    QTRY_COMPARE(storageRequests(*server).size(), 1);
    firebase.reset();
    QTest::qWait(200);
    QCOMPARE(outcome.calls, 0);
}

void TripUploadTest::servesObjectsOnlyWithTheirToken_data()
{
    QTest::addColumn<QString>("object"); // percent-encoded
    QTest::addColumn<QString>("query"); // TOKEN: the object's download token
    QTest::addColumn<int>("status");

    QTest::newRow("its token") << "tripImages%2Fcopertina.jpg"
                               << "alt=media&token=TOKEN" << 200;
    QTest::newRow("wrong token") << "tripImages%2Fcopertina.jpg"
                                 << "alt=media&token=altro" << 403;
    QTest::newRow("no token") << "tripImages%2Fcopertina.jpg"
                              << "alt=media" << 403;
    QTest::newRow("unknown object") << "tripImages%2Fnessuna.jpg"
                                    << "alt=media&token=TOKEN" << 404;
    QTest::newRow("slash not encoded") << "tripImages/copertina.jpg"
                                       << "alt=media&token=TOKEN" << 400;
}

void TripUploadTest::servesObjectsOnlyWithTheirToken()
{
    QFETCH(QString, object);
    QFETCH(QString, query);
    QFETCH(int, status);
    const QByteArray bytes = CoverPictures::encoded(QSize(40, 30), "jpeg");
    const QJsonObject metadata = server->storageService().store(
        bucket, QStringLiteral("tripImages/copertina.jpg"), bytes, QStringLiteral("image/jpeg"));
    const QString token = metadata.value(QStringLiteral("downloadTokens")).toString();
    QVERIFY(!token.isEmpty());

    const Download answer = download(TestEnvironment::baseUrl() + uploadPath + QLatin1Char('/')
        + object + QLatin1Char('?') + QString(query).replace(QStringLiteral("TOKEN"), token));
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.body, bytes);
        QCOMPARE(answer.type, QByteArray("image/jpeg"));
        return;
    }
    const QJsonObject error
        = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error")).toObject();
    QCOMPARE(error.value(QStringLiteral("code")).toInt(), status);
    QVERIFY(!error.value(QStringLiteral("message")).toString().isEmpty());
}

void TripUploadTest::objectsOutliveARestart()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    server.reset();
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.dataFolder = data.path();
    server = TestEnvironment::startStandIn(options);
    QVERIFY(server);
    Firebase firebase;
    signIn(firebase);
    Outcome outcome;
    firebase.uploadTripImage(pictureFile(QStringLiteral("png")), recordInto(outcome));
    QVERIFY(waitFor(outcome));
    QCOMPARE(outcome.error, QString());
    const QByteArray uploaded = storageRequests(*server).first().body;

    server.reset();
    server = TestEnvironment::startStandIn(options);
    QVERIFY(server);
    const Download stored = download(outcome.result.toString());
    QCOMPARE(stored.status, 200);
    QCOMPARE(stored.body, uploaded);
    server.reset(); // the next test starts one without data folder
}

YORN_TEST_MAIN(TripUploadTest)
#include "tst_tripupload.moc"
