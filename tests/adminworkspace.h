#ifndef ADMINWORKSPACE_H
#define ADMINWORKSPACE_H

#include "adminwindow.h"
#include "standinserver.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class QPushButton;

// A stand-in backend holding one server with its administrator account, for tests that drive
// the real window through sign-in and the pages behind it.
class AdminWorkspace
{
public:
    static const QString server; // viaggi-parma
    static const QString email; // of the administrator
    static const QString password; // of the administrator

    // Starts the stand-in and creates the administrator and the server; false on any failure.
    bool start();
    // The same on a stand-in started with these options (other rules, say).
    bool start(const StandInServer::Options &options);
    // The same on a thread of its own, as the hosted services answer from elsewhere: a window
    // timed against it shares neither its thread nor its heap with the stand-in's answers.
    bool startOnOwnThread();
    void stop();
    ~AdminWorkspace();
    bool running() const { return standIn != nullptr; }

    // Direct access, for a stand-in on the caller's thread.
    StandInServer &standInServer() { return *standIn; }
    QString adminUid() const { return administrator; }

    // Signs up an account through the accounts service, as a registration would.
    QString createAccount(const QString &email, const QString &password);
    // Writes a database node directly, as the backend or the travellers' program would.
    void store(const QString &path, const QJsonValue &value);
    void addTrip(const QString &tripId, const QJsonValue &serverName);
    void answerFunction(const QString &name, int status, const QJsonValue &body);
    void answerDatabase(const QString &path, int status, const QJsonValue &body);
    QList<StandInServer::ReceivedRequest> requestsTo(const QString &pathStart) const;

private:
    bool admitAdministrator();
    // Runs `work` on the thread the stand-in lives on, and waits for it.
    void onStandInThread(const std::function<void()> &work) const;

    std::unique_ptr<QThread> thread; // null while the stand-in lives on the caller's thread
    std::unique_ptr<QObject> threadContext; // lives on that thread
    std::unique_ptr<StandInServer> standIn;
    QString administrator;
};

// The window as a user sees it.
namespace Screen {

// The sidebar's entries for a visitor and for an admitted administrator.
extern const QStringList visitorEntries;
extern const QStringList administratorEntries;

QString heading(AdminWindow &window);
QStringList sidebarButtons(AdminWindow &window);
QPushButton *pageButton(AdminWindow &window, const QString &text);
QPushButton *sidebarButton(AdminWindow &window, const QString &text);
QLabel *pageLabel(AdminWindow &window, const QString &textStart);
// Types into the sign-in page's fields and presses "Accedi".
void signIn(AdminWindow &window, const QString &email, const QString &password);
// Signs in as the workspace's administrator and waits for the dashboard's counts.
bool signInAsAdministrator(AdminWindow &window);

// Runs `work` inside an event handler, as the console runs every click of a user's.
bool inEventHandler(const std::function<void()> &work);
// Runs an event loop of its own until the condition holds, as a modal dialog runs one while it
// is open; false when it does not hold within ten seconds. Inside an event handler, what that
// handler scheduled for deletion is kept until the handler returns: a page it replaced stays
// in memory, as it does behind the console's own dialogs, while replies arrive.
bool nestedLoopUntil(const std::function<bool()> &condition);

} // namespace Screen

#endif
