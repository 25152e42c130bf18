/*
 * Exercises the administrator window's trip-management page against the workspace's server. Each
 * test stores trip records, signs in, opens the trips page through TripScreen helpers, and checks
 * the cards, cover downloads, the chat button and deletion. init empties the public trips path and
 * the received-request log before each test. cleanup clears TripScreen's pending wait and the
 * scripted replies, so rows do not leak into each other. Cover tests upload a picture with
 * TripScreen::storeCover and point a trip's imageUrl at the returned address. Several tests check
 * that answers arriving after the page was left update only the cache and never a replaced page.
 */
#include "adminworkspace.h"
#include "coverpictures.h"
#include "demoseed.h"
#include "replyrecord.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"
#include "tripscreen.h"

#include <QApplication>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSslCertificate>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using TripScreen::Card;
using Bands = QList<QPair<int, int>>;

// A serverName other than AdminWorkspace::server, used for trips that the signed-in server's list
// must leave out.
const QString otherServer = QStringLiteral("montagna-trento");
// 10485760 bytes: the size that the "exactly 10 MB" and "one byte over" rows sit on, and the bound
// that abortsACoverThatNeverEnds checks the bytes read against.
const qint64 largestPicture = 10485760;

// Builds a trip record with fixed dates, a price of 480 and serverName set to
// AdminWorkspace::server, so it lists for the signed-in administrator. Tests change single fields
// with insert or remove. The default empty imageUrl gives a card with no cover address.
QJsonObject tripRecord(const QString &destination, const QString &imageUrl = QString())
{
    return QJsonObject {{QStringLiteral("destination"), destination},
        {QStringLiteral("startDate"), QStringLiteral("01-06-2026")},
        {QStringLiteral("endDate"), QStringLiteral("07-06-2026")}, {QStringLiteral("pricePP"), 480},
        {QStringLiteral("imageUrl"), imageUrl},
        {QStringLiteral("serverName"), AdminWorkspace::server}};
}

// A card shows a downloaded cover once its label holds a non-null pixmap. Until then the label
// keeps the "YORN" text.
bool hasCover(const Card &card)
{
    return !card.cover->pixmap().isNull();
}

// Whether the card's cover download has yet to end: its reply goes once it has.
bool downloading(const Card &card)
{
    // findChildren searches recursively, so a reply parented anywhere under the label counts as a
    // download still running.
    return !card.cover->findChildren<QNetworkReply *>().isEmpty();
}

} // namespace

// Qt Test runs each private slot as a test. initTestCase runs once, init and cleanup run around
// every test, and each _data slot supplies the rows for the slot of the same name.
class TripsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheServersTripsInIdOrder();
    void saysWhenThereIsNoTrip_data();
    void saysWhenThereIsNoTrip();
    void composesTheCardTexts_data();
    void composesTheCardTexts();
    void downloadsOnlyHttpsCovers_data();
    void downloadsOnlyHttpsCovers();
    void keepsTheWordWhenACoverFails_data();
    void keepsTheWordWhenACoverFails();
    void givesCoverDownloadsTheDefaultTimeOut();
    void cropsTheCoverToTheCard_data();
    void cropsTheCoverToTheCard();
    void showsWhatTheCoverPictureShows_data();
    void showsWhatTheCoverPictureShows();
    void readsCoversUpToTheUploadLimit_data();
    void readsCoversUpToTheUploadLimit();
    void abortsACoverThatNeverEnds();
    void opensTheTripsChat();
    void deletesOnlyOnYes_data();
    void deletesOnlyOnYes();
    void confirmedDeletionReopensTheListAfterLeaving();
    void neverDeletesThroughAnEmptyId();
    void lateListTouchesNoReplacedPage();
    void lateListBehindADialogTouchesNoReplacedPage();
    void demoTripsShowTheirDrawnCovers();

private:
    // Shows the window, waits until it is exposed, then signs in as administrator. Returns false
    // if either step fails.
    bool signIn(AdminWindow &window);
    void store(const QString &tripId, const QJsonValue &trip);
    // The cover that the trips page shows for the picture, as the only trip's; null when
    // none shows.
    QImage coverShown(const QByteArray &picture);

    // Shared by every test. It is started once in initTestCase and restarted in init after a test
    // that stopped it.
    AdminWorkspace workspace;
};

void TripsTest::initTestCase()
{
    // Clears the settings stored under this organization and application name, so every run starts
    // from empty settings.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(workspace.start());
}

void TripsTest::init()
{
    // demoTripsShowTheirDrawnCovers stops the workspace, so the next test starts it again here.
    if (!workspace.running())
        QVERIFY(workspace.start());
    // Storing a null value at the public trips path leaves each test only the trips it stores
    // itself.
    workspace.store(ServerData::publicTripsPath(), QJsonValue());
    // Emptying the log makes requestsTo count only this test's requests.
    workspace.standInServer().received.clear();
}

