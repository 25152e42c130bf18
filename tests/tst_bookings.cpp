/*
 * Drives the administrator console's bookings page end to end against a local database served by
 * the workspace. The tests check which stored requests become cards, how each card shows its
 * stored approval state, and what accepting a request writes and reports. Each test seeds database
 * nodes through the workspace, opens a real AdminWindow, and signs in and navigates with the
 * Screen helpers. It then inspects the page through the readers in the anonymous namespace, which
 * walk the page's layouts into CardView snapshots. init empties the trip, booking and approval
 * nodes, resets two travellers' user nodes and forgets recorded requests, and cleanup drops canned
 * or held replies, so each test starts from the same database. AfterReply and ReplyWatch filter
 * application events so a test can act at an exact point in the reply flow.
 */
#include "adminworkspace.h"
#include "replywatch.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// A trip stored under this server name belongs to another server, so its requests must never make
// a card.
const QString otherServer = QStringLiteral("montagna-trento");
// The only list message expected when no card is built, whether the bookings node is empty,
// malformed or its trips could not be read.
const QString noBookings = QStringLiteral("Non ci sono prenotazioni per questo server.");
const QString pendingInfo = QStringLiteral("In attesa di approvazione.");
const QString acceptedInfo = QStringLiteral("Stato confermato e salvato nel database.");
// The info line a card ends with once both the approval and the inbox notice were written; the
// tests wait on it as the sign that the accept flow has finished.
const QString noticeSent = QStringLiteral("✓ Prenotazione accettata · Notifica inbox inviata");
// Body of the canned 401 replies; the console shows its "error" text, which is why the expected
// messages end in "Permission denied".
const QString refusal = QStringLiteral(R"({"error":"Permission denied"})");
// Colours the badge palette must take for the pending and accepted badge names; they are compared
// with the label's WindowText colour.
const QColor pendingColour(QStringLiteral("#ffd998"));
const QColor acceptedColour(QStringLiteral("#a9f5d8"));

// Wraps the text in brackets so the document's top level is an array, which lets scalars such as
// null, 12 or a quoted string come back as its first element; for example "null" yields a null
// QJsonValue.
QJsonValue parse(const QString &json)
{
    return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(json).toUtf8()).array().first();
}

// One card as the administrator sees it.
struct CardView
{
    QString title;
    QString badge;
    QString badgeName;
    QString account;
    QString button;
    bool buttonEnabled = false;
    QString info;
    // Pointers into the live card, not copies: they are valid only while the page that built the
    // card exists, and tests click through them or read the label's palette after the snapshot was
    // taken.
    QLabel *badgeLabel = nullptr;
    QPushButton *acceptButton = nullptr;
};

// Requires the bookings page to be the current page of window.pages, with a scroll area whose
// content layout holds the list as its fourth item; any other page breaks the casts.
QVBoxLayout *bookingList(AdminWindow &window)
{
    auto *page = qobject_cast<QScrollArea *>(window.pages->currentWidget());
    // The heading, the introduction, the refresh button, then the list.
    return qobject_cast<QVBoxLayout *>(page->widget()->layout()->itemAt(3)->layout());
}

// Reads a card by position: direct child labels 0 to 3 are title, badge, account and info, and the
// first push button found is the accept button. A card built with its labels in another order
// would be misread, so these tests pin that layout.
CardView view(QFrame *card)
{
    // Direct children only, so labels nested deeper in the card cannot shift the positions read
    // below.
    const auto labels = card->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    CardView seen;
    seen.title = labels.value(0)->text();
    seen.badgeLabel = labels.value(1);
    seen.badge = seen.badgeLabel->text();
    seen.badgeName = seen.badgeLabel->objectName();
    seen.account = labels.value(2)->text();
    seen.info = labels.value(3)->text();
    // findChild searches recursively and returns one button, so a card is expected to hold a
    // single push button.
    seen.acceptButton = card->findChild<QPushButton *>();
    seen.button = seen.acceptButton->text();
    seen.buttonEnabled = seen.acceptButton->isEnabled();
    return seen;
}

// Collects cards in the order shown: list items are walked top to bottom, and within each row
// widget the frames named "card" come in findChildren order.
QList<CardView> cards(AdminWindow &window)
{
    QList<CardView> views;
    QVBoxLayout *list = bookingList(window);
    for (int index = 0; index < list->count(); ++index) {
        QWidget *entry = list->itemAt(index)->widget();
        // Layout items without a widget (spacers, nested layouts) and the list's own message
        // labels are not rows of cards.
        if (!entry || qobject_cast<QLabel *>(entry))
            continue;
        // A long list is built in rows of cards.
        const auto frames = entry->findChildren<QFrame *>(QStringLiteral("card"));
        for (QFrame *card : frames)
            views.append(view(card));
    }
    return views;
}

// The list's own labels: what it says when it holds no card.
QStringList listMessages(AdminWindow &window)
{
    QStringList messages;
    QVBoxLayout *list = bookingList(window);
    for (int index = 0; index < list->count(); ++index) {
        // Only labels placed directly in the list count; labels inside cards sit in row widgets
        // and are not matched here.
        if (auto *message = qobject_cast<QLabel *>(list->itemAt(index)->widget()))
            messages.append(message->text());
    }
    return messages;
}

// "title|account" of each card, in the order shown.
QStringList cardRows(AdminWindow &window)
{
    QStringList rows;
    const QList<CardView> shown = cards(window);
    for (const CardView &card : shown)
        rows.append(card.title + QLatin1Char('|') + card.account);
    return rows;
}

