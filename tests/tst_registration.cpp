/*
 * Tests the admin console's registration page from start to finish against a local
 * RegistrationBackend. Fields are typed by their placeholder text and buttons are pressed by their
 * labels. Each test then checks the status and server hints, the state of the create button, the
 * requests the backend received and the values it stored. The pure rules for normalising a server
 * name, validating it and validating an e-mail are tested directly through AdminWindow's static
 * functions, using data rows. The single backend is started in initTestCase and started again in
 * init if it has stopped. cleanup clears its canned replies, so any backend.answer or held route
 * lasts only for the test function that set it up.
 */
#include "adminworkspace.h"
#include "outcome.h"
#include "registrationbackend.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"
#include "yornbanner.h"

#include <algorithm>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

namespace {

// Every field is addressed by its placeholder text, so these must match the page word for word. A
// change of wording on the page breaks every lookup and the placeholder list checked in
// buildsTheFormSignedOut.
const QString namePlaceholder = QStringLiteral("Nome e cognome");
const QString emailPlaceholder = QStringLiteral("Indirizzo email");
const QString passwordPlaceholder = QStringLiteral("Password (minimo 6 caratteri)");
const QString confirmationPlaceholder = QStringLiteral("Conferma password");
const QString serverPlaceholder = QStringLiteral("es. viaggi-parma");
const QString codePlaceholder = QStringLiteral("Codice server ricevuto via email");

// Buttons are pressed and listed by label; buildsTheFormSignedOut expects them in exactly this
// order on the page.
const QString checkButton = QStringLiteral("Controlla disponibilità server");
const QString createButton = QStringLiteral("Crea account e invia verifica email");
const QString backButton = QStringLiteral("Torna all'accesso");
const QString checkEmailButton = QStringLiteral("Controlla verifica email");
const QString requestCodeButton = QStringLiteral("Richiedi codice server");
const QString verifyCodeButton = QStringLiteral("Verifica codice server");

// Server hint shown when serverNameRule refuses the identifier; no database read is made in that
// case.
const QString invalidName
    = QStringLiteral("Nome non valido: usa 3-32 caratteri, lettere minuscole, numeri o trattini.");
// Status shown when account creation stops at the server-name step, whether the name is malformed
// or already taken.
const QString notAvailable
    = QStringLiteral("Il nome del server non è disponibile o non è verificabile.");
// Initial server hint. refusesTheFormInOrder writes it back just before clicking, so the final
// hint shows whether validation reached the server-name step.
const QString initialServerHint = QStringLiteral("Inserisci il nome del server per verificarlo.");
const QString initialStatusHint
    = QStringLiteral("Compila i dati, controlla il server e crea l'account.");
// Path of the accounts sign-up call; requestCount on it tells whether a click really tried to
// create an account.
const QString signUpPath = QStringLiteral("/v1/accounts:signUp");
// Account id returned by a forced sign-up reply, so the test knows in advance which user paths the
// chain writes under.
const QString fixedUid = QStringLiteral("utente-fisso");

// One set of values for the five account fields, in the order fill types them; the server-code
// field is not part of it.
struct Form
{
    QString name;
    QString email;
    QString password;
    QString confirmation;
    QString server;
};

// Types each value in page order. The server field is typed last, so any hint change caused by
// typing it happens after the other fields are set.
void fill(AdminWindow &window, const Form &form)
{
    RegistrationPage::type(window, namePlaceholder, form.name);
    RegistrationPage::type(window, emailPlaceholder, form.email);
    RegistrationPage::type(window, passwordPlaceholder, form.password);
    RegistrationPage::type(window, confirmationPlaceholder, form.confirmation);
    RegistrationPage::type(window, serverPlaceholder, form.server);
}

// Compact serialisation used for canned reply bodies handed to backend.answer.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Counts the requests the console starts: each one's reply is made as a child of a network
// manager, which hears of it at once.
class StartedRequests : public QObject
{
public:
    // Because the filter is installed on the application object, it sees events sent to every
    // object, including network managers created inside the console.
    StartedRequests() { QCoreApplication::instance()->installEventFilter(this); }
    // Number of ChildAdded events seen on any QNetworkAccessManager since construction. Any child
    // counts, not only replies.
    int count = 0;

protected:
    // Observes only: returning false lets every event reach its target as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && qobject_cast<QNetworkAccessManager *>(watched))
            ++count;
        return false;
    }
};

} // namespace

// Qt Test runs the private slots in declaration order and feeds each X_data table to X. All
// functions share one backend whose stored data and accounts carry over between functions, so
// tests use distinct e-mails and server names.
class RegistrationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serverNameRule_data();
    void serverNameRule();
    void emailRule_data();
    void emailRule();
    void buildsTheFormSignedOut();
    void checksTheServerName_data();
    void checksTheServerName();
    void typingReplacesTheServerHint();
    void refusesTheFormInOrder_data();
    void refusesTheFormInOrder();
    void createsTheAccountWithTheValuesOfTheClick();
    void reportsWhereTheChainStopped_data();
    void reportsWhereTheChainStopped();
    void leavingDuringTheCheckSignsNobodyUp();
    void leavingAfterTheSignUpLetsTheChainFinish();
    void verificationButtonsWithoutAnAccount_data();
    void verificationButtonsWithoutAnAccount();
    void sendsTheCodeTrimmedWithItsCase();
    void asksNoCodeForAnUnverifiedEmail();
    void showsOddFunctionAnswersAsText_data();
    void showsOddFunctionAnswersAsText();
    void backToSignInSignsOut();

private:
    // Shared by every test function. Only canned replies are cleared between tests; stored values
    // and accounts remain.
    RegistrationBackend backend;
};

void RegistrationTest::initTestCase()
{
    // Clears the persistent settings for this organisation and application before any window is
    // built, so each window starts from empty saved settings rather than whatever an earlier run
    // left.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(backend.start());
}

void RegistrationTest::init()
{
    // If the backend is no longer running, it is started again here, so one test that stops it
    // does not make every later test fail.
    if (!backend.running())
        QVERIFY(backend.start());
}

void RegistrationTest::cleanup()
{
    // Removes the replies configured for the finished test so they cannot answer a later test's
    // requests to the same paths.
    backend.server().testRoutes()->clearReplies();
}

