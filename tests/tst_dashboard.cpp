#include "adminworkspace.h"
#include "functionsservice.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"
#include "yornbanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

#include <algorithm>

namespace {

// Status expected after a successful sign-in. The failure rows of the last test compare against it
// to show that a late reply left the status untouched.
const QString admitted = QStringLiteral("Accesso al server viaggi-parma riuscito.");
const QString membersFunction = QStringLiteral("listYornServerUsers");

// A members answer written in the table with ADMIN for the administrator's account id.
QJsonValue answer(const QString &text, const QString &adminUid)
{
    // Every occurrence of ADMIN is replaced, so both the array form's uid and the object form's
    // key point at the real administrator account. Text that does not parse yields an empty
    // object.
    QString filled = text;
    filled.replace(QStringLiteral("ADMIN"), adminUid);
    return QJsonDocument::fromJson(filled.toUtf8()).object();
}

QLabel *statisticsLabel(AdminWindow &window)
{
    // While statistics are still loading, the label shows loading text instead of the totals, so
    // the loading label is the fallback. The result is null if neither label is found, and callers
    // dereference it directly.
    QLabel *statistics = Screen::pageLabel(window, QStringLiteral("Viaggi: "));
    return statistics ? statistics : Screen::pageLabel(window, QStringLiteral("Caricamento"));
}

} // namespace

class DashboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void countsTheServersTripsAndMembers_data();
    void countsTheServersTripsAndMembers();
    void reportsWhatCouldNotBeLoaded_data();
    void reportsWhatCouldNotBeLoaded();
    void shortcutsOpenTheirPages_data();
    void shortcutsOpenTheirPages();
    void lateRepliesLeaveAReplacedPageAlone_data();
    void lateRepliesLeaveAReplacedPageAlone();

private:
    AdminWorkspace workspace;
};

void DashboardTest::initTestCase()
{
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    // Clearing the settings first keeps a saved session or preference from an earlier run from
    // changing what the window shows at sign-in.
    QVERIFY(workspace.start());
}

void DashboardTest::init()
{
    if (!workspace.running())
        QVERIFY(workspace.start());
    // Storing null empties the public trip list, so trips added by the previous test do not change
    // this test's counts.
    workspace.store(ServerData::publicTripsPath(), QJsonValue());
    FunctionsService &functions = workspace.standInServer().functionsService();
    functions.addServerMember(AdminWorkspace::server, workspace.adminUid(),
        QJsonObject {{QStringLiteral("displayName"), QStringLiteral("Admin")}});
    functions.addServerMember(AdminWorkspace::server, QStringLiteral("viaggiatore-1"),
        QJsonObject {{QStringLiteral("verified"), false}});
    functions.addServerMember(AdminWorkspace::server, QStringLiteral("viaggiatore-2"),
        QJsonObject {{QStringLiteral("verified"), true}});
    functions.addServerMember(QStringLiteral("montagna-trento"), QStringLiteral("viaggiatore-3"),
        QJsonObject {{QStringLiteral("verified"), true}});
}

void DashboardTest::cleanup()
{
    if (workspace.running())
        workspace.standInServer().testRoutes()->clearReplies();
}