// Runs an action once, right after the console has handled the reply to a request for the
// path: the client releases each reply as soon as its callback has run.
class AfterReply : public QObject
{
public:
    // Installed on the application object, the filter sees events of every object, including
    // network replies that no widget owns.
    AfterReply(const QString &path, std::function<void()> action)
        : path(path)
        , action(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // The action is emptied when it fires, so an empty function means it has run.
    bool ran() const { return !action; }

protected:
    // Fires when a QNetworkReply whose URL path equals path exactly, such as "/bookings.json", is
    // about to be deleted, which follows the console's handling of that reply. std::exchange
    // empties the action before calling it, so only the first matching reply triggers it and an
    // event seen while the action runs a nested loop cannot start it again. Returning false lets
    // the deletion go ahead.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *reply = qobject_cast<QNetworkReply *>(watched);
        if (event->type() == QEvent::DeferredDelete && reply && action
            && reply->url().path() == path)
            std::exchange(action, nullptr)();
        return false;
    }

private:
    QString path;
    std::function<void()> action;
};

// The page counts as settled once the loading message is gone and no card still shows the
// state-check or the saving badge; a refused state read shows "STATO NON DISPONIBILE", which also
// counts as settled.
bool settled(AdminWindow &window)
{
    if (listMessages(window).contains(QStringLiteral("Caricamento prenotazioni...")))
        return false;
    const QList<CardView> shown = cards(window);
    for (const CardView &card : shown) {
        if (card.badge == QStringLiteral("CONTROLLO STATO...")
            || card.badge == QStringLiteral("SALVATAGGIO..."))
            return false;
    }
    return true;
}

} // namespace

// Runs the bookings page scenarios under QtTest; each _data slot fills the rows its test of the
// same name fetches, and all tests share one workspace whose database init empties before each
// test.
class BookingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheRequestsOfTheServersTrips_data();
    void listsTheRequestsOfTheServersTrips();
    void showsTheStoredState_data();
    void showsTheStoredState();
    void acceptsARequest_data();
    void acceptsARequest();
    void acceptsWhileTheStateIsStillChecked();
    void showsNoOlderStateOnceAccepting_data();
    void showsNoOlderStateOnceAccepting();
    void reportsRefusedWrites_data();
    void reportsRefusedWrites();
    void reportsFailedReads_data();
    void reportsFailedReads();
    void refreshReadsEverythingAgain();
    void fillsALongListCompletely();
    void lateRepliesLeaveAReplacedPageAlone_data();
    void lateRepliesLeaveAReplacedPageAlone();
    void stateRepliesLeaveAPageReplacedBehindADialog();

private:
    // Writes a trip whose dates lie 30 and 37 days after today in dd-MM-yyyy form, priced 480 with
    // an empty image URL; destination takes any JSON value so tests can store numbers, objects or
    // markup, and server defaults to the workspace's own server.
    void storeTrip(const QString &tripId, const QJsonValue &destination,
        const QString &server = AdminWorkspace::server);
    // Signs in, opens the bookings page and waits until every card shows its state.
    // A long list under the sanitizers on a busy machine may need the longer wait.
    bool openBookings(AdminWindow &window, int timeoutMilliseconds = 10000);
    // Reads what the workspace's server currently holds at a slash-separated path such as
    // "bookingApprovals/a_trip/anna/status".
    QJsonValue stored(const QString &path) const;

    // Started once in initTestCase and restarted by init if a test left it stopped.
    AdminWorkspace workspace;
};

// Clears the console's persisted QSettings so a run does not start from values an earlier run
// saved.
void BookingsTest::initTestCase()
{
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(workspace.start());
}

void BookingsTest::init()
{
    // A failed start fails the current test instead of letting it run against no server.
    if (!workspace.running())
        QVERIFY(workspace.start());
    // Writes a null value to the shared nodes so each test starts without trips, booking requests
    // or approvals.
    for (const QString &node : {QStringLiteral("publicTrips"), QStringLiteral("bookings"),
             QStringLiteral("bookingApprovals")})
        workspace.store(node, QJsonValue());
    // The two travellers the tests book for; their user nodes hold the notices written on
    // acceptance, such as users/anna/mail/booking_accepted_a_trip.
    for (const QString &traveller : {QStringLiteral("anna"), QStringLiteral("marco")})
        workspace.store(ServerData::userPath(traveller), QJsonValue());
    // Forgets recorded requests so requestsTo counts in each test start from zero.
    workspace.standInServer().received.clear();
}

void BookingsTest::cleanup()
{
    // Drops canned and held replies so they cannot answer the next test's requests; the check
    // covers a test that left the workspace stopped.
    if (workspace.running())
        workspace.standInServer().testRoutes()->clearReplies();
}

void BookingsTest::storeTrip(
    const QString &tripId, const QJsonValue &destination, const QString &server)
{
    // Dates are relative to today so the trip always lies in the future, and the end date is one
    // week after the start.
    workspace.store(ServerData::tripPath(tripId),
        QJsonObject {{QStringLiteral("id"), tripId}, {QStringLiteral("destination"), destination},
            {QStringLiteral("startDate"),
                QDate::currentDate().addDays(30).toString(QStringLiteral("dd-MM-yyyy"))},
            {QStringLiteral("endDate"),
                QDate::currentDate().addDays(37).toString(QStringLiteral("dd-MM-yyyy"))},
            {QStringLiteral("pricePP"), 480}, {QStringLiteral("imageUrl"), QString()},
            {QStringLiteral("serverName"), server}});
}

bool BookingsTest::openBookings(AdminWindow &window, int timeoutMilliseconds)
{
    window.show();
    if (!Screen::signInAsAdministrator(window))
        return false;
    Screen::sidebarButton(window, QStringLiteral("Prenotazioni"))->click();
    // Returns false if the page has not settled within the timeout, which the callers turn into a
    // failure.
    return QTest::qWaitFor([&window]() { return settled(window); }, timeoutMilliseconds);
}

QJsonValue BookingsTest::stored(const QString &path) const
{
    return const_cast<AdminWorkspace &>(workspace).standInServer().state().value(
        path.split(QLatin1Char('/')));
}

