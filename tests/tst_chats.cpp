/*
 * Drives the admin window's trip chat pages through Qt Test against the server and database run by
 * AdminWorkspace: the conversation list, message bubbles, sending, the periodic refresh timer,
 * incremental reloads, scrolling, the layout of long texts, threading, and relayout after changes
 * of language, size or style. Each test stores JSON under database paths, builds a window, signs
 * in, opens a chat, and then reads the widgets back through the helpers below, which turn the
 * message list into strings or geometry. initTestCase must run first: it starts the workspace and
 * installs the reply watch that tick relies on. init restores the trips and chats before every
 * test, and cleanup resets the language and any forced replies.
 */
#include "adminworkspace.h"
#include "replywatch.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"
#include "yornadminlanguages.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace {

// Trip ids used as keys of the stored trips and in chat message paths. init adds lisbon before
// every test; porto is added only by the tests that need a second chat.
const QString lisbon = QStringLiteral("lisbona_20260601_20260607_1");
const QString porto = QStringLiteral("porto_20260901_20260905_2");
// The notice the message list shows when the stored node yields no message rows, as the null,
// empty-object, string and array rows of showsTheMessagesAsBubbles expect.
const QString noMessages = QStringLiteral("Nessun messaggio. Inizia la conversazione!");

// reads, sends and tick wrap this path in a leading slash and a ".json" suffix to match the paths
// of recorded requests.
QString messagesPath(const QString &tripId)
{
    return ServerData::chatMessagesPath(tripId);
}

// JSON written in a table with ADMIN for the administrator's account id.
QJsonValue json(const QString &text, const QString &adminUid)
{
    // Every occurrence is replaced, including inside longer values: "ADMIN " becomes the uid
    // followed by a space.
    QString filled = text;
    filled.replace(QStringLiteral("ADMIN"), adminUid);
    // Wrapping the text in brackets lets scalars parse as well as objects: "null" becomes
    // "[null]", whose first element is a JSON null, and "\"ciao\"" yields a string value.
    return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(filled).toUtf8()).array().first();
}

// Keys that sort as the messages are numbered, up to 999.
QString numberedKey(int index)
{
    // Zero-padding to three digits keeps lexical key order equal to numeric order: 7 gives "-m007"
    // and 40 gives "-m040", which sorts after "-m039". 1000 would give "-m1000", which sorts
    // before "-m101".
    return QStringLiteral("-m%1").arg(index, 3, 10, QLatin1Char('0'));
}

// Builds a record with the four fields a sent message carries. The sender is the uid plus a fixed
// mail domain, and the timestamp is fixed at 1, so two records differ only in what a test changes.
QJsonObject message(const QString &senderUid, const QString &text)
{
    return QJsonObject {{QStringLiteral("sender"), senderUid + QStringLiteral("@yorn.test")},
        {QStringLiteral("senderUid"), senderUid}, {QStringLiteral("text"), text},
        {QStringLiteral("timestamp"), 1}};
}

QScrollArea *page(AdminWindow &window)
{
    // Null when the current page is not a scroll area; callers dereference the result without
    // checking.
    return qobject_cast<QScrollArea *>(window.pages->currentWidget());
}

// The chat page's second card holds the message list.
QVBoxLayout *messageList(AdminWindow &window)
{
    // The chat page holds two cards, the second being the message list. Any other count gives
    // null, which shownMessages reports as "no message list" and bubbles treats as an empty list.
    const auto cards = page(window)->findChildren<QFrame *>(QStringLiteral("card"));
    if (cards.size() != 2)
        return nullptr;
    return qobject_cast<QVBoxLayout *>(cards.at(1)->layout());
}

QFrame *bubbleOf(QLayout *row)
{
    // Rows may begin with a spacer item, whose widget() is null and casts to null, so the loop
    // moves on to the bubble frame.
    for (int index = 0; index < row->count(); ++index) {
        if (auto *bubble = qobject_cast<QFrame *>(row->itemAt(index)->widget()))
            return bubble;
    }
    return nullptr;
}

// One line per item of the message list: "notice: <text>" for a label, otherwise the side,
// the bubble's object name, and its two labels as "sender|text". Anything else the list
// holds, or a bubble built other than the page's rows, shows as "unexpected".
QStringList shownMessages(AdminWindow &window)
{
    QStringList shown;
    QVBoxLayout *list = messageList(window);
    if (!list)
        return {QStringLiteral("no message list")};
    for (int index = 0; index < list->count(); ++index) {
        QLayoutItem *item = list->itemAt(index);
        // Labels placed directly in the list are notices, such as the loading text, the empty-chat
        // text or a read error.
        if (auto *notice = qobject_cast<QLabel *>(item->widget())) {
            shown.append(QStringLiteral("notice: ") + notice->text());
            continue;
        }
        // A notice has no layout, and a row may hold no frame; in both cases labels stay empty and
        // the row is reported as unexpected.
        QLayout *row = item->layout();
        QFrame *bubble = row ? bubbleOf(row) : nullptr;
        const auto labels = bubble ? bubble->findChildren<QLabel *>() : QList<QLabel *>();
        // The conditions short-circuit, so bubble is dereferenced only after labels.size() == 2
        // has proved it non-null. They pin the row shape: a horizontal row of two items, a bubble
        // capped at 700 pixels with 16/12 margins, a sender label named chatSender, a
        // mouse-selectable text label, and both labels as wrapping plain text.
        if (!qobject_cast<QHBoxLayout *>(row) || row->count() != 2 || labels.size() != 2
            || bubble->maximumWidth() != 700
            || bubble->layout()->contentsMargins() != QMargins(16, 12, 16, 12)
            || labels.at(0)->objectName() != QStringLiteral("chatSender")
            || labels.at(1)->textInteractionFlags() != Qt::TextSelectableByMouse
            || labels.at(0)->textFormat() != Qt::PlainText
            || labels.at(1)->textFormat() != Qt::PlainText || !labels.at(0)->wordWrap()
            || !labels.at(1)->wordWrap()) {
            shown.append(QStringLiteral("unexpected"));
            continue;
        }
        // A spacer before the bubble pushes it right, which marks the administrator's own
        // messages. An own message "ciao" reads "right bubbleMine TU|ciao"; anyone else's reads
        // "left bubbleOther <sender>|<text>".
        const bool right = row->itemAt(0)->spacerItem() != nullptr;
        shown.append((right ? QStringLiteral("right ") : QStringLiteral("left "))
            + bubble->objectName() + QLatin1Char(' ') + labels.at(0)->text() + QLatin1Char('|')
            + labels.at(1)->text());
    }
    return shown;
}

QList<QFrame *> bubbles(AdminWindow &window)
{
    QList<QFrame *> found;
    QVBoxLayout *list = messageList(window);
    // Notice labels have no layout and are skipped. A row without a frame appends a null, so the
    // list keeps one entry per row.
    for (int index = 0; list && index < list->count(); ++index) {
        if (QLayout *row = list->itemAt(index)->layout())
            found.append(bubbleOf(row));
    }
    return found;
}

// Counts the resizes of the widgets it watches.
class ResizeCount : public QObject
{
public:
    // Incremented by the filter below; addsRowsWithoutResizingTheShownOnes expects it to stay at
    // 0.
    int resized = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        resized += event->type() == QEvent::Resize ? 1 : 0;
        // Returning false lets every event still reach the watched widget, so counting changes
        // nothing in the layout.
        return false;
    }
};

// Every bubble within the message card, with both its labels laid out whole inside it.
bool laidOutWhole(AdminWindow &window)
{
    // The card's rect is in its own coordinates, and a bubble's geometry is in its parent's, so
    // the containment test assumes the card is the bubbles' parent.
    const QRect card = messageList(window)->parentWidget()->rect();
    for (const QFrame *bubble : bubbles(window)) {
        // A width above 700 or a bubble reaching outside the card counts as not laid out yet.
        if (bubble->width() > 700 || !card.contains(bubble->geometry()))
            return false;
        const auto labels = bubble->findChildren<QLabel *>();
        for (const QLabel *label : labels) {
            // A label shorter than the height its width needs is cut off at the bottom. Both
            // checks fail until layout has settled, which is why callers wrap this in QTRY_VERIFY.
            if (!bubble->rect().contains(label->geometry())
                || label->height() < label->heightForWidth(label->width()))
                return false;
        }
    }
    return true;
}