void RegistrationTest::serverNameRule_data()
{
    // typed is raw user input, identifier is what formServerName should return for it, and valid
    // is serverNameRule's verdict on that identifier.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("valid");

    QTest::newRow("two characters") << "ab"
                                    << "ab" << false;
    QTest::newRow("three characters") << "abc"
                                      << "abc" << true;
    QTest::newRow("thirty-two characters")
        << QString(32, QLatin1Char('a')) << QString(32, QLatin1Char('a')) << true;
    QTest::newRow("thirty-three characters")
        << QString(33, QLatin1Char('a')) << QString(33, QLatin1Char('a')) << false;
    // formServerName trims and lower-cases: " Viaggi-Parma " becomes "viaggi-parma", and "ROMA"
    // becomes "roma".
    QTest::newRow("blanks and capitals") << " Viaggi-Parma "
                                         << "viaggi-parma" << true;
    QTest::newRow("upper case only") << "ROMA"
                                     << "roma" << true;
    // Hyphens are allowed inside, even doubled, but not as the first or last character (next
    // rows).
    QTest::newRow("two hyphens in a row") << "viaggi--parma"
                                          << "viaggi--parma" << true;
    QTest::newRow("digits only") << "2026"
                                 << "2026" << true;
    QTest::newRow("leading hyphen") << "-parma"
                                    << "-parma" << false;
    QTest::newRow("trailing hyphen") << "parma-"
                                     << "parma-" << false;
    QTest::newRow("underscore") << "viaggi_parma"
                                << "viaggi_parma" << false;
    QTest::newRow("blank inside") << "viaggi parma"
                                  << "viaggi parma" << false;
    QTest::newRow("accented letter") << "città"
                                     << "città" << false;
    // Trimming leaves an empty identifier, which the rule refuses just like empty input.
    QTest::newRow("blanks only") << "   "
                                 << "" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    // Trimming removes a line break at an end, but one inside is kept and makes the name invalid.
    QTest::newRow("trailing line break trimmed") << "parma\n"
                                                 << "parma" << true;
    QTest::newRow("line break inside") << "par\nma"
                                       << "par\nma" << false;
    QTest::newRow("control character") << "par\x01ma"
                                       << "par\x01ma" << false;
    // Invisible and non-ASCII characters survive normalisation unchanged and are refused by the
    // rule rather than stripped.
    QTest::newRow("right-to-left mark")
        << QStringLiteral("\u200Fparma") << QStringLiteral("\u200Fparma") << false;
    QTest::newRow("emoji") << QStringLiteral("parma-😀") << QStringLiteral("parma-😀") << false;
    // Length bounds are 3 to 32 inclusive: "ab" fails, 32 characters pass, 33 fail, and ten
    // thousand fail.
    QTest::newRow("ten thousand characters")
        << QString(10000, QLatin1Char('a')) << QString(10000, QLatin1Char('a')) << false;
    QTest::newRow("path characters") << "../users"
                                     << "../users" << false;
}

void RegistrationTest::serverNameRule()
{
    QFETCH(QString, typed);
    QFETCH(QString, identifier);
    QFETCH(bool, valid);
    // The two steps are chained in the same order checksTheServerName uses to derive its
    // identifier: normalise first, then apply the rule to the result.
    QCOMPARE(AdminWindow::formServerName(typed), identifier);
    QCOMPARE(AdminWindow::serverNameRule(identifier), valid);
}

void RegistrationTest::emailRule_data()
{
    // The rule accepted here needs exactly one '@' with text before it, a dot after it with text
    // after that dot, and no whitespace inside. Case, length and non-ASCII characters are not
    // restricted.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << "anna@rossi.it" << true;
    QTest::newRow("blanks around") << "  anna@rossi.it \t" << true;
    QTest::newRow("capitals kept") << "Anna@Rossi.IT" << true;
    QTest::newRow("two dots after at") << "anna@mail.rossi.it" << true;
    // Examples of refusal: "anna@rossi" has no dot after '@', "anna.rossi@it" has one only before
    // it, and "anna@rossi." has nothing after the dot.
    QTest::newRow("no dot after at") << "anna@rossi" << false;
    QTest::newRow("dot only before at") << "anna.rossi@it" << false;
    QTest::newRow("two at") << "anna@@rossi.it" << false;
    QTest::newRow("two at apart") << "anna@rossi@x.it" << false;
    QTest::newRow("blank inside") << "anna rossi@x.it" << false;
    QTest::newRow("tab inside") << "anna\trossi@x.it" << false;
    QTest::newRow("nothing before at") << "@rossi.it" << false;
    QTest::newRow("nothing after dot") << "anna@rossi." << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("line break inside") << "anna@ros\nsi.it" << false;
    // Ten thousand characters before "@x.it" still pass: the rule sets no length limit.
    QTest::newRow("ten thousand characters")
        << QString(10000, QLatin1Char('a')) + QStringLiteral("@x.it") << true;
    QTest::newRow("emoji") << QStringLiteral("😀@rossi.it") << true;
}

void RegistrationTest::emailRule()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    // Trimmed before the rule, matching the form, which accepts an address with blanks around it
    // (see refusesTheFormInOrder).
    QCOMPARE(AdminWindow::emailRule(typed.trimmed()), valid);
}

