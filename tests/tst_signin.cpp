/*
 * Drives AdminWindow's sign-in flow against the workspace's backend. It covers admission, refusals
 * for an unusable server name or administrator record, failed reads and account errors shown in
 * the status line, the exact credentials sent, the button's enabled state, and finishing after the
 * page was replaced. Tests seed database values with workspace.store and override replies through
 * the route table. Where an error text matters, they first ask a separate Firebase client for the
 * same request and compare the window's message with its answer. init clears the stored settings,
 * and cleanup restores the default replies, the account's server name and the server's
 * administrator uid, so each row starts from the same data.
 */
#include "adminworkspace.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

// True only when all four credential fields are empty, that is, nothing of a session remains.
bool signedOut(const Firebase &firebase)
{
    return firebase.localId.isEmpty() && firebase.email.isEmpty() && firebase.idToken.isEmpty()
        && firebase.refreshToken.isEmpty();
}

} // namespace

class SignInTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void admitsTheServerAdministrator_data();
    void admitsTheServerAdministrator();
    void refusesWithoutAUsableServer_data();
    void refusesWithoutAUsableServer();
    void namesTheCauseOfARefusedAdministratorRead_data();
    void namesTheCauseOfARefusedAdministratorRead();
    void namesTheDatabaseRulesThatRefusedTheAdministratorRead();
    void reportsTheAccountsServiceError_data();
    void reportsTheAccountsServiceError();
    void sendsTheEmailTrimmedAndThePasswordAsTyped_data();
    void sendsTheEmailTrimmedAndThePasswordAsTyped();
    void keepsTheButtonDisabledOnlyDuringTheAccountCheck();
    void finishesAfterTheSignInPageWasReplaced();

private:
    AdminWorkspace workspace;
};

void SignInTest::initTestCase()
{
    QVERIFY(workspace.start());
}

void SignInTest::init()
{
    // No stored language, so the window opens in Italian and the Italian status texts below match.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
}

void SignInTest::cleanup()
{
    // Undoes what the rows change: reply overrides are dropped, then the registered server name
    // and its administrator uid are written back.
    workspace.standInServer().testRoutes()->clearReplies();
    workspace.store(ServerData::userServerNamePath(workspace.adminUid()), AdminWorkspace::server);
    workspace.store(ServerData::serverAdminPath(AdminWorkspace::server), workspace.adminUid());
}

void SignInTest::admitsTheServerAdministrator_data()
{
    QTest::addColumn<QString>("storedServerName");

    QTest::newRow("as registered") << QStringLiteral("viaggi-parma");
    // Blanks and capitals are expected to be removed before the name is used, so this row must
    // still admit to viaggi-parma.
    QTest::newRow("blanks and capitals") << QStringLiteral(" Viaggi-Parma ");
}

void SignInTest::admitsTheServerAdministrator()
{
    QFETCH(QString, storedServerName);
    workspace.store(ServerData::userServerNamePath(workspace.adminUid()), storedServerName);

    AdminWindow window;
    window.show();
    Screen::signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    // Right after submitting, before any reply arrives, the status shows the in-progress text.
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Autenticazione in corso..."));

    QTRY_COMPARE(Screen::heading(window), QStringLiteral("Dashboard amministratore"));
    QCOMPARE(window.serverName, AdminWorkspace::server);
    QCOMPARE(window.firebase.localId, workspace.adminUid());
    QCOMPARE(Screen::sidebarButtons(window), Screen::administratorEntries);
    // The dashboard was built first; the admission is what the status line keeps showing.
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server viaggi-parma riuscito."));
    QVERIFY(Screen::pageLabel(window, QStringLiteral("VIAGGI-PARMA")));
    // The counts line fills in later than the dashboard itself, hence QTRY. The status line must
    // still show the admission afterwards.
    QTRY_VERIFY(Screen::pageLabel(window, QStringLiteral("Viaggi: 0     Utenti: 0")));
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server viaggi-parma riuscito."));

    const auto adminReads = workspace.requestsTo(QStringLiteral("/serversData/"));
    QVERIFY(!adminReads.isEmpty());
    // The last serversData read targets the normalised name's administrator record, not the raw
    // stored value.
    QVERIFY(adminReads.last().target.startsWith(
        QStringLiteral("/serversData/viaggi-parma/adminUid.json")));
}