void DashboardTest::countsTheServersTripsAndMembers_data()
{
    QTest::addColumn<QJsonArray>("tripServerNames"); // one trip per entry; null: no serverName
    QTest::addColumn<QString>("membersAnswer"); // empty: the stand-in's own answer
    QTest::addColumn<QString>("statistics");

    QTest::newRow("empty server") << QJsonArray() << QStringLiteral(R"({"result":{"members":[]}})")
                                  << QStringLiteral("Viaggi: 0     Utenti: 0");
    QTest::newRow("only the administrator")
        << QJsonArray() << QStringLiteral(R"({"result":{"members":[{"uid":"ADMIN"}]}})")
        << QStringLiteral("Viaggi: 0     Utenti: 0");
    // Trip server names are matched without regard to surrounding blanks or letter case, so the
    // first two entries count. Another server's name, a number and a missing name do not, which
    // gives 2.
    QTest::newRow("trips of several servers") << QJsonArray {QStringLiteral("viaggi-parma"),
        QStringLiteral(" Viaggi-Parma "), QStringLiteral("montagna-trento"), 42,
        QJsonValue()} << QString() << QStringLiteral("Viaggi: 2     Utenti: 2");
    QTest::newRow("members as the stand-in lists them") << QJsonArray {
        QStringLiteral("viaggi-parma")} << QString() << QStringLiteral("Viaggi: 1     Utenti: 2");
    // Of the nine entries only three count. The administrator, plain false, the text "true", the
    // number 1 and an object with both flags false are all left out.
    QTest::newRow("object form, only true and flagged members")
        << QJsonArray() << QStringLiteral(R"({"result":{"members":{
                   "ADMIN":true, "a":true, "b":false, "c":{"active":false,"verified":false},
                   "d":{"active":false,"verified":true}, "e":"true", "f":{"active":"true"},
                   "g":1, "h":{"verified":true,"active":true}}}})")
        << QStringLiteral("Viaggi: 0     Utenti: 3");
    QTest::newRow("object form, administrator as a flagged member")
        << QJsonArray() << QStringLiteral(R"({"result":{"members":{"ADMIN":{"active":true}}}})")
        << QStringLiteral("Viaggi: 0     Utenti: 0");
    // " m1 " counts after trimming and the bare string "m3" counts as an id. The administrator, a
    // numeric or blank uid, both flags false and an entry without a uid are dropped, which gives
    // 2.
    QTest::newRow("array form, unusable ids dropped")
        << QJsonArray() << QStringLiteral(R"({"result":{"members":[
                   {"uid":"ADMIN","active":true}, {"uid":" m1 "}, {"uid":7}, {"uid":"  "}, "m3",
                   {"uid":"m2","active":false,"verified":false}, {"displayName":"senza uid"}]}})")
        << QStringLiteral("Viaggi: 0     Utenti: 2");
}

void DashboardTest::countsTheServersTripsAndMembers()
{
    QFETCH(QJsonArray, tripServerNames);
    QFETCH(QString, membersAnswer);
    QFETCH(QString, statistics);
    for (int index = 0; index < tripServerNames.size(); ++index) {
        const QJsonValue owner = tripServerNames.at(index);
        // A null entry is passed on as Undefined so the trip is written with no serverName at all.
        workspace.addTrip(QStringLiteral("viaggio_%1").arg(index),
            owner.isNull() ? QJsonValue(QJsonValue::Undefined) : owner);
    }
    if (!membersAnswer.isEmpty())
        workspace.answerFunction(membersFunction, 200, answer(membersAnswer, workspace.adminUid()));

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    QCOMPARE(statisticsLabel(window)->text(), statistics);
    QCOMPARE(window.statusLabel->text(), admitted);

    QWidget *page = window.pages->currentWidget();
    // The banner has no meta-object of its own: findChild<YornBanner *> would take any widget.
    const auto widgets = page->findChildren<QWidget *>();
    QVERIFY(std::any_of(widgets.begin(), widgets.end(),
        [](QWidget *widget) { return dynamic_cast<YornBanner *>(widget) != nullptr; }));
    QVERIFY(Screen::pageLabel(window, QStringLiteral("SERVER ATTIVO")));
    QLabel *serverLabel = Screen::pageLabel(window, QStringLiteral("VIAGGI-PARMA"));
    QVERIFY(serverLabel);
    // The active server's name is upper-cased and shown as a heading, found through its object
    // name.
    QCOMPARE(serverLabel->objectName(), QStringLiteral("heading"));
    // The members function is called with its arguments wrapped in a "data" object carrying the
    // server id, and only the latest call is checked.
    const auto sent = workspace.requestsTo(QStringLiteral("/functions/") + membersFunction);
    QCOMPARE(QJsonDocument::fromJson(sent.constLast().body).object(),
        (QJsonObject {{QStringLiteral("data"),
            QJsonObject {{QStringLiteral("serverId"), AdminWorkspace::server}}}}));
}