// Opening the page through window.registration() must clear the four sign-in values but keep
// serverName. It must show only visitor entries in the sidebar and build the whole form empty and
// enabled.
void RegistrationTest::buildsTheFormSignedOut()
{
    AdminWindow window;
    window.show();
    // A signed-in state is planted first, so the test can see that opening the page signs out. The
    // four strings are uid, e-mail, token and refresh token.
    setSignInState(window.firebase,
        {QStringLiteral("uid"), QStringLiteral("a@b.it"), QStringLiteral("token"),
            QStringLiteral("refresh")});
    window.serverName = QStringLiteral("viaggi-parma");
    window.registration();

    // Four empty strings: every sign-in value has been cleared.
    QCOMPARE(signInState(window.firebase), QStringList(4, QString()));
    // The server name is not part of the sign-in state and outlives the sign-out.
    QCOMPARE(window.serverName, QStringLiteral("viaggi-parma"));
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea il tuo spazio YORN"));
    QWidget *page = window.pages->currentWidget();
    // The banner has no meta-object of its own: findChild<YornBanner *> would take any widget.
    const auto widgets = page->findChildren<QWidget *>();
    QVERIFY(std::any_of(widgets.cbegin(), widgets.cend(),
        [](QWidget *widget) { return dynamic_cast<YornBanner *>(widget) != nullptr; }));

    QStringList placeholders;
    // findChildren walks the page depth first in creation order, so the comparison below also
    // fixes the order in which the page creates its fields.
    const auto fields = page->findChildren<QLineEdit *>();
    for (QLineEdit *field : fields) {
        placeholders.append(field->placeholderText());
        QVERIFY(field->text().isEmpty());
        QVERIFY(field->isEnabled());
    }
    QCOMPARE(placeholders,
        (QStringList {namePlaceholder, emailPlaceholder, passwordPlaceholder,
            confirmationPlaceholder, serverPlaceholder, codePlaceholder}));
    // Only the two password fields hide their text; the name field echoes normally.
    QCOMPARE(RegistrationPage::field(window, namePlaceholder)->echoMode(), QLineEdit::Normal);
    QCOMPARE(RegistrationPage::field(window, passwordPlaceholder)->echoMode(), QLineEdit::Password);
    QCOMPARE(
        RegistrationPage::field(window, confirmationPlaceholder)->echoMode(), QLineEdit::Password);
    // 32 matches the upper bound of serverNameRule, so pasted text is cut before the rule sees it
    // (see the ten-thousand row in checksTheServerName_data).
    QCOMPARE(RegistrationPage::field(window, serverPlaceholder)->maxLength(), 32);
    QCOMPARE(RegistrationPage::field(window, codePlaceholder)->maxLength(), 12);

    QStringList buttons;
    QStringList primaries;
    const auto pageButtons = page->findChildren<QPushButton *>();
    for (QPushButton *button : pageButtons) {
        buttons.append(button->text());
        QVERIFY(button->isEnabled());
        // Only buttons whose objectName is "primary" are collected; the page must give that name
        // to exactly the create and verify-code buttons.
        if (button->objectName() == QStringLiteral("primary"))
            primaries.append(button->text());
    }
    QCOMPARE(buttons,
        (QStringList {checkButton, createButton, backButton, checkEmailButton, requestCodeButton,
            verifyCodeButton}));
    QCOMPARE(primaries, (QStringList {createButton, verifyCodeButton}));

    QStringList sectionTitles;
    // Section titles are found by objectName, so plain labels on the page are not counted.
    const auto titles = page->findChildren<QLabel *>(QStringLiteral("sectionTitle"));
    for (QLabel *title : titles)
        sectionTitles.append(title->text());
    QCOMPARE(sectionTitles,
        (QStringList {QStringLiteral("01  DATI ACCOUNT"), QStringLiteral("02  NOME DEL SERVER"),
            QStringLiteral("03  VERIFICA EMAIL E SERVER")}));

    QLabel *serverHint = RegistrationPage::serverHint(window);
    QLabel *statusHint = RegistrationPage::statusHint(window);
    QVERIFY(serverHint && statusHint);
    QCOMPARE(serverHint->text(), initialServerHint);
    QCOMPARE(statusHint->text(), initialStatusHint);
    // The "valid" property stays unset until a check or action runs; later tests expect it to be
    // true or false.
    QVERIFY(!statusHint->property("valid").isValid());
    // Service messages land here: never read as markup.
    QCOMPARE(serverHint->textFormat(), Qt::PlainText);
    QCOMPARE(statusHint->textFormat(), Qt::PlainText);
}

void RegistrationTest::checksTheServerName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QJsonValue>("serverRecord"); // undefined: nothing stored
    QTest::addColumn<QJsonValue>("publicEntry");
    QTest::addColumn<QString>("refusedPath"); // answered with 401 Permission denied
    QTest::addColumn<QString>("serverHint");
    QTest::addColumn<bool>("available");
    // reads lists, in order, the request targets the backend must receive after the click.
    QTest::addColumn<QStringList>("reads");

    const QJsonValue nothing(QJsonValue::Undefined);
    const QString free
        = QStringLiteral("Nome apparentemente disponibile (da confermare sul server).");
    const QString used = QStringLiteral("Nome già utilizzato: scegli un altro server.");
    const QString registered = QStringLiteral("Nome già registrato.");
    const QString refused = QStringLiteral("Controllo non riuscito: Permission denied");
    // Both paths for one identifier: the server record is read first, then the public entry.
    const auto both = [](const QString &id) {
        return QStringList {QStringLiteral("/serversData/%1.json").arg(id),
            QStringLiteral("/publicServers/%1.json").arg(id)};
    };

    QTest::newRow("free") << "libero-uno" << nothing << nothing << QString() << free << true
                          << both(QStringLiteral("libero-uno"));
    QTest::newRow("looked up trimmed and lower-cased")
        << "  Libero-Due " << nothing << nothing << QString() << free << true
        << both(QStringLiteral("libero-due"));
    // When the first read finds a value, the second is skipped, so only one path appears in reads.
    QTest::newRow("taken in serversData")
        << "preso-uno"
        << QJsonValue(QJsonObject {{QStringLiteral("adminUid"), QStringLiteral("x")}})
        << QJsonValue(true) << QString() << used << false
        << QStringList {QStringLiteral("/serversData/preso-uno.json")};
    // Any stored value counts as taken, even false or an empty string.
    QTest::newRow("serversData holding false")
        << "preso-due" << QJsonValue(false) << nothing << QString() << used << false
        << QStringList {QStringLiteral("/serversData/preso-due.json")};
    QTest::newRow("serversData holding an empty text")
        << "preso-tre" << QJsonValue(QString()) << nothing << QString() << used << false
        << QStringList {QStringLiteral("/serversData/preso-tre.json")};
    QTest::newRow("taken only in publicServers")
        << "pubblico-uno" << nothing << QJsonValue(true) << QString() << registered << false
        << both(QStringLiteral("pubblico-uno"));
    // In publicServers, even 0 counts as registered, and that lookup produces a different hint
    // from a taken serversData entry.
    QTest::newRow("publicServers holding zero")
        << "pubblico-due" << nothing << QJsonValue(0) << QString() << registered << false
        << both(QStringLiteral("pubblico-due"));
    // A refused read stops the check: when the first read fails, the second is never made, and the
    // hint carries the service's error text.
    QTest::newRow("first read refused")
        << "rifiutato-uno" << nothing << nothing
        << QStringLiteral("/serversData/rifiutato-uno.json") << refused << false
        << QStringList {QStringLiteral("/serversData/rifiutato-uno.json")};
    QTest::newRow("second read refused")
        << "rifiutato-due" << nothing << nothing
        << QStringLiteral("/publicServers/rifiutato-due.json") << refused << false
        << both(QStringLiteral("rifiutato-due"));
    // Names that fail the rule produce the invalid-name hint with no request at all.
    QTest::newRow("invalid, nothing read")
        << "a_b" << nothing << nothing << QString() << invalidName << false << QStringList();
    QTest::newRow("emoji, nothing read") << QStringLiteral("viaggi-😀") << nothing << nothing
                                         << QString() << invalidName << false << QStringList();
    QTest::newRow("right-to-left mark, nothing read")
        << QStringLiteral("viaggi\u200F") << nothing << nothing << QString() << invalidName << false
        << QStringList();
    // The field's maxLength of 32 cuts the pasted text to 32 'z' characters. That identifier
    // passes the rule, and both reads use it.
    QTest::newRow("pasted ten thousand characters are cut to the limit")
        << QString(10000, QLatin1Char('z')) << nothing << nothing << QString() << free << true
        << both(QString(32, QLatin1Char('z')));
}