void SignInTest::refusesWithoutAUsableServer_data()
{
    QTest::addColumn<QJsonValue>("storedServerName");
    QTest::addColumn<QString>("storedAdminUid"); // how it differs from the account id
    QTest::addColumn<QString>("expectedStatus");

    const QString noServer = QStringLiteral("Server utente non disponibile: ");
    const QString denied
        = QStringLiteral("Accesso negato: non sei l'amministratore del server viaggi-parma. ");
    const QJsonValue server(QStringLiteral("viaggi-parma"));

    // The rows up to the slash break the server name. The remaining rows keep a valid name but
    // store an administrator uid that differs from the account id.
    QTest::newRow("no serverName") << QJsonValue() << QStringLiteral("same") << noServer;
    QTest::newRow("blank serverName")
        << QJsonValue(QStringLiteral("   ")) << QStringLiteral("same") << noServer;
    QTest::newRow("numeric serverName") << QJsonValue(42) << QStringLiteral("same") << noServer;
    // The profile belongs to the account: a name that walks out of serversData must not let
    // the account name itself administrator through a node it writes (users/<uid>/adminUid).
    QTest::newRow("serverName climbing into the account's own profile")
        << QJsonValue(QStringLiteral("../users/<uid>")) << QStringLiteral("same") << noServer;
    QTest::newRow("serverName with a slash")
        << QJsonValue(QStringLiteral("viaggi-parma/x")) << QStringLiteral("same") << noServer;
    QTest::newRow("adminUid in other case") << server << QStringLiteral("upper") << denied;
    QTest::newRow("adminUid with a blank") << server << QStringLiteral("blank") << denied;
    QTest::newRow("no adminUid") << server << QStringLiteral("none") << denied;
    QTest::newRow("another account's server") << server << QStringLiteral("other") << denied;
}

void SignInTest::refusesWithoutAUsableServer()
{
    QFETCH(QJsonValue, storedServerName);
    QFETCH(QString, storedAdminUid);
    QFETCH(QString, expectedStatus);
    const QString uid = workspace.adminUid();
    QJsonValue adminUid(uid);
    // "upper" flips the id's case, so the stored value differs whenever the id has letters.
    // "blank" adds a trailing space, "none" stores nothing, and "other" uses a newly created
    // account's id.
    if (storedAdminUid == QStringLiteral("upper"))
        adminUid = uid.toUpper() == uid ? uid.toLower() : uid.toUpper();
    else if (storedAdminUid == QStringLiteral("blank"))
        adminUid = uid + QLatin1Char(' ');
    else if (storedAdminUid == QStringLiteral("none"))
        adminUid = QJsonValue();
    else if (storedAdminUid == QStringLiteral("other"))
        adminUid = workspace.createAccount(
            QStringLiteral("altro@viaggi-parma.test"), QStringLiteral("altra-password"));
    // The placeholder becomes the real uid, and the account's own profile gets an adminUid equal
    // to that uid. Only rejecting the path therefore keeps the sign-in refused.
    if (storedServerName.toString().contains(QStringLiteral("<uid>"))) {
        storedServerName = storedServerName.toString().replace(QStringLiteral("<uid>"), uid);
        workspace.store(ServerData::userPath(uid) + QStringLiteral("/adminUid"), uid);
    }
    workspace.store(ServerData::userServerNamePath(uid), storedServerName);
    workspace.store(ServerData::serverAdminPath(AdminWorkspace::server), adminUid);

    AdminWindow window;
    Screen::signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    QTRY_COMPARE(window.statusLabel->text(), expectedStatus);

    // A refusal signs out entirely and stays on the sign-in page with both fields still filled and
    // the button enabled again.
    QVERIFY(signedOut(window.firebase));
    QVERIFY(window.serverName.isEmpty());
    QCOMPARE(Screen::heading(window), QStringLiteral("Accesso amministratore"));
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);
    const auto fields = window.pages->currentWidget()->findChildren<QLineEdit *>();
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields.at(0)->text(), AdminWorkspace::email);
    QCOMPARE(fields.at(1)->text(), AdminWorkspace::password);
    QVERIFY(Screen::pageButton(window, QStringLiteral("Accedi"))->isEnabled());
}

