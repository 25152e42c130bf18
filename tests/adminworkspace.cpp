#include "adminworkspace.h"

#include "functionsservice.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

const QString AdminWorkspace::server = QStringLiteral("viaggi-parma");
const QString AdminWorkspace::email = QStringLiteral("admin@viaggi-parma.test");
const QString AdminWorkspace::password = QStringLiteral("prova-parma-1");

namespace {

QByteArray jsonText(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects, so the value goes inside a one-item array and
    // the brackets are cut off afterwards: 5 becomes [5], then 5.
    const QByteArray text = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

} // namespace

bool AdminWorkspace::start()
{
    return start(TestEnvironment::standInOptions());
}

bool AdminWorkspace::start(const StandInServer::Options &options)
{
    standIn = TestEnvironment::startStandIn(options);
    return standIn && admitAdministrator();
}

bool AdminWorkspace::startOnOwnThread()
{
    thread = std::make_unique<QThread>();
    threadContext = std::make_unique<QObject>();
    threadContext->moveToThread(thread.get());
    // The thread must be running before the blocking call below, which waits on that thread's
    // event loop.
    thread->start();
    onStandInThread([this]() { standIn = TestEnvironment::startStandIn(); });
    return standIn && admitAdministrator();
}

void AdminWorkspace::stop()
{
    onStandInThread([this]() { standIn.reset(); });
    if (thread) {
        thread->quit();
        thread->wait();
        threadContext.reset();
        thread.reset();
    }
}

AdminWorkspace::~AdminWorkspace()
{
    stop();
}

void AdminWorkspace::onStandInThread(const std::function<void()> &work) const
{
    if (thread)
        QMetaObject::invokeMethod(threadContext.get(), work, Qt::BlockingQueuedConnection);
    else
        work();
}

bool AdminWorkspace::admitAdministrator()
{
    administrator = createAccount(email, password);
    // With no account, nothing is stored.
    if (administrator.isEmpty())
        return false;
    store(ServerData::userServerNamePath(administrator), server);
    store(ServerData::serverAdminPath(server), administrator);
    store(ServerData::publicServerPath(server), true);
    return true;
}

QString AdminWorkspace::createAccount(const QString &accountEmail, const QString &accountPassword)
{
    Firebase accounts;
    bool answered = false;
    accounts.registerAccount(
        accountEmail, accountPassword, [&answered](QJsonValue, QString) { answered = true; });
    // Returns an empty string after ten seconds without an answer.
    if (!QTest::qWaitFor([&answered]() { return answered; }, 10000))
        return QString();
    return accounts.localId;
}

void AdminWorkspace::store(const QString &path, const QJsonValue &value)
{
    onStandInThread([this, &path, &value]() {
        // The path is split into keys: a/b/c sets node c under b under a.
        standIn->state().setValue(path.split(QLatin1Char('/')), value);
    });
}

void AdminWorkspace::addTrip(const QString &tripId, const QJsonValue &serverName)
{
    QJsonObject trip {{QStringLiteral("id"), tripId},
        {QStringLiteral("destination"), QStringLiteral("Lisbona")},
        {QStringLiteral("startDate"), QStringLiteral("01-06-2026")},
        {QStringLiteral("endDate"), QStringLiteral("07-06-2026")}, {QStringLiteral("pricePP"), 480},
        {QStringLiteral("imageUrl"), QString()}};
    // Only an undefined value leaves the field out; a null QJsonValue is stored as null.
    if (!serverName.isUndefined())
        trip.insert(QStringLiteral("serverName"), serverName);
    store(ServerData::tripPath(tripId), trip);
}

void AdminWorkspace::answerFunction(const QString &name, int status, const QJsonValue &body)
{
    onStandInThread([this, &name, status, &body]() {
        // Replaces the function's own answer for every later request to it; status 0 leaves those
        // requests unanswered.
        standIn->testRoutes()->setReply(
            QStringLiteral("/functions/") + name, status, jsonText(body));
    });
}

void AdminWorkspace::answerDatabase(const QString &path, int status, const QJsonValue &body)
{
    onStandInThread([this, &path, status, &body]() {
        // For example, trips/t1 becomes /trips/t1.json.
        standIn->testRoutes()->setReply(
            QLatin1Char('/') + path + QStringLiteral(".json"), status, jsonText(body));
    });
}

QList<StandInServer::ReceivedRequest> AdminWorkspace::requestsTo(const QString &pathStart) const
{
    QList<StandInServer::ReceivedRequest> matching;
    onStandInThread([this, &pathStart, &matching]() {
        for (const StandInServer::ReceivedRequest &request : standIn->received) {
            if (request.target.startsWith(pathStart))
                matching.append(request);
        }
    });
    return matching;
}

namespace Screen {

const QStringList visitorEntries {QStringLiteral("Accedi"), QStringLiteral("Registrati")};
const QStringList administratorEntries {QStringLiteral("Dashboard"),
    QStringLiteral("Gestisci viaggi"), QStringLiteral("Aggiungi viaggio"),
    QStringLiteral("Prenotazioni"), QStringLiteral("Utenti"), QStringLiteral("Global Chat"),
    QStringLiteral("Profilo"), QStringLiteral("Esci")};

QString heading(AdminWindow &window)
{
    auto *title = window.pages->currentWidget()->findChild<QLabel *>(QStringLiteral("heading"));
    return title ? title->text() : QString();
}

QStringList sidebarButtons(AdminWindow &window)
{
    QStringList texts;
    for (int index = 0; index < window.navLayout->count(); ++index) {
        // Spacers and widgets that are not buttons give null here and are skipped.
        if (auto *entry = qobject_cast<QPushButton *>(window.navLayout->itemAt(index)->widget()))
            texts.append(entry->text());
    }
    return texts;
}

QPushButton *pageButton(AdminWindow &window, const QString &text)
{
    // findChildren also searches nested widgets, and the first exact match wins.
    const auto buttons = window.pages->currentWidget()->findChildren<QPushButton *>();
    for (QPushButton *candidate : buttons) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QPushButton *sidebarButton(AdminWindow &window, const QString &text)
{
    for (int index = 0; index < window.navLayout->count(); ++index) {
        auto *entry = qobject_cast<QPushButton *>(window.navLayout->itemAt(index)->widget());
        if (entry && entry->text() == text)
            return entry;
    }
    return nullptr;
}

QLabel *pageLabel(AdminWindow &window, const QString &textStart)
{
    const auto labels = window.pages->currentWidget()->findChildren<QLabel *>();
    for (QLabel *candidate : labels) {
        if (candidate->text().startsWith(textStart))
            return candidate;
    }
    return nullptr;
}

void signIn(AdminWindow &window, const QString &email, const QString &password)
{
    const auto fields = window.pages->currentWidget()->findChildren<QLineEdit *>();
    for (QLineEdit *field : fields) {
        field->clear();
        // Fields that echo as passwords get the password; every other field gets the email.
        QTest::keyClicks(field, field->echoMode() == QLineEdit::Password ? password : email);
    }
    QPushButton *signInButton = pageButton(window, QStringLiteral("Accedi"));
    // click() runs the handler before it returns, with no event processed in between.
    if (signInButton)
        signInButton->click();
}

bool signInAsAdministrator(AdminWindow &window)
{
    signIn(window, AdminWorkspace::email, AdminWorkspace::password);
    return QTest::qWaitFor(
        [&window]() {
            // Both counts on one label show that the dashboard has loaded.
            QLabel *statistics = pageLabel(window, QStringLiteral("Viaggi: "));
            return statistics && statistics->text().contains(QStringLiteral("Utenti: "));
        },
        10000);
}

bool inEventHandler(const std::function<void()> &work)
{
    bool ran = false;
    QTimer::singleShot(0, QCoreApplication::instance(), [&work, &ran]() {
        work();
        // Set only after the work returns, so the wait below ends only once the work has finished.
        ran = true;
    });
    // False when the work has not run within sixty seconds.
    return QTest::qWaitFor([&ran]() { return ran; }, 60000);
}

bool nestedLoopUntil(const std::function<bool()> &condition)
{
    // If the condition already holds, no loop is started.
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    bool held = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        // Polled every 5 ms. held keeps the last result, so a timeout returns false.
        held = condition();
        if (held || elapsed.hasExpired(10000))
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return held;
}

} // namespace Screen
