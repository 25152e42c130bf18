/*
 * Tests the administrator profile page of AdminWindow against the local server that AdminWorkspace
 * runs. After sign-in, the "Profilo" sidebar entry builds the page, and the page sends two
 * requests: a database read of the display name and an account lookup for the email verification
 * state. ProfilePage gathers the page's widgets so each test can check its labels, the name field
 * and its three buttons. Every test shares one workspace: init restarts it if an earlier test
 * stopped it and clears the stored name, and cleanup drops any set or held replies. Data-driven
 * tests cover how stored names are shown, how names are saved and how failures reach the status
 * label. Other tests hold replies to check that answers arriving after the page is left or
 * replaced leave the later screens alone.
 */
#include "adminworkspace.h"
#include "jsonfetch.h"
#include "registrationbackend.h"
#include "replywatch.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

namespace {

// Heading shown when no usable name is stored; in those cases the avatar shows "A".
const QString defaultName = QStringLiteral("Amministratore YORN");
// Status text left by signing in, expected to stay whenever no profile action reports anything.
const QString admitted = QStringLiteral("Accesso al server viaggi-parma riuscito.");
// Email state shown once the lookup says the address is unverified.
const QString notVerified = QStringLiteral("● Email non ancora verificata");

// The profile page's widgets, found by what the page makes them.
struct ProfilePage
{
    // Reads window.pages' current widget, so it must be built after the profile page is shown.
    // Labels are told apart by object name and by the order findChildren returns them.
    explicit ProfilePage(AdminWindow &window)
    {
        QWidget *page = window.pages->currentWidget();
        avatar = page->findChild<QLabel *>(QStringLiteral("profileAvatar"));
        const auto titles = page->findChildren<QLabel *>(QStringLiteral("sectionTitle"));
        const auto muted = page->findChildren<QLabel *>(QStringLiteral("mutedText"));
        // The page must hold exactly three of each label kind; otherwise name, email, account and
        // emailState stay null and complete() fails.
        if (titles.size() == 3 && muted.size() == 3) {
            name = titles.at(0);
            email = muted.at(0);
            account = muted.at(1);
            emailState = muted.at(2);
        }
        server = page->findChild<QLabel *>(QStringLiteral("stateAccepted"));
        // Takes the first QLineEdit, so the page is expected to hold only the name field.
        nameField = page->findChild<QLineEdit *>();
        save = Screen::pageButton(window, QStringLiteral("Salva modifiche"));
        send = Screen::pageButton(window, QStringLiteral("Invia verifica email"));
        refresh = Screen::pageButton(window, QStringLiteral("Controlla stato"));
    }
    // True only when all ten pointers are set; being QPointers, they also turn null once the page
    // is deleted.
    bool complete() const
    {
        return avatar && name && email && account && emailState && server && nameField && save
            && send && refresh;
    }

    // QPointer fields let tests such as repliesAfterLeavingTouchNothing detect a replaced page
    // through !page.save.
    QPointer<QLabel> avatar;
    QPointer<QLabel> name;
    QPointer<QLabel> email;
    QPointer<QLabel> account;
    QPointer<QLabel> emailState;
    QPointer<QLabel> server;
    QPointer<QLineEdit> nameField;
    QPointer<QPushButton> save;
    QPointer<QPushButton> send;
    QPointer<QPushButton> refresh;
};

// Also used while the profile is already open, which builds a fresh page and replaces the current
// one.
void openProfile(AdminWindow &window)
{
    Screen::sidebarButton(window, QStringLiteral("Profilo"))->click();
}

} // namespace

class ProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheSignedInAccount();
    void showsTheStoredName_data();
    void showsTheStoredName();
    void savesTheName_data();
    void savesTheName();
    void startsBothRequestsWhileBuilding();
    void repliesAfterLeavingTouchNothing();
    void repliesBehindADialogTouchNoReplacedPage();
    void saveAnsweredAfterLeavingStillReports();
    void verificationFollowsTheLink();
    void reportsVerificationFailures_data();
    void reportsVerificationFailures();

private:
    // Database path of the signed-in administrator's display name; tests add a leading '/' and
    // sometimes ".json" to match recorded or held requests.
    QString namePath() const { return ServerData::displayNamePath(workspace.adminUid()); }

    // Shared by every test: started in initTestCase, restarted by init after tests that stop it.
    AdminWorkspace workspace;
};

void ProfileTest::initTestCase()
{
    // Empties the stored settings so each run starts from the same empty state.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(workspace.start());
}