void RegistrationTest::checksTheServerName()
{
    QFETCH(QString, typed);
    QFETCH(QJsonValue, serverRecord);
    QFETCH(QJsonValue, publicEntry);
    QFETCH(QString, refusedPath);
    QFETCH(QString, serverHint);
    QFETCH(bool, available);
    QFETCH(QStringList, reads);

    // The expected identifier is built from the first 32 characters, because that is all the field
    // keeps of a longer paste.
    const QString identifier = AdminWindow::formServerName(typed.left(32));
    // Values are stored only for identifiers that pass the rule; invalid ones are never read, so
    // there is nothing to set up.
    if (AdminWindow::serverNameRule(identifier)) {
        backend.store(ServerData::serverRecordPath(identifier), serverRecord);
        backend.store(ServerData::publicServerPath(identifier), publicEntry);
    }
    // The 401 body carries the plain error text that the hint shows after "Controllo non riuscito:
    // ".
    if (!refusedPath.isEmpty())
        backend.answer(refusedPath, 401, "{\"error\":\"Permission denied\"}");

    AdminWindow window;
    window.show();
    QVERIFY(RegistrationPage::open(window));
    RegistrationPage::type(window, serverPlaceholder, typed);
    // Cleared after typing, so only requests caused by the click are compared with reads.
    backend.server().received.clear();
    RegistrationPage::click(window, checkButton);

    // The status line depends only on the outcome; the detail (taken, registered, refused or
    // invalid) goes to the server hint.
    const QString statusText = available
        ? QStringLiteral("Il nome risulta disponibile. La prenotazione definitiva richiede il "
                         "backend.")
        : QStringLiteral("Scegli un altro nome o verifica la connessione.");
    QLabel *statusHint = RegistrationPage::statusHint(window);
    // QTRY_COMPARE keeps the event loop running until the asynchronous replies have updated the
    // status.
    QTRY_COMPARE(statusHint->text(), statusText);
    QCOMPARE(RegistrationPage::serverHint(window)->text(), serverHint);
    QCOMPARE(statusHint->property("valid"), QVariant(available));
    // A short extra wait lets any late request arrive, so a read that should have been skipped
    // would show up in made.
    QTest::qWait(50);
    QStringList made;
    for (const StandInServer::ReceivedRequest &request : backend.server().received)
        made.append(request.target);
    QCOMPARE(made, reads);
    // The server field must be usable again once the check has finished.
    QVERIFY(RegistrationPage::field(window, serverPlaceholder)->isEnabled());
}

// After a check, editing the name replaces the server hint with a prompt to check again. The
// status text stays as it was, and "valid" ends up false.
void RegistrationTest::typingReplacesTheServerHint()
{
    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    // "x" fails the rule, so the check answers during the click itself; that is why the next
    // comparison needs no QTRY.
    RegistrationPage::type(window, serverPlaceholder, QStringLiteral("x"));
    RegistrationPage::click(window, checkButton);
    QCOMPARE(RegistrationPage::serverHint(window)->text(), invalidName);
    const QString statusText = RegistrationPage::statusHint(window)->text();

    // Simulated key presses append "y", making "xy". The edit alone changes the hint; no check
    // runs.
    QTest::keyClicks(RegistrationPage::field(window, serverPlaceholder), QStringLiteral("y"));
    QCOMPARE(RegistrationPage::serverHint(window)->text(),
        QStringLiteral("Premi Controlla disponibilità server."));
    QCOMPARE(RegistrationPage::statusHint(window)->text(), statusText);
    QCOMPARE(RegistrationPage::statusHint(window)->property("valid"), QVariant(false));
}