// bookings is the JSON text of the bookings node, stored in the database, or, after a "canned:"
// prefix, served as a 200 reply to the bookings read; rows lists the expected "title|account" of
// each card in display order.
void BookingsTest::listsTheRequestsOfTheServersTrips_data()
{
    QTest::addColumn<QString>("bookings");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("no bookings node") << QStringLiteral("null") << QStringList();
    // Only u1, whose value is the JSON boolean true, makes a card; the string "true", the number
    // 1, an object, false, an array and other text do not.
    QTest::newRow("only the boolean true asks")
        << QStringLiteral(R"({"b_trip":{"u1":true,"u2":"true","u3":1,"u4":{"ok":true},
               "u5":false,"u6":[true],"u7":"si"}})")
        << QStringList {QStringLiteral("✈  Bologna|Utente: u1")};
    // altro_trip belongs to otherServer and sconosciuto has no stored trip, so only a_trip's
    // request shows.
    QTest::newRow("another server's trip and an unknown trip") << QStringLiteral(
        R"({"altro_trip":{"u1":true},"sconosciuto":{"u2":true},
               "a_trip":{"u3":true}})") << QStringList {QStringLiteral("✈  Ancona|Utente: u3")};
    // Trips come in id order and accounts in code unit order within each trip: "10" precedes "9"
    // because '1' is below '9', and "Alfa" precedes "alfa" because 'A' is 65 and 'a' is 97.
    QTest::newRow("trip then account order, code unit by code unit")
        << QStringLiteral(R"({"b_trip":{"zeta":true,"alfa":true,"Alfa":true,"9":true,"10":true},
               "a_trip":{"z":true,"b":true}})")
        << QStringList {QStringLiteral("✈  Ancona|Utente: b"),
               QStringLiteral("✈  Ancona|Utente: z"), QStringLiteral("✈  Bologna|Utente: 10"),
               QStringLiteral("✈  Bologna|Utente: 9"), QStringLiteral("✈  Bologna|Utente: Alfa"),
               QStringLiteral("✈  Bologna|Utente: alfa"),
               QStringLiteral("✈  Bologna|Utente: zeta")};
    // A bookings node that is not an object yields no card and the noBookings message.
    QTest::newRow("bookings node is an array")
        << QStringLiteral(R"([{"u1":true}])") << QStringList();
    QTest::newRow("bookings node is a number") << QStringLiteral("12") << QStringList();
    QTest::newRow("bookings node is a text") << QStringLiteral(R"("a_trip")") << QStringList();
    // A trip whose requests are an array, a boolean or text is skipped; only n_trip's object of
    // requests yields a card.
    QTest::newRow("a trip's requests of the wrong type") << QStringLiteral(
        R"({"a_trip":[true,true],"b_trip":true,"c_trip":"u1",
               "n_trip":{"u1":true}})") << QStringList {QStringLiteral("✈  42|Utente: u1")};
    // Only a canned reply carries nulls: the database keeps none.
    QTest::newRow("null children")
        << QStringLiteral(R"(canned:{"a_trip":null,"b_trip":{"u1":null,"u2":true},"c_trip":null})")
        << QStringList {QStringLiteral("✈  Bologna|Utente: u2")};
    // Only a canned reply carries them: the database keeps no such keys.
    QTest::newRow("requester ids that are no key")
        << QStringLiteral(R"(canned:{"b_trip":{"a/b":true,"..":true,"u1":true}})")
        << QStringList {QStringLiteral("✈  Bologna|Utente: u1")};
    // Cards sort by trip id (m, n, o): a markup destination is kept as written, the number 42
    // shows as "42", and an object destination leaves the title after the plane sign empty.
    QTest::newRow("destinations that are no text")
        << QStringLiteral(R"({"o_trip":{"u1":true},"n_trip":{"u2":true},"m_trip":{"u3":true}})")
        << QStringList {QStringLiteral("✈  <b>Modena</b>|Utente: u3"),
               QStringLiteral("✈  42|Utente: u2"), QStringLiteral("✈  |Utente: u1")};
}

void BookingsTest::listsTheRequestsOfTheServersTrips()
{
    QFETCH(QString, bookings);
    QFETCH(QStringList, rows);
    // Six trips cover the cases: a and b on the workspace's server, altro on another server, n
    // with a numeric destination, o with an object destination, and m with markup.
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    storeTrip(QStringLiteral("b_trip"), QStringLiteral("Bologna"));
    storeTrip(QStringLiteral("altro_trip"), QStringLiteral("Trento"), otherServer);
    storeTrip(QStringLiteral("n_trip"), 42);
    storeTrip(
        QStringLiteral("o_trip"), QJsonObject {{QStringLiteral("nome"), QStringLiteral("Oslo")}});
    storeTrip(QStringLiteral("m_trip"), QStringLiteral("<b>Modena</b>"));
    const QString canned = QStringLiteral("canned:");
    // A canned reply lets a row carry values the database would not keep, such as nulls or keys
    // containing a slash.
    if (bookings.startsWith(canned))
        workspace.answerDatabase(
            ServerData::bookingsPath(), 200, parse(bookings.mid(canned.size())));
    else
        workspace.store(ServerData::bookingsPath(), parse(bookings));

    AdminWindow window;
    QVERIFY(openBookings(window));
    QCOMPARE(Screen::heading(window), QStringLiteral("Prenotazioni · Gestione richieste"));
    QLabel *introduction = Screen::pageLabel(window, QStringLiteral("Approva le prenotazioni"));
    QVERIFY(introduction);
    QCOMPARE(introduction->objectName(), QStringLiteral("mutedText"));
    // The refresh button has no object name, unlike the introduction's "mutedText", so it takes
    // the default button look.
    QCOMPARE(Screen::pageButton(window, QStringLiteral("Aggiorna prenotazioni"))->objectName(),
        QString());

    QCOMPARE(cardRows(window), rows);
    // The empty-list message appears exactly when no card is expected, and never alongside cards.
    QCOMPARE(listMessages(window), rows.isEmpty() ? QStringList {noBookings} : QStringList());
    const QList<CardView> shown = cards(window);
    for (const CardView &card : shown) {
        QCOMPARE(card.badge, QStringLiteral("● IN ATTESA"));
        QCOMPARE(card.badgeName, QStringLiteral("statePending"));
        QCOMPARE(card.button, QStringLiteral("Accetta prenotazione"));
        QCOMPARE(card.acceptButton->objectName(), QStringLiteral("primary"));
        QVERIFY(card.buttonEnabled);
        QCOMPARE(card.info, pendingInfo);
        // The badge label renders plain text, so its markup-like characters are never interpreted.
        QCOMPARE(card.badgeLabel->textFormat(), Qt::PlainText);
    }
    // One state read per card, and nothing read for requests that make no card.
    QCOMPARE(workspace.requestsTo(QStringLiteral("/bookingApprovals/")).size(), rows.size());
    // The bookings node is read exactly once per page fill.
    QCOMPARE(workspace.requestsTo(QStringLiteral("/bookings.json")).size(), 1);
}