// Where each bubble and its labels are, within the message card.
QStringList placesOfBubbles(AdminWindow &window)
{
    QStringList places;
    // Formats a rectangle as "x,y wxh". A bubble at 10,20 of 300x50 holding a label at 16,12 of
    // 80x18 reads "10,20 300x50 | 16,12 80x18 | ...".
    const auto rect = [](const QRect &shown) {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(shown.x())
            .arg(shown.y())
            .arg(shown.width())
            .arg(shown.height());
    };
    for (const QFrame *bubble : bubbles(window)) {
        QString place = rect(bubble->geometry());
        const auto labels = bubble->findChildren<QLabel *>();
        for (const QLabel *label : labels)
            place += QStringLiteral(" | ") + rect(label->geometry());
        // One string per bubble, in list order, so two layouts compare as equal string lists.
        places.append(place);
    }
    return places;
}

void setLanguage(const QString &code)
{
    // Uses the same settings scope that initTestCase clears. cleanup writes "it" back so the
    // Italian texts matched by later tests stay valid after the "ru" row.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"))
        .setValue(QStringLiteral("ui/language"), code);
}

QLineEdit *input(AdminWindow &window)
{
    // The chat page has one line edit, the message input.
    return page(window)->findChild<QLineEdit *>();
}

QPushButton *sendButton(AdminWindow &window)
{
    // Finds the button by its label, so it follows the current language.
    return Screen::pageButton(window, QStringLiteral("Invia messaggio"));
}

// Counts the threads of this process, where the system shows them.
int processThreads()
{
    // On Linux each entry of /proc/self/task is one thread. Where the directory is absent the list
    // is empty and the count is 0, so the comparison in buildsOnTheWindowThreadAlone holds as 0 <=
    // 0.
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// QtTest runs the private slots in declaration order; each *_data slot feeds rows to the test of
// the same name. The workspace and the reply watch live for the whole run and are shared by every
// test.
class ChatsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsOneConversationPerTrip_data();
    void listsOneConversationPerTrip();
    void conversationOpensItsChat();
    void showsTheMessagesAsBubbles_data();
    void showsTheMessagesAsBubbles();
    void namesTheTripFromTheCache_data();
    void namesTheTripFromTheCache();
    void sendsTheTrimmedText_data();
    void sendsTheTrimmedText();
    void sendsNothingForABlankInput_data();
    void sendsNothingForABlankInput();
    void holdsBackAReturnWhileSending();
    void keepsWhatIsTypedDuringASend_data();
    void keepsWhatIsTypedDuringASend();
    void keepsTheTextWhenASendFails();
    void reportsAFailedSendAfterLeaving();
    void failedReadIsReplacedByTheNextGoodOne();
    void refreshesOnlyTheOpenChat();
    void reloadKeepsWhatIsAlreadyShown();
    void scrollsOnlyWhenTheUserScrolls_data();
    void scrollsOnlyWhenTheUserScrolls();
    void showsLongRunsAsStoredWithinTheBubble_data();
    void showsLongRunsAsStoredWithinTheBubble();
    void bubblesAreAsWideAsTheirTextOnOneLine_data();
    void bubblesAreAsWideAsTheirTextOnOneLine();
    void buildsOnTheWindowThreadAlone();
    void addsRowsWithoutResizingTheShownOnes_data();
    void addsRowsWithoutResizingTheShownOnes();
    void rowsFollowWhatResizesTheirBubbles_data();
    void rowsFollowWhatResizesTheirBubbles();

private:
    // Signs in, lets the trips reach the window's cache and opens the chat of the trip.
    bool openChat(AdminWindow &window, const QString &tripId);
    // Counts GET requests to the chat's messages path, one per read of the chat.
    int reads(const QString &tripId) const;
    // All requests to that path minus the GETs, so it counts the POSTs of sends and any other
    // non-GET method.
    int sends(const QString &tripId) const;
    void tick(AdminWindow &window, const QString &tripId);

    // The server and database the window signs in to. init restarts it when a test has stopped it.
    AdminWorkspace workspace;
    // Installed as an application-wide event filter; tick waits for its handled count to grow.
    ReplyWatch replies;
};

void ChatsTest::initTestCase()
{
    // Clears any language or other setting left from earlier runs, so the Italian labels the tests
    // match are the ones shown.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(workspace.start());
    // Filtering at the application level lets the watch see the events of every object the window
    // creates.
    qApp->installEventFilter(&replies);
}

void ChatsTest::init()
{
    // holdsBackAReturnWhileSending and reportsAFailedSendAfterLeaving stop the workspace to fail
    // held sends, so the next test restarts it.
    if (!workspace.running())
        QVERIFY(workspace.start());
    // Wiping the trips and every chat keeps the data of one test out of the next; lisbon is then
    // stored again as the administrator's trip.
    workspace.store(ServerData::publicTripsPath(), QJsonValue());
    workspace.store(QStringLiteral("tripChats"), QJsonValue());
    workspace.addTrip(lisbon, AdminWorkspace::server);
    // Clearing the recorded requests keeps the reads and sends of earlier tests out of this test's
    // counts.
    workspace.standInServer().received.clear();
}

void ChatsTest::cleanup()
{
    // Resets the language after the "ru" row of rowsFollowWhatResizesTheirBubbles.
    setLanguage(QStringLiteral("it"));
    // Replies set up by holdReplies or answerDatabase are cleared only while the server runs; a
    // stopped workspace is restarted by the next init.
    if (workspace.running())
        workspace.standInServer().testRoutes()->clearReplies();
}

bool ChatsTest::openChat(AdminWindow &window, const QString &tripId)
{
    // A failed sign-in returns false, which callers turn into a test failure through QVERIFY.
    if (!Screen::signInAsAdministrator(window))
        return false;
    window.openChat(tripId);
    // The loading notice disappears once the first read has been answered, whether it shows
    // bubbles, the empty-chat notice or an error notice. The wait gives up after 10 seconds.
    return QTest::qWaitFor(
        [&window]() { return !Screen::pageLabel(window, QStringLiteral("Caricamento messaggi")); },
        10000);
}

int ChatsTest::reads(const QString &tripId) const
{
    int count = 0;
    // The request path is "/" plus the messages path plus ".json", as the database's REST routes
    // expect.
    const auto requests
        = workspace.requestsTo(QLatin1Char('/') + messagesPath(tripId) + QStringLiteral(".json"));
    for (const auto &request : requests)
        count += request.method == "GET" ? 1 : 0;
    return count;
}

int ChatsTest::sends(const QString &tripId) const
{
    // Uses the same path as reads, so the subtraction leaves only the non-GET requests.
    return workspace.requestsTo(QLatin1Char('/') + messagesPath(tripId) + QStringLiteral(".json"))
               .size()
        - reads(tripId);
}

// One tick of the chat's own timer, waited for until its read has been answered and shown.
void ChatsTest::tick(AdminWindow &window, const QString &tripId)
{
    // Both the read count and the reply count are taken before the tick, so each wait below looks
    // for exactly one new reply.
    const int before = reads(tripId);
    const int handled = replies.handled;
    // Emitting the timer's timeout signal by name runs one refresh at once instead of waiting six
    // seconds for the real interval.
    QMetaObject::invokeMethod(window.chatTimer, "timeout");
    // The first wait proves the tick sent one read, the second that its reply reached the watch,
    // and the short pause lets the window apply it to the widgets.
    QTRY_COMPARE(reads(tripId), before + 1);
    QTRY_VERIFY(replies.handled > handled);
    QTest::qWait(20);
}

