#include "adminwindow.h"

#include "pageguard.h"
#include "recordfield.h"
#include "serverdata.h"
#include "wrappedlabel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

using ServerData::BookingApproval;
using ServerData::InboxNotification;

const QString pendingBadge = QStringLiteral("● IN ATTESA");

// Any change on the page lays every card of the list out again, so a long list is built a
// slice per pass and its state replies take effect in batches: the window keeps answering.
constexpr qint64 sliceMilliseconds = 15;
constexpr int stateBatchMilliseconds = 100;

struct BookingRequestEntry
{
    QString tripId;
    QString uid;
    QString destination;
};

class BookingCards;

struct BookingCard
{
    BookingRequestEntry request;
    PageGuard page;
    QPointer<BookingCards> cards;
    QPointer<QLabel> badge;
    QPointer<QPushButton> acceptButton;
    QPointer<QLabel> info;
    // From the click on, the card shows the accept: a state read sent before it is older news.
    bool accepting = false;
};

// The cards of one bookings page, owned by the page.
class BookingCards : public QObject
{
public:
    BookingCards(AdminWindow &window, QWidget *page, QVBoxLayout *list);

    void show(const QJsonObject &trips, const QJsonValue &bookings, const QString &error);
    // Replies of one card take effect in the order they arrived: whatever waits goes first.
    void applyStates();

private:
    struct StateReply
    {
        std::shared_ptr<BookingCard> card;
        QJsonValue status;
        QString error;
    };

    void addSlice();
    void addCard(QVBoxLayout *column, const BookingRequestEntry &request);

    AdminWindow &window;
    PageGuard page;
    QVBoxLayout *list;
    QList<BookingRequestEntry> requests;
    qsizetype built = 0;
    QList<StateReply> states;
    QTimer stateTimer;
};

// The cards in trip-id order, each trip's in account-id order: the order the objects keep.
QList<BookingRequestEntry> requestsOf(const QJsonObject &trips, const QJsonValue &bookings)
{
    QList<BookingRequestEntry> requests;
    for (auto trip = trips.begin(); trip != trips.end(); ++trip) {
        const QString destination
            = field(trip.value().toObject(), ServerData::Trip::destinationKey);
        const QStringList uids = ServerData::BookingRequest::requesters(bookings, trip.key());
        for (const QString &uid : uids) {
            // An account id is one key of the approval's and the notice's paths: one that is
            // no key would write them under other keys.
            if (Firebase::isDatabaseKey(uid))
                requests.append({trip.key(), uid, destination});
        }
    }
    return requests;
}

void showAccepted(const BookingCard &card)
{
    card.badge->setText(QStringLiteral("✓ ACCETTATA"));
    const QString accepted = QStringLiteral("stateAccepted");
    if (card.badge->objectName() != accepted) {
        card.badge->setObjectName(accepted);
        // The style sheet selects the badge by name: apply the accepted look now.
        card.badge->style()->unpolish(card.badge);
        card.badge->style()->polish(card.badge);
    }
    card.acceptButton->setText(QStringLiteral("✓ Prenotazione accettata"));
    card.acceptButton->setEnabled(false);
    card.info->setText(QStringLiteral("Stato confermato e salvato nel database."));
}

void showState(const BookingCard &card, const QJsonValue &status, const QString &error)
{
    if (!error.isEmpty()) {
        card.badge->setText(QStringLiteral("STATO NON DISPONIBILE"));
        card.info->setText(error);
        card.acceptButton->setEnabled(false);
        return;
    }
    if (BookingApproval::isAccepted(status)) {
        showAccepted(card);
        return;
    }
    card.badge->setText(pendingBadge);
    card.info->setText(QStringLiteral("In attesa di approvazione."));
}

// Whether a reply of the card may touch it, once what arrived before it has taken effect.
bool readyForReply(const BookingCard &card)
{
    if (!card.page.shown())
        return false;
    if (card.cards)
        card.cards->applyStates();
    return true;
}

void sendNotice(
    AdminWindow &window, const std::shared_ptr<BookingCard> &card, const QString &administratorUid)
{
    const BookingRequestEntry &request = card->request;
    const InboxNotification notice = InboxNotification::bookingAccepted(
        administratorUid, request.uid, request.tripId, request.destination);
    window.firebase.put(ServerData::bookingAcceptedNoticePath(request.uid, request.tripId),
        notice.toJson(), [&window, card](QJsonValue, QString error) {
            const bool shown = readyForReply(*card);
            if (!error.isEmpty()) {
                if (shown)
                    card->info->setText(
                        QStringLiteral("✓ Prenotazione accettata · Invio inbox fallito: ") + error);
                window.statusLabel->setText(
                    QStringLiteral("Prenotazione accettata, ma notifica non inviata."));
                return;
            }
            if (shown)
                card->info->setText(
                    QStringLiteral("✓ Prenotazione accettata · Notifica inbox inviata"));
            window.statusLabel->setText(
                QStringLiteral("Prenotazione accettata e messaggio inviato."));
        });
}