// approval is the JSON stored at the request's approval node, or empty to make the status read
// fail with 401; the remaining columns give what the single card must show afterwards.
void BookingsTest::showsTheStoredState_data()
{
    QTest::addColumn<QString>("approval"); // empty: the state read is refused
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("badgeName");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("info");

    const QString pendingBadge = QStringLiteral("● IN ATTESA");
    const QString accept = QStringLiteral("Accetta prenotazione");
    // Only an object whose status is the exact lowercase text "accepted" counts as accepted; the
    // extra adminUid does not matter.
    QTest::newRow("accepted") << QStringLiteral(R"({"status":"accepted","adminUid":"x"})")
                              << QStringLiteral("✓ ACCETTATA") << QStringLiteral("stateAccepted")
                              << QStringLiteral("✓ Prenotazione accettata") << false
                              << acceptedInfo;
    QTest::newRow("no approval") << QStringLiteral("null") << pendingBadge
                                 << QStringLiteral("statePending") << accept << true << pendingInfo;
    // Every other shape, whether another letter case, a number, an object or a bare text, leaves
    // the card pending and acceptable.
    QTest::newRow("other letter case")
        << QStringLiteral(R"({"status":"Accepted"})") << pendingBadge
        << QStringLiteral("statePending") << accept << true << pendingInfo;
    QTest::newRow("status is a number")
        << QStringLiteral(R"({"status":1})") << pendingBadge << QStringLiteral("statePending")
        << accept << true << pendingInfo;
    QTest::newRow("status is an object")
        << QStringLiteral(R"({"status":{"accepted":true}})") << pendingBadge
        << QStringLiteral("statePending") << accept << true << pendingInfo;
    QTest::newRow("approval is a text")
        << QStringLiteral(R"("accepted")") << pendingBadge << QStringLiteral("statePending")
        << accept << true << pendingInfo;
    // A refused state read shows an unavailable badge with the pending look, disables the button
    // and puts the server's error text in the info line.
    QTest::newRow("state read refused")
        << QString() << QStringLiteral("STATO NON DISPONIBILE") << QStringLiteral("statePending")
        << accept << false << QStringLiteral("Permission denied");
}

void BookingsTest::showsTheStoredState()
{
    QFETCH(QString, approval);
    QFETCH(QString, badge);
    QFETCH(QString, badgeName);
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    QFETCH(QString, info);
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    // A single true request makes exactly one card for anna on a_trip.
    workspace.store(QStringLiteral("bookings/a_trip/anna"), true);
    const QString approvalPath
        = ServerData::bookingApprovalPath(QStringLiteral("a_trip"), QStringLiteral("anna"));
    if (approval.isEmpty())
        workspace.answerDatabase(approvalPath + QStringLiteral("/status"), 401, parse(refusal));
    else
        workspace.store(approvalPath, parse(approval));

    AdminWindow window;
    QVERIFY(openBookings(window));
    const QList<CardView> shown = cards(window);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().badge, badge);
    QCOMPARE(shown.first().badgeName, badgeName);
    QCOMPARE(shown.first().button, button);
    QCOMPARE(shown.first().buttonEnabled, enabled);
    QCOMPARE(shown.first().info, info);
    // The badge takes the look its name selects at once.
    QTRY_COMPARE(shown.first().badgeLabel->palette().color(QPalette::WindowText),
        badgeName == QStringLiteral("stateAccepted") ? acceptedColour : pendingColour);
    // The status label keeps the sign-in message in every row, so a state read, even a refused
    // one, never writes to it.
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Accesso al server viaggi-parma riuscito."));
}

// approval is what is stored beforehand, destination the trip's destination value, message the
// expected notice text, and the flag swaps the signed-in account id between the click and the
// replies.
void BookingsTest::acceptsARequest_data()
{
    QTest::addColumn<QString>("approval");
    QTest::addColumn<QJsonValue>("destination");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accountChangesBeforeTheReply");

    QTest::newRow("pending") << QStringLiteral("null") << QJsonValue(QStringLiteral("Lisbona"))
                             << QStringLiteral("La prenotazione per Lisbona è stata accettata.")
                             << false;
    // A stored state that is not accepted is overwritten: afterwards the object holds only
    // adminUid, status and updatedAt, so "prima" and 1 are replaced.
    QTest::newRow("status in other letter case, accepted again")
        << QStringLiteral(R"({"status":"Accepted","adminUid":"prima","updatedAt":1})")
        << QJsonValue(QStringLiteral("Lisbona"))
        << QStringLiteral("La prenotazione per Lisbona è stata accettata.") << false;
    QTest::newRow("numeric status, accepted again")
        << QStringLiteral(R"({"status":7})") << QJsonValue(QStringLiteral("Lisbona"))
        << QStringLiteral("La prenotazione per Lisbona è stata accettata.") << false;
    // The numeric destination appears in the notice in six-significant-digit exponent form,
    // 1234567 becoming 1.23457e+06.
    QTest::newRow("numeric destination")
        << QStringLiteral("null") << QJsonValue(1234567)
        << QStringLiteral("La prenotazione per 1.23457e+06 è stata accettata.") << false;
    // An array destination contributes empty text, leaving two spaces in the message.
    QTest::newRow("destination that is no text or number")
        << QStringLiteral("null") << QJsonValue(QJsonArray {QStringLiteral("Lisbona")})
        << QStringLiteral("La prenotazione per  è stata accettata.") << false;
    // The notice message keeps the destination's markup verbatim.
    QTest::newRow("markup in the destination")
        << QStringLiteral("null") << QJsonValue(QStringLiteral("<img src=x> & <b>Porto</b>"))
        << QStringLiteral("La prenotazione per <img src=x> & <b>Porto</b> è stata accettata.")
        << false;
    // Both writes must still carry workspace.adminUid(), so the account is the one signed in when
    // the button was clicked, not when the replies arrive.
    QTest::newRow("account changes before the reply")
        << QStringLiteral("null") << QJsonValue(QStringLiteral("Lisbona"))
        << QStringLiteral("La prenotazione per Lisbona è stata accettata.") << true;
}

