/*
 * Builds the administrator's dashboard: a banner, a card with the server's name and a statistics
 * label, and shortcuts to the new-trip form and the chat list. Statistics are filled in two steps.
 * The trips arrive first and the label shows their count. Only then are the server's members
 * loaded, and the label shows both counts, or the trip count and the error. A member error also
 * goes to the status label.
 */
#include "adminwindow.h"

#include "yornbanner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

void AdminWindow::dashboard()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Dashboard amministratore"), column);
    column->addWidget(new YornBanner);

    QLayout *serverSection = card(column)->layout();
    label(QStringLiteral("SERVER ATTIVO"), serverSection);
    label(serverName.toUpper(), serverSection)->setObjectName(QStringLiteral("heading"));
    QLabel *statistics = label(QStringLiteral("Caricamento statistiche..."), serverSection);

    auto *shortcuts = new QHBoxLayout;
    column->addLayout(shortcuts);
    connect(button(QStringLiteral("+ Aggiungi viaggio"), shortcuts, true), &QPushButton::clicked,
        this, [this]() { addTrip(); });
    connect(button(QStringLiteral("Apri Global Chat"), shortcuts), &QPushButton::clicked, this,
        [this]() { chatList(); });

    showPage(page);

    // The only widget the replies touch; gone once another page has replaced this one.
    const QPointer<QLabel> statisticsLabel(statistics);
    loadTrips([this, statisticsLabel](QJsonObject trips) {
        if (!statisticsLabel)
            return;
        const QString tripCount = QString::number(trips.size());
        statisticsLabel->setText(
            QStringLiteral("Viaggi: %1 · Caricamento utenti...").arg(tripCount));
        // Members are asked for only inside the trips callback, so tripCount is always known by
        // the time the members reply.
        loadServerMembers([this, statisticsLabel, tripCount](QJsonObject members, QString error) {
            if (!statisticsLabel)
                return;
            // The signed-in account, whose key is the local id, is never counted, and neither is
            // any value isServerMember rejects. The count is made even on error, but then only the
            // error is shown.
            int memberCount = 0;
            for (auto member = members.begin(); member != members.end(); ++member) {
                if (member.key() != firebase.localId && isServerMember(member.value()))
                    ++memberCount;
            }
            if (error.isEmpty()) {
                statisticsLabel->setText(QStringLiteral("Viaggi: %1     Utenti: %2")
                                             .arg(tripCount, QString::number(memberCount)));
                return;
            }
            statisticsLabel->setText(QStringLiteral("Viaggi: %1     Utenti: non disponibili - %2")
                                         .arg(tripCount, error));
            statusLabel->setText(error);
        });
    });
}