void SignInTest::namesTheCauseOfARefusedAdministratorRead_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // One JSON refusal like the database rules give, and one HTML failure page.
    QTest::newRow("refused by the database rules")
        << 401 << QByteArrayLiteral("application/json")
        << QByteArrayLiteral(R"({"error":"Permission denied"})");
    QTest::newRow("failure page in HTML")
        << 503 << QByteArrayLiteral("text/html")
        << QByteArrayLiteral("<html><body><h1>503 Service Unavailable</h1></body></html>");
}

void SignInTest::namesTheCauseOfARefusedAdministratorRead()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    const QString adminPath = ServerData::serverAdminPath(AdminWorkspace::server);
    // Overrides the reply for the administrator record's URL, which is its path plus .json.
    workspace.standInServer().testRoutes()->setReply(
        QLatin1Char('/') + adminPath + QStringLiteral(".json"), status, body, contentType);
    // What the client itself makes of that answer.
    QString readError;
    Firebase probe;
    probe.get(adminPath, [&readError](QJsonValue, QString error) {
        // An empty error becomes a marker, so QTRY can see that the callback ran and the next
        // check can demand a failed read.
        readError = error.isEmpty() ? QStringLiteral("(read)") : error;
    });
    QTRY_VERIFY(!readError.isEmpty());
    QVERIFY(readError != QStringLiteral("(read)"));

    AdminWindow window;
    Screen::signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    // A real administrator whose read failed must learn why, not only that they were refused.
    QTRY_COMPARE(window.statusLabel->text(),
        QStringLiteral("Accesso negato: non sei l'amministratore del server viaggi-parma. ")
            + readError);
    // The JSON body yields its error text, while the HTML page must not leak any markup into the
    // message.
    if (status == 401)
        QCOMPARE(readError, QStringLiteral("Permission denied"));
    else
        QVERIFY2(!readError.contains(QLatin1Char('<')), qPrintable(readError));
    QVERIFY(signedOut(window.firebase));
    QVERIFY(window.serverName.isEmpty());
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);
}

void SignInTest::namesTheDatabaseRulesThatRefusedTheAdministratorRead()
{
    // A deployment whose rules let an account read its own profile and nothing of the servers.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile rules(folder.filePath(QStringLiteral("locked.rules.json")));
    QVERIFY(rules.open(QIODevice::WriteOnly));
    rules.write(R"({"rules": {"users": {"$uid": {".read": "auth.uid === $uid"}}}})");
    rules.close();
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.rulesFile = rules.fileName();
    // The backend is restarted with the locked rules, and the end of the test restarts it with
    // default options for later tests.
    workspace.stop();
    QVERIFY(workspace.start(options));

    AdminWindow window;
    Screen::signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    QTRY_COMPARE(window.statusLabel->text(),
        QStringLiteral("Accesso negato: non sei l'amministratore del server viaggi-parma. "
                       "Permission denied"));
    QVERIFY(signedOut(window.firebase));
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);

    workspace.stop();
    QVERIFY(workspace.start());
}

void SignInTest::reportsTheAccountsServiceError_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    QTest::newRow("wrong password") << AdminWorkspace::email << QStringLiteral("sbagliata");
    QTest::newRow("unknown account")
        << QStringLiteral("nessuno@viaggi-parma.test") << AdminWorkspace::password;
    // Even empty fields are sent to the accounts service, and its error is what the window must
    // show.
    QTest::newRow("empty fields") << QString() << QString();
}