void BookingsTest::acceptsARequest()
{
    QFETCH(QString, approval);
    QFETCH(QJsonValue, destination);
    QFETCH(QString, message);
    QFETCH(bool, accountChangesBeforeTheReply);
    const QString tripId = QStringLiteral("lisbona_1");
    storeTrip(tripId, destination);
    // Two requests on one trip: anna's card comes first in code unit order and marco's last, which
    // lets the test check that only the clicked card changes.
    workspace.store(QStringLiteral("bookings/lisbona_1"),
        QJsonObject {{QStringLiteral("anna"), true}, {QStringLiteral("marco"), true}});
    workspace.store(
        ServerData::bookingApprovalPath(tripId, QStringLiteral("anna")), parse(approval));

    AdminWindow window;
    QVERIFY(openBookings(window));
    CardView card = cards(window).first();
    QCOMPARE(card.account, QStringLiteral("Utente: anna"));
    QVERIFY(card.buttonEnabled);

    // The click handler runs synchronously, so updatedAt taken while it runs lies between before
    // and after; for example before 1000 and after 1003 allow any value from 1000 to 1003.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    card.acceptButton->click();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    card = cards(window).first();
    // Read right after the click, before any reply: the card is saving and disabled while the info
    // line still shows the pending text.
    QCOMPARE(card.badge, QStringLiteral("SALVATAGGIO..."));
    QVERIFY(!card.buttonEnabled);
    QCOMPARE(card.info, pendingInfo);
    if (accountChangesBeforeTheReply)
        window.firebase.localId = QStringLiteral("un-altro-account");

    // The notice is written only after the approval, so seeing noticeSent means both writes have
    // finished.
    QTRY_COMPARE(cards(window).first().info, noticeSent);
    card = cards(window).first();
    QCOMPARE(card.badge, QStringLiteral("✓ ACCETTATA"));
    QCOMPARE(card.badgeName, QStringLiteral("stateAccepted"));
    QCOMPARE(card.badgeLabel->palette().color(QPalette::WindowText), acceptedColour);
    QCOMPARE(card.button, QStringLiteral("✓ Prenotazione accettata"));
    QVERIFY(!card.buttonEnabled);
    QCOMPARE(
        window.statusLabel->text(), QStringLiteral("Prenotazione accettata e messaggio inviato."));
    // The other traveller's card is untouched.
    QCOMPARE(cards(window).last().badge, QStringLiteral("● IN ATTESA"));
    QCOMPARE(cards(window).last().info, pendingInfo);

    const QJsonObject stored
        = this->stored(ServerData::bookingApprovalPath(tripId, QStringLiteral("anna"))).toObject();
    // QJsonObject::keys() returns keys in sorted order, so this checks the exact set of stored
    // fields.
    QCOMPARE(stored.keys(),
        (QStringList {
            QStringLiteral("adminUid"), QStringLiteral("status"), QStringLiteral("updatedAt")}));
    QCOMPARE(stored.value(QStringLiteral("status")).toString(), QStringLiteral("accepted"));
    QCOMPARE(stored.value(QStringLiteral("adminUid")).toString(), workspace.adminUid());
    const qint64 updatedAt = stored.value(QStringLiteral("updatedAt")).toInteger();
    QVERIFY(updatedAt >= before && updatedAt <= after);
    // Sent as a JSON integer, not in a floating-point form.
    const QByteArray sent
        = workspace.requestsTo(QStringLiteral("/bookingApprovals/lisbona_1/anna.json")).last().body;
    QVERIFY2(sent.contains("\"updatedAt\":" + QByteArray::number(updatedAt)), sent.constData());

    const QJsonValue notice
        = this->stored(ServerData::bookingAcceptedNoticePath(QStringLiteral("anna"), tripId));
    // The whole notice object is compared, so any extra or missing field fails the test.
    QCOMPARE(notice,
        QJsonValue(QJsonObject {{QStringLiteral("type"), QStringLiteral("booking_accepted")},
            {QStringLiteral("senderUid"), workspace.adminUid()},
            {QStringLiteral("recipientUid"), QStringLiteral("anna")},
            {QStringLiteral("tripId"), tripId},
            {QStringLiteral("title"), QStringLiteral("Prenotazione accettata")},
            {QStringLiteral("message"), message}}));
    // The request stays where the traveller put it.
    QCOMPARE(this->stored(QStringLiteral("bookings/lisbona_1/anna")), QJsonValue(true));
}

