#include "accountsservice.h"
#include "adminworkspace.h"
#include "demoseed.h"
#include "testenvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Names a widget by class and object name for failure messages, in the form QLabel "status".
QString described(const QWidget *widget)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName());
}

// Shown widgets under one parent whose places overlap, anywhere below `parent`: the console
// paints without checking for covering siblings, which holds only while there are none.
QStringList overlappingSiblings(const QWidget *parent)
{
    QStringList overlaps;
    QList<const QWidget *> shown;
    for (const QObject *child : parent->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        // Windows and hidden widgets are skipped, so separate windows and hidden pages never
        // count.
        if (!widget || widget->isWindow() || !widget->isVisible())
            continue;
        // Geometries are relative to the shared parent, so siblings compare directly; each widget
        // is checked only against earlier ones, so a pair is reported once, and the search then
        // goes down into that widget.
        for (const QWidget *earlier : shown) {
            if (earlier->geometry().intersects(widget->geometry()))
                overlaps.append(described(earlier) + QStringLiteral(" / ") + described(widget));
        }
        shown.append(widget);
        overlaps += overlappingSiblings(widget);
    }
    return overlaps;
}

// A page is still loading while it shows a loading text or a state being checked.
bool loading(AdminWindow &window)
{
    // Only labels on the page currently shown count.
    const auto labels = window.pages->currentWidget()->findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
        return label->text().startsWith(QStringLiteral("Caricamento"))
            || label->text() == QStringLiteral("CONTROLLO STATO...");
    });
}

QStringList overlapsOnceLoaded(AdminWindow &window)
{
    // After ten seconds gives up with a one-item list, so the caller's comparison with an empty
    // list fails with a reason.
    if (!QTest::qWaitFor([&window]() { return !loading(window); }, 10000))
        return {QStringLiteral("still loading")};
    // Flushes pending layout requests so geometries are settled before they are compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return overlappingSiblings(&window);
}

} // namespace

// The stand-in program as the demo command runs it, with a data folder of its own.
class DemoSeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signingInOpensTheSeededDashboard_data();
    void signingInOpensTheSeededDashboard();
    void seedsOnlyWhatIsMissing_data();
    void seedsOnlyWhatIsMissing();

private:
    QTemporaryDir data;
};

void DemoSeedTest::initTestCase()
{
    QVERIFY(data.isValid());
    // Clears the settings stored under these names before any window is made.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
}

void DemoSeedTest::signingInOpensTheSeededDashboard_data()
{
    QTest::addColumn<bool>("seeds");
    QTest::addColumn<QString>("removed"); // a data file removed before the start

    // The rows share the data folder: the second start finds the workspace already there, the
    // later ones find it with a file gone.
    QTest::newRow("new data folder") << true << QString();
    QTest::newRow("seeded data folder") << false << QString();
    QTest::newRow("database file gone") << true << QStringLiteral("database.json");
    QTest::newRow("accounts file gone") << true << QStringLiteral("services.json");
}

void DemoSeedTest::signingInOpensTheSeededDashboard()
{
    QFETCH(bool, seeds);
    QFETCH(QString, removed);
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(QDir(data.path()).filePath(removed)));
    QProcess standIn;
    standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM),
        {QStringLiteral("--port"), QString::number(TestEnvironment::port()),
            QStringLiteral("--data"), data.path(), QStringLiteral("--certificate"),
            TestEnvironment::tlsFile(QStringLiteral("server.pem")), QStringLiteral("--key"),
            TestEnvironment::tlsFile(QStringLiteral("server.key")), QStringLiteral("--api-key"),
            QStringLiteral("test-web-api-key"), QStringLiteral("--seed-demo")});
    QVERIFY(standIn.waitForStarted(10000));
    QByteArray output;
    // Seeding rows wait for this line; the row that finds the workspace waits for "serving"
    // instead, and must print no demo workspace line.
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
    // Checked on the sign-in page as well as on every page after it.
    QCOMPARE(overlapsOnceLoaded(window), QStringList());
    Screen::signIn(
        window, QStringLiteral(YORN_DEMO_ADMIN_EMAIL), QStringLiteral(YORN_DEMO_ADMIN_PASSWORD));
    // Waits for the dashboard's count label, then expects the seeded 3 trips and 4 users.
    QTRY_VERIFY_WITH_TIMEOUT(
        Screen::pageLabel(window, QStringLiteral("Viaggi: 3     Utenti: ")), 10000);
    QCOMPARE(Screen::pageLabel(window, QStringLiteral("Viaggi: "))->text(),
        QStringLiteral("Viaggi: 3     Utenti: 4"));
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server viaggi-parma riuscito."));
    QCOMPARE(window.tripsCache.size(), 3);
    // Each cached trip must carry its own key as id, the workspace's server name, a start date in
    // dd-MM-yyyy form and a numeric price.
    for (auto trip = window.tripsCache.begin(); trip != window.tripsCache.end(); ++trip) {
        const QJsonObject record = trip.value().toObject();
        QCOMPARE(record.value(QStringLiteral("id")).toString(), trip.key());
        QCOMPARE(record.value(QStringLiteral("serverName")).toString(), AdminWorkspace::server);
        QVERIFY(QDate::fromString(
            record.value(QStringLiteral("startDate")).toString(), QStringLiteral("dd-MM-yyyy"))
                    .isValid());
        QVERIFY(record.value(QStringLiteral("pricePP")).isDouble());
    }

    // Every page of the seeded workspace, filled.
    QCOMPARE(overlapsOnceLoaded(window), QStringList());
    for (const QString &entry : Screen::administratorEntries) {
        QPushButton *button = Screen::sidebarButton(window, entry);
        // Entries with no button are skipped, and Esci is never clicked.
        if (!button || entry == QStringLiteral("Esci"))
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        const QStringList overlaps = overlapsOnceLoaded(window);
        QVERIFY2(
            overlaps.isEmpty(), qPrintable(entry + QStringLiteral(": ") + overlaps.join(", ")));
    }
    // And each trip's chat.
    for (int conversation = 0; conversation < 3; ++conversation) {
        QTest::mouseClick(
            Screen::sidebarButton(window, QStringLiteral("Global Chat")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&window]() { return !loading(window); }, 10000));
        QList<QPushButton *> opens;
        const auto buttons = window.pages->currentWidget()->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == QStringLiteral("Apri conversazione"))
                opens.append(button);
        }
        QCOMPARE(opens.size(), 3);
        QTest::mouseClick(opens.at(conversation), Qt::LeftButton);
        QCOMPARE(Screen::heading(window), QStringLiteral("Global Chat · Messaggi"));
        QCOMPARE(overlapsOnceLoaded(window), QStringList());
    }

    standIn.terminate();
    QVERIFY(standIn.waitForFinished(10000));
}