void ProfileTest::init()
{
    if (!workspace.running())
        QVERIFY(workspace.start());
    // A null value at the name path means no stored name, so each test starts from the defaultName
    // heading.
    workspace.store(namePath(), QJsonValue());
}

void ProfileTest::cleanup()
{
    if (workspace.running())
        workspace.standInServer().testRoutes()->clearReplies();
}

// Checks the page's layout and initial texts for the administrator who just signed in.
void ProfileTest::showsTheSignedInAccount()
{
    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    // Captured before opening the profile so the later comparison proves the sidebar button is the
    // same object rather than a rebuilt one.
    QPushButton *dashboardEntry = Screen::sidebarButton(window, QStringLiteral("Dashboard"));
    openProfile(window);

    QCOMPARE(Screen::heading(window), QStringLiteral("Profilo amministratore"));
    ProfilePage page(window);
    QVERIFY(page.complete());
    QCOMPARE(page.avatar->text(), QStringLiteral("A"));
    QCOMPARE(page.avatar->size(), QSize(86, 86));
    QCOMPARE(page.avatar->alignment(), Qt::AlignCenter);
    QCOMPARE(page.name->text(), defaultName);
    QCOMPARE(page.email->text(), AdminWorkspace::email);
    QCOMPARE(page.server->text(), QStringLiteral("SERVER  ·  VIAGGI-PARMA"));
    QCOMPARE(page.account->text(), QStringLiteral("ID account: ") + workspace.adminUid());
    QCOMPARE(page.nameField->placeholderText(), QStringLiteral("Inserisci il tuo nome"));
    QCOMPARE(page.save->objectName(), QStringLiteral("primary"));
    QVERIFY(page.send->objectName().isEmpty() && page.refresh->objectName().isEmpty());
    // QTRY because the lookup answers asynchronously after the page is built.
    QTRY_COMPARE(page.emailState->text(), notVerified);
    QCOMPARE(page.nameField->text(), QString());
    // Every label must be plain text, so stored markup such as "<b>Anna</b>" is shown literally.
    const auto labels = window.pages->currentWidget()->findChildren<QLabel *>();
    for (QLabel *shown : labels)
        QCOMPARE(shown->textFormat(), Qt::PlainText);
    // The page leaves the sidebar as it was.
    QCOMPARE(Screen::sidebarButton(window, QStringLiteral("Dashboard")), dashboardEntry);
    QCOMPARE(window.statusLabel->text(), admitted);
}

void ProfileTest::showsTheStoredName_data()
{
    // Undefined marks the case where the server refuses the read.
    QTest::addColumn<QJsonValue>("stored"); // undefined: the read is refused
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("avatar");

    // "  anna rossi " is trimmed to "anna rossi" for the field and the heading, and its first
    // letter upper-cased gives avatar "A".
    QTest::newRow("blanks around, small first letter")
        << QJsonValue(QStringLiteral("  anna rossi ")) << "anna rossi"
        << "anna rossi"
        << "A";
    QTest::newRow("accented first letter") << QJsonValue(QStringLiteral("élodie")) << "élodie"
                                           << "élodie"
                                           << "É";
    // QString::toUpper turns "ß" into "SS", so the avatar holds two characters.
    QTest::newRow("sharp s upper-cased in full") << QJsonValue(QStringLiteral("ßara")) << "ßara"
                                                 << "ßara"
                                                 << "SS";
    QTest::newRow("nothing stored") << QJsonValue() << "" << defaultName << "A";
    QTest::newRow("blanks only") << QJsonValue(QStringLiteral("   ")) << "" << defaultName << "A";
    QTest::newRow("a number") << QJsonValue(42) << "" << defaultName << "A";
    QTest::newRow("an object") << QJsonValue(QJsonObject {{QStringLiteral("a"), 1}}) << ""
                               << defaultName << "A";
    QTest::newRow("markup stays text") << QJsonValue(QStringLiteral("<b>Anna</b>")) << "<b>Anna</b>"
                                       << "<b>Anna</b>"
                                       << "<";
    // The emoji is a surrogate pair; the avatar must take the whole code point, not its first
    // half.
    QTest::newRow("emoji keeps both halves")
        << QJsonValue(QStringLiteral("😀 Gioia")) << QStringLiteral("😀 Gioia")
        << QStringLiteral("😀 Gioia") << QStringLiteral("😀");
    QTest::newRow("ten thousand characters")
        << QJsonValue(QString(10000, QLatin1Char('z'))) << QString(10000, QLatin1Char('z'))
        << QString(10000, QLatin1Char('z')) << "Z";
    // The read is refused without any status message, so the status keeps the sign-in text.
    QTest::newRow("read refused, silently")
        << QJsonValue(QJsonValue::Undefined) << "" << defaultName << "A";
}