// With the status read held unanswered, the card stays in its checking state with an empty info
// line and an enabled button, and accepting from that state still completes both writes.
void BookingsTest::acceptsWhileTheStateIsStillChecked()
{
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    workspace.store(QStringLiteral("bookings/a_trip/anna"), true);
    workspace.standInServer().testRoutes()->holdReplies(
        QStringLiteral("/bookingApprovals/a_trip/anna/status.json"));

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    Screen::sidebarButton(window, QStringLiteral("Prenotazioni"))->click();
    // openBookings would wait forever here, because the held status read keeps the checking badge
    // and settled never becomes true.
    QTRY_COMPARE(cards(window).size(), 1);
    CardView card = cards(window).first();
    QCOMPARE(card.badge, QStringLiteral("CONTROLLO STATO..."));
    QCOMPARE(card.badgeName, QStringLiteral("statePending"));
    QCOMPARE(card.info, QString());
    QVERIFY(card.buttonEnabled);

    card.acceptButton->click();
    QTRY_COMPARE(cards(window).first().info, noticeSent);
    QCOMPARE(cards(window).first().badge, QStringLiteral("✓ ACCETTATA"));
    QCOMPARE(stored(QStringLiteral("bookingApprovals/a_trip/anna/status")).toString(),
        QStringLiteral("accepted"));
}

// clickedAfter names the request whose handled reply triggers the click; info is what the card
// must show while the approval write is held.
void BookingsTest::showsNoOlderStateOnceAccepting_data()
{
    QTest::addColumn<QString>("clickedAfter"); // the path whose reply the click follows
    QTest::addColumn<QString>("info"); // while the approval is on its way

    // Clicking after the state reply shows the pending info; clicking right after the bookings
    // reply, before the state arrives, leaves the info empty, and the late pending state must not
    // replace the saving badge.
    QTest::newRow("state answered before the click")
        << QStringLiteral("/bookingApprovals/a_trip/anna/status.json") << pendingInfo;
    QTest::newRow("state answered after the click")
        << QStringLiteral("/bookings.json") << QString();
}

void BookingsTest::showsNoOlderStateOnceAccepting()
{
    QFETCH(QString, clickedAfter);
    QFETCH(QString, info);
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    workspace.store(QStringLiteral("bookings/a_trip/anna"), true);
    // The approval stays on its way: the card shows what it shows while it is being saved.
    workspace.standInServer().testRoutes()->holdReplies(
        QStringLiteral("/bookingApprovals/a_trip/anna.json"));

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    // The administrator clicks "Accetta" right after the reply: after "pending" has arrived, or
    // as soon as the card is there, before its state.
    const AfterReply clickAccept(
        clickedAfter, [&window]() { cards(window).first().acceptButton->click(); });
    // Its empty action only records that the status reply has been handled.
    const AfterReply stateArrived(
        QStringLiteral("/bookingApprovals/a_trip/anna/status.json"), []() {});
    Screen::sidebarButton(window, QStringLiteral("Prenotazioni"))->click();
    QTRY_VERIFY(clickAccept.ran());
    // The click sends the approval write exactly once.
    QTRY_COMPARE(
        workspace.requestsTo(QStringLiteral("/bookingApprovals/a_trip/anna.json")).size(), 1);
    QTRY_VERIFY(stateArrived.ran());
    // Long enough for the batch the state replies wait in.
    QTest::qWait(300);

    // What came before the click shows first; nothing older than the click shows after it.
    const CardView card = cards(window).first();
    QCOMPARE(card.info, info);
    QCOMPARE(card.badge, QStringLiteral("SALVATAGGIO..."));
    QVERIFY(!card.buttonEnabled);
}

// approvalRefused chooses which write gets the 401 reply: the approval itself or, when false, the
// notice that follows it.
void BookingsTest::reportsRefusedWrites_data()
{
    QTest::addColumn<bool>("approvalRefused"); // otherwise the notice is refused
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("badgeName");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("status");

    // A refused approval returns the card to pending with the button enabled, and the status label
    // prefixes the error with "Approvazione:".
    QTest::newRow("approval refused")
        << true << QStringLiteral("● IN ATTESA") << QStringLiteral("statePending") << true
        << QStringLiteral("Errore: Permission denied")
        << QStringLiteral("Approvazione: Permission denied");
    // A refused notice keeps the accepted state, since the approval was stored, and appends the
    // failure to the info line.
    QTest::newRow("notice refused")
        << false << QStringLiteral("✓ ACCETTATA") << QStringLiteral("stateAccepted") << false
        << QStringLiteral("✓ Prenotazione accettata · Invio inbox fallito: Permission denied")
        << QStringLiteral("Prenotazione accettata, ma notifica non inviata.");
}

void BookingsTest::reportsRefusedWrites()
{
    QFETCH(bool, approvalRefused);
    QFETCH(QString, badge);
    QFETCH(QString, badgeName);
    QFETCH(bool, enabled);
    QFETCH(QString, info);
    QFETCH(QString, status);
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    workspace.store(QStringLiteral("bookings/a_trip/anna"), true);
    const QString approvalPath
        = ServerData::bookingApprovalPath(QStringLiteral("a_trip"), QStringLiteral("anna"));
    const QString noticePath
        = ServerData::bookingAcceptedNoticePath(QStringLiteral("anna"), QStringLiteral("a_trip"));
    // Only one of the two paths is refused in each row.
    workspace.answerDatabase(approvalRefused ? approvalPath : noticePath, 401, parse(refusal));

    AdminWindow window;
    QVERIFY(openBookings(window));
    cards(window).first().acceptButton->click();
    QTRY_COMPARE(cards(window).first().info, info);
    const CardView card = cards(window).first();
    QCOMPARE(card.badge, badge);
    QCOMPARE(card.badgeName, badgeName);
    QCOMPARE(card.buttonEnabled, enabled);
    QCOMPARE(window.statusLabel->text(), status);
    // The approval is stored only when it was not refused; the notice is never stored, because it
    // is either refused or never sent.
    QCOMPARE(stored(approvalPath).isObject(), !approvalRefused);
    QVERIFY(stored(noticePath).isNull());
    // The notice request is sent only after the approval went through.
    QCOMPARE(workspace.requestsTo(QLatin1Char('/') + noticePath).isEmpty(), approvalRefused);

    if (!approvalRefused)
        return;
    // The re-enabled button tries again.
    workspace.standInServer().testRoutes()->clearReplies();
    // The snapshot's button pointer is still valid because the page has not been replaced.
    card.acceptButton->click();
    QTRY_COMPARE(cards(window).first().info, noticeSent);
    QCOMPARE(cards(window).first().badgeName, QStringLiteral("stateAccepted"));
    QVERIFY(stored(noticePath).isObject());
}

