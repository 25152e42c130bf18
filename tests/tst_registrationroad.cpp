/*
 * Drives the admin registration page end to end against a RegistrationBackend that initTestCase
 * starts once. The first case fills the form, creates the account and checks that code requests
 * stay blocked until the verification link is opened. It then requests, mistypes and verifies the
 * server code, and signs in as the new administrator. pressFor is the single point of
 * synchronisation: it clears the page's status hint, clicks a button and polls up to ten seconds
 * for an exact text and "valid" property. The second case has another account claim the server
 * between the code request and its verification. Both code steps and the later sign-in must then
 * be refused, and the stored administrator must stay unchanged.
 */
#include "adminworkspace.h"
#include "registrationbackend.h"
#include "serverdata.h"
#include "testenvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

namespace {

const QString password = QStringLiteral("strada-nuova-7");
const QString checkEmailButton = QStringLiteral("Controlla verifica email");
const QString requestCodeButton = QStringLiteral("Richiedi codice server");
const QString verifyCodeButton = QStringLiteral("Verifica codice server");
const QString codePlaceholder = QStringLiteral("Codice server ricevuto via email");

// Presses the button and waits for the page's status hint to show the text.
bool pressFor(AdminWindow &window, const QString &button, const QString &text, bool valid)
{
    // The hint is cleared before the click so that a message left by an earlier press with the
    // same text cannot satisfy the wait at once; only the answer to this click can end it.
    QLabel *statusHint = RegistrationPage::statusHint(window);
    statusHint->clear();
    RegistrationPage::click(window, button);
    const bool shown = QTest::qWaitFor(
        [statusHint, &text, valid]() {
            // Both the text and the "valid" property must match, so an error shown with a success
            // text, or the reverse, still fails the check.
            return statusHint->text() == text && statusHint->property("valid") == valid;
        },
        10000);
    // On timeout the hint's actual text is logged, which shows the message the page gave instead
    // of the expected one.
    if (!shown)
        qWarning("%s", qPrintable(statusHint->text()));
    return shown;
}

// Fills the form and creates the account, up to the verification e-mail.
bool registerAccount(AdminWindow &window, const QString &email, const QString &server)
{
    // Returns false at once when the page cannot be opened, so the caller's QVERIFY fails at
    // registration rather than at a later press.
    if (!RegistrationPage::open(window))
        return false;
    RegistrationPage::type(window, QStringLiteral("Nome e cognome"), QStringLiteral("Giulia Neri"));
    RegistrationPage::type(window, QStringLiteral("Indirizzo email"), email);
    RegistrationPage::type(window, QStringLiteral("Password (minimo 6 caratteri)"), password);
    RegistrationPage::type(window, QStringLiteral("Conferma password"), password);
    RegistrationPage::type(window, QStringLiteral("es. viaggi-parma"), server);
    // The expected message holds the server name trimmed and lowercased, so " Giro-Neri " typed
    // into the form must come back as giro-neri.
    return pressFor(window, QStringLiteral("Crea account e invia verifica email"),
        QStringLiteral("Account creato. Verifica l'email. Il server '") + server.trimmed().toLower()
            + QStringLiteral("' deve ancora essere creato e assegnato dal backend prima "
                             "dell'accesso Admin."),
        true);
}

} // namespace

class RegistrationRoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void newOrganiserReachesTheDashboard();
    void serverTakenByAnotherAccountMeanwhile();

private:
    RegistrationBackend backend;
};

void RegistrationRoadTest::initTestCase()
{
    // Clears everything persisted under YORN/YORNAdmin, so a session or server remembered by an
    // earlier run cannot change what AdminWindow shows.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(backend.start());
}