void TripsTest::cleanup()
{
    // cleanup also runs after a failed test, so whatever TripScreen still waits on is stopped
    // before the next test.
    TripScreen::stopWaiting();
    // The server may have been stopped by the test, so its scripted replies are cleared only while
    // it runs.
    if (workspace.running())
        workspace.standInServer().testRoutes()->clearReplies();
}

bool TripsTest::signIn(AdminWindow &window)
{
    window.show();
    // The short-circuit skips sign-in when the window never becomes exposed.
    return QTest::qWaitForWindowExposed(&window) && Screen::signInAsAdministrator(window);
}

void TripsTest::store(const QString &tripId, const QJsonValue &trip)
{
    workspace.store(ServerData::tripPath(tripId), trip);
}

QImage TripsTest::coverShown(const QByteArray &picture)
{
    // Uploads the picture and stores a single trip, copertina_1, whose imageUrl is the returned
    // address.
    const QString address = TripScreen::storeCover(
        workspace.standInServer(), QStringLiteral("tripImages/copertina"), picture);
    store(QStringLiteral("copertina_1"), tripRecord(QStringLiteral("Copertina"), address));

    AdminWindow window;
    // Any failure returns a null image. Callers then fail on its size or marks instead of
    // dereferencing a missing card.
    if (!signIn(window) || !TripScreen::openTrips(window))
        return QImage();
    // value(0) yields a default Card with a null cover when the page built no card, which the next
    // line checks.
    const Card card = TripScreen::cards(window).value(0);
    // qWaitFor gives up after its default five seconds, and the null image that follows makes the
    // caller fail.
    if (!card.cover || !QTest::qWaitFor([&card]() { return hasCover(card); }))
        return QImage();
    // The image is taken from the label's pixmap, so callers inspect what the card actually
    // paints.
    return card.cover->pixmap().toImage();
}

void TripsTest::listsTheServersTripsInIdOrder()
{
    // porto_2 and porto_10 show that ids sort as strings: porto_10 lists before porto_2.
    store(QStringLiteral("porto_2"), tripRecord(QStringLiteral("Porto")));
    store(QStringLiteral("berlino_1"), tripRecord(QStringLiteral("Berlino")));
    store(QStringLiteral("porto_10"), tripRecord(QStringLiteral("Porto")));
    // a_trento would sort first, so its absence from the titles and the cache shows that foreign
    // trips are filtered out.
    QJsonObject foreign = tripRecord(QStringLiteral("Trento"));
    foreign.insert(QStringLiteral("serverName"), otherServer);
    store(QStringLiteral("a_trento"), foreign);
    // The padded, capitalised serverName must still match the signed-in server, as Vienna's place
    // among the expected titles shows.
    QJsonObject spaced = tripRecord(QStringLiteral("Vienna"));
    spaced.insert(QStringLiteral("serverName"), QStringLiteral("  Viaggi-Parma "));
    store(QStringLiteral("vienna_3"), spaced);

    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));
    // Key order: berlino_1, porto_10, porto_2, vienna_3.
    QCOMPARE(TripScreen::titles(window),
        QStringList({QStringLiteral("Berlino"), QStringLiteral("Porto"), QStringLiteral("Porto"),
            QStringLiteral("Vienna")}));
    const auto cards = TripScreen::cards(window);
    // No trip here has a cover address, so every card keeps the "YORN" placeholder at the fixed
    // cover size. Only the remove button carries the danger property, and it has no objectName.
    for (const Card &card : cards) {
        QCOMPARE(card.cover->text(), QStringLiteral("YORN"));
        QCOMPARE(card.cover->size(), QSize(190, 126));
        QCOMPARE(card.chat->text(), QStringLiteral("Apri chat"));
        QVERIFY(!card.chat->property("danger").toBool());
        QCOMPARE(card.remove->text(), QStringLiteral("Elimina viaggio"));
        QVERIFY(card.remove->property("danger").toBool());
        QVERIFY(card.remove->objectName().isEmpty());
    }
    QVERIFY(!Screen::pageLabel(window, QStringLiteral("Nessun viaggio")));
    // The cache holds only this server's trips, keyed by id in the same order as the cards.
    QCOMPARE(window.tripsCache.keys(),
        QStringList({QStringLiteral("berlino_1"), QStringLiteral("porto_10"),
            QStringLiteral("porto_2"), QStringLiteral("vienna_3")}));
}

void TripsTest::saysWhenThereIsNoTrip_data()
{
    QTest::addColumn<bool>("foreignTrip");
    // With a refusal the page still shows its empty notice, and the status line reports the
    // server's error instead of the sign-in message.
    QTest::addColumn<int>("refusal"); // status of a refused read; 0: the stand-in answers
    QTest::addColumn<QString>("status");

    const QString admitted = QStringLiteral("Accesso al server viaggi-parma riuscito.");
    QTest::newRow("no trip at all") << false << 0 << admitted;
    QTest::newRow("only another server's") << true << 0 << admitted;
    QTest::newRow("read refused") << true << 401 << QStringLiteral("Viaggi: Permission denied");
}

