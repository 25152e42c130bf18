#include "adminworkspace.h"
#include "functionsservice.h"
#include "replywatch.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString membersFunction = QStringLiteral("listYornServerUsers");
const QString loading = QStringLiteral("Caricamento utenti...");
const QString emptyServer
    = QStringLiteral("Nessun utente associato al server negli indici Firebase.");
const QString noAccount = QStringLiteral("Nessun account trovato per questo server nei profili "
                                         "Firebase e negli indici di appartenenza.");
const QString admitted = QStringLiteral("Accesso al server viaggi-parma riuscito.");

// JSON written in the table with ADMIN for the administrator's account id.
QJsonValue parse(const QString &text, const QString &adminUid)
{
    QString filled = text;
    filled.replace(QStringLiteral("ADMIN"), adminUid);
    return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(filled).toUtf8()).array().first();
}

QString total(int count)
{
    return QStringLiteral("Totale utenti associati (escluso admin): %1").arg(count);
}

QVBoxLayout *memberList(AdminWindow &window)
{
    auto *page = qobject_cast<QScrollArea *>(window.pages->currentWidget());
    // The heading, the server label, the refresh button, then the list.
    return qobject_cast<QVBoxLayout *>(page->widget()->layout()->itemAt(3)->layout());
}

// What the list shows, in order: "title|details" for a card, the text for a label.
QStringList listed(AdminWindow &window)
{
    QStringList entries;
    QVBoxLayout *list = memberList(window);
    for (int index = 0; index < list->count(); ++index) {
        QWidget *entry = list->itemAt(index)->widget();
        if (!entry)
            continue;
        if (entry->objectName() == QStringLiteral("card")) {
            const auto labels = entry->findChildren<QLabel *>();
            entries.append(labels.value(0)->text() + QLatin1Char('|') + labels.value(1)->text());
        } else if (auto *label = qobject_cast<QLabel *>(entry)) {
            entries.append(label->text());
        }
    }
    return entries;
}

bool loaded(AdminWindow &window)
{
    const QStringList entries = listed(window);
    if (entries.isEmpty() || entries.contains(loading))
        return false;
    for (const QString &entry : entries) {
        if (entry.endsWith(QStringLiteral("Caricamento profilo...")))
            return false;
    }
    return true;
}

QString card(const QString &title, const QString &email, const QString &uid)
{
    return title + QStringLiteral("|Email: ") + email + QStringLiteral("\nUID: ") + uid;
}

} // namespace

class UsersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheServersMembers_data();
    void listsTheServersMembers();
    void listsTheMembersTheFunctionKeeps();
    void reportsWhatCouldNotBeRead_data();
    void reportsWhatCouldNotBeRead();
    void refreshShowsTheLastLoadOnce();
    void firstAnswerHandledBeforeItsLabelIsGone();
    void leavingMidLoadChangesNothing_data();
    void leavingMidLoadChangesNothing();

private:
    bool openUsers(AdminWindow &window);

    AdminWorkspace workspace;
};

void UsersTest::initTestCase()
{
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(workspace.start());
}

void UsersTest::init()
{
    if (!workspace.running())
        QVERIFY(workspace.start());
    // The accounts that the members answers below name belong to the server, as the backend
    // records them; that lets the administrator read their profiles.
    for (const QString &uid : {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}) {
        workspace.store(ServerData::userPath(uid), QJsonValue());
        workspace.store(
            QStringLiteral("serverMembers/%1/%2").arg(AdminWorkspace::server, uid), true);
    }
    workspace.standInServer().received.clear();
}

void UsersTest::cleanup()
{
    if (workspace.running())
        workspace.standInServer().testRoutes()->clearReplies();
}

bool UsersTest::openUsers(AdminWindow &window)
{
    window.show();
    if (!Screen::signInAsAdministrator(window))
        return false;
    Screen::sidebarButton(window, QStringLiteral("Utenti"))->click();
    return QTest::qWaitFor([&window]() { return loaded(window); }, 10000);
}