void DashboardTest::reportsWhatCouldNotBeLoaded_data()
{
    QTest::addColumn<int>("tripsStatus"); // 0: the stand-in's own answer
    QTest::addColumn<QString>("tripsAnswer");
    QTest::addColumn<int>("membersStatus");
    QTest::addColumn<QString>("membersAnswer");
    QTest::addColumn<QString>("statistics");
    QTest::addColumn<QString>("status");

    // The literal "%1" in the server's message must come through unchanged, showing the message is
    // not passed through QString::arg.
    const QString functionFailure
        = QStringLiteral("Cloud Function listYornServerUsers: Permesso negato al 100%1. "
                         "Pubblica la funzione inclusa nel progetto.");
    const QString invalidAnswer
        = QStringLiteral("Risposta backend non valida: members deve essere un array o un oggetto. "
                         "Controlla la versione pubblicata della Cloud Function.");

    // A refused members call keeps the trip count but replaces the user count with the function's
    // error, and the same text becomes the status.
    QTest::newRow("members refused")
        << 0 << QString() << 403
        << QStringLiteral(
               R"({"error":{"message":"Permesso negato al 100%1","status":"PERMISSION_DENIED"}})")
        << QStringLiteral("Viaggi: 1     Utenti: non disponibili - ") + functionFailure
        << functionFailure;
    QTest::newRow("members missing from the answer")
        << 0 << QString() << 200 << QStringLiteral(R"({"result":{"utenti":[]}})")
        << QStringLiteral("Viaggi: 1     Utenti: non disponibili - ") + invalidAnswer
        << invalidAnswer;
    // A refused trip list shows zero trips while members still load normally. The status takes the
    // server's "error" text after "Viaggi: ".
    QTest::newRow("trips refused")
        << 401 << QStringLiteral(R"({"error":"Permission denied"})") << 0 << QString()
        << QStringLiteral("Viaggi: 0     Utenti: 2") << QStringLiteral("Viaggi: Permission denied");
}

void DashboardTest::reportsWhatCouldNotBeLoaded()
{
    QFETCH(int, tripsStatus);
    QFETCH(QString, tripsAnswer);
    QFETCH(int, membersStatus);
    QFETCH(QString, membersAnswer);
    QFETCH(QString, statistics);
    QFETCH(QString, status);
    workspace.addTrip(QStringLiteral("viaggio_parma"), AdminWorkspace::server);
    if (tripsStatus != 0)
        workspace.answerDatabase(
            ServerData::publicTripsPath(), tripsStatus, answer(tripsAnswer, workspace.adminUid()));
    if (membersStatus != 0)
        workspace.answerFunction(
            membersFunction, membersStatus, answer(membersAnswer, workspace.adminUid()));

    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    // Failures may be reported after sign-in returns, so the label is polled until it settles.
    QTRY_COMPARE(statisticsLabel(window)->text(), statistics);
    QCOMPARE(window.statusLabel->text(), status);
}

void DashboardTest::shortcutsOpenTheirPages_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("heading");

    QTest::newRow("new trip") << QStringLiteral("+ Aggiungi viaggio")
                              << QStringLiteral("Crea un nuovo viaggio");
    QTest::newRow("chats") << QStringLiteral("Apri Global Chat")
                           << QStringLiteral("Global Chat · Conversazioni");
}