void DemoSeedTest::seedsOnlyWhatIsMissing_data()
{
    QTest::addColumn<QString>("lost"); // the e-mail of the profile lost; empty: the trips

    QTest::newRow("only the trips") << QString();
    QTest::newRow("one profile") << QStringLiteral("sofia.ricci@yorn.demo");
}

// A workspace that was used in the demo, then lost a part: the seed brings back that part and
// leaves what is still there as the demo left it.
void DemoSeedTest::seedsOnlyWhatIsMissing()
{
    QFETCH(QString, lost);

    // An in-process server started with port 0; the seed reaches it through server.port().
    StandInServer server(TestEnvironment::standInOptions());
    QVERIFY(server.start(0));
    StandInState &state = server.state();
    const DemoSeed::Account administrator {
        QStringLiteral("admin@demo.test"), QStringLiteral("demo-parma-1")};
    // Runs one seed pass and returns its error, empty on success, or "still running" if the
    // callback does not come within 20 seconds.
    const auto seed = [&server, &administrator]() {
        DemoSeed demo(server, QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.port())),
            QStringLiteral("test-web-api-key"),
            QSslCertificate::fromPath(TestEnvironment::tlsFile(QStringLiteral("server.pem")))
                .value(0));
        const QString running = QStringLiteral("still running");
        QString seeded = running;
        demo.run(administrator, [&seeded](QString error) { seeded = error; });
        return QTest::qWaitFor([&]() { return seeded != running; }, 20000) ? seeded : running;
    };
    QCOMPARE(seed(), QString());

    const auto profilePath = [&state](const QString &email) {
        return QStringList {
            QStringLiteral("users"), AccountsService::accountWithEmail(state, email)};
    };
    // A change the demo could have made to a profile that stays; the second seed must leave it as
    // it is.
    const QString renamed = QStringLiteral("marco.bianchi@yorn.demo");
    const QStringList renamedDisplayName = profilePath(renamed) << QStringLiteral("displayName");
    QVERIFY(state.setValue(renamedDisplayName, QStringLiteral("Marco B.")));
    const QJsonValue tripsBefore = state.value({QStringLiteral("publicTrips")});
    // Writing a null value removes either the whole trips node or the lost profile, after which
    // the seed must report itself needed.
    QVERIFY(state.setValue(
        lost.isEmpty() ? QStringList {QStringLiteral("publicTrips")} : profilePath(lost),
        QJsonValue()));
    QVERIFY(DemoSeed::isNeeded(server, administrator));

    QCOMPARE(seed(), QString());
    QVERIFY(!DemoSeed::isNeeded(server, administrator));
    QCOMPARE(state.value(renamedDisplayName), QJsonValue(QStringLiteral("Marco B.")));
    const QJsonObject trips = state.value({QStringLiteral("publicTrips")}).toObject();
    if (lost.isEmpty()) {
        // All five demo trips come back.
        QCOMPARE(trips.size(), 5);
    } else {
        // The trips are untouched, and the lost profile is rebuilt with its name and e-mail.
        QCOMPARE(trips, tripsBefore.toObject());
        const QJsonObject seeded = state.value(profilePath(lost)).toObject();
        QCOMPARE(
            seeded.value(QStringLiteral("displayName")), QJsonValue(QStringLiteral("Sofia Ricci")));
        QCOMPARE(seeded.value(QStringLiteral("email")), QJsonValue(lost));
    }
}

YORN_TEST_MAIN(DemoSeedTest)
#include "tst_demoseed.moc"