void UsersTest::listsTheServersMembers_data()
{
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("profiles"); // account id -> stored users/<uid>
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("profileReads");

    QTest::newRow("administrator never listed, even as a member")
        << QStringLiteral(R"({"ADMIN":{"active":true,"displayName":"Admin","email":"a@x"},
               "m1":{"displayName":"Marco Bianchi","email":"marco@x","verified":true}})")
        << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("Marco Bianchi"), QStringLiteral("marco@x"),
                            QStringLiteral("m1")),
               total(1)}
        << QStringList();
    QTest::newRow("true entries read the profile")
        << QStringLiteral(R"({"m1":true,"m2":true})")
        << QStringLiteral(R"({"m1":{"displayName":"  Sofia Ricci ","email":"sofia@x"}})")
        << QStringList {card(QStringLiteral("Sofia Ricci"), QStringLiteral("sofia@x"),
                            QStringLiteral("m1")),
               card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m2")), total(2)}
        << QStringList {QStringLiteral("m1"), QStringLiteral("m2")};
    QTest::newRow("blank or null name without e-mail reads nothing")
        << QStringLiteral(R"({"m1":{"displayName":"   ","verified":true},
               "m2":{"displayName":null,"active":true}})")
        << QStringLiteral(R"({"m1":{"displayName":"Nel profilo"},"m2":{"displayName":"Anche"}})")
        << QStringList {card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m1")),
               card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m2")), total(2)}
        << QStringList();
    QTest::newRow("e-mail alone, kept as sent")
        << QStringLiteral(R"({"m1":{"email":" luca@x ","verified":true}})") << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("Utente registrato"), QStringLiteral(" luca@x "),
                            QStringLiteral("m1")),
               total(1)}
        << QStringList();
    QTest::newRow("numbers in the six-digit format")
        << QStringLiteral(R"({"m1":{"displayName":1234567,"email":42,"verified":true},
               "m2":{"displayName":199.5,"verified":true}})")
        << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("1.23457e+06"), QStringLiteral("42"),
                            QStringLiteral("m1")),
               card(QStringLiteral("199.5"), QString(), QStringLiteral("m2")), total(2)}
        << QStringList();
    QTest::newRow("names and e-mails of other types")
        << QStringLiteral(R"({"m1":{"displayName":{"it":"Marco"},"email":["m@x"],"verified":true},
               "m2":{"displayName":true,"active":true}})")
        << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m1")),
               card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m2")), total(2)}
        << QStringList();
    QTest::newRow("markup shown as typed")
        << QStringLiteral(R"({"m1":{"displayName":"<b>Marco</b>","email":"<img src=x>",
               "verified":true}})")
        << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("<b>Marco</b>"), QStringLiteral("<img src=x>"),
                            QStringLiteral("m1")),
               total(1)}
        << QStringList();
    QTest::newRow("profiles of the wrong shape")
        << QStringLiteral(R"({"m1":true,"m2":true,"m3":true})")
        << QStringLiteral(R"({"m1":"Marco","m2":{"displayName":7,"email":{"a":1}},
               "m3":{"displayName":null}})")
        << QStringList {card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m1")),
               card(QStringLiteral("7"), QString(), QStringLiteral("m2")),
               card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m3")), total(3)}
        << QStringList {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")};
    QTest::newRow("only members count")
        << QStringLiteral(R"({"a":false,"b":"true","c":1,"d":{"active":"true","verified":1},
               "e":{"verified":false},"f":null,"g":[true],
               "m1":{"verified":true,"active":false,"displayName":"Chiara"}})")
        << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("Chiara"), QString(), QStringLiteral("m1")), total(1)}
        << QStringList();
    QTest::newRow("key order, code unit by code unit")
        << QStringLiteral(R"({"b":{"displayName":"b","verified":true},
               "B":{"displayName":"B","verified":true},"10":{"displayName":"10","verified":true},
               "9":{"displayName":"9","verified":true}})")
        << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("10"), QString(), QStringLiteral("10")),
               card(QStringLiteral("9"), QString(), QStringLiteral("9")),
               card(QStringLiteral("B"), QString(), QStringLiteral("B")),
               card(QStringLiteral("b"), QString(), QStringLiteral("b")), total(4)}
        << QStringList();
    QTest::newRow("ids that are no keys are skipped")
        << QStringLiteral(R"({"../serversData/viaggi-parma":true,"":true,".":true,"..":true,
               "a.b":{"displayName":"Punto","verified":true},"a#b":true,"a$b":true,"a[b":true,
               "a\u0000b":true,"m1":true})")
        << QStringLiteral(R"({"m1":{"displayName":"Sofia","email":"sofia@x"}})")
        << QStringList {card(QStringLiteral("Sofia"), QStringLiteral("sofia@x"),
                            QStringLiteral("m1")),
               total(1)}
        << QStringList {QStringLiteral("m1")};
    QTest::newRow("listed ids that are no keys are skipped")
        << QStringLiteral(R"([{"uid":"../serversData/viaggi-parma"},{"uid":"a/b"},
               {"uid":"a]b","displayName":"Parentesi"},{"uid":"m2","displayName":"Anna"}])")
        << QStringLiteral("{}")
        << QStringList {card(QStringLiteral("Anna"), QString(), QStringLiteral("m2")), total(1)}
        << QStringList();
    QTest::newRow("only the administrator")
        << QStringLiteral(R"({"ADMIN":true})") << QStringLiteral("{}")
        << QStringList {emptyServer, noAccount} << QStringList();
    QTest::newRow("nobody") << QStringLiteral("[]") << QStringLiteral("{}")
                            << QStringList {emptyServer, noAccount} << QStringList();
}