void ChatsTest::listsOneConversationPerTrip_data()
{
    QTest::addColumn<QString>("trips"); // publicTrips as stored
    // A non-zero status makes the database answer the trips read with that status and an error
    // body.
    QTest::addColumn<int>("tripsStatus"); // 0: the stand-in's own answer
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("status");

    const QString admitted = QStringLiteral("Accesso al server viaggi-parma riuscito.");
    // A null trips node gives the empty-list text and no trip cards.
    QTest::newRow("no trips") << QStringLiteral("null") << 0
                              << QStringList {QStringLiteral("Nessun viaggio disponibile.")}
                              << admitted;
    // QJsonObject sorts keys by code unit, so uppercase comes first: "Alfa", "alfa", "beta",
    // "zeta". The row expects "beta" to be dropped as another server's trip, while "Alfa" stays in
    // spite of its padded, differently cased server name. Numbers show as text (42, 7), missing
    // dates show empty, and markup shows as typed.
    QTest::newRow("key order, other servers left out")
        << QStringLiteral(R"({
               "zeta": {"destination": "Oslo", "startDate": "01-02-2027", "endDate": "03-02-2027",
                        "serverName": "viaggi-parma"},
               "Alfa": {"destination": 42, "startDate": 7, "serverName": " Viaggi-Parma "},
               "beta": {"destination": "Trento", "serverName": "montagna-trento"},
               "alfa": {"destination": "<b>Roma</b>", "endDate": "09-09-2027",
                        "serverName": "viaggi-parma"}})")
        << 0
        << QStringList {QStringLiteral("✈  42|7  —  |Apri conversazione"),
               QStringLiteral("✈  <b>Roma</b>|  —  09-09-2027|Apri conversazione"),
               QStringLiteral("✈  Oslo|01-02-2027  —  03-02-2027|Apri conversazione")}
        << admitted;
    // The 401 body's error text appears in the status label behind the "Viaggi: " prefix, and the
    // list falls back to the empty-list text.
    QTest::newRow("trips refused")
        << QStringLiteral(R"({"t": {"serverName": "viaggi-parma"}})") << 401
        << QStringList {QStringLiteral("Nessun viaggio disponibile.")}
        << QStringLiteral("Viaggi: Permission denied");
}

void ChatsTest::listsOneConversationPerTrip()
{
    QFETCH(QString, trips);
    QFETCH(int, tripsStatus);
    QFETCH(QStringList, shown);
    QFETCH(QString, status);
    // ADMIN in the row's JSON is replaced by the administrator's uid before the trips are stored.
    workspace.store(ServerData::publicTripsPath(), json(trips, workspace.adminUid()));

    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    // The refusal is set up after sign-in, so it affects only the requests made after it, among
    // them the trips read of the list's own load.
    if (tripsStatus != 0)
        workspace.answerDatabase(ServerData::publicTripsPath(), tripsStatus,
            QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    Screen::sidebarButton(window, QStringLiteral("Global Chat"))->click();
    QCOMPARE(Screen::heading(window), QStringLiteral("Global Chat · Conversazioni"));
    QLabel *hint = Screen::pageLabel(window, QStringLiteral("Seleziona un viaggio"));
    QVERIFY(hint);
    QCOMPARE(hint->objectName(), QStringLiteral("mutedText"));
    // The loading text is checked right after the click, before the reply arrives; the next line
    // waits for it to be replaced.
    QVERIFY(Screen::pageLabel(window, QStringLiteral("Caricamento conversazioni...")));
    QTRY_VERIFY(!Screen::pageLabel(window, QStringLiteral("Caricamento conversazioni...")));

    QStringList listed;
    // The empty-list text sits outside any card, so it is collected separately from the trip
    // cards.
    const auto labels = page(window)->widget()->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->text() == QStringLiteral("Nessun viaggio disponibile."))
            listed.append(label->text());
    }
    const auto cards = page(window)->findChildren<QFrame *>(QStringLiteral("card"));
    // Each trip card holds exactly a plain-text title, a muted dates line and one primary button,
    // recorded as "title|dates|button".
    for (QFrame *card : cards) {
        const auto texts = card->findChildren<QLabel *>();
        const auto buttons = card->findChildren<QPushButton *>();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(texts.at(0)->objectName(), QStringLiteral("sectionTitle"));
        QCOMPARE(texts.at(1)->objectName(), QStringLiteral("mutedText"));
        QCOMPARE(texts.at(0)->textFormat(), Qt::PlainText);
        QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("primary"));
        listed.append(texts.at(0)->text() + QLatin1Char('|') + texts.at(1)->text()
            + QLatin1Char('|') + buttons.at(0)->text());
    }
    QCOMPARE(listed, shown);
    QCOMPARE(window.statusLabel->text(), status);
}

void ChatsTest::conversationOpensItsChat()
{
    // A second trip of the same server means two conversation buttons are expected.
    workspace.addTrip(porto, AdminWorkspace::server);
    workspace.store(
        messagesPath(porto), QJsonObject {{QStringLiteral("-a"), message(porto, "ola")}});

    AdminWindow window;
    QVERIFY(Screen::signInAsAdministrator(window));
    Screen::sidebarButton(window, QStringLiteral("Global Chat"))->click();
    QTRY_COMPARE(page(window)->findChildren<QPushButton *>().size(), 2);
    // Trip ids sort with "lisbona_..." before "porto_...", so the second button opens the porto
    // chat.
    page(window)->findChildren<QPushButton *>().at(1)->click();

    QCOMPARE(Screen::heading(window), QStringLiteral("Global Chat · Messaggi"));
    // currentChatId is set as soon as the chat opens, before its messages are read.
    QCOMPARE(window.currentChatId, porto);
    QLabel *title = Screen::pageLabel(window, QStringLiteral("✈"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("✈  Lisbona"));
    QCOMPARE(title->objectName(), QStringLiteral("sectionTitle"));
    QLabel *hint = Screen::pageLabel(window, QStringLiteral("Chat del viaggio"));
    QVERIFY(hint);
    QCOMPARE(
        hint->text(), QStringLiteral("Chat del viaggio · Aggiornamento automatico ogni 6 secondi"));
    QCOMPARE(hint->objectName(), QStringLiteral("mutedText"));
    // Right after opening, the list shows only the loading notice; the stored message follows once
    // the read is answered.
    QCOMPARE(
        shownMessages(window), QStringList {QStringLiteral("notice: Caricamento messaggi...")});
    QCOMPARE(
        input(window)->placeholderText(), QStringLiteral("Scrivi un messaggio ai partecipanti..."));
    QCOMPARE(input(window)->minimumHeight(), 48);
    QCOMPARE(sendButton(window)->objectName(), QStringLiteral("primary"));
    QPushButton *back = Screen::pageButton(window, QStringLiteral("Torna alle conversazioni"));
    QVERIFY(back);
    QVERIFY(back->objectName().isEmpty());
    QTRY_COMPARE(shownMessages(window),
        QStringList {
            QStringLiteral("left bubbleOther ") + porto + QStringLiteral("@yorn.test|ola")});

    // Going back to the list keeps currentChatId at the trip last opened.
    back->click();
    QCOMPARE(Screen::heading(window), QStringLiteral("Global Chat · Conversazioni"));
    QCOMPARE(window.currentChatId, porto);
}

void ChatsTest::showsTheMessagesAsBubbles_data()
{
    // ADMIN inside these texts becomes the administrator's uid before storing.
    QTest::addColumn<QString>("messages"); // the node as stored
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("nothing stored")
        << QStringLiteral("null") << QStringList {"notice: " + noMessages};
    QTest::newRow("an empty object")
        << QStringLiteral("{}") << QStringList {"notice: " + noMessages};
    QTest::newRow("a text instead of messages")
        << QStringLiteral("\"ciao\"") << QStringList {"notice: " + noMessages};
    QTest::newRow("an array instead of messages")
        << QStringLiteral(R"([{"senderUid":"ADMIN","text":"ciao"}])")
        << QStringList {"notice: " + noMessages};
    // Keys sort as "-C", "-a", "-b", "-c", uppercase first. A message counts as the
    // administrator's own only when senderUid matches exactly: it then shows on the right with
    // "TU" as sender. "ADMIN " with a trailing space is someone else's, and the expected line
    // carries %1 for the uid that test fills in.
    QTest::newRow("own and others, in key order")
        << QStringLiteral(R"({
               "-b": {"sender": "marco@yorn.test", "senderUid": "marco", "text": "Ci sono!"},
               "-a": {"sender": "qualcun altro", "senderUid": "ADMIN", "text": "Partenza alle 8"},
               "-C": {"senderUid": "sofia", "text": "senza mittente"},
               "-c": {"sender": "ADMIN", "senderUid": "ADMIN ", "text": "spazio dopo l id"}})")
        << QStringList {QStringLiteral("left bubbleOther |senza mittente"),
               QStringLiteral("right bubbleMine TU|Partenza alle 8"),
               QStringLiteral("left bubbleOther marco@yorn.test|Ci sono!"),
               QStringLiteral("left bubbleOther ADMIN|spazio dopo l id")
                   .replace(QStringLiteral("ADMIN"), QStringLiteral("%1"))};
    // Each of the four entries that are not objects still yields a bubble, with an empty sender
    // and text.
    QTest::newRow("entries that are no object")
        << QStringLiteral(R"({"-a": "testo", "-b": 7, "-d": [1], "-e": true})")
        << QStringList(4, QStringLiteral("left bubbleOther |"));
    // Numbers are shown as numbers are printed with six significant digits, so 1000000 becomes
    // "1e+06" and 199.5 stays "199.5". Booleans, null and objects show as empty text, and a
    // numeric senderUid is not the administrator's.
    QTest::newRow("numbers and other types as values")
        << QStringLiteral(R"({"-a": {"sender": 1000000, "senderUid": 5, "text": 199.5},
                              "-b": {"sender": true, "senderUid": null, "text": {"t": 1}}})")
        << QStringList {QStringLiteral("left bubbleOther 1e+06|199.5"),
               QStringLiteral("left bubbleOther |")};
    // Both labels are plain text, so tags from other users and from the administrator show
    // literally.
    QTest::newRow("markup shows as typed")
        << QStringLiteral(R"({"-a": {"sender": "<b>x</b>", "senderUid": "m", "text": "<img src=x>"},
                              "-b": {"sender": "io", "senderUid": "ADMIN", "text": "<b>x</b>"}})")
        << QStringList {QStringLiteral("left bubbleOther <b>x</b>|<img src=x>"),
               QStringLiteral("right bubbleMine TU|<b>x</b>")};
}