void TripsTest::saysWhenThereIsNoTrip()
{
    QFETCH(bool, foreignTrip);
    QFETCH(int, refusal);
    QFETCH(QString, status);
    if (foreignTrip) {
        QJsonObject foreign = tripRecord(QStringLiteral("Trento"));
        foreign.insert(QStringLiteral("serverName"), otherServer);
        store(QStringLiteral("trento_1"), foreign);
    }

    AdminWindow window;
    QVERIFY(signIn(window));
    // The refusal is scripted after sign-in and before the page opens, so the trips read meets it.
    if (refusal)
        workspace.answerDatabase(ServerData::publicTripsPath(), refusal,
            QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    QVERIFY(TripScreen::openTrips(window));
    QVERIFY(TripScreen::cards(window).isEmpty());
    QVERIFY(Screen::pageLabel(window, QStringLiteral("Nessun viaggio disponibile per il server.")));
    QCOMPARE(window.statusLabel->text(), status);
}

void TripsTest::composesTheCardTexts_data()
{
    QTest::addColumn<QJsonObject>("trip");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("dates");
    QTest::addColumn<QString>("price");

    // An undefined price removes pricePP from the record; any other value replaces it.
    const auto trip = [](const QJsonValue &price) {
        QJsonObject record = tripRecord(QStringLiteral("Lisbona"));
        if (price.isUndefined())
            record.remove(QStringLiteral("pricePP"));
        else
            record.insert(QStringLiteral("pricePP"), price);
        return record;
    };
    const QString dates = QStringLiteral("PARTENZA  01-06-2026     RITORNO  07-06-2026");
    const QString title = QStringLiteral("Lisbona");
    QTest::newRow("whole price") << trip(199) << title << dates << "199 €  / persona";
    QTest::newRow("half euro") << trip(199.5) << title << dates << "199.5 €  / persona";
    // A number is printed with six significant digits: 1234567 becomes 1.23457e+06.
    QTest::newRow("million and more")
        << trip(1234567) << title << dates << "1.23457e+06 €  / persona";
    QTest::newRow("price as text")
        << trip(QStringLiteral("199 circa")) << title << dates << "199 circa €  / persona";
    // A missing or boolean price leaves the number empty, but the "€  / persona" suffix stays.
    QTest::newRow("no price") << trip(QJsonValue::Undefined) << title << dates << " €  / persona";
    QTest::newRow("price true") << trip(true) << title << dates << " €  / persona";

    QJsonObject undated = tripRecord(QStringLiteral("Lisbona"));
    undated.remove(QStringLiteral("startDate"));
    undated.remove(QStringLiteral("endDate"));
    // Missing dates leave their fields empty while the labels and spacing stay: "PARTENZA" plus
    // seven spaces, then "RITORNO" plus two.
    QTest::newRow("no dates") << undated << title << "PARTENZA       RITORNO  "
                              << "480 €  / persona";

    // An array destination gives an empty title. The integer start date prints like a price
    // (20260601 becomes 2.02606e+07). The object end date and the null price print as nothing.
    QJsonObject wrongTypes = tripRecord(QString());
    wrongTypes.insert(QStringLiteral("destination"), QJsonArray {QStringLiteral("Lisbona")});
    wrongTypes.insert(QStringLiteral("startDate"), 20260601);
    wrongTypes.insert(QStringLiteral("endDate"), QJsonObject());
    wrongTypes.insert(QStringLiteral("pricePP"), QJsonValue());
    QTest::newRow("wrong JSON types")
        << wrongTypes << QString() << "PARTENZA  2.02606e+07     RITORNO  "
        << " €  / persona";

    // The expected title equals the typed text, tags included, because the labels use plain text
    // (checked below).
    QJsonObject markup = tripRecord(QStringLiteral("<b>Roma</b> & <i>Napoli</i>"));
    QTest::newRow("markup shown as typed")
        << markup << "<b>Roma</b> & <i>Napoli</i>" << dates << "480 €  / persona";
}

void TripsTest::composesTheCardTexts()
{
    QFETCH(QJsonObject, trip);
    QFETCH(QString, title);
    QFETCH(QString, dates);
    QFETCH(QString, price);
    store(QStringLiteral("viaggio_1"), trip);

    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    const auto cards = TripScreen::cards(window);
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first().title->text(), title);
    QCOMPARE(cards.first().dates->text(), dates);
    QCOMPARE(cards.first().price->text(), price);
    // The title, dates and price labels must all render plain text and wrap long lines.
    for (QLabel *text : {cards.first().title, cards.first().dates, cards.first().price}) {
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(text->wordWrap());
    }
}