void RegistrationTest::refusesTheFormInOrder_data()
{
    // Each row fills the form so that an earlier step fails. The status must name only the first
    // failure, in this order: name, e-mail, password length, confirmation, server name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("serverHint");

    const QString badName = QStringLiteral("Inserisci un nome valido.");
    const QString badEmail = QStringLiteral("Indirizzo email non valido.");
    const QString shortPassword = QStringLiteral("La password deve contenere almeno 6 caratteri.");
    const QString different = QStringLiteral("Le password non coincidono.");

    // Everything is wrong here, but " a " trims to one letter, so only the name error is reported.
    QTest::newRow("one letter between blanks, everything else wrong too")
        << " a "
        << "no"
        << "1"
        << "2"
        << "_" << badName << initialServerHint;
    QTest::newRow("name of blanks") << "     "
                                    << "anna@rossi.it"
                                    << "segreto1"
                                    << "segreto1"
                                    << "libero" << badName << initialServerHint;
    QTest::newRow("no dot after at") << "Anna Rossi"
                                     << "anna@rossi"
                                     << "segreto1"
                                     << "segreto1"
                                     << "libero" << badEmail << initialServerHint;
    // The password pair is wrong too, but the e-mail error comes first.
    QTest::newRow("two at") << "Anna Rossi"
                            << "anna@@rossi.it"
                            << "1"
                            << "2"
                            << "libero" << badEmail << initialServerHint;
    QTest::newRow("blank inside the address") << "Anna Rossi"
                                              << "anna rossi@x.it"
                                              << "1"
                                              << "2"
                                              << "libero" << badEmail << initialServerHint;
    QTest::newRow("address with blanks around is accepted")
        << "Anna Rossi"
        << "  anna@rossi.it  "
        << "12345"
        << "12345"
        << "libero" << shortPassword << initialServerHint;
    // The length test does not trim: six blanks pass it, and the comparison with "     x" then
    // fails.
    QTest::newRow("six blanks pass the length test") << "Anna Rossi"
                                                     << "anna@rossi.it"
                                                     << "      "
                                                     << "     x"
                                                     << "libero" << different << initialServerHint;
    // The confirmation comparison is case-sensitive: "Segreto1" and "segreto1" differ.
    QTest::newRow("confirmation differs in case") << "Anna Rossi"
                                                  << "anna@rossi.it"
                                                  << "Segreto1"
                                                  << "segreto1"
                                                  << "libero" << different << initialServerHint;
    // The server step is reached only here. An invalid identifier sets the invalid-name hint
    // without a read, while a taken one needs a database reply (last row).
    QTest::newRow("invalid identifier") << "Anna Rossi"
                                        << "anna@rossi.it"
                                        << "segreto1"
                                        << "segreto1"
                                        << "a_b" << notAvailable << invalidName;
    QTest::newRow("identifier with a control character")
        << "Anna Rossi"
        << "anna@rossi.it"
        << "segreto1"
        << "segreto1"
        << "par\x07ma" << notAvailable << invalidName;
    QTest::newRow("taken identifier")
        << "Anna Rossi"
        << "anna@rossi.it"
        << "segreto1"
        << "segreto1"
        << "gia-preso" << notAvailable
        << QStringLiteral("Nome già utilizzato: scegli un altro server.");
}

void RegistrationTest::refusesTheFormInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, server);
    QFETCH(QString, status);
    QFETCH(QString, serverHint);
    // Stored before every row, but only the taken-identifier row gets far enough to read it.
    backend.store(ServerData::serverAdminPath(QStringLiteral("gia-preso")), QStringLiteral("x"));

    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    fill(window, {name, email, password, confirmation, server});
    // Typing the server name may already have changed the hint, so it is reset. The final hint
    // then shows only what the create click itself did.
    RegistrationPage::serverHint(window)->setText(initialServerHint);
    // Taken before the click because the backend's counts accumulate over the whole run; only the
    // difference matters.
    const int signUps = backend.requestCount(signUpPath);
    RegistrationPage::click(window, createButton);

    QPushButton *create = Screen::pageButton(window, createButton);
    QLabel *statusHint = RegistrationPage::statusHint(window);
    // Only a check that needs the database keeps the button disabled until its reply.
    const bool readsTheDatabase = serverHint.startsWith(QStringLiteral("Nome già"));
    QCOMPARE(create->isEnabled(), !readsTheDatabase);
    QTRY_COMPARE(statusHint->text(), status);
    QVERIFY(create->isEnabled());
    QCOMPARE(statusHint->property("valid"), QVariant(false));
    QCOMPARE(RegistrationPage::serverHint(window)->text(), serverHint);
    // After a short wait, no sign-up request may have been sent and no account id set.
    QTest::qWait(50);
    QCOMPARE(backend.requestCount(signUpPath), signUps);
    QVERIFY(window.firebase.localId.isEmpty());
}

void RegistrationTest::createsTheAccountWithTheValuesOfTheClick()
{
    // A password with markup characters shows that it reaches the sign-up body unchanged and that
    // no file or other request contains it.
    const QString password = QStringLiteral("Segreto <b>1</b>");
    AdminWindow window;
    window.show();
    QVERIFY(RegistrationPage::open(window));
    fill(window,
        {QStringLiteral("  Anna Rossi "), QStringLiteral("  Anna.Rossi@Example.it "), password,
            password, QStringLiteral(" Nuovo-Parma ")});
    RegistrationPage::click(window, createButton);
    QPushButton *create = Screen::pageButton(window, createButton);
    // The button is disabled as soon as the chain starts and stays so until the chain ends.
    QVERIFY(!create->isEnabled());
    // What the chain writes was fixed by the click.
    RegistrationPage::type(window, serverPlaceholder, QStringLiteral("altro-nome"));
    RegistrationPage::type(window, namePlaceholder, QStringLiteral("Altro Nome"));

    QLabel *statusHint = RegistrationPage::statusHint(window);
    // The server name in the message, "nuovo-parma", comes from " Nuovo-Parma " trimmed and
    // lower-cased at click time, not from the later "altro-nome".
    QTRY_COMPARE(statusHint->text(),
        QStringLiteral("Account creato. Verifica l'email. Il server 'nuovo-parma' deve ancora "
                       "essere creato e assegnato dal backend prima dell'accesso Admin."));
    QCOMPARE(statusHint->property("valid"), QVariant(true));
    QVERIFY(create->isEnabled());

    const QString uid = window.firebase.localId;
    QVERIFY(!uid.isEmpty());
    // The console keeps the e-mail in lower case, while the sign-up body below keeps the case as
    // typed, only trimmed.
    QCOMPARE(window.firebase.email, QStringLiteral("anna.rossi@example.it"));
    // The name is stored trimmed ("Anna Rossi") and comes from the click, not from "Altro Nome"
    // typed afterwards.
    QCOMPARE(backend.stored(ServerData::displayNamePath(uid)), QJsonValue("Anna Rossi"));
    QCOMPARE(backend.stored(ServerData::userServerNamePath(uid)), QJsonValue("nuovo-parma"));
    // No server record is created: the chain writes only the user's own members and leaves the
    // server to the backend.
    QCOMPARE(
        backend.stored(ServerData::serverRecordPath(QStringLiteral("nuovo-parma"))), QJsonValue());
    // A non-empty link means a verification e-mail for the lower-cased address reached the outbox.
    QVERIFY(!backend.verificationLink(QStringLiteral("anna.rossi@example.it")).isEmpty());
    // The sign-up leaves the account signed in without admitting it.
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);
    // The account is signed in but not admitted, so no server name is set.
    QVERIFY(window.serverName.isEmpty());

    const QJsonObject signUp = QJsonDocument::fromJson(backend.lastBody(signUpPath)).object();
    QCOMPARE(signUp.value(QStringLiteral("email")), QJsonValue("Anna.Rossi@Example.it"));
    QCOMPARE(signUp.value(QStringLiteral("password")), QJsonValue(password));
    // Only the sign-up ever carries the password.
    for (const QString &name : {QStringLiteral("outbox.txt"), QStringLiteral("services.json"),
             QStringLiteral("database.json")}) {
        QFile file(backend.folder() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(name));
    }
    // Requests are matched by target prefix; every request other than the sign-up must not contain
    // the password's text.
    for (const StandInServer::ReceivedRequest &request : backend.server().received) {
        if (!request.target.startsWith(signUpPath))
            QVERIFY(!request.body.contains("Segreto"));
    }
}