void UsersTest::listsTheServersMembers()
{
    QFETCH(QString, members);
    QFETCH(QString, profiles);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, profileReads);
    const QJsonObject stored = parse(profiles, workspace.adminUid()).toObject();
    for (auto profile = stored.begin(); profile != stored.end(); ++profile)
        workspace.store(ServerData::userPath(profile.key()), profile.value());

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    workspace.answerFunction(membersFunction, 200,
        QJsonObject {{QStringLiteral("result"),
            QJsonObject {{QStringLiteral("members"), parse(members, workspace.adminUid())}}}});
    workspace.standInServer().received.clear();
    Screen::sidebarButton(window, QStringLiteral("Utenti"))->click();
    QCOMPARE(listed(window), QStringList {loading});
    QTRY_VERIFY(loaded(window));

    QCOMPARE(listed(window), entries);
    QCOMPARE(Screen::heading(window), QStringLiteral("Utenti del server"));
    QLabel *server = Screen::pageLabel(window, QStringLiteral("Utenti associati al server "));
    QCOMPARE(server->text(), QStringLiteral("Utenti associati al server VIAGGI-PARMA"));
    QCOMPARE(server->objectName(), QStringLiteral("mutedText"));
    QCOMPARE(Screen::pageButton(window, QStringLiteral("Aggiorna utenti"))->objectName(),
        QStringLiteral("primary"));
    const auto titles
        = window.pages->currentWidget()->findChildren<QLabel *>(QStringLiteral("sectionTitle"));
    QCOMPARE(titles.size(), entries.size() - (entries.contains(emptyServer) ? 2 : 1));
    for (QLabel *title : titles)
        QCOMPARE(title->textFormat(), Qt::PlainText);

    QStringList read;
    const auto requests = workspace.requestsTo(QStringLiteral("/users/"));
    for (const StandInServer::ReceivedRequest &request : requests)
        read.append(request.target.section(QLatin1Char('/'), 2).section(QLatin1Char('.'), 0, 0));
    // Sent together, so they may arrive in any order.
    read.sort();
    QCOMPARE(read, profileReads);
    QCOMPARE(window.statusLabel->text(), admitted);
}