void DashboardTest::shortcutsOpenTheirPages()
{
    QFETCH(QString, shortcut);
    QFETCH(QString, heading);

    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Screen::signInAsAdministrator(window));
    QPushButton *button = Screen::pageButton(window, shortcut);
    QVERIFY(button);
    // Only the new-trip shortcut carries an object name for styling; the chat shortcut has none.
    QCOMPARE(button->objectName().isEmpty(), shortcut != QStringLiteral("+ Aggiungi viaggio"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(Screen::heading(window), heading);
}

void DashboardTest::lateRepliesLeaveAReplacedPageAlone_data()
{
    QTest::addColumn<QString>("heldPath");
    QTest::addColumn<bool>("leave");
    QTest::addColumn<QString>("statusStart");

    QTest::newRow("members fail on the dashboard")
        << QStringLiteral("/functions/listYornServerUsers") << false
        << QStringLiteral("Cloud Function listYornServerUsers: ");
    QTest::newRow("members fail after leaving")
        << QStringLiteral("/functions/listYornServerUsers") << true << admitted;
    QTest::newRow("trips fail after leaving")
        << QStringLiteral("/publicTrips.json") << true << QStringLiteral("Viaggi: ");
}

void DashboardTest::lateRepliesLeaveAReplacedPageAlone()
{
    QFETCH(QString, heldPath);
    QFETCH(bool, leave);
    QFETCH(QString, statusStart);
    workspace.addTrip(QStringLiteral("viaggio_parma"), AdminWorkspace::server);
    workspace.standInServer().testRoutes()->holdReplies(heldPath);
    // Requests from earlier tests are forgotten, so requestsTo sees only this test's traffic.
    workspace.standInServer().received.clear();

    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Screen::signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    QTRY_VERIFY(!workspace.requestsTo(heldPath).isEmpty());
    QPointer<QLabel> statistics = statisticsLabel(window);
    QVERIFY(statistics);
    // With only the members call held, the trips have already been counted. Holding the trip list
    // leaves the whole label loading.
    if (heldPath.startsWith(QStringLiteral("/functions/")))
        QCOMPARE(statistics->text(), QStringLiteral("Viaggi: 1 · Caricamento utenti..."));
    else
        QCOMPARE(statistics->text(), QStringLiteral("Caricamento statistiche..."));
    if (leave) {
        QTest::mouseClick(
            Screen::sidebarButton(window, QStringLiteral("Gestisci viaggi")), Qt::LeftButton);
        // The QPointer becomes null once the dashboard page is destroyed, which proves the page
        // was replaced before the late failure arrives.
        QTRY_VERIFY(!statistics);
        // Unless held too, the trips page's own load ends first: failing when the stand-in
        // goes, it would write a status of its own.
        if (heldPath != QStringLiteral("/publicTrips.json"))
            QTRY_VERIFY(!Screen::pageLabel(window, QStringLiteral("Caricamento viaggi...")));
    }

    // Closing the stand-in fails the held request, and a second one held beside it.
    Firebase bystander;
    bool bystanderFailed = false;
    bystander.send(QNetworkAccessManager::GetOperation,
        QUrl(TestEnvironment::baseUrl() + QStringLiteral("/__test/hold")), QJsonValue(),
        [&bystanderFailed](QJsonValue, QString error) { bystanderFailed = !error.isEmpty(); });
    QTRY_COMPARE(workspace.requestsTo(QStringLiteral("/__test/hold")).size(), 1);
    workspace.stop();
    QTRY_VERIFY(bystanderFailed);
    // This short wait lets the failed dashboard reply reach the window before the status is read.
    QTest::qWait(200);

    // On the dashboard the members failure is reported. After leaving, a failed members reply must
    // leave the sign-in status alone. A held trip list ends with the trips page's own "Viaggi: "
    // failure instead.
    QVERIFY2(
        window.statusLabel->text().startsWith(statusStart), qPrintable(window.statusLabel->text()));
    if (leave)
        QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));
    else
        QVERIFY(statistics->text().startsWith(
            QStringLiteral("Viaggi: 1     Utenti: non disponibili - Cloud Function")));
}

YORN_TEST_MAIN(DashboardTest)
#include "tst_dashboard.moc"