void RegistrationTest::reportsWhereTheChainStopped_data()
{
    // The chain runs in this order: sign-up, displayName write, serverName write, verification
    // e-mail. Each row breaks one step and checks which later steps never ran.
    QTest::addColumn<bool>("fakeSignUp"); // the accounts service answers for an account it lacks
    QTest::addColumn<QString>("refusedPath");
    QTest::addColumn<bool>("outboxBlocked");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<bool>("signedIn");

    const QString denied = QStringLiteral("Permission denied");
    // The e-mail is registered beforehand, so the console's sign-up is refused with EMAIL_EXISTS
    // and nothing is written or signed in.
    QTest::newRow("sign-up refused")
        << false << QString() << false << QStringLiteral("Registrazione fallita: EMAIL_EXISTS")
        << QStringList() << false;
    QTest::newRow("full name not written")
        << true << QStringLiteral("/users/%1/displayName.json").arg(fixedUid) << false
        << QStringLiteral("Account creato, ma il profilo non è stato salvato: ") + denied
        << QStringList() << true;
    QTest::newRow("identifier not written")
        << true << QStringLiteral("/users/%1/serverName.json").arg(fixedUid) << false
        << QStringLiteral("Account creato, ma il nome server non è stato salvato: ") + denied
        << QStringList {QStringLiteral("displayName")} << true;
    // With the forced sign-up, both writes succeed, but the service has no account for fixedUid
    // and refuses the verification with USER_NOT_FOUND.
    QTest::newRow("verification e-mail refused")
        << true << QString() << false
        << QStringLiteral("Account creato, ma l'invio della verifica email è fallito: "
                          "USER_NOT_FOUND")
        << QStringList {QStringLiteral("displayName"), QStringLiteral("serverName")} << true;
    // A real sign-up and both writes succeed; the blocked outbox makes the verification send fail
    // with INTERNAL_ERROR.
    QTest::newRow("outbox cannot be written")
        << false << QString() << true
        << QStringLiteral("Account creato, ma l'invio della verifica email è fallito: "
                          "INTERNAL_ERROR : the email could not be sent")
        << QStringList {QStringLiteral("displayName"), QStringLiteral("serverName")} << true;
}

void RegistrationTest::reportsWhereTheChainStopped()
{
    QFETCH(bool, fakeSignUp);
    QFETCH(QString, refusedPath);
    QFETCH(bool, outboxBlocked);
    QFETCH(QString, status);
    QFETCH(QStringList, written);
    QFETCH(bool, signedIn);

    static int row = 0;
    const QString email = QStringLiteral("catena%1@rossi.it").arg(++row);
    const QString server = QStringLiteral("catena-%1").arg(row);
    if (status.contains(QStringLiteral("EMAIL_EXISTS"))) {
        // Registers the same e-mail once, directly, so the console's own sign-up for it is
        // refused.
        Firebase earlier;
        QCOMPARE(finishAccountOperation(earlier, RegisterAccount, email, QStringLiteral("primo-1"))
                     .error,
            QString());
    }
    if (fakeSignUp)
        backend.answer(signUpPath, 200,
            json({{QStringLiteral("localId"), fixedUid}, {QStringLiteral("email"), email},
                {QStringLiteral("idToken"), backend.server().tokens().issue(fixedUid, email)},
                {QStringLiteral("refreshToken"), QStringLiteral("r")}}));
    if (!refusedPath.isEmpty())
        backend.answer(refusedPath, 401, "{\"error\":\"Permission denied\"}");
    // fixedUid is reused by several rows, so earlier rows' writes are removed here; otherwise they
    // would count as written in this row.
    backend.store(ServerData::userPath(fixedUid), QJsonValue());
    if (outboxBlocked)
        QVERIFY(backend.blockOutbox(true));

    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    fill(window,
        {QStringLiteral("Anna Rossi"), email, QStringLiteral("segreto1"),
            QStringLiteral("segreto1"), server});
    backend.server().received.clear();
    RegistrationPage::click(window, createButton);
    QLabel *statusHint = RegistrationPage::statusHint(window);
    QTRY_COMPARE(statusHint->text(), status);
    // Unblocked as soon as the outcome is known, so later tests can send mail again.
    if (outboxBlocked)
        QVERIFY(backend.blockOutbox(false));
    // Every partial failure reports "valid" false and re-enables the create button.
    QCOMPARE(statusHint->property("valid"), QVariant(false));
    QVERIFY(Screen::pageButton(window, createButton)->isEnabled());
    QCOMPARE(!window.firebase.localId.isEmpty(), signedIn);

    QTest::qWait(50);
    const QString uid = window.firebase.localId;
    QStringList found;
    for (const QString &member : {QStringLiteral("displayName"), QStringLiteral("serverName")}) {
        // A member counts as written only if it is stored as a string; with no uid, nothing is
        // checked and found stays empty.
        if (!uid.isEmpty() && backend.stored(ServerData::userPath(uid) + '/' + member).isString())
            found.append(member);
    }
    QCOMPARE(found, written);
    const int verificationsSent = backend.requestCount(QStringLiteral("/v1/accounts:sendOobCode"));
    // The verification request is made only when both writes succeeded, and exactly once even when
    // it fails.
    QCOMPARE(verificationsSent, written.size() == 2 ? 1 : 0);
    // No row may leave a usable link: the mail was either never sent, refused for the missing
    // account, or never written to the blocked outbox.
    QVERIFY(backend.verificationLink(email).isEmpty());
}