void UsersTest::listsTheMembersTheFunctionKeeps()
{
    FunctionsService &functions = workspace.standInServer().functionsService();
    functions.addServerMember(AdminWorkspace::server, workspace.adminUid(),
        QJsonObject {{QStringLiteral("displayName"), QStringLiteral("Admin")}});
    functions.addServerMember(AdminWorkspace::server, QStringLiteral("m1"),
        QJsonObject {{QStringLiteral("displayName"), QStringLiteral("Marco")},
            {QStringLiteral("email"), QStringLiteral("marco@x")}});
    functions.addServerMember(AdminWorkspace::server, QStringLiteral("m2"), QJsonObject());
    functions.addServerMember(QStringLiteral("montagna-trento"), QStringLiteral("m3"),
        QJsonObject {{QStringLiteral("displayName"), QStringLiteral("Paolo")}});
    workspace.store(ServerData::userPath(QStringLiteral("m2")),
        QJsonObject {{QStringLiteral("displayName"), QStringLiteral("Sofia")},
            {QStringLiteral("email"), QStringLiteral("sofia@x")}});

    AdminWindow window;
    QVERIFY(openUsers(window));
    QCOMPARE(listed(window),
        (QStringList {
            card(QStringLiteral("Marco"), QStringLiteral("marco@x"), QStringLiteral("m1")),
            card(QStringLiteral("Sofia"), QStringLiteral("sofia@x"), QStringLiteral("m2")),
            total(2)}));
}

void UsersTest::reportsWhatCouldNotBeRead_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("refusedProfile");
    QTest::addColumn<QStringList>("entries");

    const QString advice = QStringLiteral("Controlla le regole Firebase e i permessi dell'admin.");
    QTest::newRow("function refused")
        << 403
        << QStringLiteral(R"({"error":{"message":"Permesso negato","status":"PERMISSION_DENIED"}})")
        << QString()
        << QStringList {QStringLiteral("Impossibile leggere gli utenti: Cloud Function "
                                       "listYornServerUsers: Permesso negato. Pubblica la "
                                       "funzione inclusa nel progetto."),
               advice};
    QTest::newRow("members of the wrong type")
        << 200 << QStringLiteral(R"({"result":{"members":"m1"}})") << QString()
        << QStringList {QStringLiteral("Impossibile leggere gli utenti: Risposta backend non "
                                       "valida: members deve essere un array o un oggetto. "
                                       "Controlla la versione pubblicata della Cloud Function."),
               advice};
    QTest::newRow("profile refused")
        << 200 << QStringLiteral(R"({"result":{"members":{"m1":true,"m2":true}}})")
        << QStringLiteral("m1")
        << QStringList {QStringLiteral("Utente · UID: m1|Profilo non leggibile: Permission "
                                       "denied\nUID: m1"),
               card(QStringLiteral("Utente registrato"), QString(), QStringLiteral("m2")),
               total(2)};
}

void UsersTest::reportsWhatCouldNotBeRead()
{
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, refusedProfile);
    QFETCH(QStringList, entries);

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    workspace.answerFunction(membersFunction, status, parse(answer, workspace.adminUid()));
    if (!refusedProfile.isEmpty())
        workspace.answerDatabase(ServerData::userPath(refusedProfile), 401,
            QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    Screen::sidebarButton(window, QStringLiteral("Utenti"))->click();
    QTRY_COMPARE(listed(window), entries);
    QCOMPARE(window.statusLabel->text(), admitted);
}