void TripsTest::downloadsOnlyHttpsCovers_data()
{
    QTest::addColumn<QString>("scheme"); // replaces "https" in the cover's address
    QTest::addColumn<bool>("downloaded");

    // An upper-case scheme still counts as https and downloads.
    QTest::newRow("https") << "https" << true;
    QTest::newRow("HTTPS") << "HTTPS" << true;
    QTest::newRow("http") << "http" << false;
    QTest::newRow("ftp") << "ftp" << false;
    QTest::newRow("empty address") << QString() << false;
    QTest::newRow("no scheme") << "//" << false;
}

void TripsTest::downloadsOnlyHttpsCovers()
{
    QFETCH(QString, scheme);
    QFETCH(bool, downloaded);
    const QString stored = TripScreen::storeCover(workspace.standInServer(),
        QStringLiteral("tripImages/lisbona.png"), CoverPictures::encoded(QSize(400, 300), "png"));
    QString address;
    // The "//" row drops "https:" and leaves a scheme-relative address.
    if (scheme == QStringLiteral("//"))
        address = stored.mid(QStringLiteral("https:").size());
    else if (!scheme.isEmpty())
        address = scheme + stored.mid(QStringLiteral("https").size());
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona"), address));

    AdminWindow window;
    QVERIFY(signIn(window));
    // The log is cleared after sign-in, so only requests caused by opening the page count.
    workspace.standInServer().received.clear();
    QVERIFY(TripScreen::openTrips(window));
    const Card card = TripScreen::cards(window).value(0);
    QVERIFY(card.cover);
    if (downloaded) {
        QTRY_VERIFY(hasCover(card));
        // Exactly one request under /v0/b/: the cover is fetched once.
        QCOMPARE(workspace.requestsTo(QStringLiteral("/v0/b/")).size(), 1);
        // A 400 by 300 picture ends up as a pixmap of the card's 190 by 126 cover size.
        QCOMPARE(card.cover->pixmap().size(), QSize(190, 126));
        return;
    }
    // The 300 ms wait gives a wrongly started download time to reach the server before asserting
    // that none did.
    QTest::qWait(300);
    QVERIFY(workspace.requestsTo(QStringLiteral("/v0/b/")).isEmpty());
    QVERIFY(!hasCover(card));
    QCOMPARE(card.cover->text(), QStringLiteral("YORN"));
}

void TripsTest::keepsTheWordWhenACoverFails_data()
{
    QTest::addColumn<QString>("target"); // on the stand-in; PICTURE: a stored picture's address
    QTest::addColumn<QByteArray>("picture"); // stored under the name when not empty

    // Each row makes the cover fail differently: wrong content type, a cut-off body, a missing
    // object, no answer at all, a half picture, and a picture that declares huge dimensions.
    QTest::newRow("markup answer")
        << "/__test/reply?status=200&type=text/html&body=%3Chtml%3ECiao%3C/html%3E" << QByteArray();
    QTest::newRow("truncated answer") << "/__test/truncated" << QByteArray();
    QTest::newRow("not found") << "/v0/b/yorn-test.appspot.com/o/tripImages%2Fnessuna.png"
                                  "?alt=media&token=x"
                               << QByteArray();
    QTest::newRow("never answers") << "/__test/hold" << QByteArray();
    const QByteArray png = CoverPictures::encoded(QSize(200, 100), "png");
    QTest::newRow("truncated picture") << "PICTURE" << png.left(png.size() / 2);
    QTest::newRow("declares 60000 by 60000")
        << "PICTURE" << CoverPictures::declaredPng(60000, 60000);
}

void TripsTest::keepsTheWordWhenACoverFails()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, picture);
    // Rows with a picture upload it and use the returned address. The others point at a test route
    // on the server's base URL.
    const QString address = picture.isEmpty() ? TestEnvironment::baseUrl() + target
                                              : TripScreen::storeCover(workspace.standInServer(),
                                                  QStringLiteral("tripImages/rotta.png"), picture);
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona"), address));
    // The path is taken fully encoded, as the request carries it, so requestsTo matches it.
    const QString path = QUrl(address).path(QUrl::FullyEncoded);

    AdminWindow window;
    QVERIFY(signIn(window));
    workspace.standInServer().received.clear();
    QVERIFY(TripScreen::openTrips(window));
    // The status before the download is saved, to show below that a failed cover leaves the status
    // line unchanged.
    const QString status = window.statusLabel->text();
    // Waiting for exactly one request at the path proves the download was tried once and not
    // retried.
    QTRY_COMPARE(workspace.requestsTo(path).size(), 1);
    QTest::qWait(300);
    const Card card = TripScreen::cards(window).value(0);
    QVERIFY(card.cover);
    QVERIFY(!hasCover(card));
    QCOMPARE(card.cover->text(), QStringLiteral("YORN"));
    QCOMPARE(window.statusLabel->text(), status);

    // Leaving the page ends the download with its label.
    const QPointer<QLabel> cover(card.cover);
    // QPointer turns null once the label is destroyed, which shows the page was torn down with its
    // download.
    QTest::mouseClick(
        Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio")), Qt::LeftButton);
    QTRY_VERIFY(!cover);
}