void RegistrationRoadTest::newOrganiserReachesTheDashboard()
{
    const QString email = QStringLiteral("giulia@neri.it");
    AdminWindow window;
    window.show();
    QVERIFY(registerAccount(window, email, QStringLiteral(" Giro-Neri ")));

    QVERIFY(pressFor(window, checkEmailButton,
        QStringLiteral("Email non verificata. Apri il link ricevuto."), false));
    // Before the address is verified, a code request is refused, and the backend is then checked
    // to hold no code for the server.
    QVERIFY(pressFor(window, requestCodeButton, QStringLiteral("Verifica prima l'email."), false));
    // The code is looked up under the normalised name, which confirms the padded, mixed-case name
    // was stored as giro-neri.
    QVERIFY(backend.serverCode(email, QStringLiteral("giro-neri")).isEmpty());

    const QString link = backend.verificationLink(email);
    QVERIFY(!link.isEmpty());
    // Opening the link through the backend acts as the user following it from the e-mail, so the
    // next check must report the address verified.
    QVERIFY(backend.openLink(link));
    QVERIFY(pressFor(window, checkEmailButton, QStringLiteral("Email verificata."), true));
    QVERIFY(pressFor(window, requestCodeButton,
        QStringLiteral("Codice richiesto. Controlla la tua email."), true));
    const QString code = backend.serverCode(email, QStringLiteral("giro-neri"));
    QVERIFY(!code.isEmpty());

    // A wrong code is refused, and the expected message counts 4 tries left after this single
    // wrong guess.
    RegistrationPage::type(window, codePlaceholder, QStringLiteral("SBAGLIATO"));
    QVERIFY(pressFor(window, verifyCodeButton,
        QStringLiteral("Verifica codice: Codice errato. Tentativi rimasti: 4."), false));
    // The right code is typed with a space on each side, so verification must trim the input
    // before comparing it.
    RegistrationPage::type(window, codePlaceholder, QLatin1Char(' ') + code + QLatin1Char(' '));
    QVERIFY(pressFor(window, verifyCodeButton,
        QStringLiteral(
            "Codice verificato. L'abilitazione Admin richiede il provisioning del server."),
        true));
    // Pressing again after success must fail, because a successful verification leaves no active
    // code for the server.
    QVERIFY(pressFor(window, verifyCodeButton,
        QStringLiteral("Verifica codice: Nessun codice attivo per il server giro-neri: richiedine "
                       "uno nuovo."),
        false));

    // Out through the page's own way back, which signs out, and in as the new administrator.
    RegistrationPage::click(window, QStringLiteral("Torna all'accesso"));
    // Returning to sign-in must have cleared localId, so the sign-in that follows starts a new
    // session rather than reusing the registering one.
    QVERIFY(window.firebase.localId.isEmpty());
    Screen::signIn(window, email, password);
    // Sign-in finishes asynchronously, so the status text is polled instead of read once.
    QTRY_COMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server giro-neri riuscito."));
    QCOMPARE(Screen::heading(window), QStringLiteral("Dashboard amministratore"));
    QCOMPARE(window.serverName, QStringLiteral("giro-neri"));
    // The sidebar must list exactly the administrator entries, which shows the account now holds
    // the admin role for giro-neri.
    QCOMPARE(Screen::sidebarButtons(window), Screen::administratorEntries);
    QVERIFY(Screen::pageLabel(window, QStringLiteral("GIRO-NERI")));
    // The counts arrive after the dashboard opens, hence the polling; a freshly created server has
    // no trips and no users.
    QTRY_VERIFY(Screen::pageLabel(window, QStringLiteral("Viaggi: 0     Utenti: 0")));
}

void RegistrationRoadTest::serverTakenByAnotherAccountMeanwhile()
{
    const QString email = QStringLiteral("secondo@neri.it");
    AdminWindow window;
    // Unlike the first case, the window is not shown before registering.
    QVERIFY(registerAccount(window, email, QStringLiteral("conteso")));
    // The e-mail is verified without pressing the check button first; the code request then
    // succeeds directly.
    QVERIFY(backend.openLink(backend.verificationLink(email)));
    QVERIFY(pressFor(window, requestCodeButton,
        QStringLiteral("Codice richiesto. Controlla la tua email."), true));
    const QString code = backend.serverCode(email, QStringLiteral("conteso"));
    QVERIFY(!code.isEmpty());

    // Another account claims the server between the code request and its verification, by writing
    // its uid at the server's admin path.
    backend.store(ServerData::serverAdminPath(QStringLiteral("conteso")), QStringLiteral("primo"));
    RegistrationPage::type(window, codePlaceholder, code);
    // The correct code is now refused because the server exists, and a fresh request is refused
    // for the same reason with its own "Richiesta codice" prefix.
    QVERIFY(pressFor(window, verifyCodeButton,
        QStringLiteral("Verifica codice: Il server conteso esiste già."), false));
    QVERIFY(pressFor(window, requestCodeButton,
        QStringLiteral("Richiesta codice: Il server conteso esiste già."), false));

    RegistrationPage::click(window, QStringLiteral("Torna all'accesso"));
    Screen::signIn(window, email, password);
    // Sign-in is refused because the server's stored administrator is another account, and no
    // serverName is kept on the window.
    QTRY_COMPARE(window.statusLabel->text(),
        QStringLiteral("Accesso negato: non sei l'amministratore del server conteso. "));
    QVERIFY(window.serverName.isEmpty());
    // The other account's claim survives both refused steps: the admin path still holds the value
    // written above.
    QCOMPARE(backend.stored(ServerData::serverAdminPath(QStringLiteral("conteso"))),
        QJsonValue("primo"));
}

YORN_TEST_MAIN(RegistrationRoadTest)
#include "tst_registrationroad.moc"