void ChatsTest::showsTheMessagesAsBubbles()
{
    QFETCH(QString, messages);
    QFETCH(QStringList, shown);
    workspace.store(messagesPath(lisbon), json(messages, workspace.adminUid()));
    // Fills the %1 placeholder of the "ADMIN " row with the uid itself, since the trailing space
    // made it another user's message.
    for (QString &line : shown) {
        if (line.contains(QStringLiteral("%1")))
            line = line.arg(workspace.adminUid());
    }

    AdminWindow window;
    QVERIFY(openChat(window, lisbon));
    QCOMPARE(shownMessages(window), shown);
}

void ChatsTest::namesTheTripFromTheCache_data()
{
    // The value replaces lisbon's stored trip; the last row stores a null value there.
    QTest::addColumn<QJsonValue>("trip"); // stored at publicTrips/<lisbon>; null: none
    QTest::addColumn<QString>("title");

    // The destination shows behind the plane sign as plain text, tags included.
    QTest::newRow("a trip of the server") << QJsonValue(
        QJsonObject {{QStringLiteral("destination"), QStringLiteral("Lisbona <i>e</i> Sintra")},
            {QStringLiteral("serverName"), AdminWorkspace::server}})
                                          << QStringLiteral("✈  Lisbona <i>e</i> Sintra");
    // 1234567 printed with six significant digits gives "1.23457e+06".
    QTest::newRow("a numeric destination")
        << QJsonValue(QJsonObject {{QStringLiteral("destination"), 1234567},
               {QStringLiteral("serverName"), AdminWorkspace::server}})
        << QStringLiteral("✈  1.23457e+06");
    // A trip of another server gives the title its plane sign and nothing more, as does a missing
    // trip.
    QTest::newRow("a trip of another server")
        << QJsonValue(QJsonObject {{QStringLiteral("destination"), QStringLiteral("Trento")},
               {QStringLiteral("serverName"), QStringLiteral("montagna-trento")}})
        << QStringLiteral("✈  ");
    QTest::newRow("no such trip") << QJsonValue() << QStringLiteral("✈  ");
}

void ChatsTest::namesTheTripFromTheCache()
{
    QFETCH(QJsonValue, trip);
    QFETCH(QString, title);
    workspace.store(ServerData::tripPath(lisbon), trip);
    workspace.store(
        messagesPath(lisbon), QJsonObject {{QStringLiteral("-a"), message("m", "ciao")}});

    AdminWindow window;
    QVERIFY(openChat(window, lisbon));
    QLabel *shownTitle = Screen::pageLabel(window, QStringLiteral("✈"));
    QVERIFY(shownTitle);
    QCOMPARE(shownTitle->text(), title);
    QCOMPARE(shownTitle->textFormat(), Qt::PlainText);
    QCOMPARE(
        shownMessages(window), QStringList {QStringLiteral("left bubbleOther m@yorn.test|ciao")});
}

void ChatsTest::sendsTheTrimmedText_data()
{
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("posted");

    // Leading and trailing blanks are trimmed before posting; markup is posted unchanged.
    QTest::newRow("button") << false << QStringLiteral("  Ci vediamo alle 8  ")
                            << QStringLiteral("Ci vediamo alle 8");
    QTest::newRow("return") << true << QStringLiteral("\tciao\t") << QStringLiteral("ciao");
    QTest::newRow("markup") << false << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
}

void ChatsTest::sendsTheTrimmedText()
{
    QFETCH(bool, byReturn);
    QFETCH(QString, typed);
    QFETCH(QString, posted);
    // "-0" sorts before every key the database makes.
    workspace.store(
        messagesPath(lisbon), QJsonObject {{QStringLiteral("-0"), message("m", "ciao")}});

    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    // The status before sending is kept to show that a successful send leaves it as it was.
    const QString status = window.statusLabel->text();
    input(window)->setText(typed);
    // The send's timestamp must fall between this time and the time taken once its bubble shows.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int readsBefore = reads(lisbon);
    if (byReturn)
        QTest::keyClick(input(window), Qt::Key_Return);
    else
        QTest::mouseClick(sendButton(window), Qt::LeftButton);
    // The button is disabled at once, inside the click, before any reply.
    QVERIFY(!sendButton(window)->isEnabled());

    QTRY_COMPARE(shownMessages(window),
        (QStringList {QStringLiteral("left bubbleOther m@yorn.test|ciao"),
            QStringLiteral("right bubbleMine TU|") + posted}));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(sendButton(window)->isEnabled());
    QVERIFY(input(window)->text().isEmpty());
    QCOMPARE(reads(lisbon), readsBefore + 1);
    QCOMPARE(window.statusLabel->text(), status);

    // The database state is addressed by the messages path split into its segments, so this reads
    // the chat's node.
    const QJsonObject stored = workspace.standInServer()
                                   .state()
                                   .value(messagesPath(lisbon).split(QLatin1Char('/')))
                                   .toObject();
    QCOMPARE(stored.size(), 2);
    // Keys sort, and a key made by the database sorts after "-0", so the last key is the new
    // record.
    const QJsonObject record = stored.value(stored.keys().constLast()).toObject();
    QCOMPARE(record.keys(),
        (QStringList {QStringLiteral("sender"), QStringLiteral("senderUid"), QStringLiteral("text"),
            QStringLiteral("timestamp")}));
    QCOMPARE(record.value(QStringLiteral("sender")).toString(), AdminWorkspace::email);
    QCOMPARE(record.value(QStringLiteral("senderUid")).toString(), workspace.adminUid());
    QCOMPARE(record.value(QStringLiteral("text")).toString(), posted);
    // The time goes out as a JSON integer.
    const auto sent = workspace.requestsTo(QLatin1Char('/') + messagesPath(lisbon));
    const auto post = std::find_if(sent.cbegin(), sent.cend(),
        [](const StandInServer::ReceivedRequest &request) { return request.method == "POST"; });
    QVERIFY(post != sent.cend());
    // The body must carry the timestamp as digits followed by a comma or brace; a value written as
    // a double, such as one with a decimal point or exponent, would not match.
    QVERIFY(QRegularExpression(QStringLiteral(R"("timestamp":\d+[,}])"))
                .match(QString::fromUtf8(post->body))
                .hasMatch());
    const qint64 timestamp = record.value(QStringLiteral("timestamp")).toInteger();
    QVERIFY(timestamp >= before && timestamp <= after);
}