// A host that never answers ends the download a minute later, as it ends every request of the
// client: read back from the request instead of waited for.
void TripsTest::givesCoverDownloadsTheDefaultTimeOut()
{
    // The hold route never answers, so the reply stays open while its request is inspected.
    store(QStringLiteral("lisbona_1"),
        tripRecord(QStringLiteral("Lisbona"), TestEnvironment::baseUrl() + "/__test/hold"));

    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    const Card card = TripScreen::cards(window).value(0);
    QVERIFY(card.cover);
    // The reply is parented under the cover label once the download starts.
    QTRY_VERIFY(downloading(card));
    // transferTimeout is in milliseconds: 60000 is the one minute named above.
    QCOMPARE(card.cover->findChild<QNetworkReply *>()->request().transferTimeout(), 60000);
}

void TripsTest::cropsTheCoverToTheCard_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Bands>("darkBands"); // column ranges of the picture
    QTest::addColumn<QList<int>>("darkColumns"); // of the 190 by 126 cover
    QTest::addColumn<QList<int>>("lightColumns");

    // 1000 by 500 scales to 252 by 126 and is drawn at x = -31: columns 0 to 30 and 221 to
    // 251 of the scaled picture are cut. Its columns 250 and 750 fall on scaled 63 and 189.
    QTest::newRow("1000 by 500") << QByteArray("png") << QSize(1000, 500)
                                 << Bands {{0, 250}, {750, 1000}} << QList<int> {0, 31, 158, 189}
                                 << QList<int> {32, 157};
    // 506 by 252 scales to 253 by 126: x = -63 / 2 = -31 (toward zero), so 31 columns go on
    // the left and 32 on the right. Scaled columns 63 and 220 start the dark bands.
    QTest::newRow("253 wide") << QByteArray("png") << QSize(506, 252)
                              << Bands {{0, 126}, {440, 506}} << QList<int> {0, 31, 189}
                              << QList<int> {32, 188};
    // Taller than the card: 400 by 400 scales to 190 by 190, drawn at y = -32.
    QTest::newRow("square") << QByteArray("png") << QSize(400, 400) << Bands {{0, 100}}
                            << QList<int> {0, 46} << QList<int> {48, 189};
    // A camera-sized JPEG, decoded at a fraction of its size: the same crop, away from the
    // codec's soft edges. 4000 by 2000 covers as 252 by 126 at x = -31.
    QTest::newRow("JPEG 4000 by 2000")
        << QByteArray("jpeg") << QSize(4000, 2000) << Bands {{0, 1000}, {3000, 4000}}
        << QList<int> {0, 28, 161, 189} << QList<int> {35, 95, 154};
}

void TripsTest::cropsTheCoverToTheCard()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(Bands, darkBands);
    QFETCH(QList<int>, darkColumns);
    QFETCH(QList<int>, lightColumns);
    const QImage cover = coverShown(
        CoverPictures::encoded(CoverPictures::bands(size, darkBands, Qt::black), format));
    QCOMPARE(cover.size(), QSize(190, 126));
    // Row 63 is the vertical middle of the 126-pixel cover.
    const int middle = 63;
    // Dark means a gray level below 40 and light above 215, leaving room for scaling blur and JPEG
    // noise between them.
    for (int column : darkColumns)
        QVERIFY2(qGray(cover.pixel(column, middle)) < 40, qPrintable(QString::number(column)));
    for (int column : lightColumns)
        QVERIFY2(qGray(cover.pixel(column, middle)) > 215, qPrintable(QString::number(column)));
    // Rounded corners of radius 12: the very corner stays transparent, the edges are painted.
    QCOMPARE(qAlpha(cover.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(cover.pixel(189, 125)), 0);
    // The middles of the top and left edges are fully opaque: only the corner pixels are rounded
    // away.
    QCOMPARE(qAlpha(cover.pixel(95, 0)), 255);
    QCOMPARE(qAlpha(cover.pixel(0, 63)), 255);
}

void TripsTest::showsWhatTheCoverPictureShows_data()
{
    // The rows, each a picture and the marks it must show, come from CoverPictures.
    CoverPictures::addShownPictureRows();
}

void TripsTest::showsWhatTheCoverPictureShows()
{
    QFETCH(QByteArray, picture);
    QFETCH(CoverPictures::Marks, marks);
    // Shaped like the cover, the picture fills it almost uncut.
    const QString missed = CoverPictures::missedMarks(coverShown(picture), QSize(190, 126), marks);
    QVERIFY2(missed.isEmpty(), qPrintable(missed));
}

