#include "adminwindow.h"

#include "serverdata.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

void AdminWindow::login()
{
    reloadNav();

    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Accesso amministratore"), column);
    QLayout *section = card(column)->layout();
    label(QStringLiteral("Accedi con l'account Firebase che possiede il server YORN."), section);

    auto *emailField = new QLineEdit;
    emailField->setPlaceholderText(QStringLiteral("Email"));
    section->addWidget(emailField);
    auto *passwordField = new QLineEdit;
    passwordField->setPlaceholderText(QStringLiteral("Password"));
    passwordField->setEchoMode(QLineEdit::Password);
    section->addWidget(passwordField);

    QPushButton *signInButton = button(QStringLiteral("Accedi"), section, true);
    QPushButton *registerButton = button(QStringLiteral("Crea un account"), section);
    connect(registerButton, &QPushButton::clicked, this, [this]() { registration(); });

    // Admits the signed-in account only when it is the administrator of the server its
    // profile names.
    const auto readAdministrator = [this](const QString &server) {
        firebase.get(
            ServerData::serverAdminPath(server), [this, server](QJsonValue value, QString error) {
                if (error.isEmpty()
                    && ServerData::ServerRecord::isAdministrator(value, firebase.localId)) {
                    serverName = server;
                    reloadNav();
                    dashboard();
                    // After the dashboard, so this is what the status line keeps showing.
                    statusLabel->setText(QStringLiteral("Accesso al server ") + serverName
                        + QStringLiteral(" riuscito."));
                    return;
                }
                clearSignInState();
                statusLabel->setText(
                    QStringLiteral("Accesso negato: non sei l'amministratore del server ") + server
                    + QStringLiteral(". ") + error);
            });
    };
    const auto readServerName = [this, readAdministrator]() {
        firebase.get(ServerData::userServerNamePath(firebase.localId),
            [this, readAdministrator](QJsonValue value, QString error) {
                const QString stored
                    = error.isEmpty() ? value.toString().trimmed().toLower() : QString();
                // The profile is the account's own data: an identifier that is no server name
                // could steer the administrator read to a node the account wrote itself.
                if (!ServerData::isServerName(stored)) {
                    clearSignInState();
                    statusLabel->setText(QStringLiteral("Server utente non disponibile: ") + error);
                    return;
                }
                readAdministrator(stored);
            });
    };
    const auto signIn = [this, emailField, passwordField, signInButton, readServerName]() {
        signInButton->setEnabled(false);
        statusLabel->setText(QStringLiteral("Autenticazione in corso..."));
        // The page may be gone when the accounts service answers; the rest of the flow is not.
        const QPointer<QPushButton> pendingButton(signInButton);
        firebase.login(emailField->text().trimmed(), passwordField->text(),
            [this, pendingButton, readServerName](QJsonValue, QString error) {
                if (pendingButton)
                    pendingButton->setEnabled(true);
                if (!error.isEmpty()) {
                    statusLabel->setText(QStringLiteral("Accesso: ") + error);
                    return;
                }
                readServerName();
            });
    };
    connect(signInButton, &QPushButton::clicked, this, signIn);

    column->addStretch(0);
    showPage(page);
}