void SignInTest::reportsTheAccountsServiceError()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    // What the accounts service itself answers to these credentials.
    QString serviceError;
    Firebase probe;
    // An empty error becomes "(accepted)", which the next check rejects, because every row expects
    // a refusal.
    probe.login(email, password, [&serviceError](QJsonValue, QString error) {
        serviceError = error.isEmpty() ? QStringLiteral("(accepted)") : error;
    });
    QTRY_VERIFY(!serviceError.isEmpty());
    QVERIFY(serviceError != QStringLiteral("(accepted)"));

    AdminWindow window;
    // Reads under /users/ are counted before and after, showing that a failed sign-in reads no
    // profile.
    const int readsBefore = workspace.requestsTo(QStringLiteral("/users/")).size();
    Screen::signIn(window, email, password);
    QTRY_COMPARE(window.statusLabel->text(), QStringLiteral("Accesso: ") + serviceError);
    QVERIFY(signedOut(window.firebase));
    QCOMPARE(workspace.requestsTo(QStringLiteral("/users/")).size(), readsBefore);
    const auto fields = window.pages->currentWidget()->findChildren<QLineEdit *>();
    QCOMPARE(fields.at(0)->text(), email);
    QCOMPARE(fields.at(1)->text(), password);
    QVERIFY(Screen::pageButton(window, QStringLiteral("Accedi"))->isEnabled());
}

void SignInTest::sendsTheEmailTrimmedAndThePasswordAsTyped_data()
{
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("typedPassword");

    QTest::newRow("blanks around the e-mail")
        << QStringLiteral("  admin@viaggi-parma.test  ") << AdminWorkspace::password;
    // Blanks around the e-mail are trimmed, while those around the password are kept, so "
    // prova-parma-1 " is sent with its spaces.
    QTest::newRow("blanks around the password")
        << AdminWorkspace::email << QStringLiteral(" prova-parma-1 ");
}

void SignInTest::sendsTheEmailTrimmedAndThePasswordAsTyped()
{
    QFETCH(QString, typedEmail);
    QFETCH(QString, typedPassword);
    // Recorded requests are cleared so that constFirst is this window's sign-in request.
    workspace.standInServer().received.clear();

    AdminWindow window;
    Screen::signIn(window, typedEmail, typedPassword);
    QTRY_VERIFY(!workspace.requestsTo(QStringLiteral("/v1/accounts:signInWithPassword")).isEmpty());
    const QJsonObject sent = QJsonDocument::fromJson(
        workspace.requestsTo(QStringLiteral("/v1/accounts:signInWithPassword")).constFirst().body)
                                 .object();
    QCOMPARE(sent.value(QStringLiteral("email")).toString(), typedEmail.trimmed());
    QCOMPARE(sent.value(QStringLiteral("password")).toString(), typedPassword);
}

void SignInTest::keepsTheButtonDisabledOnlyDuringTheAccountCheck()
{
    workspace.answerDatabase(ServerData::serverAdminPath(AdminWorkspace::server), 0, QJsonValue());

    AdminWindow window;
    QPushButton *signInButton = Screen::pageButton(window, QStringLiteral("Accedi"));
    Screen::signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    // The button is disabled right after submitting, while the account check is pending.
    QVERIFY(!signInButton->isEnabled());
    // The administrator read is held: the flow now waits there with the button enabled.
    QTRY_VERIFY(!workspace.requestsTo(QStringLiteral("/serversData/")).isEmpty());
    QVERIFY(signInButton->isEnabled());
    // The account id is already set, yet the sidebar is still the visitor's and the status is
    // unchanged, because admission waits on the held read.
    QCOMPARE(window.firebase.localId, workspace.adminUid());
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Autenticazione in corso..."));
}

void SignInTest::finishesAfterTheSignInPageWasReplaced()
{
    AdminWindow window;
    QPointer<QPushButton> signInButton = Screen::pageButton(window, QStringLiteral("Accedi"));
    Screen::signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    // Opening registration mid-flow replaces the sign-in page and deletes its button. The pending
    // sign-in must still reach the dashboard.
    QTest::mouseClick(Screen::sidebarButton(window, QStringLiteral("Registrati")), Qt::LeftButton);
    QTRY_VERIFY(!signInButton);

    QTRY_COMPARE(Screen::heading(window), QStringLiteral("Dashboard amministratore"));
    QCOMPARE(window.serverName, AdminWorkspace::server);
    QCOMPARE(Screen::sidebarButtons(window), Screen::administratorEntries);
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server viaggi-parma riuscito."));
}

YORN_TEST_MAIN(SignInTest)
#include "tst_signin.moc"