void ProfileTest::showsTheStoredName()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, avatar);
    // A real name is stored and reads are then answered with 401, so any name shown would have to
    // come from the refused reply.
    if (stored.isUndefined()) {
        workspace.store(namePath(), QStringLiteral("Nascosto"));
        workspace.answerDatabase(namePath(), 401,
            QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    } else {
        workspace.store(namePath(), stored);
    }

    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    // Clears the recorded requests so requestsTo sees only what the profile page sends.
    workspace.standInServer().received.clear();
    openProfile(window);
    ProfilePage page(window);
    QVERIFY(page.complete());
    QTRY_VERIFY(!workspace.requestsTo(QLatin1Char('/') + namePath()).isEmpty());
    QTRY_COMPARE(page.emailState->text(), notVerified);
    // Only the read's request is observed, not its handling, so a short wait gives the name reply
    // time to land before the comparisons.
    QTest::qWait(50);
    QCOMPARE(page.nameField->text(), field);
    QCOMPARE(page.name->text(), name);
    QCOMPARE(page.avatar->text(), avatar);
    QCOMPARE(window.statusLabel->text(), admitted);
}

void ProfileTest::savesTheName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    // Null means nothing was stored, since init leaves a null value at the path.
    QTest::addColumn<QJsonValue>("written"); // null: nothing
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("avatar");

    QTest::newRow("trimmed before writing")
        << "  maria bianchi  " << false << QJsonValue(QStringLiteral("maria bianchi"))
        << "Profilo aggiornato."
        << "maria bianchi"
        << "M";
    QTest::newRow("emoji first") << QStringLiteral("😀 Gioia") << false
                                 << QJsonValue(QStringLiteral("😀 Gioia")) << "Profilo aggiornato."
                                 << QStringLiteral("😀 Gioia") << QStringLiteral("😀");
    // Whitespace only: nothing is written and the status asks for a valid name.
    QTest::newRow("blank name") << "    " << false << QJsonValue() << "Inserisci un nome valido."
                                << defaultName << "A";
    // A refused write is reported as "Profilo: " followed by the server's error text, and the
    // heading keeps the default.
    QTest::newRow("write refused")
        << "Maria" << true << QJsonValue() << "Profilo: Permission denied" << defaultName << "A";
}

void ProfileTest::savesTheName()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QFETCH(QJsonValue, written);
    QFETCH(QString, status);
    QFETCH(QString, name);
    QFETCH(QString, avatar);

    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    openProfile(window);
    ProfilePage page(window);
    QVERIFY(page.complete());
    QTRY_COMPARE(page.emailState->text(), notVerified);
    // Set before the click so the write itself is answered with 401.
    if (refused)
        workspace.answerDatabase(namePath(), 401,
            QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    page.nameField->setText(typed);
    page.save->click();
    // Only a write disables the button, until its reply.
    const bool writes = !typed.trimmed().isEmpty();
    QCOMPARE(page.save->isEnabled(), !writes);
    QTRY_COMPARE(window.statusLabel->text(), status);
    // Whatever the outcome, the button is enabled again once the status is shown.
    QVERIFY(page.save->isEnabled());
    QCOMPARE(page.name->text(), name);
    QCOMPARE(page.avatar->text(), avatar);
    // The field keeps the untrimmed text even though the trimmed one is written.
    QCOMPARE(page.nameField->text(), typed);
    // The server state is looked up by the path split into its segments and must equal the written
    // value.
    QCOMPARE(workspace.standInServer().state().value(namePath().split(QLatin1Char('/'))), written);
}

void ProfileTest::startsBothRequestsWhileBuilding()
{
    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    // Without a token the lookup answers at once, inside the build.
    window.firebase.idToken.clear();
    // Builds the profile directly instead of through the sidebar; with no token the failure text
    // is already set when the constructor below runs.
    window.profile();
    ProfilePage page(window);
    QVERIFY(page.complete());
    QCOMPARE(page.emailState->text(),
        QStringLiteral("Verifica non disponibile: Sessione scaduta. Accedi nuovamente."));
    // Sending without a token reports at once, with no request.
    page.send->click();
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Effettua prima l'accesso."));

    // A second signed-in window checks the requests a normal build sends while their answers are
    // held back.
    AdminWindow held;
    QVERIFY(Screen::signInAsAdministrator(held));
    TestRoutes *routes = workspace.standInServer().testRoutes();
    routes->holdReplies(QLatin1Char('/') + namePath() + QStringLiteral(".json"));
    routes->holdReplies(QStringLiteral("/v1/accounts:lookup"));
    workspace.standInServer().received.clear();
    openProfile(held);
    // Each request is sent exactly once during the build, before any reply arrives.
    QTRY_COMPARE(workspace.requestsTo(QStringLiteral("/v1/accounts:lookup")).size(), 1);
    QTRY_COMPARE(workspace.requestsTo(QLatin1Char('/') + namePath()).size(), 1);
    ProfilePage waiting(held);
    // While both replies are held the page shows the checking text, default heading, avatar "A"
    // and an enabled save button.
    QCOMPARE(waiting.emailState->text(), QStringLiteral("Controllo stato email..."));
    QCOMPARE(waiting.avatar->text(), QStringLiteral("A"));
    QCOMPARE(waiting.name->text(), defaultName);
    QVERIFY(waiting.save->isEnabled());
    // Stopping fails the held requests; init restarts the workspace for the next test.
    workspace.stop();
}

