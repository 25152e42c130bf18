/*
 * Builds the administrator profile page from three cards: an identity header with avatar letter,
 * name, signed-in email and server, an editor for the display name, and the email verification
 * state with resend and recheck buttons. The layout is built first and shown last. The stored name
 * and the verification state arrive later through asynchronous firebase callbacks. Those callbacks
 * share one PageGuard and touch the page's widgets only while it is shown, while window-wide
 * messages go to statusLabel, which outlives the page.
 */
#include "adminwindow.h"

#include "pageguard.h"
#include "serverdata.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The first character upper-cased; a character outside the basic plane keeps both halves.
QString avatarLetter(const QString &name)
{
    // A surrogate pair is two UTF-16 units, so taking one would leave half a character: a name
    // starting with an emoji keeps both units, while "admin" gives "A".
    const bool pair
        = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate();
    return name.left(pair ? 2 : 1).toUpper();
}

// Keeps the header name and the avatar letter in step; both the initial read and a successful save
// call it, each only with a non-empty name.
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
    // "A" stays until a non-empty stored name replaces it; plain text so a name containing markup
    // is shown as typed.
    auto *avatar = new QLabel(QStringLiteral("A"));
    avatar->setTextFormat(Qt::PlainText);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(86, 86);
    identityRow->addWidget(avatar);
    auto *identityColumn = new QVBoxLayout;
    // Stretch 1 gives the text column all the width the fixed 86×86 avatar leaves.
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

    // Replies may come after the page has been replaced, even before it is deleted (behind a
    // dialog's own event loop): they touch its widgets only while it is the page shown.
    // A failed read is left silent: the page keeps its defaults.
    const PageGuard guard(pages, page);
    firebase.get(ServerData::displayNamePath(firebase.localId),
        [guard, nameField, nameLabel, avatar](QJsonValue value, QString error) {
            if (!error.isEmpty() || !guard.shown())
                return;
            // toString() yields an empty string for a missing or non-string value, so the field is
            // then cleared and the header keeps its default name.
            const QString name = value.toString().trimmed();
            nameField->setText(name);
            if (!name.isEmpty())
                showName(nameLabel, avatar, name);
        });

    const auto saveDisplayName = [this, guard, nameField, nameLabel, avatar, saveButton]() {
        const QString name = nameField->text().trimmed();
        // Trimming first means a name of only spaces is refused here, before any request.
        if (name.isEmpty()) {
            statusLabel->setText(QStringLiteral("Inserisci un nome valido."));
            return;
        }
        // Disabled so a second click cannot start another write while this one is pending; the
        // reply re-enables it only if the page is still shown, since the button may be gone by
        // then.
        saveButton->setEnabled(false);
        firebase.put(ServerData::displayNamePath(firebase.localId), name,
            [this, guard, name, nameLabel, avatar, saveButton](QJsonValue, QString error) {
                // statusLabel belongs to the window, so the outcome is reported even after the
                // page was replaced; only the page's own widgets wait on the guard.
                const bool shown = guard.shown();
                if (shown)
                    saveButton->setEnabled(true);
                if (!error.isEmpty()) {
                    statusLabel->setText(QStringLiteral("Profilo: ") + error);
                    return;
                }
                if (shown)
                    showName(nameLabel, avatar, name);
                statusLabel->setText(QStringLiteral("Profilo aggiornato."));
            });
    };
    connect(saveButton, &QPushButton::clicked, this, saveDisplayName);

    auto *securitySection = static_cast<QVBoxLayout *>(card(column)->layout());
    label(QStringLiteral("Sicurezza e verifica email"), securitySection)
        ->setObjectName(QStringLiteral("sectionTitle"));
    QLabel *emailState = label(QStringLiteral("Controllo stato email..."), securitySection);
    emailState->setObjectName(QStringLiteral("mutedText"));
    // Runs once while the page is built and again from the refresh button; each call starts a new
    // check whose reply writes the same label.
    const auto refreshEmailState = [this, guard, emailState]() {
        firebase.checkVerifiedEmail([guard, emailState](QJsonValue verified, QString error) {
            if (!guard.shown())
                return;
            // toBool(false) makes any non-boolean reply count as not verified.
            if (!error.isEmpty())
                emailState->setText(QStringLiteral("Verifica non disponibile: ") + error);
            else if (verified.toBool(false))
                emailState->setText(QStringLiteral("✓ Email verificata"));
            else
                emailState->setText(QStringLiteral("● Email non ancora verificata"));
        });
    };
    refreshEmailState();
    auto *verificationRow = new QHBoxLayout;
    securitySection->addLayout(verificationRow);
    QPushButton *sendButton = button(QStringLiteral("Invia verifica email"), verificationRow);
    QPushButton *refreshButton = button(QStringLiteral("Controlla stato"), verificationRow);
    // Touches only the window's statusLabel, so its reply needs no guard.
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