void RegistrationTest::leavingDuringTheCheckSignsNobodyUp()
{
    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    fill(window,
        {QStringLiteral("Anna Rossi"), QStringLiteral("lasciata@rossi.it"),
            QStringLiteral("segreto1"), QStringLiteral("segreto1"), QStringLiteral("lasciata")});
    backend.server().received.clear();
    // The check stays unanswered, so the page is surely left while it runs.
    backend.server().testRoutes()->holdReplies(QStringLiteral("/serversData/lasciata.json"));
    RegistrationPage::click(window, createButton);
    // Waits until the backend has at least seen the held read, so the page is left after the check
    // has started.
    QVERIFY(waitPassByPass(
        [this]() { return backend.requestCount(QStringLiteral("/serversData/lasciata")) > 0; }));
    Screen::sidebarButton(window, QStringLiteral("Accedi"))->click();
    QCOMPARE(Screen::heading(window), QStringLiteral("Accesso amministratore"));

    // 300 ms gives a late chain enough time to send a sign-up, if it were going to.
    QTest::qWait(300);
    QCOMPARE(backend.requestCount(signUpPath), 0);
    QVERIFY(window.firebase.localId.isEmpty());
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Pronto"));
}

// Once the sign-up request is out, leaving the page no longer stops the chain: the account is
// signed in, both members are written and the verification is sent.
void RegistrationTest::leavingAfterTheSignUpLetsTheChainFinish()
{
    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    fill(window,
        {QStringLiteral("Bruno Verdi"), QStringLiteral("bruno@verdi.it"),
            QStringLiteral("segreto1"), QStringLiteral("segreto1"), QStringLiteral("verdi-tour")});
    backend.server().received.clear();
    RegistrationPage::click(window, createButton);
    // A QPointer becomes null when the button is destroyed; QTRY_VERIFY(!create) below shows that
    // leaving destroys the page's widgets while the chain continues.
    QPointer<QPushButton> create = Screen::pageButton(window, createButton);
    QVERIFY(waitPassByPass([this]() { return backend.requestCount(signUpPath) > 0; }));
    // The sign-up has been sent but not yet answered when the page is left.
    QVERIFY(window.firebase.localId.isEmpty());
    RegistrationPage::click(window, backButton);
    QCOMPARE(Screen::heading(window), QStringLiteral("Accesso amministratore"));

    QTRY_VERIFY(!backend.verificationLink(QStringLiteral("bruno@verdi.it")).isEmpty());
    QTRY_VERIFY(!create);
    const QString uid = window.firebase.localId;
    QVERIFY(!uid.isEmpty());
    QCOMPARE(backend.stored(ServerData::displayNamePath(uid)), QJsonValue("Bruno Verdi"));
    QCOMPARE(backend.stored(ServerData::userServerNamePath(uid)), QJsonValue("verdi-tour"));
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Pronto"));
    // Signed in but not admitted, so the sidebar still shows visitor entries only.
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);
}

void RegistrationTest::verificationButtonsWithoutAnAccount_data()
{
    // Every row must be refused during the click, before any request is made. status is the exact
    // text expected.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("status");

    const QString needBoth = QStringLiteral("Inserisci un server valido e il codice ricevuto.");
    QTest::newRow("check e-mail") << checkEmailButton << QString() << QString()
                                  << QStringLiteral(
                                         "Controllo email: Sessione scaduta. Accedi nuovamente.");
    // The code request checks the identifier first: "v" and three emoji get the server-name
    // message even without an account, while a valid name reaches the session check.
    QTest::newRow("request code") << requestCodeButton << "viaggi-nuovi" << QString()
                                  << QStringLiteral("Sessione scaduta. Accedi nuovamente.");
    QTest::newRow("request code, invalid identifier")
        << requestCodeButton << "v" << QString()
        << QStringLiteral("Inserisci un nome server valido.");
    QTest::newRow("request code, emoji identifier")
        << requestCodeButton << QStringLiteral("😀😀😀") << QString()
        << QStringLiteral("Inserisci un nome server valido.");
    QTest::newRow("verify code") << verifyCodeButton << "viaggi-nuovi"
                                 << "ABC123"
                                 << QStringLiteral("Verifica codice: Effettua prima l'accesso.");
    // The code must be non-blank after trimming, and the identifier valid, before the sign-in
    // check; otherwise the row gets needBoth.
    QTest::newRow("code of blanks") << verifyCodeButton << "viaggi-nuovi"
                                    << "      " << needBoth;
    QTest::newRow("no code") << verifyCodeButton << "viaggi-nuovi" << QString() << needBoth;
    QTest::newRow("invalid identifier with a code") << verifyCodeButton << "-viaggi"
                                                    << "ABC123" << needBoth;
}

void RegistrationTest::verificationButtonsWithoutAnAccount()
{
    QFETCH(QString, button);
    QFETCH(QString, server);
    QFETCH(QString, code);
    QFETCH(QString, status);

    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    RegistrationPage::type(window, serverPlaceholder, server);
    RegistrationPage::type(window, codePlaceholder, code);
    backend.server().received.clear();
    RegistrationPage::click(window, button);
    // Refused before anything is sent.
    QCOMPARE(RegistrationPage::statusHint(window)->text(), status);
    QCOMPARE(RegistrationPage::statusHint(window)->property("valid"), QVariant(false));
    QTest::qWait(50);
    // Even after a short wait, the backend has received nothing.
    QVERIFY(backend.server().received.isEmpty());
}

// The code is sent trimmed but with its case kept ("aBc12"), alongside the normalised server id.
// Verification goes straight to the server function, with no e-mail lookup first.
void RegistrationTest::sendsTheCodeTrimmedWithItsCase()
{
    Firebase account;
    // Registers a real account outside the console; its sign-in state is then copied into the
    // window.
    QCOMPARE(finishAccountOperation(account, RegisterAccount, QStringLiteral("codice@rossi.it"),
                 QStringLiteral("segreto1"))
                 .error,
        QString());
    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    setSignInState(window.firebase, signInState(account));
    RegistrationPage::type(window, serverPlaceholder, QStringLiteral(" Nuovo-Codice "));
    RegistrationPage::type(window, codePlaceholder, QStringLiteral("  aBc12 "));
    RegistrationPage::click(window, verifyCodeButton);

    QLabel *statusHint = RegistrationPage::statusHint(window);
    QTRY_COMPARE(statusHint->text(),
        QStringLiteral("Verifica codice: Nessun codice attivo per il server nuovo-codice: "
                       "richiedine uno nuovo."));
    QCOMPARE(backend.lastBody(QStringLiteral("/functions/verifyYornServerCode")),
        QByteArray("{\"data\":{\"code\":\"aBc12\",\"serverId\":\"nuovo-codice\"}}"));
    // No e-mail lookup goes first.
    QCOMPARE(backend.requestCount(QStringLiteral("/v1/accounts:lookup")), 0);
}