// refusedPath is the read that gets the 401 reply; messages are the list's expected labels and
// status the expected status label text.
void BookingsTest::reportsFailedReads_data()
{
    QTest::addColumn<QString>("refusedPath");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("status");

    // Without the trips no request can be matched to a trip, so the list says there are no
    // bookings and the status label names the failed read.
    QTest::newRow("trips refused") << ServerData::publicTripsPath() << QStringList {noBookings}
                                   << QStringLiteral("Viaggi: Permission denied");
    // A refused bookings read puts its error in the list and leaves the sign-in message in the
    // status label.
    QTest::newRow("bookings refused")
        << ServerData::bookingsPath() << QStringList {QStringLiteral("Errore: Permission denied")}
        << QStringLiteral("Accesso al server viaggi-parma riuscito.");
}

void BookingsTest::reportsFailedReads()
{
    QFETCH(QString, refusedPath);
    QFETCH(QStringList, messages);
    QFETCH(QString, status);
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    workspace.store(QStringLiteral("bookings/a_trip/anna"), true);

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    // Set after sign-in, and followed by forgetting recorded requests, so only the page's own
    // reads are counted below.
    workspace.answerDatabase(refusedPath, 401, parse(refusal));
    workspace.standInServer().received.clear();
    Screen::sidebarButton(window, QStringLiteral("Prenotazioni"))->click();
    QTRY_VERIFY(settled(window));
    QCOMPARE(listMessages(window), messages);
    QVERIFY(cards(window).isEmpty());
    QCOMPARE(window.statusLabel->text(), status);
    // Without the trips the booking node is still read; nothing more.
    QCOMPARE(workspace.requestsTo(QStringLiteral("/bookings.json")).size(), 1);
    // With no card built, no approval state is ever read.
    QVERIFY(workspace.requestsTo(QStringLiteral("/bookingApprovals/")).isEmpty());
}

// After accepting anna's request and adding zoe's, two refresh clicks must rebuild the page from
// the database: three cards, anna's state read back as accepted and one page left in the stack.
void BookingsTest::refreshReadsEverythingAgain()
{
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    workspace.store(QStringLiteral("bookings/a_trip"),
        QJsonObject {{QStringLiteral("anna"), true}, {QStringLiteral("marco"), true}});

    AdminWindow window;
    QVERIFY(openBookings(window));
    cards(window).first().acceptButton->click();
    QTRY_COMPARE(cards(window).first().info, noticeSent);
    workspace.store(QStringLiteral("bookings/a_trip/zoe"), true);
    workspace.standInServer().received.clear();

    // Two quick clicks: the page of the second one alone fills, once.
    QWidget *accepting = window.pages->currentWidget();
    Screen::pageButton(window, QStringLiteral("Aggiorna prenotazioni"))->click();
    Screen::pageButton(window, QStringLiteral("Aggiorna prenotazioni"))->click();
    // A refresh builds a new page widget in place of the old one, so the accepting page is gone at
    // once.
    QVERIFY(window.pages->currentWidget() != accepting);
    QCOMPARE(listMessages(window), QStringList {QStringLiteral("Caricamento prenotazioni...")});
    QTRY_VERIFY(settled(window));
    // The extra wait lets any fill meant for the first, replaced page arrive, so duplicate cards
    // would show in the comparison below.
    QTest::qWait(100);
    QCOMPARE(cardRows(window),
        (QStringList {QStringLiteral("✈  Ancona|Utente: anna"),
            QStringLiteral("✈  Ancona|Utente: marco"), QStringLiteral("✈  Ancona|Utente: zoe")}));
    // The accepted state is read back; what its notice did is not.
    const CardView accepted = cards(window).first();
    QCOMPARE(accepted.badge, QStringLiteral("✓ ACCETTATA"));
    // The info line is the stored-state text, because the notice outcome belongs to the replaced
    // page and is not read back.
    QCOMPARE(accepted.info, acceptedInfo);
    // The replaced pages leave the stack, so only the latest page remains.
    QCOMPARE(window.pages->count(), 1);
    // Each click still sends its trip read, two in all, even though only the second page fills.
    QCOMPARE(workspace.requestsTo(QStringLiteral("/publicTrips.json")).size(), 2);
}

// Builds 12 trips of 40 requests, 480 cards in all, expected in id order; only the very last
// request, viaggio_11 for utente_39, has an accepted status.
void BookingsTest::fillsALongListCompletely()
{
    QJsonObject bookings;
    QStringList rows;
    for (int trip = 0; trip < 12; ++trip) {
        // Zero padding to two digits makes code unit order match numeric order, for example 7
        // becomes "viaggio_07", which sorts before "viaggio_10".
        const QString tripId = QStringLiteral("viaggio_%1").arg(trip, 2, 10, QLatin1Char('0'));
        // The destination equals the id, so each title reads like "✈  viaggio_07".
        storeTrip(tripId, tripId);
        QJsonObject requests;
        for (int traveller = 0; traveller < 40; ++traveller) {
            const QString uid = QStringLiteral("utente_%1").arg(traveller, 2, 10, QLatin1Char('0'));
            requests.insert(uid, true);
            rows.append(QStringLiteral("✈  ") + tripId + QStringLiteral("|Utente: ") + uid);
        }
        bookings.insert(tripId, requests);
    }
    workspace.store(ServerData::bookingsPath(), bookings);
    workspace.store(
        QStringLiteral("bookingApprovals/viaggio_11/utente_39/status"), QStringLiteral("accepted"));

    AdminWindow window;
    // Two minutes allow all 480 state reads to finish.
    QVERIFY(openBookings(window, 120000));
    QCOMPARE(cardRows(window), rows);
    // One state read per card, 480 in all.
    QCOMPARE(workspace.requestsTo(QStringLiteral("/bookingApprovals/")).size(), rows.size());
    QCOMPARE(cards(window).last().badge, QStringLiteral("✓ ACCETTATA"));
    QCOMPARE(cards(window).first().badge, QStringLiteral("● IN ATTESA"));
}