void ProfileTest::repliesAfterLeavingTouchNothing()
{
    workspace.store(namePath(), QStringLiteral("Primo Nome"));
    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    openProfile(window);
    ProfilePage page(window);
    QTRY_COMPARE(page.name->text(), QStringLiteral("Primo Nome"));

    // The read, the lookup and the save all wait; then the page is left.
    TestRoutes *routes = workspace.standInServer().testRoutes();
    routes->holdReplies(QLatin1Char('/') + namePath() + QStringLiteral(".json"));
    routes->holdReplies(QStringLiteral("/v1/accounts:lookup"));
    // Refresh sends a second lookup, and the click below starts a held write; the rebuild on the
    // next line sends the third lookup counted below.
    page.refresh->click();
    page.nameField->setText(QStringLiteral("Secondo Nome"));
    page.save->click();
    // Opening the profile again replaces the page, which must then be deleted, as the null
    // page.save shows.
    openProfile(window);
    ProfilePage next(window);
    QTRY_VERIFY(!page.save);
    QTRY_COMPARE(workspace.requestsTo(QStringLiteral("/v1/accounts:lookup")).size(), 3);
    // Signing out deletes the rebuilt page as well.
    Screen::sidebarButton(window, QStringLiteral("Esci"))->click();
    QTRY_VERIFY(!next.save);

    // Closing the stand-in fails every held request.
    workspace.stop();
    // The failed write still reports through the status label after sign-out, while the heading
    // stays on the sign-in screen.
    QTRY_VERIFY(window.statusLabel->text().startsWith(QStringLiteral("Profilo: ")));
    QTest::qWait(100);
    QCOMPARE(Screen::heading(window), QStringLiteral("Accesso amministratore"));
}

void ProfileTest::repliesBehindADialogTouchNoReplacedPage()
{
    workspace.store(namePath(), QStringLiteral("Primo Nome"));
    ReplyWatch replies;
    // An application-wide event filter lets the test count handled replies through
    // replies.handled.
    QCoreApplication::instance()->installEventFilter(&replies);
    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));

    // The page is left at once; the read and the lookup answer while the replaced page still
    // waits for its deletion behind a dialog.
    QStringList shownBehind;
    bool held = false;
    // Inside an event handler and its nested loop, the replaced page is not yet deleted, so its
    // widgets can be read after its replies arrive.
    QVERIFY(Screen::inEventHandler([&]() {
        openProfile(window);
        const ProfilePage page(window);
        Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"))->click();
        // Two more replies: the name read and the lookup sent while building.
        const int answered = replies.handled + 2;
        held = Screen::nestedLoopUntil(
            [&replies, answered]() { return replies.handled >= answered; });
        if (page.complete())
            shownBehind = QStringList {page.nameField->text(), page.name->text(),
                page.avatar->text(), page.emailState->text()};
    }));
    QVERIFY(held);
    // The replaced page keeps its build-time texts: empty field, default heading, "A" and the
    // checking text.
    QCOMPARE(shownBehind,
        (QStringList {QString(), defaultName, QStringLiteral("A"),
            QStringLiteral("Controllo stato email...")}));
    // The trip page opened meanwhile stays on screen.
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));
}

