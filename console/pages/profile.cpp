#include "adminwindow.h"

#include "serverdata.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The first character upper-cased; a character outside the basic plane keeps both halves.
QString avatarLetter(const QString &name)
{
    const bool pair
        = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate();
    return name.left(pair ? 2 : 1).toUpper();
}

void showName(QLabel *nameLabel, QLabel *avatar, const QString &name)
{
    nameLabel->setText(name);
    avatar->setText(avatarLetter(name));
}

} // namespace

void AdminWindow::profile()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Profilo amministratore"), column);

    auto *identitySection = static_cast<QVBoxLayout *>(card(column)->layout());
    auto *identityRow = new QHBoxLayout;
    identitySection->addLayout(identityRow);
    auto *avatar = new QLabel(QStringLiteral("A"));
    avatar->setTextFormat(Qt::PlainText);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(86, 86);
    identityRow->addWidget(avatar);
    auto *identityColumn = new QVBoxLayout;
    identityRow->addLayout(identityColumn, 1);
    QLabel *nameLabel = label(QStringLiteral("Amministratore YORN"), identityColumn);
    nameLabel->setObjectName(QStringLiteral("sectionTitle"));
    label(firebase.email, identityColumn)->setObjectName(QStringLiteral("mutedText"));
    label(QStringLiteral("SERVER  ·  ") + serverName.toUpper(), identityColumn)
        ->setObjectName(QStringLiteral("stateAccepted"));

    QLayout *accountSection = card(column)->layout();
    label(QStringLiteral("Informazioni account"), accountSection)
        ->setObjectName(QStringLiteral("sectionTitle"));
    label(QStringLiteral("ID account: ") + firebase.localId, accountSection)
        ->setObjectName(QStringLiteral("mutedText"));
    label(QStringLiteral("Nome visualizzato"), accountSection);
    auto *nameField = new QLineEdit;
    nameField->setPlaceholderText(QStringLiteral("Inserisci il tuo nome"));
    accountSection->addWidget(nameField);
    QPushButton *saveButton = button(QStringLiteral("Salva modifiche"), accountSection, true);

    // Replies may come after the page has gone: they reach its widgets only through guards.
    // A failed read is left silent: the page keeps its defaults.
    firebase.get(ServerData::displayNamePath(firebase.localId),
        [guardedField = QPointer<QLineEdit>(nameField), guardedName = QPointer<QLabel>(nameLabel),
            guardedAvatar = QPointer<QLabel>(avatar)](QJsonValue value, QString error) {
            if (!error.isEmpty() || !guardedField || !guardedName || !guardedAvatar)
                return;
            const QString name = value.toString().trimmed();
            guardedField->setText(name);
            if (!name.isEmpty())
                showName(guardedName, guardedAvatar, name);
        });

    const auto saveDisplayName = [this, nameField, nameLabel, avatar, saveButton]() {
        const QString name = nameField->text().trimmed();
        if (name.isEmpty()) {
            statusLabel->setText(QStringLiteral("Inserisci un nome valido."));
            return;
        }
        saveButton->setEnabled(false);
        firebase.put(ServerData::displayNamePath(firebase.localId), name,
            [this, name, guardedName = QPointer<QLabel>(nameLabel),
                guardedAvatar = QPointer<QLabel>(avatar),
                guardedButton = QPointer<QPushButton>(saveButton)](QJsonValue, QString error) {
                if (guardedButton)
                    guardedButton->setEnabled(true);
                if (!error.isEmpty()) {
                    statusLabel->setText(QStringLiteral("Profilo: ") + error);
                    return;
                }
                if (guardedName && guardedAvatar)
                    showName(guardedName, guardedAvatar, name);
                statusLabel->setText(QStringLiteral("Profilo aggiornato."));
            });
    };
    connect(saveButton, &QPushButton::clicked, this, saveDisplayName);

    auto *securitySection = static_cast<QVBoxLayout *>(card(column)->layout());
    label(QStringLiteral("Sicurezza e verifica email"), securitySection)
        ->setObjectName(QStringLiteral("sectionTitle"));
    QLabel *emailState = label(QStringLiteral("Controllo stato email..."), securitySection);
    emailState->setObjectName(QStringLiteral("mutedText"));
    const auto refreshEmailState = [this, emailState]() {
        firebase.checkVerifiedEmail([guardedEmailState = QPointer<QLabel>(emailState)](
                                        QJsonValue verified, QString error) {
            if (!guardedEmailState)
                return;
            if (!error.isEmpty())
                guardedEmailState->setText(QStringLiteral("Verifica non disponibile: ") + error);
            else if (verified.toBool(false))
                guardedEmailState->setText(QStringLiteral("✓ Email verificata"));
            else
                guardedEmailState->setText(QStringLiteral("● Email non ancora verificata"));
        });
    };
    refreshEmailState();
    auto *verificationRow = new QHBoxLayout;
    securitySection->addLayout(verificationRow);
    QPushButton *sendButton = button(QStringLiteral("Invia verifica email"), verificationRow);
    QPushButton *refreshButton = button(QStringLiteral("Controlla stato"), verificationRow);
    const auto requestVerificationEmail = [this]() {
        firebase.sendVerificationEmail([this](QJsonValue, QString error) {
            statusLabel->setText(
                error.isEmpty() ? QStringLiteral("Email di verifica inviata.") : error);
        });
    };
    connect(refreshButton, &QPushButton::clicked, this, refreshEmailState);
    connect(sendButton, &QPushButton::clicked, this, requestVerificationEmail);

    column->addStretch(0);
    showPage(page);
}