void TripsTest::readsCoversUpToTheUploadLimit_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("shown");

    // The two rows lie on either side of largestPicture.
    QTest::newRow("exactly 10 MB") << largestPicture << true;
    QTest::newRow("one byte over 10 MB") << largestPicture + 1 << false;
}

void TripsTest::readsCoversUpToTheUploadLimit()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, shown);
    const QString address
        = TripScreen::storeCover(workspace.standInServer(), QStringLiteral("tripImages/grande.png"),
            CoverPictures::padded(CoverPictures::encoded(QSize(400, 300), "png"), bytes));
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona"), address));

    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    const Card card = TripScreen::cards(window).value(0);
    QVERIFY(card.cover);
    // A 10 MB download may take a while, so the wait for its reply to go is stretched to 30
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!downloading(card), 30000);
    QCOMPARE(hasCover(card), shown);
    // A shown cover clears the placeholder text; a refused one keeps "YORN".
    QCOMPARE(card.cover->text(), shown ? QString() : QStringLiteral("YORN"));
}

void TripsTest::abortsACoverThatNeverEnds()
{
    store(QStringLiteral("lisbona_1"),
        tripRecord(QStringLiteral("Lisbona"), TestEnvironment::baseUrl() + "/__test/endless"));
    const TestRoutes &routes = *workspace.standInServer().testRoutes();
    // bytesSent accumulates over the server's life, so the count from before this test is
    // subtracted.
    const qint64 sentBefore = routes.endlessAnswers().bytesSent;

    AdminWindow window;
    QVERIFY(signIn(window));
    // A window busy with other work, taking each piece late while the network layer reads on.
    const ReplyRecord replies(1);
    QVERIFY(TripScreen::openTrips(window));
    // Many times the limit and what the sockets hold on the way: a client still reading.
    const qint64 runaway = 8 * largestPicture;
    const auto sent
        = [&routes, sentBefore]() { return routes.endlessAnswers().bytesSent - sentBefore; };
    // The wait ends when the client has let the server send more than runaway (still reading) or
    // has closed the endless answer after receiving something. The next two checks require the
    // second case.
    QTRY_VERIFY_WITH_TIMEOUT(
        sent() > runaway || (sent() > 0 && routes.endlessAnswers().open == 0), 30000);
    QCOMPARE(routes.endlessAnswers().open, 0);
    // More than the limit went out before the abort, but no more than runaway.
    QVERIFY(sent() > largestPicture && sent() <= runaway);
    // Counted as it arrived: the limit and no more than what was on its way as it was passed.
    QVERIFY2(
        replies.arrived > largestPicture && replies.arrived <= largestPicture + largestPicture / 4,
        qPrintable(QString::number(replies.arrived)));
    const Card card = TripScreen::cards(window).value(0);
    QVERIFY(card.cover);
    // The aborted reply must leave the label, and no cover may show.
    QTRY_VERIFY(!downloading(card));
    QVERIFY(!hasCover(card));
    QCOMPARE(card.cover->text(), QStringLiteral("YORN"));
}

void TripsTest::opensTheTripsChat()
{
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona")));
    store(QStringLiteral("porto_1"), tripRecord(QStringLiteral("Porto")));

    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    // By key order, the second card is porto_1, so its chat button must select that trip's chat.
    QTest::mouseClick(TripScreen::cards(window).value(1).chat, Qt::LeftButton);
    QCOMPARE(window.currentChatId, QStringLiteral("porto_1"));
}

void TripsTest::deletesOnlyOnYes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("refusal"); // status of a refused deletion; 0: none
    QTest::addColumn<QStringList>("titlesAfter");
    QTest::addColumn<QString>("status");

    const QString admitted = QStringLiteral("Accesso al server viaggi-parma riuscito.");
    // "yes" removes Lisbona and reports the deletion. "no" keeps both trips and the sign-in
    // message. A refused "yes" keeps both trips and shows the server's error.
    QTest::newRow("yes") << int(QMessageBox::Yes) << 0 << QStringList {QStringLiteral("Porto")}
                         << QStringLiteral("Viaggio eliminato.");
    QTest::newRow("no") << int(QMessageBox::No) << 0
                        << QStringList {QStringLiteral("Lisbona"), QStringLiteral("Porto")}
                        << admitted;
    QTest::newRow("yes, refused") << int(
        QMessageBox::Yes) << 401 << QStringList {QStringLiteral("Lisbona"), QStringLiteral("Porto")}
                                  << QStringLiteral("Eliminazione: Permission denied");
}

