/*
 * Builds the page listing the users tied to this server: a heading, a refresh button and a nested
 * list layout that each load empties and fills again. loadUsers clears the list, shows a loading
 * label and asks loadServerMembers for the member index; its callback passes the result to
 * showMembers, which adds one card per member other than the signed-in admin. A card whose index
 * entry has neither a display name nor an email starts as a placeholder, and readProfile fills it
 * in from the user's profile record when firebase.get replies. Every asynchronous reply checks the
 * page guard and its QPointer-held labels first, so a reply that arrives after the page was left
 * or its labels were deleted changes nothing.
 */
#include "adminwindow.h"

#include "pageguard.h"
#include "recordfield.h"
#include "serverdata.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using ServerData::UserProfile;

// Surrounding blanks are trimmed, so "  X  " shows as "X"; a missing, blank or non-text name falls
// back to the generic label.
QString memberName(const QJsonObject &record)
{
    const QString name = field(record, UserProfile::displayNameKey).trimmed();
    return name.isEmpty() ? QStringLiteral("Utente registrato") : name;
}

// Two lines: the email, then the UID. A missing email leaves "Email: " with nothing after it.
QString memberDetails(const QJsonObject &record, const QString &uid)
{
    return QStringLiteral("Email: ") + field(record, UserProfile::emailKey)
        + QStringLiteral("\nUID: ") + uid;
}

} // namespace

void AdminWindow::users()
{
    // column starts null and is used below as the page's own layout, so content must set it
    // through its reference parameter.
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Utenti del server"), column);
    label(QStringLiteral("Utenti associati al server ") + serverName.toUpper(), column)
        ->setObjectName(QStringLiteral("mutedText"));
    QPushButton *refreshButton = button(QStringLiteral("Aggiorna utenti"), column, true);
    // The members get a layout of their own so that emptyList can clear them without touching the
    // heading and the button.
    auto *list = new QVBoxLayout;
    column->addLayout(list);
    // The trailing stretch takes up the spare height below the cards.
    column->addStretch(0);
    // The page appears at once; the loads fill it in later.
    showPage(page);

    // The guard is copied by value into every callback that can outlive this call.
    const PageGuard guard(pages, page);
    // The labels are held through QPointer, so a reply that comes after a refresh has emptied the
    // list finds them null and does nothing.
    const auto readProfile = [this, guard](const QString &uid, QLabel *title, QLabel *details) {
        const QPointer<QLabel> titleLabel(title);
        const QPointer<QLabel> detailLabel(details);
        firebase.get(ServerData::userPath(uid),
            [guard, uid, titleLabel, detailLabel](QJsonValue profile, QString error) {
                if (!guard.shown() || !titleLabel || !detailLabel)
                    return;
                // On a failed read the title keeps its UID placeholder, and the details show the
                // error followed by the UID.
                if (!error.isEmpty()) {
                    detailLabel->setText(QStringLiteral("Profilo non leggibile: ") + error
                        + QStringLiteral("\nUID: ") + uid);
                    return;
                }
                // A profile that is not an object reads as an empty object, which gives the
                // generic name and an empty email.
                const QJsonObject record = profile.toObject();
                titleLabel->setText(memberName(record));
                detailLabel->setText(memberDetails(record, uid));
            });
    };
    // members is keyed by account id; for each entry, isServerMember decides whether it counts.
    const auto showMembers = [this, list, readProfile](QJsonObject members, QString error) {
        if (!error.isEmpty()) {
            label(QStringLiteral("Impossibile leggere gli utenti: ") + error, list);
            label(QStringLiteral("Controlla le regole Firebase e i permessi dell'admin."), list);
            return;
        }
        int count = 0;
        for (auto member = members.begin(); member != members.end(); ++member) {
            const QString uid = member.key();
            // Of three entries where one is the signed-in admin, at most two cards appear and
            // count reaches at most 2.
            if (uid == firebase.localId || !isServerMember(member.value()))
                continue;
            ++count;
            // Each member gets its own card in the list, and its labels go into that card's
            // layout.
            QLayout *section = card(list)->layout();
            const QJsonObject entry = member.value().toObject();
            // An entry naming neither leaves the profile to tell who the member is.
            const bool known = entry.contains(UserProfile::displayNameKey)
                || entry.contains(UserProfile::emailKey);
            QLabel *title = label(
                known ? memberName(entry) : QStringLiteral("Utente · UID: ") + uid, section);
            title->setObjectName(QStringLiteral("sectionTitle"));
            QLabel *details = label(
                known ? memberDetails(entry, uid) : QStringLiteral("Caricamento profilo..."),
                section);
            // Only entries without a name and without an email cost a profile request, one request
            // per such member.
            if (!known)
                readProfile(uid, title, details);
        }
        if (count > 0) {
            label(QStringLiteral("Totale utenti associati (escluso admin): %1").arg(count), list);
            return;
        }
        // This is reached both when the index is empty and when every entry was skipped.
        label(QStringLiteral("Nessun utente associato al server negli indici Firebase."), list);
        label(QStringLiteral("Nessun account trovato per questo server nei profili Firebase e "
                             "negli indici di appartenenza."),
            list);
    };
    // Runs on the first load and on every click of refresh; each run starts from an empty list.
    const auto loadUsers = [this, guard, list, showMembers]() {
        emptyList(list);
        // The loading label also marks which load is current: a later run's emptyList takes it out
        // of the list.
        const QPointer<QLabel> loading = label(QStringLiteral("Caricamento utenti..."), list);
        loadServerMembers([guard, list, loading, showMembers](QJsonObject members, QString error) {
            // A later load took the label out of the list, or the page was left: not ours.
            if (!guard.shown() || !loading || list->indexOf(loading) < 0)
                return;
            // Removed before the results are added, so it never sits among the cards.
            loading->deleteLater();
            showMembers(members, error);
        });
    };
    // With this as the context object, the connection ends when the window is destroyed.
    connect(refreshButton, &QPushButton::clicked, this, loadUsers);
    loadUsers();
}
