/*
 * Builds the sign-up page in three numbered cards, covering account data, the server name and
 * email/server-code verification, with buttons to create the account or return to sign-in.
 * Creating an account validates the form locally, checks the server name with two reads, then
 * registers, writes the display name and the server name under the new account, and finally sends
 * the verification email. Each step starts only on the previous one's success. The code buttons
 * check the email state and call two server functions with the normalized name. Replies report
 * through setStatusHint, which reaches its label through a QPointer.
 */
#include "adminwindow.h"

#include "serverdata.h"
#include "yornbanner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Creates a line edit with the given placeholder and appends it to the layout, returning it so its
// text can be read later.
QLineEdit *addField(const QString &placeholder, QLayout *layout)
{
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    layout->addWidget(field);
    return field;
}

} // namespace

// The single normalization of a typed server name, used by every check, write and call: "
// Viaggi-Parma " becomes "viaggi-parma", so the checked name and the stored name agree.
QString AdminWindow::formServerName(const QString &typed)
{
    return typed.trimmed().toLower();
}

// Delegates to ServerData::isServerName, the same test the sign-in page applies to the name it
// reads back from the profile.
bool AdminWindow::serverNameRule(const QString &serverName)
{
    return ServerData::isServerName(serverName);
}

bool AdminWindow::emailRule(const QString &email)
{
    static const QRegularExpression rule(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return rule.match(email).hasMatch();
}

void AdminWindow::registration()
{
    // When an account id is still set, clearSignInState runs before the page is built;
    // writeProfile later writes under whatever firebase.localId holds once registration succeeds.
    if (!firebase.localId.isEmpty())
        clearSignInState();
    reloadNav();

    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Crea il tuo spazio YORN"), column);
    column->addWidget(new YornBanner);

    auto *accountSection = static_cast<QVBoxLayout *>(card(column)->layout());
    label(QStringLiteral("01  DATI ACCOUNT"), accountSection)
        ->setObjectName(QStringLiteral("sectionTitle"));
    label(QStringLiteral("Registra il tuo account e scegli un nome per il tuo server."),
        accountSection)
        ->setObjectName(QStringLiteral("formHint"));
    QLineEdit *nameField = addField(QStringLiteral("Nome e cognome"), accountSection);
    QLineEdit *emailField = addField(QStringLiteral("Indirizzo email"), accountSection);
    auto *passwordRow = new QHBoxLayout;
    accountSection->addLayout(passwordRow);
    QLineEdit *passwordField
        = addField(QStringLiteral("Password (minimo 6 caratteri)"), passwordRow);
    passwordField->setEchoMode(QLineEdit::Password);
    QLineEdit *confirmationField = addField(QStringLiteral("Conferma password"), passwordRow);
    confirmationField->setEchoMode(QLineEdit::Password);

    QLayout *serverSection = card(column)->layout();
    label(QStringLiteral("02  NOME DEL SERVER"), serverSection)
        ->setObjectName(QStringLiteral("sectionTitle"));
    label(QStringLiteral("Scegli un identificativo unico: lettere minuscole, numeri e trattini "
                         "(3-32 caratteri)."),
        serverSection)
        ->setObjectName(QStringLiteral("formHint"));
    QLineEdit *serverField = addField(QStringLiteral("es. viaggi-parma"), serverSection);
    // Matches the upper bound of 32 given in the hint; typed spaces count toward it too, before
    // formServerName trims them.
    serverField->setMaxLength(32);
    QPushButton *availabilityButton
        = button(QStringLiteral("Controlla disponibilità server"), serverSection);
    QLabel *serverHint
        = label(QStringLiteral("Inserisci il nome del server per verificarlo."), serverSection);
    serverHint->setObjectName(QStringLiteral("formHint"));

    auto *accountRow = new QHBoxLayout;
    column->addLayout(accountRow);
    QPushButton *createButton
        = button(QStringLiteral("Crea account e invia verifica email"), accountRow, true);
    QPushButton *backButton = button(QStringLiteral("Torna all'accesso"), accountRow);

    auto *verificationSection = static_cast<QVBoxLayout *>(card(column)->layout());
    label(QStringLiteral("03  VERIFICA EMAIL E SERVER"), verificationSection)
        ->setObjectName(QStringLiteral("sectionTitle"));
    QLineEdit *codeField
        = addField(QStringLiteral("Codice server ricevuto via email"), verificationSection);
    codeField->setMaxLength(12);
    auto *verificationRow = new QHBoxLayout;
    verificationSection->addLayout(verificationRow);
    QPushButton *checkEmailButton
        = button(QStringLiteral("Controlla verifica email"), verificationRow);
    QPushButton *requestCodeButton
        = button(QStringLiteral("Richiedi codice server"), verificationRow);
    QPushButton *verifyCodeButton
        = button(QStringLiteral("Verifica codice server"), verificationSection, true);

    QLabel *statusHint
        = label(QStringLiteral("Compila i dati, controlla il server e crea l'account."), column);
    statusHint->setObjectName(QStringLiteral("formHint"));

    // Replies may outlive the page: every one of them reaches its labels through these guards.
    const QPointer<QLabel> guardedStatusHint(statusHint);
    // Sets the text and a dynamic "valid" property; style sheets do not re-evaluate property
    // selectors on their own, so unpolish and polish re-apply the style for the new value. A
    // deleted label turns the call into a no-op, which lets replies run after the page is gone.
    const auto setStatusHint = [guardedStatusHint](const QString &text, bool valid) {
        if (!guardedStatusHint)
            return;
        guardedStatusHint->setText(text);
        guardedStatusHint->setProperty("valid", valid);
        guardedStatusHint->style()->unpolish(guardedStatusHint);
        guardedStatusHint->style()->polish(guardedStatusHint);
    };

    // Only reads: nothing is reserved, and the console never writes either record.
    const auto checkAvailability = [this, serverField, serverHint](
                                       std::function<void(bool available)> verdict) {
        // An invalid name fails at once with no request. Otherwise the server record is read and,
        // only if ServerData::isStored finds nothing there, the public server entry is read; the
        // name counts as available only when neither holds a value. Every path calls verdict once,
        // except when the field or hint was deleted: the reply then returns silently and any chain
        // waiting on the verdict stops.
        const QString server = formServerName(serverField->text());
        if (!serverNameRule(server)) {
            serverHint->setText(QStringLiteral(
                "Nome non valido: usa 3-32 caratteri, lettere minuscole, numeri o trattini."));
            verdict(false);
            return;
        }
        serverHint->setText(QStringLiteral("Controllo disponibilità in corso..."));
        const QPointer<QLineEdit> guardedField(serverField);
        const QPointer<QLabel> guardedHint(serverHint);
        const auto pageGone
            = [guardedField, guardedHint]() { return !guardedField || !guardedHint; };
        firebase.get(ServerData::serverRecordPath(server),
            [this, server, verdict, guardedHint, pageGone](QJsonValue value, QString error) {
                if (pageGone())
                    return;
                if (!error.isEmpty()) {
                    guardedHint->setText(QStringLiteral("Controllo non riuscito: ") + error);
                    verdict(false);
                    return;
                }
                if (ServerData::isStored(value)) {
                    guardedHint->setText(
                        QStringLiteral("Nome già utilizzato: scegli un altro server."));
                    verdict(false);
                    return;
                }
                firebase.get(ServerData::publicServerPath(server),
                    [verdict, guardedHint, pageGone](QJsonValue value, QString error) {
                        if (pageGone())
                            return;
                        if (!error.isEmpty()) {
                            guardedHint->setText(
                                QStringLiteral("Controllo non riuscito: ") + error);
                            verdict(false);
                            return;
                        }
                        const bool available = !ServerData::isStored(value);
                        guardedHint->setText(available
                                ? QStringLiteral(
                                    "Nome apparentemente disponibile (da confermare sul server).")
                                : QStringLiteral("Nome già registrato."));
                        verdict(available);
                    });
            });
    };

    // The availability button only reports the verdict in the status hint; nothing else follows
    // from it.
    const auto checkAvailabilityAlone = [checkAvailability, setStatusHint]() {
        checkAvailability([setStatusHint](bool available) {
            if (available)
                setStatusHint(QStringLiteral("Il nome risulta disponibile. La prenotazione "
                                             "definitiva richiede il backend."),
                    true);
            else
                setStatusHint(
                    QStringLiteral("Scegli un altro nome o verifica la connessione."), false);
        });
    };

    // Once the sign-up is sent the chain goes on even when the page is left; only its texts
    // and its button stay behind with the page.
    const auto createAccount = [this, nameField, emailField, passwordField, confirmationField,
                                   serverField, createButton, setStatusHint, checkAvailability]() {
        // Checked in this order, stopping at the first failure with nothing sent and the button
        // still enabled: a name of at least 2 characters after trimming, the email pattern, a
        // password of at least 6 UTF-16 units (not trimmed), and an identical confirmation.
        const QString fullName = nameField->text().trimmed();
        const QString email = emailField->text().trimmed();
        const QString server = formServerName(serverField->text());
        if (fullName.size() < 2) {
            setStatusHint(QStringLiteral("Inserisci un nome valido."), false);
            return;
        }
        if (!emailRule(email)) {
            setStatusHint(QStringLiteral("Indirizzo email non valido."), false);
            return;
        }
        if (passwordField->text().size() < 6) {
            setStatusHint(QStringLiteral("La password deve contenere almeno 6 caratteri."), false);
            return;
        }
        if (confirmationField->text() != passwordField->text()) {
            setStatusHint(QStringLiteral("Le password non coincidono."), false);
            return;
        }

        // Stays disabled until the availability verdict is negative or registration replies;
        // re-enabled through guardedButton, since either reply may come after the page was
        // replaced.
        createButton->setEnabled(false);
        const QPointer<QPushButton> guardedButton(createButton);
        // Read now, while the field exists, because registration starts only after the
        // availability replies.
        const QString password = passwordField->text();
        // Last step, reached only after both profile writes succeeded.
        const auto sendVerification = [this, server, setStatusHint]() {
            firebase.sendVerificationEmail([server, setStatusHint](QJsonValue, QString error) {
                if (!error.isEmpty()) {
                    setStatusHint(QStringLiteral("Account creato, ma l'invio della verifica "
                                                 "email è fallito: ")
                            + error,
                        false);
                    return;
                }
                setStatusHint(QStringLiteral("Account creato. Verifica l'email. Il server '")
                        + server
                        + QStringLiteral("' deve ancora essere creato e assegnato dal backend "
                                         "prima dell'accesso Admin."),
                    true);
            });
        };
        // Reads firebase.localId when it runs, after registration succeeded, then writes the
        // display name first and the server name second, under the same path the sign-in page
        // reads to find the account's server. A failed write stops the chain, so no verification
        // email is sent and the hint names the step that failed.
        const auto writeProfile = [this, fullName, server, setStatusHint, sendVerification]() {
            const QString uid = firebase.localId;
            firebase.put(ServerData::displayNamePath(uid), fullName,
                [this, uid, server, setStatusHint, sendVerification](QJsonValue, QString error) {
                    if (!error.isEmpty()) {
                        setStatusHint(
                            QStringLiteral("Account creato, ma il profilo non è stato salvato: ")
                                + error,
                            false);
                        return;
                    }
                    firebase.put(ServerData::userServerNamePath(uid), server,
                        [setStatusHint, sendVerification](QJsonValue, QString error) {
                            if (!error.isEmpty()) {
                                setStatusHint(QStringLiteral("Account creato, ma il nome server "
                                                             "non è stato salvato: ")
                                        + error,
                                    false);
                                return;
                            }
                            sendVerification();
                        });
                });
        };
        // Availability is checked again at creation even after a separate check, since the field
        // may have changed in between.
        checkAvailability(
            [this, email, password, guardedButton, setStatusHint, writeProfile](bool available) {
                if (!available) {
                    if (guardedButton)
                        guardedButton->setEnabled(true);
                    setStatusHint(QStringLiteral(
                                      "Il nome del server non è disponibile o non è verificabile."),
                        false);
                    return;
                }
                setStatusHint(QStringLiteral("Creazione account Firebase in corso..."), false);
                firebase.registerAccount(email, password,
                    [guardedButton, setStatusHint, writeProfile](QJsonValue, QString error) {
                        // Re-enabled as soon as registration answers, successful or not, before
                        // the profile writes begin.
                        if (guardedButton)
                            guardedButton->setEnabled(true);
                        if (!error.isEmpty()) {
                            setStatusHint(QStringLiteral("Registrazione fallita: ") + error, false);
                            return;
                        }
                        writeProfile();
                    });
            });
    };

    const auto checkEmail = [this, setStatusHint]() {
        // toBool(false) counts any non-boolean answer as not verified.
        firebase.checkVerifiedEmail([setStatusHint](QJsonValue verified, QString error) {
            if (!error.isEmpty())
                setStatusHint(QStringLiteral("Controllo email: ") + error, false);
            else if (verified.toBool(false))
                setStatusHint(QStringLiteral("Email verificata."), true);
            else
                setStatusHint(
                    QStringLiteral("Email non verificata. Apri il link ricevuto."), false);
        });
    };

    // Needs a valid name and then a verified email, reported by a fresh check, before
    // requestYornServerCode is called with the normalized name as serverId. Each unmet condition
    // stops with its own message and sends nothing further.
    const auto requestServerCode = [this, serverField, setStatusHint]() {
        const QString server = formServerName(serverField->text());
        if (!serverNameRule(server)) {
            setStatusHint(QStringLiteral("Inserisci un nome server valido."), false);
            return;
        }
        firebase.checkVerifiedEmail(
            [this, server, setStatusHint](QJsonValue verified, QString error) {
                if (!error.isEmpty()) {
                    setStatusHint(error, false);
                    return;
                }
                if (!verified.toBool(false)) {
                    setStatusHint(QStringLiteral("Verifica prima l'email."), false);
                    return;
                }
                firebase.callServerFunction(QStringLiteral("requestYornServerCode"),
                    QJsonObject {{QStringLiteral("serverId"), server}},
                    [setStatusHint](QJsonValue, QString error) {
                        if (!error.isEmpty())
                            setStatusHint(QStringLiteral("Richiesta codice: ") + error, false);
                        else
                            setStatusHint(
                                QStringLiteral("Codice richiesto. Controlla la tua email."), true);
                    });
            });
    };

    // Both the normalized server name and the trimmed code go to verifyYornServerCode; an empty
    // code or an invalid name is refused locally.
    const auto verifyServerCode = [this, serverField, codeField, setStatusHint]() {
        const QString server = formServerName(serverField->text());
        const QString code = codeField->text().trimmed();
        if (!serverNameRule(server) || code.isEmpty()) {
            setStatusHint(
                QStringLiteral("Inserisci un server valido e il codice ricevuto."), false);
            return;
        }
        firebase.callServerFunction(QStringLiteral("verifyYornServerCode"),
            QJsonObject {{QStringLiteral("serverId"), server}, {QStringLiteral("code"), code}},
            [setStatusHint](QJsonValue, QString error) {
                if (!error.isEmpty())
                    setStatusHint(QStringLiteral("Verifica codice: ") + error, false);
                else
                    setStatusHint(QStringLiteral("Codice verificato. L'abilitazione Admin "
                                                 "richiede il provisioning del server."),
                        true);
            });
    };

    // Clears the sign-in state before rebuilding the sign-in page, as starting registration does.
    const auto backToSignIn = [this]() {
        clearSignInState();
        login();
    };

    // Any edit replaces an earlier verdict with a prompt, so a result shown for one name is not
    // taken for another.
    connect(serverField, &QLineEdit::textChanged, this, [serverHint]() {
        serverHint->setText(QStringLiteral("Premi Controlla disponibilità server."));
    });
    connect(availabilityButton, &QPushButton::clicked, this, checkAvailabilityAlone);
    connect(createButton, &QPushButton::clicked, this, createAccount);
    connect(backButton, &QPushButton::clicked, this, backToSignIn);
    connect(checkEmailButton, &QPushButton::clicked, this, checkEmail);
    connect(requestCodeButton, &QPushButton::clicked, this, requestServerCode);
    connect(verifyCodeButton, &QPushButton::clicked, this, verifyServerCode);

    column->addStretch(0);
    // Shown only after every button has been connected.
    showPage(page);
}