void TripsTest::deletesOnlyOnYes()
{
    QFETCH(int, answer);
    QFETCH(int, refusal);
    QFETCH(QStringList, titlesAfter);
    QFETCH(QString, status);
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona")));
    store(QStringLiteral("porto_1"), tripRecord(QStringLiteral("Porto")));
    // A chat message for lisbona_1, checked at the end to show that deleting the trip leaves its
    // chat in place.
    workspace.store(QStringLiteral("tripChats/lisbona_1/messages/m1"),
        QJsonObject {{QStringLiteral("text"), QStringLiteral("Ciao")}});
    // The refusal is scripted on the trip's own path, where the deletion goes.
    if (refusal)
        workspace.answerDatabase(ServerData::tripPath(QStringLiteral("lisbona_1")), refusal,
            QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});

    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    // The log is cleared after the list loaded, so only the deletion's traffic remains.
    workspace.standInServer().received.clear();
    // QPointer shows whether the button was destroyed: after "no", the card must still exist.
    QPointer<QPushButton> remove = TripScreen::cards(window).value(0).remove;
    QStringList question;
    // The next message box gets the row's answer, and its title, text and buttons (as a number)
    // are recorded in question.
    TripScreen::answerNextQuestion(QMessageBox::StandardButton(answer), &question);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(question,
        QStringList({QStringLiteral("Elimina viaggio"),
            QStringLiteral("Eliminare definitivamente il viaggio?"),
            QString::number(int(QMessageBox::Yes | QMessageBox::No))}));

    // Collects the DELETE requests from the received log.
    const auto deletions = [this]() {
        QList<StandInServer::ReceivedRequest> found;
        const auto requests = workspace.standInServer().received;
        for (const auto &request : requests) {
            if (request.method == "DELETE")
                found.append(request);
        }
        return found;
    };
    if (answer == QMessageBox::No) {
        // The 300 ms wait gives an unwanted deletion time to arrive before asserting there was
        // none.
        QTest::qWait(300);
        QVERIFY(deletions().isEmpty());
        QVERIFY(remove);
    } else {
        QTRY_COMPARE(window.statusLabel->text(), status);
        QCOMPARE(deletions().size(), 1);
        // The deletion targets the trip's JSON path with the auth query, and nothing else.
        QVERIFY(deletions().first().target.startsWith(
            QStringLiteral("/publicTrips/lisbona_1.json?auth=")));
    }
    // The list may be filled already or refilled shortly after the answer; either passes.
    QVERIFY(TripScreen::tripListFilled(window)
        || QTest::qWaitFor([&window]() { return TripScreen::tripListFilled(window); }));
    QTRY_COMPARE(TripScreen::titles(window), titlesAfter);
    QCOMPARE(window.statusLabel->text(), status);
    // Only the trip's record goes: its chat stays.
    QVERIFY(!workspace.standInServer()
                 .state()
                 .value({QStringLiteral("tripChats"), QStringLiteral("lisbona_1")})
                 .isNull());
}

void TripsTest::confirmedDeletionReopensTheListAfterLeaving()
{
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona")));
    store(QStringLiteral("porto_1"), tripRecord(QStringLiteral("Porto")));

    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    // Answer "yes" to the confirmation that the click below opens.
    TripScreen::answerNextQuestion(QMessageBox::Yes);
    QTest::mouseClick(TripScreen::cards(window).value(0).remove, Qt::LeftButton);
    // The stand-in answers from this thread: nothing has come back before the page change.
    QTest::mouseClick(
        Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio")), Qt::LeftButton);
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));

    // Once the deletion's answer arrives, the window goes back to the trips page and reloads it
    // without the deleted trip.
    QTRY_COMPARE(window.statusLabel->text(), QStringLiteral("Viaggio eliminato."));
    QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));
    QTRY_VERIFY(TripScreen::tripListFilled(window));
    QCOMPARE(TripScreen::titles(window), QStringList {QStringLiteral("Porto")});
}

void TripsTest::neverDeletesThroughAnEmptyId()
{
    store(QStringLiteral("porto_1"), tripRecord(QStringLiteral("Porto")));
    // Writes straight into the server state, so publicTrips gets a record under an empty key that
    // store could not produce.
    workspace.standInServer().state().setValue(
        {QStringLiteral("publicTrips"), QString()}, tripRecord(QStringLiteral("Senza chiave")));

    // A trip whose id is no key gets no card, so no deletion can be asked for it.
    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(TripScreen::openTrips(window));
    QCOMPARE(TripScreen::titles(window), QStringList {QStringLiteral("Porto")});
    // Both keys remain in the state, so no request removed the whole collection or the keyless
    // record.
    QCOMPARE(
        workspace.standInServer().state().value({QStringLiteral("publicTrips")}).toObject().keys(),
        QStringList({QString(), QStringLiteral("porto_1")}));
}