void ChatsTest::sendsNothingForABlankInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn");

    // An empty input and inputs of spaces or tabs alone are ignored by both the button and Return.
    QTest::newRow("empty, button") << QString() << false;
    QTest::newRow("spaces, button") << QStringLiteral("   ") << false;
    QTest::newRow("spaces and tabs, return") << QStringLiteral(" \t ") << true;
}

void ChatsTest::sendsNothingForABlankInput()
{
    QFETCH(QString, typed);
    QFETCH(bool, byReturn);

    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    QCOMPARE(shownMessages(window), QStringList {"notice: " + noMessages});
    input(window)->setText(typed);
    if (byReturn)
        QTest::keyClick(input(window), Qt::Key_Return);
    else
        QTest::mouseClick(sendButton(window), Qt::LeftButton);
    // Nothing was started, so the button never turned disabled.
    QVERIFY(sendButton(window)->isEnabled());
    // Gives any request time to arrive before counting, so a late send would still fail the check.
    QTest::qWait(200);
    QCOMPARE(sends(lisbon), 0);
    // The blanks stay as typed; the input is not trimmed or cleared.
    QCOMPARE(input(window)->text(), typed);
}

void ChatsTest::holdsBackAReturnWhileSending()
{
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    // Replies to the messages path are held back from here on, so the send stays pending.
    workspace.standInServer().testRoutes()->holdReplies(
        QLatin1Char('/') + messagesPath(lisbon) + QStringLiteral(".json"));

    QTest::keyClicks(input(window), QStringLiteral("una volta sola"));
    // The first Return starts the send and disables the button.
    QTest::keyClick(input(window), Qt::Key_Return);
    QVERIFY(!sendButton(window)->isEnabled());
    // Return, Enter and a click on the disabled button all arrive while the send is pending.
    QTest::keyClick(input(window), Qt::Key_Return);
    QTest::keyClick(input(window), Qt::Key_Enter);
    QTest::mouseClick(sendButton(window), Qt::LeftButton);
    // Exactly one post reaches the server, and the 300 ms wait gives any second post time to
    // arrive before the count is checked again.
    QTRY_COMPARE(sends(lisbon), 1);
    QTest::qWait(300);
    QCOMPARE(sends(lisbon), 1);
    // The input keeps its text until the send succeeds.
    QCOMPARE(input(window)->text(), QStringLiteral("una volta sola"));

    // Closing the stand-in fails the held send: the text stays for another try.
    workspace.stop();
    QTRY_VERIFY(sendButton(window)->isEnabled());
    QVERIFY(window.statusLabel->text().startsWith(QStringLiteral("Invio chat: ")));
    QCOMPARE(input(window)->text(), QStringLiteral("una volta sola"));
}

void ChatsTest::keepsWhatIsTypedDuringASend_data()
{
    QTest::addColumn<QString>("sent"); // as typed before the click
    // With the cursor moved to the start, the text typed during the send goes before the sent
    // text.
    QTest::addColumn<bool>("atStart"); // the rest is typed at the input's start, not its end
    QTest::addColumn<QString>("typedDuring");
    QTest::addColumn<QString>("left"); // in the input once the send has succeeded

    // With nothing typed during the send, the input ends up empty.
    QTest::newRow("nothing more") << QStringLiteral("primo") << false << QString() << QString();
    // "primo" plus " e secondo" reads "primo e secondo". The sent "primo" is taken off the front
    // and the rest is trimmed, leaving "e secondo".
    QTest::newRow("more behind it") << QStringLiteral("primo") << false
                                    << QStringLiteral(" e secondo") << QStringLiteral("e secondo");
    // "  primo " plus "secondo" reads "  primo secondo". The post is the trimmed "primo", and
    // "secondo" is left.
    QTest::newRow("blanks around the sent text")
        << QStringLiteral("  primo ") << false << QStringLiteral("secondo")
        << QStringLiteral("secondo");
    // Only blanks remain after the sent text, so the input ends up empty.
    QTest::newRow("only blanks behind it")
        << QStringLiteral("primo") << false << QStringLiteral("   ") << QString();
    // "ecco primo" no longer begins with the sent text, so the input keeps it whole.
    QTest::newRow("more before it") << QStringLiteral("primo") << true << QStringLiteral("ecco ")
                                    << QStringLiteral("ecco primo");
}

void ChatsTest::keepsWhatIsTypedDuringASend()
{
    QFETCH(QString, sent);
    QFETCH(bool, atStart);
    QFETCH(QString, typedDuring);
    QFETCH(QString, left);
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    QTest::keyClicks(input(window), sent);
    QTest::mouseClick(sendButton(window), Qt::LeftButton);
    // The send is pending from here until its reply, which is when the typing below happens.
    QVERIFY(!sendButton(window)->isEnabled());
    // Typed on while the send is on its way.
    if (atStart)
        QTest::keyClick(input(window), Qt::Key_Home);
    QTest::keyClicks(input(window), typedDuring);

    // The chat was empty, so the sent message is the only bubble.
    QTRY_COMPARE(shownMessages(window), QStringList {QStringLiteral("right bubbleMine TU|primo")});
    QVERIFY(sendButton(window)->isEnabled());
    QCOMPARE(input(window)->text(), left);
    QCOMPARE(sends(lisbon), 1);
}