void UsersTest::refreshShowsTheLastLoadOnce()
{
    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    workspace.answerFunction(membersFunction, 200,
        parse(QStringLiteral(R"({"result":{"members":{"m1":true,
            "m2":{"displayName":"Sofia","verified":true}}}})"),
            workspace.adminUid()));
    workspace.store(ServerData::userPath(QStringLiteral("m1")),
        QJsonObject {{QStringLiteral("displayName"), QStringLiteral("Marco")}});
    Screen::sidebarButton(window, QStringLiteral("Utenti"))->click();
    QTRY_VERIFY(loaded(window));
    const QStringList shown {card(QStringLiteral("Marco"), QString(), QStringLiteral("m1")),
        card(QStringLiteral("Sofia"), QString(), QStringLiteral("m2")), total(2)};
    QCOMPARE(listed(window), shown);

    // A refresh empties the list at once; of two quick ones only the second fills it.
    QWidget *page = window.pages->currentWidget();
    workspace.standInServer().received.clear();
    QPushButton *refresh = Screen::pageButton(window, QStringLiteral("Aggiorna utenti"));
    refresh->click();
    QCOMPARE(listed(window), QStringList {loading});
    refresh->click();
    QCOMPARE(listed(window), QStringList {loading});
    QTRY_COMPARE(workspace.requestsTo(QStringLiteral("/functions/")).size(), 2);
    QTRY_VERIFY(loaded(window));
    QTest::qWait(200);
    QCOMPARE(listed(window), shown);
    QCOMPARE(window.pages->currentWidget(), page);
    QCOMPARE(page->findChildren<QFrame *>(QStringLiteral("card")).size(), 2);
}

void UsersTest::firstAnswerHandledBeforeItsLabelIsGone()
{
    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    workspace.answerFunction(membersFunction, 200,
        parse(QStringLiteral(R"({"result":{"members":{"m2":{"displayName":"Sofia",
            "verified":true}}}})"),
            workspace.adminUid()));
    Screen::sidebarButton(window, QStringLiteral("Utenti"))->click();
    QTRY_VERIFY(loaded(window));
    const QStringList shown {
        card(QStringLiteral("Sofia"), QString(), QStringLiteral("m2")), total(1)};
    QCOMPARE(listed(window), shown);

    // Two quick refreshes whose answers both come before the event loop has deleted the first
    // loading label, which the second refresh took out of the list.
    ReplyWatch replies;
    QCoreApplication::instance()->installEventFilter(&replies);
    QPushButton *refresh = Screen::pageButton(window, QStringLiteral("Aggiorna utenti"));
    bool held = false;
    QVERIFY(Screen::inEventHandler([&]() {
        refresh->click();
        refresh->click();
        const int answered = replies.handled + 2;
        held = Screen::nestedLoopUntil(
            [&replies, answered]() { return replies.handled >= answered; });
    }));
    QVERIFY(held);
    QTRY_VERIFY(loaded(window));
    QCOMPARE(listed(window), shown);
}

void UsersTest::leavingMidLoadChangesNothing_data()
{
    QTest::addColumn<QString>("heldPath");

    QTest::newRow("members in flight") << QStringLiteral("/functions/listYornServerUsers");
    QTest::newRow("profile in flight") << QStringLiteral("/users/m1.json");
}

void UsersTest::leavingMidLoadChangesNothing()
{
    QFETCH(QString, heldPath);

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    workspace.answerFunction(membersFunction, 200,
        parse(QStringLiteral(R"({"result":{"members":{"m1":true}}})"), workspace.adminUid()));
    workspace.standInServer().testRoutes()->holdReplies(heldPath);
    workspace.standInServer().received.clear();
    Screen::sidebarButton(window, QStringLiteral("Utenti"))->click();
    QTRY_COMPARE(workspace.requestsTo(heldPath).size(), 1);
    QPointer<QWidget> usersPage = window.pages->currentWidget();
    Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"))->click();
    QTRY_VERIFY(!usersPage);
    const QStringList before = [&window]() {
        QStringList texts;
        const auto labels = window.pages->currentWidget()->findChildren<QLabel *>();
        for (QLabel *label : labels)
            texts.append(label->text());
        return texts;
    }();

    // Closing the stand-in fails the held request now that its page is gone.
    workspace.stop();
    QTest::qWait(300);
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));
    QStringList after;
    const auto labels = window.pages->currentWidget()->findChildren<QLabel *>();
    for (QLabel *label : labels)
        after.append(label->text());
    QCOMPARE(after, before);
    QCOMPARE(window.statusLabel->text(), admitted);
}

YORN_TEST_MAIN(UsersTest)
#include "tst_users.moc"