void acceptBooking(AdminWindow &window, const std::shared_ptr<BookingCard> &card)
{
    // A state that arrived before the click still shows first, and none after it.
    if (card->cards)
        card->cards->applyStates();
    card->accepting = true;
    card->acceptButton->setEnabled(false);
    card->badge->setText(QStringLiteral("SALVATAGGIO..."));

    // Who accepted, and when, is what the administrator clicked: a sign-out or a slow reply
    // in between changes neither the approval nor the notice that follows it.
    const QString administratorUid = window.firebase.localId;
    const BookingApproval approval {administratorUid, QDateTime::currentMSecsSinceEpoch()};
    const BookingRequestEntry &request = card->request;
    window.firebase.put(ServerData::bookingApprovalPath(request.tripId, request.uid),
        approval.toJson(), [&window, card, administratorUid](QJsonValue, QString error) {
            const bool shown = readyForReply(*card);
            if (!error.isEmpty()) {
                if (shown) {
                    card->acceptButton->setEnabled(true);
                    card->badge->setText(pendingBadge);
                    card->info->setText(QStringLiteral("Errore: ") + error);
                }
                window.statusLabel->setText(QStringLiteral("Approvazione: ") + error);
                return;
            }
            if (shown)
                showAccepted(*card);
            sendNotice(window, card, administratorUid);
        });
}

// The kit's label: a traveller's name or a trip's destination shows as plain text.
QLabel *addLabel(const QString &text, const QString &objectName, QBoxLayout *layout)
{
    auto *made = new WrappedLabel(text);
    made->setObjectName(objectName);
    layout->addWidget(made);
    return made;
}

BookingCards::BookingCards(AdminWindow &window, QWidget *page, QVBoxLayout *list)
    : QObject(page)
    , window(window)
    , page(window.pages, page)
    , list(list)
{
    stateTimer.setSingleShot(true);
    stateTimer.setInterval(stateBatchMilliseconds);
    connect(&stateTimer, &QTimer::timeout, this, [this]() { applyStates(); });
}

void BookingCards::show(const QJsonObject &trips, const QJsonValue &bookings, const QString &error)
{
    AdminWindow::emptyList(list);
    if (!error.isEmpty()) {
        window.label(QStringLiteral("Errore: ") + error, list);
        return;
    }
    requests = requestsOf(trips, bookings);
    if (requests.isEmpty()) {
        window.label(QStringLiteral("Non ci sono prenotazioni per questo server."), list);
        return;
    }
    addSlice();
}

void BookingCards::addSlice()
{
    // Each widget shown inside the list lays the whole page out again: the slice's cards are
    // built in a row of their own and shown with it, once.
    auto *slice = new QWidget;
    auto *column = new QVBoxLayout(slice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(list->spacing());
    QElapsedTimer elapsed;
    elapsed.start();
    do
        addCard(column, requests.at(built++));
    while (built < requests.size() && elapsed.elapsed() < sliceMilliseconds);
    list->addWidget(slice);
    slice->show();
    if (built < requests.size()) {
        QTimer::singleShot(0, this, [this]() {
            if (page.shown())
                addSlice();
        });
    }
}

void BookingCards::addCard(QVBoxLayout *column, const BookingRequestEntry &request)
{
    auto card = std::make_shared<BookingCard>(BookingCard {request, page, this, {}, {}, {}});
    auto *section = static_cast<QVBoxLayout *>(window.card(column)->layout());

    auto *heading = new QHBoxLayout;
    section->addLayout(heading);
    addLabel(QStringLiteral("✈  ") + request.destination, QStringLiteral("sectionTitle"), heading);
    card->badge
        = addLabel(QStringLiteral("CONTROLLO STATO..."), QStringLiteral("statePending"), heading);
    addLabel(QStringLiteral("Utente: ") + request.uid, QStringLiteral("mutedText"), section);
    auto *actions = new QHBoxLayout;
    section->addLayout(actions);
    card->acceptButton = window.button(QStringLiteral("Accetta prenotazione"), actions, true);
    card->info = addLabel(QString(), QStringLiteral("mutedText"), section);

    const QPointer<BookingCards> cards(this);
    window.firebase.get(ServerData::bookingApprovalStatusPath(request.tripId, request.uid),
        [cards, card](QJsonValue status, QString error) {
            if (!cards)
                return;
            cards->states.append({card, status, error});
            if (!cards->stateTimer.isActive())
                cards->stateTimer.start();
        });
    connect(card->acceptButton, &QPushButton::clicked, this,
        [this, card]() { acceptBooking(window, card); });
}

void BookingCards::applyStates()
{
    stateTimer.stop();
    const QList<StateReply> arrived = std::exchange(states, {});
    if (!page.shown())
        return;
    for (const StateReply &reply : arrived) {
        if (!reply.card->accepting)
            showState(*reply.card, reply.status, reply.error);
    }
}

} // namespace

void AdminWindow::bookings()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Prenotazioni · Gestione richieste"), column);
    label(QStringLiteral("Approva le prenotazioni dei viaggi del tuo server. Lo stato viene "
                         "salvato su Firebase."),
        column)
        ->setObjectName(QStringLiteral("mutedText"));
    QPushButton *refreshButton = button(QStringLiteral("Aggiorna prenotazioni"), column);
    auto *list = new QVBoxLayout;
    column->addLayout(list, 0);
    label(QStringLiteral("Caricamento prenotazioni..."), list);
    column->addStretch(0);

    showPage(page);
    connect(refreshButton, &QPushButton::clicked, this, [this]() { bookings(); });

    const PageGuard guard(pages, page);
    const QPointer<BookingCards> cards(new BookingCards(*this, page, list));
    loadTrips([this, guard, cards](QJsonObject trips) {
        if (!guard.shown())
            return;
        firebase.database(QNetworkAccessManager::GetOperation, ServerData::bookingsPath(),
            QJsonValue(), [guard, cards, trips](QJsonValue bookings, QString error) {
                if (guard.shown() && cards)
                    cards->show(trips, bookings, error);
            });
    });
}