void ChatsTest::keepsTheTextWhenASendFails()
{
    workspace.store(
        messagesPath(lisbon), QJsonObject {{QStringLiteral("-a"), message("m", "ciao")}});
    AdminWindow window;
    QVERIFY(openChat(window, lisbon));
    QPointer<QFrame> shownBubble = bubbles(window).value(0);
    QVERIFY(shownBubble);
    // Set up after the chat has opened, so only the send that follows is refused with 401.
    workspace.answerDatabase(messagesPath(lisbon), 401,
        QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    const int readsBefore = reads(lisbon);

    input(window)->setText(QStringLiteral(" riprova "));
    sendButton(window)->click();
    QTRY_VERIFY(sendButton(window)->isEnabled());
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Invio chat: Permission denied"));
    // The failed text stays exactly as typed, blanks included, for another try.
    QCOMPARE(input(window)->text(), QStringLiteral(" riprova "));
    QTest::qWait(200);
    // A failed send triggers no read; the 200 ms wait lets a stray read arrive before counting.
    QCOMPARE(reads(lisbon), readsBefore);
    QVERIFY(shownBubble);
    QCOMPARE(
        shownMessages(window), QStringList {QStringLiteral("left bubbleOther m@yorn.test|ciao")});
}

void ChatsTest::reportsAFailedSendAfterLeaving()
{
    AdminWindow window;
    QVERIFY(openChat(window, lisbon));
    // Holding the replies keeps the send pending while the chat page is left.
    workspace.standInServer().testRoutes()->holdReplies(
        QLatin1Char('/') + messagesPath(lisbon) + QStringLiteral(".json"));
    input(window)->setText(QStringLiteral("ciao"));
    QPointer<QPushButton> button = sendButton(window);
    button->click();
    QTRY_COMPARE(sends(lisbon), 1);
    Screen::pageButton(window, QStringLiteral("Torna alle conversazioni"))->click();
    // The guarded button turns null once the chat page has been destroyed.
    QTRY_VERIFY(!button);
    // The list's own load must be over, or its failure would be the last word.
    QTRY_VERIFY(Screen::pageButton(window, QStringLiteral("Apri conversazione")));

    // Stopping the server fails the held send while the conversation list is shown.
    workspace.stop();
    // The send's failure still reaches the status label although its page is gone, and the list
    // stays on screen.
    QTRY_VERIFY(window.statusLabel->text().startsWith(QStringLiteral("Invio chat: ")));
    QCOMPARE(Screen::heading(window), QStringLiteral("Global Chat · Conversazioni"));
}

void ChatsTest::failedReadIsReplacedByTheNextGoodOne()
{
    workspace.store(
        messagesPath(lisbon), QJsonObject {{QStringLiteral("-a"), message("m", "ciao")}});
    // Set up before opening, so the first read of the chat already fails.
    workspace.answerDatabase(messagesPath(lisbon), 401,
        QJsonObject {{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    AdminWindow window;
    QVERIFY(openChat(window, lisbon));
    const QString status = window.statusLabel->text();
    // A failed read shows as a notice inside the list rather than in the status label, which keeps
    // its text.
    QCOMPARE(shownMessages(window),
        QStringList {QStringLiteral("notice: Errore chat: Permission denied")});
    QCOMPARE(window.statusLabel->text(), status);
    // The refresh timer keeps running after a failed read, so the next tick can recover.
    QVERIFY(window.chatTimer->isActive());

    workspace.standInServer().testRoutes()->clearReplies();
    // With the forced reply cleared, the next tick reads the stored message and replaces the error
    // notice.
    tick(window, lisbon);
    QCOMPARE(
        shownMessages(window), QStringList {QStringLiteral("left bubbleOther m@yorn.test|ciao")});

    // A 500 with markup in its error shows as a plain-text notice, tags included.
    workspace.answerDatabase(messagesPath(lisbon), 500,
        QJsonObject {{QStringLiteral("error"), QStringLiteral("<b>guasto</b>")}});
    tick(window, lisbon);
    QCOMPARE(
        shownMessages(window), QStringList {QStringLiteral("notice: Errore chat: <b>guasto</b>")});
    QCOMPARE(Screen::pageLabel(window, QStringLiteral("Errore chat"))->textFormat(), Qt::PlainText);
}

void ChatsTest::refreshesOnlyTheOpenChat()
{
    workspace.addTrip(porto, AdminWorkspace::server);
    AdminWindow window;
    QVERIFY(openChat(window, lisbon));
    QPointer<QTimer> first = window.chatTimer;
    QVERIFY(first);
    // The timer is a child of the window with a 6-second repeating interval, started when the chat
    // opens.
    QCOMPARE(first->parent(), &window);
    QCOMPARE(first->interval(), 6000);
    QVERIFY(!first->isSingleShot());
    QVERIFY(first->isActive());

    // A 40 ms interval makes three reads arrive quickly without calling tick.
    first->setInterval(40);
    const int opened = reads(lisbon);
    QTRY_VERIFY(reads(lisbon) >= opened + 3);

    // Leaving stops the refresh at once.
    Screen::pageButton(window, QStringLiteral("Torna alle conversazioni"))->click();
    // Leaving the chat stops the timer within the click, and the 300 ms wait of several former
    // intervals proves no read follows.
    QVERIFY(!first->isActive());
    const int left = reads(lisbon);
    QTest::qWait(300);
    QCOMPARE(reads(lisbon), left);
    // Leaving keeps the last chat's id.
    QCOMPARE(window.currentChatId, lisbon);

    // The next chat replaces the timer; a tick of the old one reads nothing.
    window.openChat(porto);
    // The old timer still exists right after the new chat opens, but it is stopped and no longer
    // the window's chat timer.
    QVERIFY(first);
    QVERIFY(!first->isActive());
    QVERIFY(window.chatTimer != first);
    // Emitting the old timer's timeout must read nothing for lisbon; the test then waits until the
    // old timer is destroyed.
    QMetaObject::invokeMethod(first, "timeout");
    QTRY_VERIFY(!first);
    QCOMPARE(reads(lisbon), left);

    window.chatTimer->setInterval(40);
    const int portoOpened = reads(porto);
    QTRY_VERIFY(reads(porto) >= portoOpened + 3);
    QCOMPARE(reads(lisbon), left);
    int running = 0;
    const auto timers = window.findChildren<QTimer *>();
    for (QTimer *timer : timers)
        running += timer->isActive() && timer->interval() != 200 ? 1 : 0;
    QCOMPARE(running, 1);

    // Any page switch stops it.
    Screen::sidebarButton(window, QStringLiteral("Profilo"))->click();
    // Switching to another page through the sidebar stops the chat timer as well.
    QVERIFY(!window.chatTimer->isActive());
}

void ChatsTest::reloadKeepsWhatIsAlreadyShown()
{
    QJsonObject messages {{QStringLiteral("-a"), message("m", "uno")},
        {QStringLiteral("-b"), message(workspace.adminUid(), "due")},
        {QStringLiteral("-c"), message("s", "tre parole qui")}};
    workspace.store(messagesPath(lisbon), messages);
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    const QList<QFrame *> shown = bubbles(window);
    QCOMPARE(shown.size(), 3);
    QList<QPointer<QFrame>> kept(shown.cbegin(), shown.cend());
    // The text label of "tre parole qui" with characters 4 to 9 selected: after the four
    // characters "tre ", the next six read "parole". A surviving selection proves the label was
    // not rebuilt.
    QPointer<QLabel> selected = shown.at(2)->findChildren<QLabel *>().at(1);
    selected->setSelection(4, 6);
    QCOMPARE(selected->selectedText(), QStringLiteral("parole"));

    // The same messages again, a timestamp apart: no widget changes.
    QJsonObject restamped = message(QStringLiteral("m"), QStringLiteral("uno"));
    restamped.insert(QStringLiteral("timestamp"), 9);
    messages.insert(QStringLiteral("-a"), restamped);
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    // Compared as addresses alone: a replaced bubble is gone and cannot be printed.
    QVERIFY(bubbles(window) == shown);
    QVERIFY(selected);
    QCOMPARE(selected->selectedText(), QStringLiteral("parole"));

    // One more message behind them: its row is added, the others stay.
    messages.insert(QStringLiteral("-d"), message("m", "quattro"));
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    QVERIFY(bubbles(window).mid(0, 3) == shown);
    QVERIFY(selected);
    QCOMPARE(selected->selectedText(), QStringLiteral("parole"));
    QCOMPARE(
        shownMessages(window).constLast(), QStringLiteral("left bubbleOther m@yorn.test|quattro"));

    // A message taken out in the middle: the list is built again from the reply.
    messages.remove(QStringLiteral("-b"));
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    QTRY_VERIFY(!kept.at(0) && !kept.at(1) && !kept.at(2));
    QCOMPARE(shownMessages(window),
        (QStringList {QStringLiteral("left bubbleOther m@yorn.test|uno"),
            QStringLiteral("left bubbleOther s@yorn.test|tre parole qui"),
            QStringLiteral("left bubbleOther m@yorn.test|quattro")}));

    // Emptied, then filled again.
    workspace.store(messagesPath(lisbon), QJsonValue());
    tick(window, lisbon);
    QCOMPARE(shownMessages(window), QStringList {"notice: " + noMessages});
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    QCOMPARE(shownMessages(window).size(), 3);

    // An earlier message edited, and one added behind it: both show.
    messages.insert(QStringLiteral("-c"), message("s", "tre parole qua"));
    messages.insert(QStringLiteral("-e"), message("m", "cinque"));
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    QCOMPARE(shownMessages(window),
        (QStringList {QStringLiteral("left bubbleOther m@yorn.test|uno"),
            QStringLiteral("left bubbleOther s@yorn.test|tre parole qua"),
            QStringLiteral("left bubbleOther m@yorn.test|quattro"),
            QStringLiteral("left bubbleOther m@yorn.test|cinque")}));
}

void ChatsTest::scrollsOnlyWhenTheUserScrolls_data()
{
    QTest::addColumn<QString>("place"); // where the user has scrolled to before the reloads

    QTest::newRow("left at the top") << QStringLiteral("top");
    QTest::newRow("scrolled to the middle") << QStringLiteral("middle");
    QTest::newRow("scrolled to the end") << QStringLiteral("end");
}

void ChatsTest::scrollsOnlyWhenTheUserScrolls()
{
    QFETCH(QString, place);
    QJsonObject messages;
    // Forty messages keyed -m000 to -m039 make the list taller than the viewport.
    for (int index = 0; index < 40; ++index)
        messages.insert(numberedKey(index),
            message(QStringLiteral("m"), QStringLiteral("messaggio %1").arg(index)));
    workspace.store(messagesPath(lisbon), messages);
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    QScrollBar *bar = page(window)->verticalScrollBar();
    // A chat opens at its top, as every page does.
    QTRY_VERIFY(bar->maximum() > 0);
    QTest::qWait(100);
    QCOMPARE(bar->value(), 0);
    if (place == QStringLiteral("middle"))
        bar->setValue(bar->maximum() / 2);
    else if (place == QStringLiteral("end"))
        bar->setValue(bar->maximum());
    const int chosen = bar->value();
    const int range = bar->maximum();

    // New messages behind the shown ones move nothing.
    for (int index = 40; index < 45; ++index)
        messages.insert(numberedKey(index),
            message(QStringLiteral("m"), QStringLiteral("messaggio %1").arg(index)));
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    // The range grows with the new rows, but the value stays where the user left it, even at the
    // end.
    QTRY_VERIFY(bar->maximum() > range);
    QTest::qWait(100);
    QCOMPARE(bar->value(), chosen);

    // Nor does an unchanged reload.
    tick(window, lisbon);
    QTest::qWait(100);
    QCOMPARE(bar->value(), chosen);
}

void ChatsTest::showsLongRunsAsStoredWithinTheBubble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps"); // whether every line of it fits a bubble

    QString words;
    // Repeating the seven-character "parola " passes 100,000 characters, and left() cuts exactly
    // 100,000; spaces let every line wrap.
    while (words.size() < 100000)
        words += QStringLiteral("parola ");
    QTest::newRow("100,000 characters in words") << words.left(100000) << true;
    // A single word cannot break, so its run goes past any bubble width.
    QTest::newRow("one word of 100,000 characters") << QString(100000, QLatin1Char('x')) << false;
    // Each emoji is two UTF-16 units, so 50,000 of them make 100,000 units in one unbroken run.
    QTest::newRow("unbroken emoji") << QStringLiteral("😀").repeated(50000) << false;
    const QString link
        = QStringLiteral("https://www.yorn.example/viaggi/lisbona-2026/"
                         "programma?giorno=3&tappa=sintra-cabo-da-roca#partenza-ore-8");
    // The check keeps the row name's stated length true.
    QCOMPARE(link.size(), 104);
    QTest::newRow("a link of 104 characters")
        << QStringLiteral("Il programma: ") + link + QStringLiteral(" a domani") << false;
    // Regional-indicator pairs repeated eight times make one run with no break.
    QTest::newRow("flags") << QStringLiteral("Da ") + QStringLiteral("🇮🇹🇵🇹🇪🇸🇫🇷🇩🇪").repeated(8)
                           << false;
    QTest::newRow("a word with combining accents")
        << QStringLiteral("Andiamo a ") + QStringLiteral("ca\u0301e\u0300").repeated(40) << false;
}

// A run that cannot wrap is cut off at the bubble's edge: the page keeps its width and the input
// stays in reach. The text is shown, selected and copied exactly as stored.
void ChatsTest::showsLongRunsAsStoredWithinTheBubble()
{
    QFETCH(QString, text);
    QFETCH(bool, wraps);
    workspace.store(messagesPath(lisbon), QJsonObject {{QStringLiteral("-a"), message("m", text)}});
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    QCOMPARE(bubbles(window).size(), 1);
    QFrame *bubble = bubbles(window).constFirst();
    // The second label of the bubble holds the message text.
    QLabel *shownText = bubble->findChildren<QLabel *>().at(1);
    QCOMPARE(shownText->text(), text);
    QTRY_VERIFY(laidOutWhole(window));
    if (wraps)
        QVERIFY(shownText->height() > 1000);

    QScrollArea *area = page(window);
    // No horizontal scrolling: an unbreakable run must not widen the page.
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    QVERIFY(area->widget()->width() <= area->viewport()->width());
    // The input and the send button must lie horizontally inside the viewport so they can be
    // reached.
    for (QWidget *reached : QList<QWidget *> {input(window), sendButton(window)}) {
        const QRect shown(reached->mapTo(area->viewport(), QPoint()), reached->size());
        QVERIFY(shown.left() >= 0 && shown.right() < area->viewport()->width());
    }

    // Selecting the whole length must return the text unchanged, surrogate pairs and combining
    // marks included.
    shownText->setSelection(0, int(text.size()));
    QCOMPARE(shownText->selectedText(), text);
    // Clearing first ensures the compared text came from this copy.
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(shownText, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);

    // Sending still works after the long message has been shown.
    input(window)->setText(QStringLiteral("letto tutto"));
    sendButton(window)->click();
    QTRY_COMPARE(bubbles(window).size(), 2);
}

void ChatsTest::bubblesAreAsWideAsTheirTextOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unwrapped");

    // The first three rows fit on one line per paragraph within 700 pixels; the long row, five
    // sentences joined, does not.
    QTest::newRow("short") << QStringLiteral("Ci sono!") << true;
    QTest::newRow("medium") << QStringLiteral("Ciao a tutti, ci vediamo in aeroporto alle 7.")
                            << true;
    QTest::newRow("line break") << QStringLiteral(
        "Ci sono!\nCiao a tutti, ci vediamo in aeroporto alle 7.")
                                << true;
    QTest::newRow("long")
        << QStringLiteral("Ciao a tutti, ci vediamo in aeroporto alle 7. ").repeated(5).trimmed()
        << false;
}

// On the window's own size a bubble is as wide as its text on one line per paragraph, its
// longest line, up to 700 pixels, and wraps only beyond that.
void ChatsTest::bubblesAreAsWideAsTheirTextOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(bool, unwrapped);
    workspace.store(messagesPath(lisbon),
        QJsonObject {{QStringLiteral("-a"), message(workspace.adminUid(), text)}});
    AdminWindow window;
    // The window's default size, on which the widths below are measured.
    QCOMPARE(window.size(), QSize(1320, 860));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    QTRY_VERIFY(laidOutWhole(window));
    QFrame *bubble = bubbles(window).constFirst();
    QLabel *shownText = bubble->findChildren<QLabel *>().at(1);
    // The height of the text with no width limit, one line per paragraph.
    const int unwrappedHeight = shownText->heightForWidth(QWIDGETSIZE_MAX);
    int textWidth = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The widest line sets the expected width of an unwrapped label.
    for (const QString &line : lines)
        textWidth = qMax(textWidth, shownText->fontMetrics().horizontalAdvance(line));
    if (unwrapped) {
        QCOMPARE(shownText->height(), unwrappedHeight);
        QVERIFY(shownText->width() >= textWidth);
        // Up to two pixels of slack over the measured line width are allowed.
        QVERIFY2(
            shownText->width() <= textWidth + 2, qPrintable(QString::number(shownText->width())));
        QVERIFY(bubble->width() < 700);
    } else {
        // The long text caps the bubble at exactly 700 pixels and wraps, so its height exceeds the
        // one-line height.
        QCOMPARE(bubble->width(), 700);
        QVERIFY(shownText->height() > unwrappedHeight);
    }
}

// Nothing but the window's thread works on a chat: no pool thread measures its texts while it is
// built, and the process holds no more threads afterwards.
void ChatsTest::buildsOnTheWindowThreadAlone()
{
    QJsonObject messages;
    // 300 messages alternate between the administrator and another user, with each text repeated
    // one to five times so lines differ in length.
    for (int index = 0; index < 300; ++index)
        messages.insert(numberedKey(index),
            message(index % 2 ? QStringLiteral("m") : workspace.adminUid(),
                QStringLiteral("messaggio numero %1 ").arg(index).repeated(1 + index % 5)));
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    QCOMPARE(shownMessages(window), QStringList {"notice: " + noMessages});
    // Stored after opening, so the 300 messages arrive through the tick while the watcher runs.
    workspace.store(messagesPath(lisbon), messages);
    // Counted before the watcher's thread starts, so only threads left behind by the chat's build
    // would push the count above it.
    const int threadsBefore = processThreads();

    std::atomic<bool> building {true};
    std::atomic<int> mostActive {0};
    // Polls the global thread pool in a busy loop and keeps the highest active count seen.
    std::unique_ptr<QThread> watcher(QThread::create([&building, &mostActive]() {
        while (building)
            mostActive
                = qMax(mostActive.load(), QThreadPool::globalInstance()->activeThreadCount());
    }));
    watcher->start();
    tick(window, lisbon);
    QTRY_VERIFY(laidOutWhole(window));
    // Stops the loop; the watcher is waited for and destroyed before the counts are checked.
    building = false;
    watcher->wait();
    watcher.reset();

    QCOMPARE(bubbles(window).size(), 300);
    QCOMPARE(mostActive.load(), 0);
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // The watcher's own thread leaves the system's list a moment after it has finished.
    QTRY_VERIFY(processThreads() <= threadsBefore);
}

void ChatsTest::addsRowsWithoutResizingTheShownOnes_data()
{
    QTest::addColumn<int>("windowWidth");

    // At 1300 pixels each bubble gets its full width; at 700 the long bubbles are narrower than
    // their size hint.
    QTest::newRow("bubbles as wide as their texts") << 1300;
    QTest::newRow("bubbles narrower than their texts") << 700;
}

void ChatsTest::addsRowsWithoutResizingTheShownOnes()
{
    QFETCH(int, windowWidth);
    const QString longText = QStringLiteral("parola ").repeated(400).trimmed();
    QJsonObject messages;
    // index % 2 picks the sender and index % 3 the text: index 0 is the administrator's "ok", 1
    // another user's long text, 2 the administrator's long text, 3 another user's "ok".
    const auto add = [this, &messages, &longText](int index) {
        messages.insert(numberedKey(index),
            message(index % 2 ? QStringLiteral("m") : workspace.adminUid(),
                index % 3 ? longText : QStringLiteral("ok")));
    };
    for (int index = 0; index < 30; ++index)
        add(index);
    workspace.store(messagesPath(lisbon), messages);
    AdminWindow window;
    window.resize(windowWidth, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    // A visible scroll bar means the page overflows, so the rows are laid out against the scrolled
    // width.
    QTRY_VERIFY(page(window)->verticalScrollBar()->isVisible());
    QTRY_VERIFY(laidOutWhole(window));
    // Index 1 holds a long text, so its width is below its size hint only in the narrow window.
    QFrame *longBubble = bubbles(window).at(1);
    QCOMPARE(longBubble->width() < longBubble->sizeHint().width(), windowWidth < 1000);

    // Watches every shown bubble and its text label for resizes.
    ResizeCount shown;
    for (QFrame *bubble : bubbles(window)) {
        bubble->installEventFilter(&shown);
        bubble->findChildren<QLabel *>().at(1)->installEventFilter(&shown);
    }
    // Indices 30 to 32 give an "ok" and two long texts, appended after the shown rows.
    for (int index = 30; index < 33; ++index)
        add(index);
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    QCOMPARE(bubbles(window).size(), 33);
    QTRY_VERIFY(laidOutWhole(window));
    // Appending rows must not resize any bubble or label that was already shown.
    QCOMPARE(shown.resized, 0);
}

void ChatsTest::rowsFollowWhatResizesTheirBubbles_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("language with longer texts") << QStringLiteral("ru");
    QTest::newRow("narrower window") << QStringLiteral("narrower");
    QTest::newRow("wider window") << QStringLiteral("wider");
    QTest::newRow("style with wider senders and borders") << QStringLiteral("style");
}

// Rows laid out once keep their layout until their bubble changes size: after each change the
// shown rows stand where the rows of the same chat opened afresh stand.
void ChatsTest::rowsFollowWhatResizesTheirBubbles()
{
    QFETCH(QString, change);
    QJsonObject messages;
    // Six texts of different lengths, cycled by index % 6, so the rows have many widths.
    const QStringList texts {QStringLiteral("Invia messaggio"), QStringLiteral("ciao a tutti"),
        QStringLiteral("Chat del viaggio · Aggiornamento automatico ogni 6 secondi"),
        QStringLiteral("parola ").repeated(60).trimmed(), QStringLiteral("Aggiorna"),
        QStringLiteral("ok")};
    // Odd indices are another user's messages and even ones the administrator's, so rows stand on
    // both sides.
    const auto add = [this, &messages, &texts](int index) {
        messages.insert(numberedKey(index),
            message(index % 2 ? QStringLiteral("m") : workspace.adminUid(),
                texts.at(index % texts.size())));
    };
    for (int index = 0; index < 12; ++index)
        add(index);
    workspace.store(messagesPath(lisbon), messages);
    AdminWindow window;
    // The "wider" row starts at 900 pixels so it can grow to 1300; the others start at 1300.
    window.resize(change == QStringLiteral("wider") ? 900 : 1300, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openChat(window, lisbon));
    QTRY_VERIFY(laidOutWhole(window));
    // Rows added by a reload, behind rows laid out already.
    for (int index = 12; index < 18; ++index)
        add(index);
    workspace.store(messagesPath(lisbon), messages);
    tick(window, lisbon);
    QCOMPARE(bubbles(window).size(), 18);
    QTRY_VERIFY(laidOutWhole(window));
    const QStringList before = placesOfBubbles(window);

    // Each row applies one change that resizes bubbles: a new language, a narrower or wider
    // window, or a style with padded sender labels and thick borders on other users' bubbles.
    if (change == QStringLiteral("ru")) {
        setLanguage(change);
        YornAdminLanguages::updateText(&window);
    } else if (change == QStringLiteral("narrower")) {
        window.resize(800, 800);
    } else if (change == QStringLiteral("wider")) {
        window.resize(1300, 800);
    } else {
        window.setStyleSheet(window.styleSheet()
            + QStringLiteral(" QLabel#chatSender{padding:0 40px;}"
                             " QFrame#bubbleOther{border:9px solid #ffffff;}"));
    }
    // Waits until the change has moved something, then lets the layout settle before recording.
    QTRY_VERIFY(placesOfBubbles(window) != before);
    QTest::qWait(100);
    QTRY_VERIFY(laidOutWhole(window));
    const QStringList changed = placesOfBubbles(window);

    QPointer<QWidget> shownPage = window.pages->currentWidget();
    // Reopening the chat builds fresh rows, whose places must match the changed ones.
    window.openChat(lisbon);
    // Waiting for the old page to be destroyed ensures the bubbles counted next belong to the new
    // page.
    QTRY_VERIFY(!shownPage);
    QTRY_COMPARE(bubbles(window).size(), 18);
    // Applies the language to the new page just as it was applied to the old one.
    if (change == QStringLiteral("ru"))
        YornAdminLanguages::updateText(&window);
    QTRY_COMPARE(placesOfBubbles(window), changed);
}

YORN_TEST_MAIN(ChatsTest)
#include "tst_chats.moc"