// refusedPath is the write answered with 401 (empty when none is), status the expected status
// label text and noticeStored whether the notice reaches the database.
void BookingsTest::lateRepliesLeaveAReplacedPageAlone_data()
{
    QTest::addColumn<QString>("refusedPath");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("noticeStored");

    QTest::newRow("approval stored")
        << QString() << QStringLiteral("Prenotazione accettata e messaggio inviato.") << true;
    QTest::newRow("approval refused") << QStringLiteral("bookingApprovals/a_trip/anna")
                                      << QStringLiteral("Approvazione: Permission denied") << false;
    // The notice path for anna on a_trip, written out in full.
    QTest::newRow("notice refused")
        << QStringLiteral("users/anna/mail/booking_accepted_a_trip")
        << QStringLiteral("Prenotazione accettata, ma notifica non inviata.") << false;
}

void BookingsTest::lateRepliesLeaveAReplacedPageAlone()
{
    QFETCH(QString, refusedPath);
    QFETCH(QString, status);
    QFETCH(bool, noticeStored);
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    workspace.store(QStringLiteral("bookings/a_trip/anna"), true);
    if (!refusedPath.isEmpty())
        workspace.answerDatabase(refusedPath, 401, parse(refusal));

    AdminWindow window;
    QVERIFY(openBookings(window));
    // Leaving in the same pass as the click: every reply of the accept comes late.
    cards(window).first().acceptButton->click();
    Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"))->click();
    // Leaving the page does not stop the accept flow: its writes still complete and the status
    // label still reports their outcome.
    QTRY_COMPARE(window.statusLabel->text(), status);
    QCOMPARE(
        stored(QStringLiteral("users/anna/mail/booking_accepted_a_trip")).isObject(), noticeStored);
    // The late replies do not bring the bookings page back.
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));

    // Leaving while the trips load reads nothing more for the page that is gone.
    workspace.standInServer().received.clear();
    Screen::sidebarButton(window, QStringLiteral("Prenotazioni"))->click();
    Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"))->click();
    // The trips read goes out once; after the extra wait no bookings read follows, because the
    // page that asked for it is gone.
    QTRY_COMPARE(workspace.requestsTo(QStringLiteral("/publicTrips.json")).size(), 1);
    QTest::qWait(200);
    QVERIFY(workspace.requestsTo(QStringLiteral("/bookings.json")).isEmpty());
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));
    // The abandoned load leaves the status label as the accept flow left it.
    QCOMPARE(window.statusLabel->text(), status);
}

// When the page is left as soon as its state reads are sent, and their replies are handled while a
// nested event loop keeps the replaced page from being deleted, the replaced cards must keep their
// checking badges until the page is deleted.
void BookingsTest::stateRepliesLeaveAPageReplacedBehindADialog()
{
    storeTrip(QStringLiteral("a_trip"), QStringLiteral("Ancona"));
    workspace.store(QStringLiteral("bookings/a_trip"),
        QJsonObject {{QStringLiteral("anna"), true}, {QStringLiteral("marco"), true}});
    ReplyWatch replies;
    // ReplyWatch filters application events; its handled count tells the nested loop below when
    // two more replies have been handled.
    QCoreApplication::instance()->installEventFilter(&replies);

    AdminWindow window;
    window.show();
    QVERIFY(Screen::signInAsAdministrator(window));
    // The cards are built and their states asked for; the page is left at once, and the state
    // replies arrive while the replaced page still waits for its deletion behind a dialog.
    QPointer<QWidget> replaced;
    QStringList badgesBehind;
    bool held = false;
    // Runs once the bookings reply is handled, when the two cards exist and their state reads have
    // been sent.
    const AfterReply leave(QStringLiteral("/bookings.json"), [&]() {
        // A QPointer becomes null when the page is deleted, which the final checks rely on.
        replaced = window.pages->currentWidget();
        Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"))->click();
        // Two more handled replies are the two state reads, one per card.
        const int answered = replies.handled + 2;
        QElapsedTimer settling;
        // Runs a nested event loop, like the one a modal dialog runs, until both replies are
        // handled and 300 ms have passed, so the replaced page is still alive when the badges are
        // read; held records whether that condition was met.
        held = Screen::nestedLoopUntil([&replies, answered, &settling]() {
            if (replies.handled < answered)
                return false;
            // Long enough for the batch the replies wait in.
            if (!settling.isValid())
                settling.start();
            return settling.hasExpired(300);
        });
        // Badges that still carry the pending name on the replaced page; a state applied there
        // would have changed their text.
        const auto badges = replaced->findChildren<QLabel *>(QStringLiteral("statePending"));
        for (const QLabel *badge : badges)
            badgesBehind.append(badge->text());
    });
    Screen::sidebarButton(window, QStringLiteral("Prenotazioni"))->click();
    QTRY_VERIFY(leave.ran());
    QVERIFY(held);
    // Both badges still read as checking, so neither state reply reached the replaced page.
    QCOMPARE(badgesBehind, QStringList(2, QStringLiteral("CONTROLLO STATO...")));
    // Once the nested loop returns, the replaced page is deleted.
    QTRY_VERIFY(!replaced);
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));
}

YORN_TEST_MAIN(BookingsTest)
#include "tst_bookings.moc"