void TripsTest::lateListTouchesNoReplacedPage()
{
    AdminWindow window;
    QVERIFY(signIn(window));
    // The cache starts empty, so the trips can only arrive through the page opened below.
    QVERIFY(window.tripsCache.isEmpty());
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona")));

    Screen::sidebarButton(window, QStringLiteral("Gestisci viaggi"))->click();
    // Guards the first trips page's list layout, to see whether it is destroyed.
    QPointer<QVBoxLayout> tripList = window.pages->currentWidget()->findChild<QVBoxLayout *>();
    QVERIFY(tripList);
    // The page is left before its list has arrived.
    Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"))->click();
    // The late list still fills the cache.
    QTRY_COMPARE(window.tripsCache.keys(), QStringList {QStringLiteral("lisbona_1")});
    // The replaced page's layout goes away without being filled.
    QTRY_VERIFY(!tripList);
    // The 100 ms wait lets any further late work run before the current page is checked.
    QTest::qWait(100);
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));
    // The add-trip page got no cards, and the status line kept the sign-in message.
    QVERIFY(TripScreen::cards(window).isEmpty());
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server viaggi-parma riuscito."));
}

void TripsTest::lateListBehindADialogTouchesNoReplacedPage()
{
    AdminWindow window;
    QVERIFY(signIn(window));
    QVERIFY(window.tripsCache.isEmpty());
    const QString cover = TripScreen::storeCover(workspace.standInServer(),
        QStringLiteral("tripImages/lisbona.png"), CoverPictures::encoded(QSize(400, 300), "png"));
    store(QStringLiteral("lisbona_1"), tripRecord(QStringLiteral("Lisbona"), cover));

    // The trips arrive while the picker is open, over a trips page that its opening replaced.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The condition on the trips cache goes with the comment above: the list must arrive while the
    // picker is open.
    TripScreen::chooseInNextFileDialog(
        QString(), nullptr, [&window]() { return !window.tripsCache.isEmpty(); });
    QPointer<QWidget> replaced;
    int cardsBehind = -1;
    int downloadsBehind = -1;
    // The clicks run inside an event handler. The picker's click blocks in the dialog until it
    // closes, and then the replaced page, if it still exists, is searched.
    QVERIFY(Screen::inEventHandler([&]() {
        Screen::sidebarButton(window, QStringLiteral("Gestisci viaggi"))->click();
        replaced = window.pages->currentWidget();
        Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"))->click();
        Screen::pageButton(window, QStringLiteral("Scegli immagine dal PC"))->click();
        // If the page were already gone, the counts would stay -1 and the comparisons below would
        // fail. The page must still exist yet hold no cards and no download manager.
        if (!replaced)
            return;
        cardsBehind = replaced->findChildren<QFrame *>(QStringLiteral("card")).size();
        downloadsBehind = replaced->findChildren<QNetworkAccessManager *>().size();
    }));
    QCOMPARE(window.tripsCache.keys(), QStringList {QStringLiteral("lisbona_1")});
    QCOMPARE(cardsBehind, 0);
    QCOMPARE(downloadsBehind, 0);
    // The replaced page is deleted once control returns to the event loop.
    QTRY_VERIFY(!replaced);
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));
    // No cover request reached the server, since no card was built on the replaced page.
    QVERIFY(workspace.requestsTo(QUrl(cover).path(QUrl::FullyEncoded)).isEmpty());
}

void TripsTest::demoTripsShowTheirDrawnCovers()
{
    // The shared workspace stops here; init restarts it for the next test.
    workspace.stop();
    std::unique_ptr<StandInServer> demo = TestEnvironment::startStandIn();
    QVERIFY(demo);
    const DemoSeed::Account administrator {
        QStringLiteral("admin@demo.test"), QStringLiteral("demo-parma-1")};
    // value(0) takes the first certificate in server.pem, or a null certificate if the file holds
    // none.
    DemoSeed seed(*demo, QUrl(TestEnvironment::baseUrl()), QStringLiteral("test-web-api-key"),
        QSslCertificate::fromPath(TestEnvironment::tlsFile(QStringLiteral("server.pem"))).value(0));
    QString seeded = QStringLiteral("running");
    // The callback's error replaces "running", so waiting for a null string waits for the seed to
    // report no error.
    seed.run(administrator, [&seeded](QString error) { seeded = error; });
    QTRY_COMPARE_WITH_TIMEOUT(seeded, QString(), 20000);

    AdminWindow window;
    window.show();
    Screen::signIn(window, administrator.email, administrator.password);
    // Sign-in has finished once the window reports the demo seed's server name.
    QTRY_COMPARE(window.serverName, DemoSeed::serverName);
    QVERIFY(TripScreen::openTrips(window));
    const auto cards = TripScreen::cards(window);
    // The demo seeds three trips, and every one of them must get its cover.
    QCOMPARE(cards.size(), 3);
    for (const Card &card : cards)
        QTRY_VERIFY(hasCover(card));
    // Each trip has a landscape of its own.
    QVERIFY(cards.at(0).cover->pixmap().toImage() != cards.at(1).cover->pixmap().toImage());
}

YORN_TEST_MAIN(TripsTest)
#include "tst_trips.moc"