void ProfileTest::saveAnsweredAfterLeavingStillReports()
{
    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    openProfile(window);
    ProfilePage page(window);
    QTRY_COMPARE(page.emailState->text(), notVerified);
    page.nameField->setText(QStringLiteral("Terzo Nome"));
    workspace.standInServer().received.clear();
    page.save->click();
    // Leaves only once the PUT has reached the server, so its reply arrives after the page is
    // gone.
    QVERIFY(waitPassByPass([this]() {
        const auto writes = workspace.requestsTo(QLatin1Char('/') + namePath());
        return !writes.isEmpty() && writes.constLast().method == "PUT";
    }));
    Screen::sidebarButton(window, QStringLiteral("Dashboard"))->click();

    // The save's success is still reported, while the dashboard stays open and the name is stored.
    QTRY_COMPARE(window.statusLabel->text(), QStringLiteral("Profilo aggiornato."));
    QCOMPARE(Screen::heading(window), QStringLiteral("Dashboard amministratore"));
    QCOMPARE(workspace.standInServer().state().value(namePath().split(QLatin1Char('/'))),
        QJsonValue("Terzo Nome"));
}

void ProfileTest::verificationFollowsTheLink()
{
    // A stand-in of its own: the administrator starts out unverified.
    workspace.stop();
    // A fresh server, in which the administrator's email starts out unverified.
    QVERIFY(workspace.start());
    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    openProfile(window);
    ProfilePage page(window);
    QTRY_COMPARE(page.emailState->text(), notVerified);

    page.send->click();
    QTRY_COMPARE(window.statusLabel->text(), QStringLiteral("Email di verifica inviata."));
    // The server lists the verification links it sent; exactly one is expected, addressed to the
    // administrator.
    const QJsonArray links = fetchJson(
        QUrl(TestEnvironment::baseUrl() + QStringLiteral("/emulator/v1/projects/p/oobCodes")))
                                 .body.value(QStringLiteral("oobCodes"))
                                 .toArray();
    QCOMPARE(links.size(), 1);
    QCOMPARE(
        links.first().toObject().value(QStringLiteral("email")), QJsonValue(AdminWorkspace::email));
    // Opening the link answers 200, after which a refreshed lookup must report the address as
    // verified.
    QCOMPARE(fetchJson(QUrl(links.first().toObject().value(QStringLiteral("oobLink")).toString()))
                 .status,
        200);

    page.refresh->click();
    // The label keeps its last text until the reply.
    QCOMPARE(page.emailState->text(), notVerified);
    QTRY_COMPARE(page.emailState->text(), QStringLiteral("✓ Email verificata"));
    // The next test starts with an unverified administrator again.
    workspace.stop();
}

void ProfileTest::reportsVerificationFailures_data()
{
    // Route whose reply is replaced with a 400 answer.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("emailState");
    QTest::addColumn<QString>("status"); // after "Invia verifica email"

    // The error message from a JSON body follows the "Verifica non disponibile: " prefix, and
    // sending still succeeds.
    QTest::newRow("lookup refused")
        << "/v1/accounts:lookup" << QByteArray("{\"error\":{\"message\":\"INVALID_ID_TOKEN\"}}")
        << "Verifica non disponibile: INVALID_ID_TOKEN"
        << "Email di verifica inviata.";
    // Expectations ending in "..." are compared by prefix only, since the text shown for a
    // non-JSON body is not fixed here.
    QTest::newRow("lookup answers html")
        << "/v1/accounts:lookup" << QByteArray("<html><b>oops</b></html>")
        << "Verifica non disponibile: ..."
        << "Email di verifica inviata.";
    // A refused send leaves the email state alone and puts the error message in the status label.
    QTest::newRow("sending refused")
        << "/v1/accounts:sendOobCode"
        << QByteArray("{\"error\":{\"message\":\"TOO_MANY_ATTEMPTS_TRY_LATER\"}}") << notVerified
        << "TOO_MANY_ATTEMPTS_TRY_LATER";
}

void ProfileTest::reportsVerificationFailures()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(QString, emailState);
    QFETCH(QString, status);

    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    // Content type follows the body: one starting with '<' is sent as HTML, any other as JSON.
    workspace.standInServer().testRoutes()->setReply(path, 400, answer,
        answer.startsWith('<') ? QByteArrayLiteral("text/html")
                               : QByteArrayLiteral("application/json"));
    openProfile(window);
    ProfilePage page(window);
    // Waits until the lookup's reply has replaced the checking text.
    QTRY_VERIFY(page.emailState->text() != QStringLiteral("Controllo stato email..."));
    // chopped(3) removes the "..." marker, leaving the prefix the shown text must start with.
    if (emailState.endsWith(QStringLiteral("...")))
        QVERIFY2(page.emailState->text().startsWith(emailState.chopped(3)),
            qPrintable(page.emailState->text()));
    else
        QCOMPARE(page.emailState->text(), emailState);
    page.send->click();
    QTRY_COMPARE(window.statusLabel->text(), status);
}

YORN_TEST_MAIN(ProfileTest)
#include "tst_profile.moc"
