/*
 * Benchmarks the chat page of the administrator window against a server that AdminWorkspace runs
 * on its own thread. runChatCases stores a generated chat under one trip and times several cases:
 * opening it from the conversation list, chat timer ticks with and without a new message,
 * retranslation sweeps in four languages, and chats holding a single 100,000-character message. A
 * ReplyWatch installed as an application event filter counts handled replies, and tickMilliseconds
 * waits for that count to rise. The workspace must start and the administrator must sign in before
 * anything is timed, and every window timer is stopped so that only hand-triggered ticks reach the
 * chat.
 */
#include "adminworkspace.h"
#include "benchmark.h"
#include "cases.h"
#include "replywatch.h"
#include "serverdata.h"
#include "yornadminlanguages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

namespace {

// Every case stores into and opens this one trip, so each storeChat call rewrites the messages
// object the next open reads.
const QString tripId = QStringLiteral("lisbona_20260601_20260607_1");
const int chatSize = 2000;

QString messageKey(int index)
{
    // Zero-padded to six digits so keys sort as strings in index order, e.g. index 42 gives
    // "-Nm000042".
    return QStringLiteral("-Nm%1").arg(index, 6, 10, QLatin1Char('0'));
}

QJsonObject message(int index, const QString &adminUid)
{
    // Every third message (index 0, 3, 6…) carries the administrator's email and uid; the rest
    // rotate among seven travellers by index % 7.
    const bool own = index % 3 == 0;
    QString text = QStringLiteral("%1 ").arg(index);
    // Lengths cycle with index % 37 + 1 words, e.g. index 40 gives "40 parola0 parola1 parola2
    // parola3" once trimmed; the timestamp 1000 + index rises with the key.
    for (int word = 0; word <= index % 37; ++word)
        text += QStringLiteral("parola%1 ").arg(word);
    return QJsonObject {
        {QStringLiteral("sender"),
            own ? AdminWorkspace::email : QStringLiteral("viaggiatore%1@yorn.test").arg(index % 7)},
        {QStringLiteral("senderUid"), own ? adminUid : QStringLiteral("uid-%1").arg(index % 7)},
        {QStringLiteral("text"), text.trimmed()}, {QStringLiteral("timestamp"), 1000 + index}};
}

int bubbleCount(AdminWindow &window)
{
    int count = 0;
    // Counts frames named "bubble…" on the current page, used below to check that every stored
    // message was shown.
    const auto frames = window.pages->currentWidget()->findChildren<QFrame *>();
    for (const QFrame *frame : frames) {
        if (frame->objectName().startsWith(QStringLiteral("bubble")))
            ++count;
    }
    return count;
}

// One pass of the event loop as the application runs it: processEvents alone leaves the
// deferred deletions for later.
void spin(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
{
    QApplication::processEvents(flags);
    // Without this, pages removed with deleteLater would stay alive, and the QPointer waits below
    // would never end.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void settle()
{
    // Three passes, so events posted while handling the previous pass, such as layout requests and
    // deletions, are handled too.
    for (int pass = 0; pass < 3; ++pass)
        spin();
}

// Opens the chat and waits until its first reply is shown, laid out and painted.
double openChatMilliseconds(AdminWindow &window)
{
    // From a light page, as a user comes from the conversation list.
    QPointer<QWidget> previous = window.pages->currentWidget();
    window.chatList();
    // The earlier page must be destroyed before timing starts, so its teardown is not counted in
    // the open.
    while (previous)
        spin(QEventLoop::WaitForMoreEvents);
    settle();

    QElapsedTimer timer;
    timer.start();
    window.openChat(tripId);
    // The wait ends when the loading label is destroyed; if no such label is found the pointer is
    // null and it ends at once.
    QPointer<QLabel> loading = Screen::pageLabel(window, QStringLiteral("Caricamento messaggi..."));
    while (loading)
        spin(QEventLoop::WaitForMoreEvents);
    settle();
    // grab paints the whole window, so painting is inside the timed span.
    window.grab();
    return timer.nsecsElapsed() / 1e6;
}

// One tick of the chat's own timer, timed until its reply has been applied and laid out.
double tickMilliseconds(AdminWindow &window, ReplyWatch &watch)
{
    const int before = watch.handled;
    QElapsedTimer timer;
    timer.start();
    // Emits the stopped timer's timeout by hand, so each tick runs at once and only when a case
    // asks for it.
    QMetaObject::invokeMethod(window.chatTimer, "timeout");
    // Waits until the event filter has seen one more handled reply than before the tick.
    while (watch.handled == before)
        spin(QEventLoop::WaitForMoreEvents);
    settle();
    return timer.nsecsElapsed() / 1e6;
}

void storeChat(AdminWorkspace &workspace, int size, const QString &text = QString())
{
    QJsonObject messages;
    for (int index = 0; index < size; ++index) {
        QJsonObject record = message(index, workspace.adminUid());
        // A non-empty text replaces every message's text, for the long single-message cases.
        if (!text.isEmpty())
            record.insert(QStringLiteral("text"), text);
        messages.insert(messageKey(index), record);
    }
    workspace.store(ServerData::chatMessagesPath(tripId), messages);
}

void setLanguage(const QString &code)
{
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"))
        .setValue(QStringLiteral("ui/language"), code);
}

} // namespace

void runChatCases()
{
    AdminWorkspace workspace;
    if (!workspace.startOnOwnThread()) {
        std::printf("chat cases skipped: the stand-in did not start\n");
        return;
    }
    workspace.addTrip(tripId, AdminWorkspace::server);
    ReplyWatch watch;
    qApp->installEventFilter(&watch);

    AdminWindow window;
    window.show();
    if (!Screen::signInAsAdministrator(window)) {
        std::printf("chat cases skipped: the administrator could not sign in\n");
        return;
    }
    // The retranslation sweep has a case of its own below; here it would only blur the figures.
    const auto timers = window.findChildren<QTimer *>();
    // Stopping every timer also stops the chat timer, which is why ticks are raised by hand
    // through tickMilliseconds.
    for (QTimer *timer : timers)
        timer->stop();

    QList<double> firstBuilds;
    // Five fresh stores and opens; the last argument to report is the goal in milliseconds.
    for (int run = 0; run < 5; ++run) {
        storeChat(workspace, chatSize);
        firstBuilds.append(openChatMilliseconds(window));
    }
    Benchmark::report(QStringLiteral("chat of 2,000 messages: first build, laid out, painted"),
        firstBuilds, 1500.0);
    if (bubbleCount(window) != chatSize)
        std::printf("  unexpected: %d bubbles shown\n", bubbleCount(window));

    QList<double> unchanged;
    for (int run = 0; run < 20; ++run)
        unchanged.append(tickMilliseconds(window, watch));
    Benchmark::report(
        QStringLiteral("chat of 2,000 messages: reload, no new message"), unchanged, 20.0);

    QList<double> oneNew;
    for (int run = 0; run < 20; ++run) {
        // Indices 2000 to 2019 are each stored as one child of the chat path, so each tick finds
        // exactly one new message and 2,020 bubbles are expected afterwards.
        const int index = chatSize + run;
        workspace.store(ServerData::chatMessagesPath(tripId) + QLatin1Char('/') + messageKey(index),
            message(index, workspace.adminUid()));
        oneNew.append(tickMilliseconds(window, watch));
    }
    Benchmark::report(
        QStringLiteral("chat of 2,000 messages: reload, one new message"), oneNew, 50.0);
    if (bubbleCount(window) != chatSize + 20)
        std::printf("  unexpected: %d bubbles shown\n", bubbleCount(window));

    for (const QString &code :
        {QStringLiteral("it"), QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("pl")}) {
        setLanguage(code);
        // One sweep into the stored language before measuring, so the measured passes are steady
        // ones rather than the first switch.
        YornAdminLanguages::updateText(&window);
        Benchmark::measure(QStringLiteral("chat of 2,000 messages: retranslation pass, ") + code,
            20, 5.0, [&window]() { YornAdminLanguages::updateText(&window); });
    }
    setLanguage(QStringLiteral("it"));

    // One unbroken run of 'x' characters, then the same length made of words for comparison.
    storeChat(workspace, 1, QString(100000, QLatin1Char('x')));
    Benchmark::report(QStringLiteral("chat with one message of 100,000 characters: first build"),
        {openChatMilliseconds(window)}, 1000.0);
    QString words;
    // "parola " is 7 characters, so 14,286 repeats give 100,002, which left(100000) cuts to
    // exactly 100,000.
    while (words.size() < 100000)
        words += QStringLiteral("parola ");
    storeChat(workspace, 1, words.left(100000));
    Benchmark::report(
        QStringLiteral("chat with one message of 100,000 characters in words: first build"),
        {openChatMilliseconds(window)}, 1000.0);

    qApp->removeEventFilter(&watch);
}