// For an unverified account, the code request stops after the e-mail lookup and never calls the
// server function.
void RegistrationTest::asksNoCodeForAnUnverifiedEmail()
{
    Firebase account;
    QCOMPARE(finishAccountOperation(account, RegisterAccount,
                 QStringLiteral("non-verificata@rossi.it"), QStringLiteral("segreto1"))
                 .error,
        QString());
    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    setSignInState(window.firebase, signInState(account));
    RegistrationPage::type(window, serverPlaceholder, QStringLiteral("in-attesa"));
    backend.server().received.clear();
    // Counting replies as they are created lets the test see, straight after the click and before
    // any event loop turn, that the lookup has started. The backend only receives it later.
    const StartedRequests started;
    RegistrationPage::click(window, requestCodeButton);
    const int lookup = started.count;
    QVERIFY(lookup > 0);

    QLabel *statusHint = RegistrationPage::statusHint(window);
    QTRY_COMPARE(statusHint->text(), QStringLiteral("Verifica prima l'email."));
    QCOMPARE(statusHint->property("valid"), QVariant(false));
    // The lookup's answer asked for nothing more: the server function is never called.
    QCOMPARE(started.count, lookup);
    QCOMPARE(backend.requestCount(QStringLiteral("/functions/")), 0);
}

void RegistrationTest::showsOddFunctionAnswersAsText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    // For example, "Verifica codice: ..." means the status must start with "Verifica codice: " and
    // have something after it.
    QTest::addColumn<QString>("text"); // the whole text, or its start followed by "..."

    const QByteArray html = "text/html";
    const QByteArray page = "<html><body><h1>Error</h1></body></html>";
    const QString success = QStringLiteral(
        "Codice verificato. L'abilitazione Admin richiede il provisioning del server.");
    // A failure status with an HTML or empty body still produces a message after the prefix, and
    // no '<' from the page may appear in it.
    QTest::newRow("html under a failure status")
        << 404 << html << page << QStringLiteral("Verifica codice: ...");
    QTest::newRow("empty body under a failure status")
        << 500 << QByteArray("application/json") << QByteArray()
        << QStringLiteral("Verifica codice: ...");
    // A 200 status counts as success whatever the body or its content type.
    QTest::newRow("html under a success status counts as success")
        << 200 << html << page << success;
    QTest::newRow("empty body under a success status counts as success")
        << 200 << QByteArray("application/json") << QByteArray() << success;
    // The JSON error message contains markup and a right-to-left override escape. The status must
    // show both exactly, as characters rather than formatting.
    QTest::newRow("markup in the message stays text")
        << 400 << QByteArray("application/json")
        << QByteArray("{\"error\":{\"message\":\"<b>Codice</b> \\u202Eerrato\"}}")
        << QStringLiteral("Verifica codice: <b>Codice</b> \u202Eerrato");
}

void RegistrationTest::showsOddFunctionAnswersAsText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // The fourth argument sets the reply's content type, so HTML can be served under a JSON
    // endpoint.
    backend.answer(QStringLiteral("/functions/verifyYornServerCode"), status, body, type);

    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    // Setting only the token is enough to get past the sign-in check, so the click goes straight
    // to the server function.
    window.firebase.idToken = QStringLiteral("token");
    RegistrationPage::type(window, serverPlaceholder, QStringLiteral("strano"));
    RegistrationPage::type(window, codePlaceholder, QStringLiteral("ABC"));
    RegistrationPage::click(window, verifyCodeButton);

    QLabel *statusHint = RegistrationPage::statusHint(window);
    // Waits until the reply has replaced the initial status, whatever the new text is.
    QTRY_VERIFY(statusHint->text() != initialStatusHint);
    if (text.endsWith(QStringLiteral("..."))) {
        QVERIFY2(statusHint->text().startsWith(text.chopped(3)), qPrintable(statusHint->text()));
        // The status must be longer than the prefix, so an empty detail after "Verifica codice: "
        // would fail.
        QVERIFY(statusHint->text().size() > text.size() - 3);
        QVERIFY(!statusHint->text().contains(QLatin1Char('<')));
    } else {
        QCOMPARE(statusHint->text(), text);
    }
    // Plain-text format guarantees that markup from the service is displayed literally.
    QCOMPARE(statusHint->textFormat(), Qt::PlainText);
}

// The back button always returns to the sign-in screen. When someone is signed in, it clears the
// four sign-in values but keeps serverName.
void RegistrationTest::backToSignInSignsOut()
{
    AdminWindow window;
    QVERIFY(RegistrationPage::open(window));
    RegistrationPage::click(window, backButton);
    QCOMPARE(Screen::heading(window), QStringLiteral("Accesso amministratore"));

    QVERIFY(RegistrationPage::open(window));
    // The same planted state as in buildsTheFormSignedOut, so this checks that the back button
    // signs out too.
    setSignInState(window.firebase,
        {QStringLiteral("uid"), QStringLiteral("a@b.it"), QStringLiteral("token"),
            QStringLiteral("refresh")});
    window.serverName = QStringLiteral("viaggi-parma");
    RegistrationPage::click(window, backButton);
    QCOMPARE(Screen::heading(window), QStringLiteral("Accesso amministratore"));
    QCOMPARE(signInState(window.firebase), QStringList(4, QString()));
    QCOMPARE(window.serverName, QStringLiteral("viaggi-parma"));
}

// The moc include that follows is needed because RegistrationTest, a Q_OBJECT class, is declared
// in this source file rather than in a header.
YORN_TEST_MAIN(RegistrationTest)
#include "tst_registration.moc"
