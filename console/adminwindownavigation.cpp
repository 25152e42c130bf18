/*
 * Rebuilds the sidebar from scratch on every call. It adds the logo and titles, then a language
 * selector that saves the choice under "ui/language" and retranslates the window. Next it adds
 * either sign-in and registration buttons, or one button per page plus sign-out. Which set appears
 * depends on whether both an account id and a server name are present. Signing out clears both, so
 * the next rebuild shows the signed-out menu.
 */
#include "adminwindow.h"

#include "yornadminlanguages.h"

#include <QComboBox>
#include <QLabel>
#include <QLayoutItem>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

struct LanguageChoice
{
    const char *text;
    const char *code;
};

// Entries appear in the selector in this order. Each code is stored as item data and matched with
// findData.
const LanguageChoice languageChoices[] = {
    {"🇮🇹 Italiano", "it"},
    {"🇬🇧 English", "en"},
    {"🇷🇺 Русский", "ru"},
    {"🇵🇱 Polski", "pl"},
};

// The style sheet picks the label's look from its object name.
QLabel *centredLabel(const QString &text, const QString &objectName)
{
    auto *made = new QLabel(text);
    made->setObjectName(objectName);
    made->setAlignment(Qt::AlignCenter);
    return made;
}

} // namespace

void AdminWindow::reloadNav()
{
    // Often runs inside the click handler of a button it removes: delete nothing at once.
    emptyList(navLayout);

    auto *logo = new QLabel;
    // The logo fits inside 200×84 with its proportions kept, narrower than the 218 pixels the
    // sidebar leaves inside its 16-pixel margins.
    logo->setPixmap(QPixmap(QStringLiteral(":/branding/yorn-logo.jpg"))
                        .scaled(200, 84, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    logo->setObjectName(QStringLiteral("logoImage"));
    navLayout->addWidget(logo);
    navLayout->addWidget(centredLabel(QStringLiteral("YORN  ADMIN"), QStringLiteral("brand")));
    navLayout->addWidget(
        centredLabel(QStringLiteral("WORKSPACE AMMINISTRATORE"), QStringLiteral("navSubtitle")));
    navLayout->addSpacing(16);

    auto *languageCaption = new QLabel(QStringLiteral("🌐  Lingua"));
    languageCaption->setObjectName(QStringLiteral("navSubtitle"));
    navLayout->addWidget(languageCaption);

    auto *languageSelector = new QComboBox;
    for (const LanguageChoice &choice : languageChoices)
        languageSelector->addItem(QString::fromUtf8(choice.text), QString::fromUtf8(choice.code));
    // findData returns -1 for a stored code that is not in the table. qMax turns that into index
    // 0, Italian.
    languageSelector->setCurrentIndex(
        qMax(0, languageSelector->findData(YornAdminLanguages::language())));
    navLayout->addWidget(languageSelector);

    // Connected only now, so showing the stored language neither writes it nor retranslates.
    const auto changeLanguage = [this, languageSelector](int index) {
        const QString code = languageSelector->itemData(index).toString();
        {
            // The settings object lives only in this block. It is destroyed, and its write
            // flushed, before the texts are updated.
            QSettings choice(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"));
            choice.setValue(QStringLiteral("ui/language"), code);
        }
        YornAdminLanguages::updateText(this);
    };
    connect(languageSelector, &QComboBox::currentIndexChanged, this, changeLanguage);

    // Either value missing means nobody is signed in to a server: only sign-in and registration
    // are offered.
    if (firebase.localId.isEmpty() || serverName.isEmpty()) {
        connect(button(QStringLiteral("Accedi"), navLayout, true), &QPushButton::clicked, this,
            [this]() { login(); });
        connect(button(QStringLiteral("Registrati"), navLayout), &QPushButton::clicked, this,
            [this]() { registration(); });
        navLayout->addStretch();
        return;
    }

    // The member-function pointer is captured by value, so each button calls the page it was made
    // for.
    const auto addNavEntry = [this](const QString &text, void (AdminWindow::*page)()) {
        connect(button(text, navLayout), &QPushButton::clicked, this,
            [this, page]() { (this->*page)(); });
    };
    addNavEntry(QStringLiteral("Dashboard"), &AdminWindow::dashboard);
    addNavEntry(QStringLiteral("Gestisci viaggi"), &AdminWindow::trips);
    addNavEntry(QStringLiteral("Aggiungi viaggio"), &AdminWindow::addTrip);
    addNavEntry(QStringLiteral("Prenotazioni"), &AdminWindow::bookings);
    addNavEntry(QStringLiteral("Utenti"), &AdminWindow::users);
    addNavEntry(QStringLiteral("Global Chat"), &AdminWindow::chatList);
    addNavEntry(QStringLiteral("Profilo"), &AdminWindow::profile);
    navLayout->addStretch();

    // The server name is cleared along with the account, so the test above picks the signed-out
    // menu on the next rebuild.
    const auto signOut = [this]() {
        clearSignInState();
        serverName.clear();
        login();
    };
    connect(button(QStringLiteral("Esci"), navLayout), &QPushButton::clicked, this, signOut);
}

void AdminWindow::clearSignInState()
{
    firebase.localId.clear();
    firebase.email.clear();
    firebase.idToken.clear();
    firebase.refreshToken.clear();
}
